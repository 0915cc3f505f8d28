// The IPsec module: table against its expected rows, saved file, round
// trip, choice lists, catalogue entry and the stop/start hooks.
#include <climits>
#include <cstddef>

#include "support/module_checks.h"

namespace {

using HookCase = kt::IndexHook;
using List = kt::ChoiceList;
using Module = kt::Group;
using IpsecTest = kt::RootTest;

// Describes the settings.ipsec module once, in kIpsec, and hands that description to the shared kt
// checks, so one wrong row can fail several tests. Row order matters: it is the key order within
// one tunnel's part of the saved file, and the spot checks and single-line tests address rows by
// their position in it. The four tunnels repeat the same 59 rows, giving 4 * 59 = 236 lines. The
// tests that load or save files use the root fixture, while the table, catalogue and list checks
// run without it. The hook test stands apart from kIpsec and calls the stop and start functions
// directly.
#define F(member) offsetof(cfg_ipsec, member)

// The literals 236 and 59 are written by hand and must follow the rows: a new row makes them 240
// and 60, and moves the later positions used in the tests below. The kind decides how an absent
// number is saved, so CFG_INT and CFG_INT_ZERO are not interchangeable here. The last list pairs a
// row name with its choice list and a flag that is 1 for number values and 0 for texts; a served
// row's kind has to agree with that flag.
const Module kIpsec = {
    "settings.ipsec",
    "IPSEC",
    CFG_IPSEC_TABLE,
    sizeof(cfg_ipsec),
    236,
    {
        {"ENABLED", CFG_INT_ZERO, F(enabled)},
        {"DESCRIPTION", CFG_STR, F(description)},
        {"TYPE", CFG_STR, F(type)},
        {"HOST_IPMODE", CFG_INT_ZERO, F(host_ipmode)},
        {"REMOTE_IPADDR", CFG_STR, F(remote_ipaddr)},
        {"REMOTE_IPADDR2", CFG_STR, F(remote_ipaddr2)},
        {"TUNNEL_IPMODE", CFG_INT_ZERO, F(tunnel_ipmode)},
        {"REMOTE_ID", CFG_STR, F(remote_id)},
        {"LOCAL_ID", CFG_STR, F(local_id)},
        {"INSTALL_ROUTES", CFG_INT_ZERO, F(install_routes)},
        {"REMOTE_NETWORK", CFG_STR, F(remote_network)},
        {"REMOTE_NETMASK", CFG_STR, F(remote_netmask)},
        {"REMOTE_NETWORK2", CFG_STR, F(remote_network2)},
        {"REMOTE_NETMASK2", CFG_STR, F(remote_netmask2)},
        {"REMOTE_PROTOPORT", CFG_STR, F(remote_protoport)},
        {"LOCAL_NETWORK", CFG_STR, F(local_network)},
        {"LOCAL_NETMASK", CFG_STR, F(local_netmask)},
        {"LOCAL_NETWORK2", CFG_STR, F(local_network2)},
        {"LOCAL_NETMASK2", CFG_STR, F(local_netmask2)},
        {"LOCAL_PROTOPORT", CFG_STR, F(local_protoport)},
        {"MTU", CFG_INT_ZERO, F(mtu)},
        {"REMOTE_VIRTUAL_NETWORK", CFG_STR, F(remote_virtual_network)},
        {"REMOTE_VIRTUAL_MASK", CFG_STR, F(remote_virtual_mask)},
        {"LOCAL_VIRTUAL_IP", CFG_STR, F(local_virtual_ip)},
        {"CISCO_FLEXVPN", CFG_INT_ZERO, F(cisco_flexvpn)},
        {"IKE_PROTOCOL", CFG_STR, F(ike_protocol)},
        {"IKE_ALG", CFG_STR, F(ike_alg)},
        {"IKE_ENC", CFG_STR, F(ike_enc)},
        {"IKE_HASH", CFG_STR, F(ike_hash)},
        {"IKE_DH", CFG_STR, F(ike_dh)},
        {"IKE_REAUTH", CFG_INT_ZERO, F(ike_reauth)},
        {"XAUTH_ENABLED", CFG_INT_ZERO, F(xauth_enabled)},
        {"XAUTH_MODE", CFG_STR, F(xauth_mode)},
        {"XAUTH_USER", CFG_STR, F(xauth_user)},
        {"XAUTH_PASS", CFG_STR, F(xauth_pass)},
        {"ESP_ALG", CFG_STR, F(esp_alg)},
        {"ESP_ENC", CFG_STR, F(esp_enc)},
        {"ESP_HASH", CFG_STR, F(esp_hash)},
        {"PFS", CFG_INT_ZERO, F(pfs)},
        {"PFS_DH", CFG_STR, F(pfs_dh)},
        {"KEY_LIFE", CFG_INT_ZERO, F(key_life)},
        {"IKE_LIFE", CFG_INT_ZERO, F(ike_life)},
        {"REKEY_MARGIN", CFG_INT_ZERO, F(rekey_margin)},
        {"REKEY_FUZZ", CFG_INT_ZERO, F(rekey_fuzz)},
        {"DPD_DELAY", CFG_INT, F(dpd_delay)},
        {"DPD_TIMEOUT", CFG_INT, F(dpd_timeout)},
        {"ENCAP", CFG_STR, F(encap)},
        {"FORCE_ENCAPS", CFG_INT_ZERO, F(force_encaps)},
        {"AGGRESSIVE", CFG_INT_ZERO, F(aggressive)},
        {"AUTHBY", CFG_STR, F(authby)},
        {"PSK", CFG_STR, F(psk)},
        {"REMOTE_PSK", CFG_STR, F(remote_psk)},
        {"CA_CERT", CFG_STR, F(ca_cert)},
        {"REMOTE_CERT", CFG_STR, F(remote_cert)},
        {"LOCAL_CERT", CFG_STR, F(local_cert)},
        {"LOCAL_KEY", CFG_STR, F(local_key)},
        {"LOCAL_PASS", CFG_STR, F(local_pass)},
        {"REVOCATION", CFG_STR, F(revocation)},
        {"DEBUG", CFG_STR, F(debug)},
    },
    kt::identity(59),
    CFG_IPSEC_ID,
    {
        {"ENABLED", CFG_IPSEC_ENABLED, 1},
        {"TYPE", CFG_IPSEC_TYPE, 0},
        {"HOST_IPMODE", CFG_IPSEC_IPMODE, 1},
        {"TUNNEL_IPMODE", CFG_IPSEC_IPMODE, 1},
        {"INSTALL_ROUTES", CFG_IPSEC_INSTALL_ROUTES, 1},
        {"CISCO_FLEXVPN", CFG_IPSEC_CISCO_FLEXVPN, 1},
        {"IKE_PROTOCOL", CFG_IPSEC_IKE_PROTOCOL, 0},
        {"IKE_ALG", CFG_IPSEC_ALG, 0},
        {"IKE_ENC", CFG_IPSEC_IKE_ENC, 0},
        {"IKE_HASH", CFG_IPSEC_HASH, 0},
        {"IKE_DH", CFG_IPSEC_DH, 0},
        {"IKE_REAUTH", CFG_IPSEC_IKE_REAUTH, 1},
        {"XAUTH_ENABLED", CFG_IPSEC_XAUTH_ENABLED, 1},
        {"XAUTH_MODE", CFG_IPSEC_XAUTH_MODE, 0},
        {"ESP_ALG", CFG_IPSEC_ALG, 0},
        {"ESP_ENC", CFG_IPSEC_ESP_ENC, 0},
        {"ESP_HASH", CFG_IPSEC_HASH, 0},
        {"PFS", CFG_IPSEC_PFS, 1},
        {"PFS_DH", CFG_IPSEC_DH, 0},
        {"ENCAP", CFG_IPSEC_ENCAP, 0},
        {"FORCE_ENCAPS", CFG_IPSEC_FORCE_ENCAPS, 1},
        {"AGGRESSIVE", CFG_IPSEC_AGGRESIVE, 1},
        {"AUTHBY", CFG_IPSEC_AUTHBY, 0},
        {"REVOCATION", CFG_IPSEC_REVOCATION, 0},
        {"DEBUG", CFG_IPSEC_DEBUG, 0},
    },
};

#undef F

// The line counts in this file assume four tunnels. A fifth entry in the ID array stops the build
// here, before the tests fail with shifted positions; 236 would then have to become 5 * 59 = 295.
static_assert(sizeof(CFG_IPSEC_ID) / sizeof(CFG_IPSEC_ID[0]) == 4);

TEST(Ipsec, TableMatchesRowsAndRecord) { kt::expect_group_table(kIpsec); }

// Two independent looks at one save: the helper compares the file with what kIpsec predicts, then
// the literal lines below pin the format itself, so a mistake shared by table and description
// still shows.
TEST_F(IpsecTest, SavedFromNothingHasEveryKeyWithAbsentForm) {
    kt::expect_saved_from_nothing(kt::group_module(kIpsec));
    // Spot checks of the absent forms: numbers "0", except the two DPD
    // numbers, which are empty; texts empty.
    std::vector<std::string> lines = kt::lines_of(module_text("settings.ipsec"));
    // This has to be an ASSERT, because the fixed positions below would read past the end of a
    // shorter vector.
    ASSERT_EQ(lines.size(), 236u);
    EXPECT_EQ(lines[0], "IPSEC_ENABLED=0");
    // Within the first tunnel the line number equals the row number in kIpsec, counted from 0:
    // DPD_DELAY is row 44 and its neighbour DPD_TIMEOUT row 45.
    EXPECT_EQ(lines[44], "IPSEC_DPD_DELAY=");
    EXPECT_EQ(lines[45], "IPSEC_DPD_TIMEOUT=");
    EXPECT_EQ(lines[42], "IPSEC_REKEY_MARGIN=0");
    EXPECT_EQ(lines[59], "IPSEC2_ENABLED=0");
    EXPECT_EQ(lines[235], "IPSEC4_DEBUG=");
}

TEST_F(IpsecTest, DistinctValuesRoundTrip) { kt::expect_round_trip(kt::group_module(kIpsec)); }

// The three numbers after the line are the row in kIpsec counted from 0, the tunnel counted from
// 1, and the value expected in that element. Inserting a row above one of these keys means
// renumbering it here.
TEST_F(IpsecTest, SingleLineSetsOnlyItsElement) {
    kt::expect_group_line(kIpsec, "IPSEC2_ENABLED=1", 0, 2, 1);
    // The same key in lower case must reach the same element, so key matching while loading
    // ignores case.
    kt::expect_group_line(kIpsec, "ipsec2_enabled=1", 0, 2, 1);
    // Last tunnel, with a CFG_INT row: an offset error that grows with each tunnel would show most
    // clearly here.
    kt::expect_group_line(kIpsec, "IPSEC4_DPD_TIMEOUT=30", 45, 4, 30);
    kt::expect_group_line(kIpsec, "IPSEC_AGGRESSIVE=1", 48, 1, 1);
}

TEST(Ipsec, CatalogueEntry) { kt::expect_group_catalogue(kIpsec); }

// Each list is compared with literal rows in the order shown, so reordering labels counts as a
// change. The flag before the rows says whether values are numbers or texts; CFG_IPSEC_DEBUG looks
// numeric but holds texts, "-1" included. IKE and ESP encryption need separate lists because just
// the ESP one has DES.
TEST(Ipsec, ChoiceLists) {
    const List lists[] = {
        {"CFG_IPSEC_ENABLED", CFG_IPSEC_ENABLED, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_IPSEC_TYPE",
         CFG_IPSEC_TYPE,
         false,
         {{"policy-based", "policy"}, {"route-based", "route"}}},
        {"CFG_IPSEC_IPMODE", CFG_IPSEC_IPMODE, true, {{"IPv4", "4"}, {"IPv6", "6"}}},
        {"CFG_IPSEC_INSTALL_ROUTES", CFG_IPSEC_INSTALL_ROUTES, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_IPSEC_CISCO_FLEXVPN", CFG_IPSEC_CISCO_FLEXVPN, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_IPSEC_IKE_PROTOCOL",
         CFG_IPSEC_IKE_PROTOCOL,
         false,
         {{"IKEv1/IKEv2", "ike"}, {"IKEv1", "ikev1"}, {"IKEv2", "ikev2"}}},
        {"CFG_IPSEC_ALG", CFG_IPSEC_ALG, false, {{"auto", "auto"}, {"manual", "manual"}}},
        {"CFG_IPSEC_IKE_ENC",
         CFG_IPSEC_IKE_ENC,
         false,
         {{"3DES", "3des"},
          {"AES128", "aes128"},
          {"AES192", "aes192"},
          {"AES256", "aes256"},
          {"AES128GCM128", "aes128gcm128"},
          {"AES192GCM128", "aes192gcm128"},
          {"AES256GCM128", "aes256gcm128"}}},
        {"CFG_IPSEC_ESP_ENC",
         CFG_IPSEC_ESP_ENC,
         false,
         {{"DES", "des"},
          {"3DES", "3des"},
          {"AES128", "aes128"},
          {"AES192", "aes192"},
          {"AES256", "aes256"},
          {"AES128GCM128", "aes128gcm128"},
          {"AES192GCM128", "aes192gcm128"},
          {"AES256GCM128", "aes256gcm128"}}},
        {"CFG_IPSEC_HASH",
         CFG_IPSEC_HASH,
         false,
         {{"MD5", "md5"},
          {"SHA1", "sha1"},
          {"SHA256", "sha2_256"},
          {"SHA384", "sha2_384"},
          {"SHA512", "sha2_512"}}},
        {"CFG_IPSEC_DH",
         CFG_IPSEC_DH,
         false,
         {{"2", "modp1024"},
          {"5", "modp1536"},
          {"14", "modp2048"},
          {"15", "modp3072"},
          {"16", "modp4096"},
          {"17", "modp6144"},
          {"18", "modp8192"},
          {"19", "ecp256"},
          {"20", "ecp384"},
          {"21", "ecp521"}}},
        {"CFG_IPSEC_IKE_REAUTH", CFG_IPSEC_IKE_REAUTH, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_IPSEC_XAUTH_ENABLED", CFG_IPSEC_XAUTH_ENABLED, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_IPSEC_XAUTH_MODE",
         CFG_IPSEC_XAUTH_MODE,
         false,
         {{"client", "client"}, {"server", "server"}}},
        {"CFG_IPSEC_PFS", CFG_IPSEC_PFS, true, {{"disabled", "0"}, {"enabled", "1"}}},
        {"CFG_IPSEC_ENCAP",
         CFG_IPSEC_ENCAP,
         false,
         {{"tunnel", "tunnel"}, {"transport", "transport"}}},
        {"CFG_IPSEC_FORCE_ENCAPS", CFG_IPSEC_FORCE_ENCAPS, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_IPSEC_AGGRESIVE", CFG_IPSEC_AGGRESIVE, true, {{"main", "0"}, {"aggressive", "1"}}},
        {"CFG_IPSEC_AUTHBY",
         CFG_IPSEC_AUTHBY,
         false,
         {{"pre-shared key", "secret"}, {"X.509 certificate", "rsa"}}},
        {"CFG_IPSEC_REVOCATION",
         CFG_IPSEC_REVOCATION,
         false,
         {{"if possible", "relaxed"}, {"if URI defined", "ifuri"}, {"always", "strict"}}},
        {"CFG_IPSEC_DEBUG",
         CFG_IPSEC_DEBUG,
         false,
         {{"silent", "-1"},
          {"audit", "0"},
          {"control", "1"},
          {"control-more", "2"},
          {"raw", "3"},
          {"private", "4"}}},
    };
    // kIpsec serves 25 patterns, but the IPMODE, ALG, HASH and DH lists are used twice each, which
    // leaves 25 - 4 = 21 different lists. The count catches a list dropped from this array.
    EXPECT_EQ(std::size(lists), 21u);
    for (const List &l : lists) kt::expect_list(l);
}

// The hooks take a tunnel index counted from 0, while the name they act on counts from 1.
TEST_F(IpsecTest, HooksStopAndStartOneTunnel) {
    // Index 0 gives ipsec1 and 3 gives ipsec4. Index 4 still gives ipsec5, so the hooks do not
    // limit the index to the four configured tunnels. A negative index selects plain ipsec with no
    // number, and INT_MIN shows that this holds at the far end of the range too.
    const HookCase cases[] = {
        {"cfg_ipsec_pre_change", cfg_ipsec_pre_change, 0, "ipsec1", "stop"},
        {"cfg_ipsec_pre_change", cfg_ipsec_pre_change, 3, "ipsec4", "stop"},
        {"cfg_ipsec_pre_change", cfg_ipsec_pre_change, 4, "ipsec5", "stop"},
        {"cfg_ipsec_pre_change", cfg_ipsec_pre_change, -1, "ipsec", "stop"},
        {"cfg_ipsec_pre_change", cfg_ipsec_pre_change, INT_MIN, "ipsec", "stop"},
        {"cfg_ipsec_post_change", cfg_ipsec_post_change, 0, "ipsec1", "start"},
        {"cfg_ipsec_post_change", cfg_ipsec_post_change, 3, "ipsec4", "start"},
        {"cfg_ipsec_post_change", cfg_ipsec_post_change, 4, "ipsec5", "start"},
        {"cfg_ipsec_post_change", cfg_ipsec_post_change, -1, "ipsec", "start"},
    };
    // Each row is a separate call with its own expected name and action, so a swap of stop and
    // start between the two hooks fails.
    for (const HookCase &c : cases) kt::expect_index_hook(c);
}

}  // namespace
