// The OpenVPN, WireGuard and GRE modules: tables against their expected
// rows, saved files, round trips, choice lists, catalogue entries and the
// restart hooks.
#include <algorithm>
#include <climits>
#include <cstddef>

#include "support/module_checks.h"

namespace {

using HookCase = kt::IndexHook;
using List = kt::ChoiceList;
using Module = kt::Group;
using TunnelsTest = kt::RootTest;

// Describes three tunnel modules as data and runs shared checks over the descriptions. Each Module
// pairs a table with its record size, its saved line count, the rows expected for one tunnel, the
// field order, the tunnel ids and the choice list behind a key. The loops over kModules cover
// tables, empty saves, round trips and the catalogue, while single lines, choice rows and hooks
// have hand-written cases. Row order matters twice: it fixes line positions in a saved file and
// supplies the row indexes that the single-line cases use.
#define F(member) offsetof(cfg_openvpn, member)

// The 34 rows repeat for four tunnels, which gives the 136 saved lines (34 * 4). Rows follow file
// order, but the record keeps seclevel between password and extra_opts, so the index list below
// visits row 24 after row 32. A new key therefore needs its row, its place in that index list and
// a new line total. In the last list the final number is 1 where the row holds a number and 0
// where it is CFG_STR.
const Module kOpenvpn = {
    "settings.openvpn",
    "OPENVPN",
    CFG_OPENVPN_TABLE,
    sizeof(cfg_openvpn),
    136,
    {
        {"ENABLED", CFG_INT_ZERO, F(enabled)},
        {"DESCRIPTION", CFG_STR, F(description)},
        {"IF_TYPE", CFG_STR, F(if_type)},
        {"PROTO", CFG_STR, F(proto)},
        {"PORT", CFG_INT, F(port)},
        {"REMOTE_IPADDR", CFG_STR, F(remote_ipaddr)},
        {"REMOTE_IPADDR2", CFG_STR, F(remote_ipaddr2)},
        {"REMOTE_NETWORK", CFG_IP, F(remote_network)},
        {"REMOTE_NETMASK", CFG_IP, F(remote_netmask)},
        {"REDIRECT_GW", CFG_INT_ZERO, F(redirect_gw)},
        {"LOCAL_IF_IPADDR", CFG_IP, F(local_if_ipaddr)},
        {"REMOTE_IF_IPADDR", CFG_IP, F(remote_if_ipaddr)},
        {"REMOTE_NETWORK6", CFG_IP6, F(remote_network6)},
        {"REMOTE_PREFIX6", CFG_INT, F(remote_prefix6)},
        {"LOCAL_IF_IPADDR6", CFG_IP6, F(local_if_ipaddr6)},
        {"REMOTE_IF_IPADDR6", CFG_IP6, F(remote_if_ipaddr6)},
        {"PING_INTVL", CFG_INT, F(ping_intvl)},
        {"PING_TOUT", CFG_INT, F(ping_tout)},
        {"RENEG_SEC", CFG_INT, F(reneg_sec)},
        {"FRAGMENT", CFG_INT, F(fragment)},
        {"COMP", CFG_STR, F(comp)},
        {"NAT", CFG_INT_ZERO, F(nat)},
        {"AUTH", CFG_STR, F(auth)},
        {"SECURITY", CFG_STR, F(security)},
        {"SECLEVEL", CFG_INT_ZERO, F(seclevel)},
        {"SECRET", CFG_STR, F(secret)},
        {"CA_CERT", CFG_STR, F(ca_cert)},
        {"DH_PARAMS", CFG_STR, F(dh_params)},
        {"LOCAL_CERT", CFG_STR, F(local_cert)},
        {"LOCAL_KEY", CFG_STR, F(local_key)},
        {"LOCAL_PASSPHRASE", CFG_STR, F(local_passphrase)},
        {"USERNAME", CFG_STR, F(username)},
        {"PASSWORD", CFG_STR, F(password)},
        {"EXTRA_OPTS", CFG_STR, F(extra_opts)},
    },
    // Fields: rows 1-24, 26-33, then SECLEVEL (row 25), then row 34.
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
     17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 24, 33},
    CFG_OPENVPN_ID,
    {
        {"ENABLED", CFG_OPENVPN_ENABLED, 1},
        {"IF_TYPE", CFG_OPENVPN_IF_TYPE, 0},
        {"PROTO", CFG_OPENVPN_PROTO, 0},
        {"REDIRECT_GW", CFG_OPENVPN_REDIRECT_GW, 1},
        {"COMP", CFG_OPENVPN_COMP, 0},
        {"NAT", CFG_OPENVPN_NAT, 1},
        {"AUTH", CFG_OPENVPN_AUTH, 0},
        {"SECURITY", CFG_OPENVPN_SECURITY, 0},
        {"SECLEVEL", CFG_OPENVPN_SECLEVEL, 1},
    },
};

#undef F
// F must be undefined before this point, because redefining a macro with a different body is an
// error.
#define F(member) offsetof(cfg_wireguard, member)

// Here 21 rows for four tunnels make 84 lines, and fields lie in the same order as the keys, so
// the identity order is enough. HOST_IPMODE, NAT_T and INSTALL_ROUTES are CFG_INT, not
// CFG_INT_ZERO, so when unset they save as an empty value and not as 0. ENABLED has no choice list
// in this module, unlike in the other two.
const Module kWireguard = {
    "settings.wireguard",
    "WIREGUARD",
    CFG_WIREGUARD_TABLE,
    sizeof(cfg_wireguard),
    84,
    {
        {"ENABLED", CFG_INT_ZERO, F(enabled)},
        {"DESCRIPTION", CFG_STR, F(description)},
        {"HOST_IPMODE", CFG_INT, F(host_ipmode)},
        {"REMOTE_IPADDR", CFG_STR, F(remote_ipaddr)},
        {"REMOTE_PORT", CFG_INT, F(remote_port)},
        {"LOCAL_PORT", CFG_INT, F(local_port)},
        {"NAT_T", CFG_INT, F(nat_t)},
        {"IF_IPV4ADDR", CFG_STR, F(if_ipv4addr)},
        {"IF_IPV4PREFIX", CFG_INT, F(if_ipv4prefix)},
        {"IF_IPV6ADDR", CFG_STR, F(if_ipv6addr)},
        {"IF_IPV6PREFIX", CFG_INT, F(if_ipv6prefix)},
        {"INSTALL_ROUTES", CFG_INT, F(install_routes)},
        {"TS", CFG_STR, F(ts)},
        {"REMOTE_SUBNET1", CFG_STR, F(remote_subnet1)},
        {"REMOTE_SUBNET2", CFG_STR, F(remote_subnet2)},
        {"REMOTE_SUBNET3", CFG_STR, F(remote_subnet3)},
        {"REMOTE_SUBNET4", CFG_STR, F(remote_subnet4)},
        {"PSK", CFG_STR, F(psk)},
        {"LOCAL_PRIVKEY", CFG_STR, F(local_privkey)},
        {"LOCAL_PUBKEY", CFG_STR, F(local_pubkey)},
        {"REMOTE_PUBKEY", CFG_STR, F(remote_pubkey)},
    },
    kt::identity(21),
    CFG_WIREGUARD_ID,
    {
        {"HOST_IPMODE", CFG_WIREGUARD_HOST_IPMODE, 1},
        {"NAT_T", CFG_WIREGUARD_NAT_T, 1},
        {"INSTALL_ROUTES", CFG_WIREGUARD_INSTALL_ROUTES, 1},
        {"TS", CFG_WIREGUARD_TS, 0},
    },
};

#undef F
// Rebinding matters for correctness too: enabled, description, remote_ipaddr and psk also exist in
// cfg_wireguard, so a stale F would compile for those rows and give offsets into the wrong record.
#define F(member) offsetof(cfg_gre, member)

// Ten rows for four tunnels make 40 lines, with keys and fields in the same order. The address
// rows are CFG_IP, whereas the WireGuard remote address is CFG_STR and is kept as text.
const Module kGre = {
    "settings.gre",
    "GRE",
    CFG_GRE_TABLE,
    sizeof(cfg_gre),
    40,
    {
        {"ENABLED", CFG_INT_ZERO, F(enabled)},
        {"DESCRIPTION", CFG_STR, F(description)},
        {"REMOTE_IPADDR", CFG_IP, F(remote_ipaddr)},
        {"LOCAL_IPADDR", CFG_IP, F(local_ipaddr)},
        {"REMOTE_NETWORK", CFG_IP, F(remote_network)},
        {"REMOTE_NETMASK", CFG_IP, F(remote_netmask)},
        {"SRC_IPADDR", CFG_IP, F(src_ipaddr)},
        {"DST_IPADDR", CFG_IP, F(dst_ipaddr)},
        {"MULTICAST", CFG_INT_ZERO, F(multicast)},
        {"PSK", CFG_STR, F(psk)},
    },
    kt::identity(10),
    CFG_GRE_ID,
    {
        {"ENABLED", CFG_GRE_ENABLED, 1},
        {"MULTICAST", CFG_GRE_MULTICAST, 1},
    },
};

#undef F

// The line totals and the loop over four tunnels below rely on this count. A fifth id stops the
// build here, before the fixed totals such as 34 * 4 = 136 go stale.
static_assert(sizeof(CFG_OPENVPN_ID) / sizeof(CFG_OPENVPN_ID[0]) == 4);
// Ties the 84 lines to 21 rows times four ids.
static_assert(sizeof(CFG_WIREGUARD_ID) / sizeof(CFG_WIREGUARD_ID[0]) == 4);
// Ties the 40 lines to ten rows times four ids.
static_assert(sizeof(CFG_GRE_ID) / sizeof(CFG_GRE_ID[0]) == 4);

// A module added here joins the table, empty-save, round-trip and catalogue loops. Its choice
// lists, single-line cases, hook cases and id count still have to be added by hand.
const Module *const kModules[] = {&kOpenvpn, &kWireguard, &kGre};

TEST(Tunnels, TablesMatchRowsAndRecords) {
    for (const Module *m : kModules) kt::expect_group_table(*m);
}

// Every key with its absent form; the forms that differ between the
// modules spot-checked in the saved files.
TEST_F(TunnelsTest, SavedFromNothingHasEveryKeyWithAbsentForm) {
    // This loop has to come first, since the lines inspected below are read from the files it
    // saves.
    for (const Module *m : kModules) kt::expect_saved_from_nothing(kt::group_module(*m));
    std::vector<std::string> wg = kt::lines_of(module_text("settings.wireguard"));
    std::vector<std::string> gre = kt::lines_of(module_text("settings.gre"));
    std::vector<std::string> ovpn = kt::lines_of(module_text("settings.openvpn"));
    // The sizes are asserted, not just expected, because the indexing below would run past the end
    // of a shorter vector.
    ASSERT_EQ(wg.size(), 84u);
    ASSERT_EQ(gre.size(), 40u);
    ASSERT_EQ(ovpn.size(), 136u);
    // The first tunnel's lines lead the file without a number in the key, so here a line index
    // equals a row index: row 2 is HOST_IPMODE.
    EXPECT_EQ(wg[2], "WIREGUARD_HOST_IPMODE=");
    EXPECT_EQ(wg[6], "WIREGUARD_NAT_T=");
    EXPECT_EQ(wg[11], "WIREGUARD_INSTALL_ROUTES=");
    // MULTICAST is CFG_INT_ZERO, so its unset form is 0, in contrast to the empty WireGuard
    // numbers above.
    EXPECT_EQ(gre[8], "GRE_MULTICAST=0");
    EXPECT_EQ(ovpn[9], "OPENVPN_REDIRECT_GW=0");
    EXPECT_EQ(ovpn[12], "OPENVPN_REMOTE_NETWORK6=");
    // SECLEVEL is written between SECURITY and SECRET for every tunnel.
    for (unsigned t = 0; t < 4; t++) {
        // The first tunnel has no number in its keys and later ones count from 2, so t = 0 gives
        // OPENVPN_ and t = 1 gives OPENVPN2_.
        std::string n = t ? std::to_string(t + 1) : "";
        // Each tunnel takes a block of 34 lines. For t = 2 the SECLEVEL line is 2 * 34 + 24 = 92
        // and must read OPENVPN3_SECLEVEL=0.
        EXPECT_EQ(ovpn[t * 34 + 23], "OPENVPN" + n + "_SECURITY=");
        EXPECT_EQ(ovpn[t * 34 + 24], "OPENVPN" + n + "_SECLEVEL=0");
        EXPECT_EQ(ovpn[t * 34 + 25], "OPENVPN" + n + "_SECRET=");
    }
}

TEST_F(TunnelsTest, DistinctValuesRoundTrip) {
    // Distinct values matter here: if two keys shared a field, the later one would overwrite the
    // earlier and the saved text would differ.
    for (const Module *m : kModules) kt::expect_round_trip(kt::group_module(*m));
}

TEST_F(TunnelsTest, SingleLineSetsOnlyItsElement) {
    // The numbers after the line are the row index from 0, the tunnel number from 1 and the value
    // expected in that element.
    kt::expect_group_line(kGre, "GRE2_ENABLED=1", 0, 2, 1);
    // The same key in lower case must reach the same element, so key matching ignores case.
    kt::expect_group_line(kGre, "gre2_enabled=1", 0, 2, 1);
    kt::expect_group_line(kGre, "GRE4_REMOTE_IPADDR=10.0.0.1", 2, 4, 0x0A000001u);
    kt::expect_group_line(kGre, "GRE3_SRC_IPADDR=192.168.1.254", 6, 3, 0xC0A801FEu);
    // The index counts rows in file order, so SECLEVEL is 24 even though its field comes second to
    // last in the record.
    kt::expect_group_line(kOpenvpn, "OPENVPN3_SECLEVEL=3", 24, 3, 3);
    kt::expect_group_line(kOpenvpn, "OPENVPN2_ENABLED=1", 0, 2, 1);
    kt::expect_group_line(kWireguard, "WIREGUARD4_NAT_T=1", 6, 4, 1);
    kt::expect_group_line(kWireguard, "WIREGUARD2_ENABLED=1", 0, 2, 1);
}

TEST(Tunnels, CatalogueEntries) {
    for (const Module *m : kModules) kt::expect_group_catalogue(*m);
    // Entries stay in catalogue order.
    std::vector<std::string> order;
    // The catalogue has no stored length; an entry with a null file ends it.
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++) order.push_back(c->file);
    // Returns the position of a name, or order.size() when it is absent.
    auto at = [&](const char *f) {
        return std::find(order.begin(), order.end(), f) - order.begin();
    };
    // These checks fix relative order only, so other modules may stand between the named ones.
    EXPECT_LT(at("settings.gre"), at("settings.ipsec"));
    EXPECT_LT(at("settings.ipsec"), at("settings.openvpn"));
    EXPECT_LT(at("settings.openvpn"), at("settings.userware"));
    EXPECT_LT(at("settings.userware"), at("settings.wireguard"));
    // This bound proves that settings.wireguard is present, because a missing name would yield
    // order.size(). Through the strict comparisons above, it proves the other four present as
    // well. The cast keeps both sides signed.
    EXPECT_LT(at("settings.wireguard"), static_cast<long>(order.size()));
}

TEST(Tunnels, ChoiceLists) {
    // Values are written as text even for lists marked true, whose values are numbers. That flag
    // has to agree with the kind of the row the list serves: SECLEVEL is a number, while PROTO is
    // text.
    const List lists[] = {
        {"CFG_OPENVPN_ENABLED", CFG_OPENVPN_ENABLED, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_OPENVPN_IF_TYPE", CFG_OPENVPN_IF_TYPE, false, {{"TUN", "tun"}, {"TAP", "tap"}}},
        {"CFG_OPENVPN_PROTO",
         CFG_OPENVPN_PROTO,
         false,
         {{"UDP", "udp"},
          {"TCP server", "tcp-server"},
          {"TCP client", "tcp-client"},
          {"UDPv6", "udp6"},
          {"TCPv6 server", "tcp6-server"},
          {"TCPv6 client", "tcp6-client"}}},
        {"CFG_OPENVPN_REDIRECT_GW", CFG_OPENVPN_REDIRECT_GW, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_OPENVPN_COMP", CFG_OPENVPN_COMP, false, {{"none", "none"}, {"LZO", "lzo"}}},
        {"CFG_OPENVPN_NAT", CFG_OPENVPN_NAT, true, {{"not applied", "0"}, {"applied", "1"}}},
        {"CFG_OPENVPN_AUTH",
         CFG_OPENVPN_AUTH,
         false,
         {{"none", "none"},
          {"pre-shared secret", "secret"},
          {"username / password", "passwd"},
          {"X.509 cert. (multiclient)", "tls-mclient"},
          {"X.509 cert. (client)", "tls-client"},
          {"X.509 cert. (server)", "tls-server"}}},
        {"CFG_OPENVPN_SECURITY",
         CFG_OPENVPN_SECURITY,
         false,
         {{"tls-auth", "tls-auth"}, {"tls-crypt", "tls-crypt"}}},
        {"CFG_OPENVPN_SECLEVEL",
         CFG_OPENVPN_SECLEVEL,
         true,
         {{"0 - Weak", "0"},
          {"1 - Low", "1"},
          {"2 - Medium", "2"},
          {"3 - High", "3"},
          {"4 - Very High", "4"}}},
        {"CFG_WIREGUARD_HOST_IPMODE",
         CFG_WIREGUARD_HOST_IPMODE,
         true,
         {{"IPv4", "4"}, {"IPv6", "6"}}},
        {"CFG_WIREGUARD_NAT_T", CFG_WIREGUARD_NAT_T, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_WIREGUARD_INSTALL_ROUTES",
         CFG_WIREGUARD_INSTALL_ROUTES,
         true,
         {{"no", "0"}, {"yes", "1"}}},
        {"CFG_WIREGUARD_TS",
         CFG_WIREGUARD_TS,
         false,
         {{"all trafic", "all"}, {"subnets", "subnets"}}},
        {"CFG_GRE_ENABLED", CFG_GRE_ENABLED, true, {{"no", "0"}, {"yes", "1"}}},
        {"CFG_GRE_MULTICAST", CFG_GRE_MULTICAST, true, {{"disabled", "0"}, {"enabled", "1"}}},
    };
    // Nine OpenVPN lists, four WireGuard lists and two GRE lists, matching the entries in the
    // three descriptions above.
    EXPECT_EQ(std::size(lists), 15u);
    for (const List &l : lists) kt::expect_list(l);
}

TEST_F(TunnelsTest, HooksRestartOneTunnel) {
    // A hook takes an index from 0 and the script name counts from 1, so 3 restarts openvpn4. A
    // negative index drops the number and addresses the plain script name. Indexes 4 and 7 show
    // that the hooks do not limit the number to the four configured tunnels. INT_MAX + 1 does not
    // fit in an int, so the last case needs wider or unsigned arithmetic.
    const HookCase cases[] = {
        {"cfg_openvpn_on_change", cfg_openvpn_on_change, 0, "openvpn1", "restart"},
        {"cfg_openvpn_on_change", cfg_openvpn_on_change, 3, "openvpn4", "restart"},
        {"cfg_openvpn_on_change", cfg_openvpn_on_change, -1, "openvpn", "restart"},
        {"cfg_wireguard_on_change", cfg_wireguard_on_change, 0, "wireguard1", "restart"},
        {"cfg_wireguard_on_change", cfg_wireguard_on_change, 3, "wireguard4", "restart"},
        {"cfg_wireguard_on_change", cfg_wireguard_on_change, 4, "wireguard5", "restart"},
        {"cfg_wireguard_on_change", cfg_wireguard_on_change, -1, "wireguard", "restart"},
        {"cfg_gre_on_change", cfg_gre_on_change, -1, "gre", "restart"},
        {"cfg_gre_on_change", cfg_gre_on_change, 0, "gre1", "restart"},
        {"cfg_gre_on_change", cfg_gre_on_change, 3, "gre4", "restart"},
        {"cfg_gre_on_change", cfg_gre_on_change, 7, "gre8", "restart"},
        {"cfg_gre_on_change", cfg_gre_on_change, INT_MIN, "gre", "restart"},
        // The number is formatted without overflowing.
        {"cfg_gre_on_change", cfg_gre_on_change, INT_MAX, "gre2147483648", "restart"},
    };
    for (const HookCase &c : cases) kt::expect_index_hook(c);
}

}  // namespace
