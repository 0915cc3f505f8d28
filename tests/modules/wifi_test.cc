// Wi-Fi access point and station modules: layout, saved files, choice
// lists, hooks.
#include <unistd.h>

#include <cstdlib>

#include "heron.h"
#include "support/module_checks.h"

using kt::N;
using WifiTest = kt::RootTest;
using kt::S;

namespace {

// ---- Expected keys, written out field by field --------------------------

std::vector<kt::Want> ap_keys() {
    // An empty record that serves only to measure where each field lies. Taking the position from
    // a real object allows array elements picked by the loop variable, which offsetof does not
    // portably accept.
    static const cfg_wifi_ap r{};
    std::vector<kt::Want> w;
    // The first pass lists every key of access point 0 and the second every key of access point 1,
    // because the file is grouped by access point. The record is grouped by field instead, with
    // one array per field, so the offsets do not simply rise from row to row.
    for (int a = 0; a < 2; a++) {
        const std::string x = a ? "WIFI_AP2" : "WIFI_AP";
        // Joins the prefix of this pass with the suffix: in the second pass "_SSID" becomes
        // WIFI_AP2_SSID and is paired with the offset of ssid[1].
        auto add = [&](const char *suffix, cfg_type kind, size_t off) {
            w.push_back({x + suffix, kind, off});
        };
        add("_ENABLED", CFG_INT_ZERO, kt::at(r, r.enabled[a]));
        add("_IPADDR", CFG_IP, kt::at(r, r.ipaddr[a]));
        add("_NETMASK", CFG_IP, kt::at(r, r.netmask[a]));
        add("_BRIDGED", CFG_INT_ZERO, kt::at(r, r.bridged[a]));
        add("_DHCP_POOL_ENABLED", CFG_INT_ZERO, kt::at(r, r.dhcp_pool_enabled[a]));
        add("_DHCP_POOL_LO", CFG_IP, kt::at(r, r.dhcp_pool_lo[a]));
        add("_DHCP_POOL_HI", CFG_IP, kt::at(r, r.dhcp_pool_hi[a]));
        // The choice between CFG_INT and CFG_INT_ZERO matters to the saved file: an unset lease
        // time is written as an empty value, while an unset switch such as _BRIDGED is written as
        // 0.
        add("_DHCP_LEASE_TIME", CFG_INT, kt::at(r, r.dhcp_lease_time[a]));
        add("_IPADDR6", CFG_IP6, kt::at(r, r.ipaddr6[a]));
        add("_NETMASK6", CFG_INT, kt::at(r, r.netmask6[a]));
        add("_DHCP_POOL_LO6", CFG_IP6, kt::at(r, r.dhcp_pool_lo6[a]));
        add("_DHCP_POOL_HI6", CFG_IP6, kt::at(r, r.dhcp_pool_hi6[a]));
        add("_DHCP_LEASE_TIME6", CFG_INT, kt::at(r, r.dhcp_lease_time6[a]));
        add("_PD_ENABLED", CFG_INT_ZERO, kt::at(r, r.pd_enabled[a]));
        add("_PD_SUBNET_ID", CFG_INT, kt::at(r, r.pd_subnet_id[a]));
        add("_PD_SUBNET_ID_WIDTH", CFG_INT, kt::at(r, r.pd_subnet_id_width[a]));
        add("_SSID", CFG_STR, kt::at(r, r.ssid[a]));
        add("_BCASTSSID", CFG_INT_ZERO, kt::at(r, r.bcastssid[a]));
        add("_SSID_ISOLATE", CFG_INT_ZERO, kt::at(r, r.ssid_isolate[a]));
        add("_ISOLATE", CFG_INT_ZERO, kt::at(r, r.isolate[a]));
        add("_WMM", CFG_INT_ZERO, kt::at(r, r.wmm[a]));
        add("_CCODE", CFG_STR, kt::at(r, r.ccode[a]));
        add("_HWMODE", CFG_STR, kt::at(r, r.hwmode[a]));
        add("_CHANNEL", CFG_INT_ZERO, kt::at(r, r.channel[a]));
        add("_FOLLOW_STA", CFG_INT_ZERO, kt::at(r, r.follow_sta[a]));
        add("_HT40", CFG_INT_ZERO, kt::at(r, r.ht40[a]));
        add("_SHORT_GI", CFG_INT_ZERO, kt::at(r, r.short_gi[a]));
        add("_AUTHBY", CFG_STR, kt::at(r, r.authby[a]));
        add("_ENCRYPT", CFG_STR, kt::at(r, r.encrypt[a]));
        add("_WEPKEYTYPE", CFG_STR, kt::at(r, r.wepkeytype[a]));
        add("_WEPKEYDEF", CFG_INT_ZERO, kt::at(r, r.wepkeydef[a]));
        // The digit in the key is the array index, counted from 0. The choice list for _WEPKEYDEF
        // shows people 1 to 4 but stores 0 to 3, so the stored default names one of these four
        // elements directly.
        add("_WEPKEY0", CFG_STR, kt::at(r, r.wepkey[a][0]));
        add("_WEPKEY1", CFG_STR, kt::at(r, r.wepkey[a][1]));
        add("_WEPKEY2", CFG_STR, kt::at(r, r.wepkey[a][2]));
        add("_WEPKEY3", CFG_STR, kt::at(r, r.wepkey[a][3]));
        add("_WPAPSKTYPE", CFG_STR, kt::at(r, r.wpapsktype[a]));
        add("_WPAPSK", CFG_STR, kt::at(r, r.wpapsk[a]));
        // The server fields sit in a nested struct, one per access point. The 0 in the key name is
        // fixed text and does not change with the access point: the second one uses
        // WIFI_AP2_RADIUS_AUTH0_ADDR.
        add("_RADIUS_AUTH0_ADDR", CFG_STR, kt::at(r, r.radius[a].auth_addr));
        add("_RADIUS_AUTH0_PASS", CFG_STR, kt::at(r, r.radius[a].auth_pass));
        add("_RADIUS_AUTH0_PORT", CFG_INT, kt::at(r, r.radius[a].auth_port));
        add("_RADIUS_ACCT0_ADDR", CFG_STR, kt::at(r, r.radius[a].acct_addr));
        add("_RADIUS_ACCT0_PASS", CFG_STR, kt::at(r, r.radius[a].acct_pass));
        add("_RADIUS_ACCT0_PORT", CFG_INT, kt::at(r, r.radius[a].acct_port));
        add("_ACCLSTTYPE", CFG_STR, kt::at(r, r.acclsttype[a]));
        add("_ACCLST", CFG_STR, kt::at(r, r.acclst[a]));
        add("_SYSLOGLEV", CFG_INT_ZERO, kt::at(r, r.sysloglev[a]));
        add("_EXTRA_OPTS", CFG_STR, kt::at(r, r.extra_opts[a]));
    }
    return w;
}

std::vector<kt::Want> sta_keys() {
    static const cfg_wifi_sta r{};
    // The station has a single set of keys, so no prefix loop is needed. The order of these rows
    // is the order the saved file must have, which makes moving a row a change of the file format.
    return {
        {"WIFI_STA_ENABLED", CFG_INT_ZERO, kt::at(r, r.enabled)},
        {"WIFI_STA_BOOTPROTO", CFG_STR, kt::at(r, r.bootproto)},
        {"WIFI_STA_IPADDR", CFG_IP, kt::at(r, r.ipaddr)},
        {"WIFI_STA_NETMASK", CFG_IP, kt::at(r, r.netmask)},
        {"WIFI_STA_GATEWAY", CFG_IP, kt::at(r, r.gateway)},
        {"WIFI_STA_PRIMARY_DNS", CFG_IP, kt::at(r, r.primary_dns)},
        {"WIFI_STA_SECONDARY_DNS", CFG_IP, kt::at(r, r.secondary_dns)},
        {"WIFI_STA_BOOTPROTO6", CFG_STR, kt::at(r, r.bootproto6)},
        {"WIFI_STA_IPADDR6", CFG_IP6, kt::at(r, r.ipaddr6)},
        {"WIFI_STA_NETMASK6", CFG_INT, kt::at(r, r.netmask6)},
        {"WIFI_STA_GATEWAY6", CFG_IP6, kt::at(r, r.gateway6)},
        {"WIFI_STA_PRIMARY_DNS6", CFG_IP6, kt::at(r, r.primary_dns6)},
        {"WIFI_STA_SECONDARY_DNS6", CFG_IP6, kt::at(r, r.secondary_dns6)},
        {"WIFI_STA_SSID", CFG_STR, kt::at(r, r.ssid)},
        {"WIFI_STA_PROBE_SSID", CFG_INT_ZERO, kt::at(r, r.probe_ssid)},
        {"WIFI_STA_CCODE", CFG_STR, kt::at(r, r.ccode)},
        {"WIFI_STA_AUTHBY", CFG_STR, kt::at(r, r.authby)},
        {"WIFI_STA_ENCRYPT", CFG_STR, kt::at(r, r.encrypt)},
        {"WIFI_STA_WEPKEYTYPE", CFG_STR, kt::at(r, r.wepkeytype)},
        {"WIFI_STA_WEPKEYDEF", CFG_INT_ZERO, kt::at(r, r.wepkeydef)},
        {"WIFI_STA_WEPKEY0", CFG_STR, kt::at(r, r.wepkey[0])},
        {"WIFI_STA_WEPKEY1", CFG_STR, kt::at(r, r.wepkey[1])},
        {"WIFI_STA_WEPKEY2", CFG_STR, kt::at(r, r.wepkey[2])},
        {"WIFI_STA_WEPKEY3", CFG_STR, kt::at(r, r.wepkey[3])},
        {"WIFI_STA_WPAPSKTYPE", CFG_STR, kt::at(r, r.wpapsktype)},
        {"WIFI_STA_WPAPSK", CFG_STR, kt::at(r, r.wpapsk)},
        {"WIFI_STA_RADIUS_EAP_AUTH", CFG_STR, kt::at(r, r.radius.eap_auth)},
        {"WIFI_STA_RADIUS_CA_CERT", CFG_STR, kt::at(r, r.radius.ca_cert)},
        {"WIFI_STA_RADIUS_LOCAL_CERT", CFG_STR, kt::at(r, r.radius.local_cert)},
        {"WIFI_STA_RADIUS_LOCAL_KEY", CFG_STR, kt::at(r, r.radius.local_key)},
        {"WIFI_STA_RADIUS_IDENTITY", CFG_STR, kt::at(r, r.radius.identity)},
        {"WIFI_STA_RADIUS_PASSWORD", CFG_STR, kt::at(r, r.radius.password)},
        {"WIFI_STA_SYSLOGLEV", CFG_INT_ZERO, kt::at(r, r.sysloglev)},
        {"WIFI_STA_EXTRA_OPTS", CFG_STR, kt::at(r, r.extra_opts)},
    };
}

const std::vector<kt::ChoiceList> &lists() {
    // N makes a row with a number and S a row with a text, and the flag before the rows must agree
    // with them. The tests compare row by row, so order counts too. The object is static because
    // its address is handed to the catalogue checks.
    static const std::vector<kt::ChoiceList> l = {
        {"CFG_WIFI_OPTION", CFG_WIFI_OPTION, true, {N("disabled", 0), N("enabled", 1)}},
        {"CFG_WIFI_SYSLOGLEV",
         CFG_WIFI_SYSLOGLEV,
         true,
         {N("verbose debugging", 0), N("debugging", 1), N("informational", 2), N("notification", 3),
          N("warning", 4)}},
        {"CFG_WIFI_WPAPSKTYPE_AP",
         CFG_WIFI_WPAPSKTYPE_AP,
         false,
         {S("256-bit secret", "secret"), S("ASCII passphrase", "passphrase"),
          S("PSK file", "file")}},
        {"CFG_WIFI_WPAPSKTYPE_STA",
         CFG_WIFI_WPAPSKTYPE_STA,
         false,
         {S("256-bit secret", "secret"), S("ASCII passphrase", "passphrase")}},
        {"CFG_WIFI_WEPKEYDEF",
         CFG_WIFI_WEPKEYDEF,
         true,
         {N("1", 0), N("2", 1), N("3", 2), N("4", 3)}},
        {"CFG_WIFI_WEPKEYTYPE", CFG_WIFI_WEPKEYTYPE, false, {S("ASCII", "ascii"), S("hex", "hex")}},
        {"CFG_WIFI_ENCRYPT",
         CFG_WIFI_ENCRYPT,
         false,
         {S("none", "none"), S("WEP", "wep"), S("TKIP", "tkip"), S("AES", "aes")}},
        {"CFG_WIFI_AUTHBY",
         CFG_WIFI_AUTHBY,
         false,
         {S("open", "open"), S("shared", "shared"), S("WPA-PSK", "wp"), S("WPA2-PSK", "wp2"),
          S("WPA3-PSK", "wp3"), S("WPA-Enterprise", "wp-radius"),
          S("WPA2-Enterprise", "wp2-radius"), S("WPA3-Enterprise", "wp3-radius"),
          S("802.1X", "1x-radius")}},
        {"CFG_WIFI_AP_ACCLSTTYPE",
         CFG_WIFI_AP_ACCLSTTYPE,
         false,
         {S("disabled", "none"), S("accept", "accept"), S("deny", "deny")}},
        {"CFG_WIFI_AP_BRIDGED", CFG_WIFI_AP_BRIDGED, true, {N("no", 0), N("yes", 1)}},
        {"CFG_WIFI_BANDWIDTH_40", CFG_WIFI_BANDWIDTH_40, true, {N("20 MHz", 0), N("40 MHz", 1)}},
        {"CFG_WIFI_BANDWIDTH_80",
         CFG_WIFI_BANDWIDTH_80,
         true,
         {N("20 MHz", 0), N("40 MHz", 1), N("80 MHz", 2)}},
        {"CFG_WIFI_BANDWIDTH_160",
         CFG_WIFI_BANDWIDTH_160,
         true,
         {N("20 MHz", 0), N("40 MHz", 1), N("80 MHz", 2), N("160 MHz", 3)}},
        {"CFG_WIFI_HWMODE_BGN",
         CFG_WIFI_HWMODE_BGN,
         false,
         {S("IEEE 802.11b", "b"), S("IEEE 802.11b+g", "bg"), S("IEEE 802.11b+g+n", "bgn")}},
        {"CFG_WIFI_HWMODE_BGNA",
         CFG_WIFI_HWMODE_BGNA,
         false,
         {S("IEEE 802.11b", "b"), S("IEEE 802.11b+g", "bg"), S("IEEE 802.11b+g+n", "bgn"),
          S("IEEE 802.11a", "a"), S("IEEE 802.11a+n", "an")}},
        {"CFG_WIFI_HWMODE_BGNAC",
         CFG_WIFI_HWMODE_BGNAC,
         false,
         {S("IEEE 802.11b", "b"), S("IEEE 802.11b+g", "bg"), S("IEEE 802.11b+g+n", "bgn"),
          S("IEEE 802.11a", "a"), S("IEEE 802.11a+n", "an"), S("IEEE 802.11ac", "ac")}},
        {"CFG_WIFI_HWMODE_GNACAX",
         CFG_WIFI_HWMODE_GNACAX,
         false,
         {S("IEEE 802.11b", "b"), S("IEEE 802.11b+g", "bg"), S("IEEE 802.11b+g+n", "bgn"),
          S("IEEE 802.11a", "a"), S("IEEE 802.11a+n", "an"), S("IEEE 802.11ac", "ac"),
          S("IEEE 802.11ax", "ax"), S("IEEE 802.11ax@6GHz", "axe")}},
        {"CFG_WIFI_AP_BCASTSSID",
         CFG_WIFI_AP_BCASTSSID,
         true,
         {N("enabled", 0), N("zero length", 1), N("clear", 2)}},
        {"CFG_WIFI_AP_SSID_ISOLATE",
         CFG_WIFI_AP_SSID_ISOLATE,
         true,
         {N("disabled", 0), N("zone 1", 1), N("zone 2", 2)}},
        {"CFG_WIFI_STA_EAP_AUTH",
         CFG_WIFI_STA_EAP_AUTH,
         false,
         {S("EAP-PEAP/MSCHAPv2", "PEAP"), S("EAP-TLS", "TLS")}},
        {"CFG_WIFI_STA_BOOTPROTO",
         CFG_WIFI_STA_BOOTPROTO,
         false,
         {S("disabled", "static"), S("enabled", "dhcp")}},
    };
    return l;
}

std::string b64(const char *s) {
    char *e = base64_encode_str(s);
    // Takes a copy before the encoder's buffer is released. A null result becomes an empty text,
    // since building a std::string from a null pointer is undefined.
    std::string out = e ? e : "";
    free(e);
    return out;
}

// Gives every text element of a record (by its table) its own allocated
// text, distinct per key, multi-line like certificates; returns them so
// the test can release them (the hooks never release a text).
std::vector<char *> fill_texts(const cfg_entry *table, void *record) {
    std::vector<char *> owned;
    char *base = static_cast<char *>(record);
    // The table decides which fields are texts, so a text key added to it is filled without any
    // change here. Numbers and addresses are skipped and keep what the caller had in the record.
    for (const kt::Key &k : kt::expand(table)) {
        if (k.type != CFG_STR) continue;
        // Naming the key in the text makes each value unique, so a hook that encodes or copies the
        // wrong field gives a visible mismatch. WIFI_AP_SSID, for instance, gets "WIFI_AP_SSID
        // value", a line break and "second line".
        std::string v = k.key + " value\nsecond line";
        char *s = strdup(v.c_str());
        *reinterpret_cast<char **>(base + k.offset) = s;
        // Kept apart from the record because a hook may overwrite the pointer in the field. After
        // that this list is the only place from which the text can still be released.
        owned.push_back(s);
    }
    return owned;
}

}  // namespace

// ---- Layout and files -----------------------------------------------------

TEST(WifiLayout, TablesFollowTheRecordsFieldByField) {
    {
        // The inner block ends the trace label with it, so a failure in the second table is not
        // also reported under the first table's name.
        SCOPED_TRACE("CFG_WIFI_AP_TABLE");
        kt::expect_layout(CFG_WIFI_AP_TABLE, ap_keys());
    }
    {
        SCOPED_TRACE("CFG_WIFI_STA_TABLE");
        kt::expect_layout(CFG_WIFI_STA_TABLE, sta_keys());
    }
    // No index group in either table.
    for (const cfg_entry *t : {CFG_WIFI_AP_TABLE, CFG_WIFI_STA_TABLE})
        for (const cfg_entry *r = t; r->name; r++) EXPECT_EQ(r->first | r->last, 0) << r->name;
}

TEST_F(WifiTest, WifiSavedFromNothingHasEveryKeyInOrder) {
    std::vector<kt::Want> ap = ap_keys(), sta = sta_keys();
    // 47 keys for each of the two access points give 94. Checking the number here catches a key
    // lost from the expected list itself, which a comparison with an equally short table would
    // miss.
    ASSERT_EQ(ap.size(), 94u);
    ASSERT_EQ(sta.size(), 34u);
    {
        SCOPED_TRACE("settings.wifi_ap");
        kt::expect_saved_from_nothing(
            kt::keyed("settings.wifi_ap", CFG_WIFI_AP_TABLE, sizeof(cfg_wifi_ap), ap));
    }
    {
        SCOPED_TRACE("settings.wifi_sta");
        kt::expect_saved_from_nothing(
            kt::keyed("settings.wifi_sta", CFG_WIFI_STA_TABLE, sizeof(cfg_wifi_sta), sta));
    }
}

TEST_F(WifiTest, WifiDistinctValuesRoundTrip) {
    {
        SCOPED_TRACE("settings.wifi_ap");
        // With a different value under each key, two rows that point at the same field cannot both
        // survive the load and save: the later one would overwrite the earlier, and one line would
        // come back changed.
        kt::expect_round_trip(
            kt::keyed("settings.wifi_ap", CFG_WIFI_AP_TABLE, sizeof(cfg_wifi_ap), ap_keys()));
    }
    {
        SCOPED_TRACE("settings.wifi_sta");
        kt::expect_round_trip(
            kt::keyed("settings.wifi_sta", CFG_WIFI_STA_TABLE, sizeof(cfg_wifi_sta), sta_keys()));
    }
}

TEST_F(WifiTest, WifiKeylessFieldsKeepTheCallersValues) {
    // These two empty records are used only for measuring the place and size of the spare fields.
    static const cfg_wifi_ap a{};
    static const cfg_wifi_sta s{};
    {
        SCOPED_TRACE("settings.wifi_ap");
        // The spare bytes are the part of the record that no key fills. The last argument names
        // them by offset and length, so the expected range follows the struct if its fields move.
        kt::expect_keyless(
            kt::keyed("settings.wifi_ap", CFG_WIFI_AP_TABLE, sizeof(cfg_wifi_ap), ap_keys()),
            {{kt::at(a, a.spare), sizeof a.spare}});
    }
    {
        SCOPED_TRACE("settings.wifi_sta");
        kt::expect_keyless(
            kt::keyed("settings.wifi_sta", CFG_WIFI_STA_TABLE, sizeof(cfg_wifi_sta), sta_keys()),
            {{kt::at(s, s.spare), sizeof s.spare}});
    }
}

// ---- Choice lists and catalogue -------------------------------------------

TEST(WifiLists, EveryListHasThePartsRowsAndEnds) {
    // Each choice list must be entered by hand in lists(), so the fixed number guards against one
    // being dropped there and going unchecked without any failure.
    ASSERT_EQ(lists().size(), 21u);
    for (const kt::ChoiceList &l : lists()) kt::expect_list(l);
}

TEST(WifiLists, CatalogueEntriesServeTheirKeys) {
    std::vector<kt::Serve> ap;
    // Both access points must be served alike: fourteen pairs for each prefix give 28 expected
    // entries. _HWMODE appears four times because one key may have several lists, one for each set
    // of hardware modes.
    for (std::string x : {"WIFI_AP", "WIFI_AP2"}) {
        using Serve = std::pair<const char *, const cfg_choice *>;
        for (auto [suffix, list] :
             std::initializer_list<Serve>{{"_SYSLOGLEV", CFG_WIFI_SYSLOGLEV},
                                          {"_WPAPSKTYPE", CFG_WIFI_WPAPSKTYPE_AP},
                                          {"_WEPKEYDEF", CFG_WIFI_WEPKEYDEF},
                                          {"_WEPKEYTYPE", CFG_WIFI_WEPKEYTYPE},
                                          {"_ENCRYPT", CFG_WIFI_ENCRYPT},
                                          {"_AUTHBY", CFG_WIFI_AUTHBY},
                                          {"_ACCLSTTYPE", CFG_WIFI_AP_ACCLSTTYPE},
                                          {"_BRIDGED", CFG_WIFI_AP_BRIDGED},
                                          {"_HWMODE", CFG_WIFI_HWMODE_BGN},
                                          {"_HWMODE", CFG_WIFI_HWMODE_BGNA},
                                          {"_HWMODE", CFG_WIFI_HWMODE_BGNAC},
                                          {"_HWMODE", CFG_WIFI_HWMODE_GNACAX},
                                          {"_BCASTSSID", CFG_WIFI_AP_BCASTSSID},
                                          {"_SSID_ISOLATE", CFG_WIFI_AP_SSID_ISOLATE}})
            ap.push_back({x + suffix, list});
    }
    // The order is left open because the rows above are not in catalogue order: they put the
    // largest hardware-mode list last of its four, while the catalogue has it first. That one
    // position is checked separately below.
    kt::expect_catalogue("settings.wifi_ap", CFG_WIFI_AP_TABLE, sizeof(cfg_wifi_ap), nullptr, 0, ap,
                         kt::Order::kAny, &lists());
    kt::expect_catalogue("settings.wifi_sta", CFG_WIFI_STA_TABLE, sizeof(cfg_wifi_sta), nullptr, 0,
                         {{"WIFI_STA_SYSLOGLEV", CFG_WIFI_SYSLOGLEV},
                          {"WIFI_STA_WPAPSKTYPE", CFG_WIFI_WPAPSKTYPE_STA},
                          {"WIFI_STA_WEPKEYDEF", CFG_WIFI_WEPKEYDEF},
                          {"WIFI_STA_WEPKEYTYPE", CFG_WIFI_WEPKEYTYPE},
                          {"WIFI_STA_ENCRYPT", CFG_WIFI_ENCRYPT},
                          {"WIFI_STA_AUTHBY", CFG_WIFI_AUTHBY},
                          {"WIFI_STA_RADIUS_EAP_AUTH", CFG_WIFI_STA_EAP_AUTH},
                          {"WIFI_STA_BOOTPROTO", CFG_WIFI_STA_BOOTPROTO}},
                         kt::Order::kAny, &lists());
    // A caller taking the first list for a hardware-mode key gets the
    // largest set.
    const cfg_catalogue_entry *e = kt::catalogue_entry("settings.wifi_ap");
    ASSERT_NE(e, nullptr);
    // The search compares whole names, so WIFI_AP2_HWMODE does not match. It stops at the first
    // hit, as a caller wanting just one list would, or at the null pattern that ends the array,
    // which the next check rules out.
    const cfg_serve *s = e->serves;
    while (s->pattern && strcmp(s->pattern, "WIFI_AP_HWMODE")) s++;
    ASSERT_NE(s->pattern, nullptr);
    EXPECT_EQ(s->list, CFG_WIFI_HWMODE_GNACAX);
    // Catalogue order: the Wi-Fi modules follow vlan.
    ptrdiff_t vlan = kt::catalogue_index("settings.vlan");
    ptrdiff_t ap_at = kt::catalogue_index("settings.wifi_ap");
    ptrdiff_t sta_at = kt::catalogue_index("settings.wifi_sta");
    // Together the three checks also prove that all three modules were found: with vlan at 0 or
    // above and each later index larger, none of them can be negative.
    EXPECT_GE(vlan, 0);
    EXPECT_LT(vlan, ap_at);
    EXPECT_LT(ap_at, sta_at);
}

// ---- Hooks ------------------------------------------------------------------

TEST(WifiHooks, ApPreSaveSharesTheRadioAndEncodesSecrets) {
    // Only the first two characters of the country code are upper-cased: "deu" becomes "DEu", a
    // single "d" becomes "D" and the digit in "c1" stays. An empty code must pass through as an
    // empty text.
    struct Case {
        int ap;
        const char *ccode, *want;
    } cases[] = {
        {0, "de", "DE"}, {1, "de", "DE"}, {0, "deu", "DEu"},
        {1, "", ""},     {0, "d", "D"},   {1, "c1", "C1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("ap ") + std::to_string(c.ap) + " ccode '" + c.ccode + "'");
        // Flipping the lowest bit turns 0 into 1 and 1 into 0, which gives the access point that
        // shares the radio.
        const int ap = c.ap, other = ap ^ 1;
        cfg_wifi_ap r{};
        std::vector<char *> owned = fill_texts(CFG_WIFI_AP_TABLE, &r);
        // Replaces the filler text of this country code with the one of the case. The entry is
        // found by its address and taken by reference, so the record and the list of owned texts
        // change together and the cleanup releases the new text, not the old one.
        for (char *&o : owned)
            if (o == r.ccode[ap]) {
                free(o);
                o = r.ccode[ap] = strdup(c.ccode);
            }
        // The two access points get opposite values, so that copying is visible: with ap 0 the
        // other channel must go from 11 to 6. The port differs as well (1812 and 1813) but must
        // not be shared, which the whole-record comparison at the end proves.
        for (int a = 0; a < 2; a++) {
            r.enabled[a] = 1;
            r.channel[a] = a ? 11 : 6;
            r.follow_sta[a] = a ? 0 : 1;
            r.ht40[a] = a ? 1 : 0;
            r.short_gi[a] = a ? 0 : 1;
            r.radius[a].auth_port = 1812 + a;
        }
        // This copy holds the pointers, not the texts. The old texts can still be read through it
        // after the hook has put new pointers in the record, because the hook does not release
        // them.
        const cfg_wifi_ap before = r;
        cfg_wifi_ap_pre_save(&r, ap);

        // Country code: upper-cased in place, the other access point gets a
        // copy of its own.
        EXPECT_EQ(r.ccode[ap], before.ccode[ap]);
        // The pointer is unchanged, so the upper-casing happened inside the caller's buffer. The
        // text must therefore be writable; a string literal would not do.
        EXPECT_STREQ(r.ccode[ap], c.want);
        ASSERT_NE(r.ccode[other], nullptr);
        // Two fields pointing at one text would be released twice when the record is freed, so
        // equal content is not enough and the addresses must differ.
        EXPECT_NE(r.ccode[other], r.ccode[ap]);
        EXPECT_STREQ(r.ccode[other], c.want);
        EXPECT_NE(r.hwmode[other], r.hwmode[ap]);
        EXPECT_STREQ(r.hwmode[other], r.hwmode[ap]);
        EXPECT_EQ(r.hwmode[ap], before.hwmode[ap]);
        // The expected values come from the copy taken before the call. Comparing the two sides of
        // the changed record would also pass if the hook had copied in the wrong direction.
        EXPECT_EQ(r.channel[other], before.channel[ap]);
        EXPECT_EQ(r.follow_sta[other], before.follow_sta[ap]);
        EXPECT_EQ(r.ht40[other], before.ht40[ap]);
        EXPECT_EQ(r.short_gi[other], before.short_gi[ap]);

        // ap's secrets and lists, Base64 on one line.
        char **now[] = {&r.wepkey[ap][0],        &r.wepkey[ap][1], &r.wepkey[ap][2],
                        &r.wepkey[ap][3],        &r.wpapsk[ap],    &r.radius[ap].auth_pass,
                        &r.radius[ap].acct_pass, &r.acclst[ap],    &r.extra_opts[ap]};
        // Must list the fields in the same order as the slots above, since the loops pair the two
        // arrays by index. The slots are addresses inside r and give the new text; these are the
        // old pointers.
        char *const was[] = {
            before.wepkey[ap][0],        before.wepkey[ap][1], before.wepkey[ap][2],
            before.wepkey[ap][3],        before.wpapsk[ap],    before.radius[ap].auth_pass,
            before.radius[ap].acct_pass, before.acclst[ap],    before.extra_opts[ap]};
        for (size_t i = 0; i < 9; i++) {
            ASSERT_NE(*now[i], nullptr);
            // The expected text is encoded from the original, which spans two lines. The check
            // after it makes sure that the result has no line break, since a value takes one line
            // in the module file.
            EXPECT_EQ(std::string(*now[i]), b64(was[i])) << was[i];
            EXPECT_EQ(strchr(*now[i], '\n'), nullptr);
        }

        // Nothing else changed: put back what the hook may change and
        // compare the whole record.
        cfg_wifi_ap rest = r;
        // Collects the eleven texts the hook allocated: two copies for the other access point here
        // and nine encoded values in the loop. They are released at the end of the case.
        std::vector<char *> fresh = {r.ccode[other], r.hwmode[other]};
        for (size_t i = 0; i < 9; i++) {
            fresh.push_back(*now[i]);
            *reinterpret_cast<char **>(
                reinterpret_cast<char *>(&rest) +
                (reinterpret_cast<char *>(now[i]) - reinterpret_cast<char *>(&r))) = was[i];
        }
        // Six fields of the other access point were shared by the hook and are put back one by
        // one. A field that the hook newly shares has to be added here too, or the comparison
        // below fails.
        rest.ccode[other] = before.ccode[other];
        rest.hwmode[other] = before.hwmode[other];
        rest.channel[other] = before.channel[other];
        rest.follow_sta[other] = before.follow_sta[other];
        rest.ht40[other] = before.ht40[other];
        rest.short_gi[other] = before.short_gi[other];
        // Texts are compared by address only. The upper-cased country code of ap therefore counts
        // as unchanged, and its content is checked further up.
        EXPECT_EQ(memcmp(&rest, &before, sizeof rest), 0) << "another field changed";

        // The two lists have no pointer in common: the first holds what the hook allocated, the
        // second what the test did. The replaced originals are no longer in the record and are
        // reached through the second list.
        for (char *f : fresh) free(f);
        for (char *o : owned) free(o);
    }
}

TEST(WifiHooks, ApPreSaveWithAnotherIndexChangesNothing) {
    // Only 0 and 1 name an access point. The values on both sides of that range, and 3, must be
    // turned down before the arrays are indexed.
    for (int ap : {-1, 2, 3}) {
        cfg_wifi_ap r{};
        // Plain writable buffers on the stack, both shared by the two access points. There is
        // nothing to release as long as the hook leaves the record alone.
        char cc[] = "de", key[] = "k";
        r.ccode[0] = r.ccode[1] = cc;
        r.wpapsk[0] = r.wpapsk[1] = key;
        const cfg_wifi_ap before = r;
        cfg_wifi_ap_pre_save(&r, ap);
        EXPECT_EQ(memcmp(&r, &before, sizeof r), 0) << "ap " << ap;
        // The memory comparison sees only pointers, so a country code upper-cased in place would
        // slip through it. The text has to be checked by itself.
        EXPECT_STREQ(cc, "de");
    }
    // A null record with a valid index must be ignored. There is no result to compare; returning
    // without a crash is the test.
    cfg_wifi_ap_pre_save(nullptr, 0);
}

TEST(WifiHooks, StaPreSaveEncodesSecretsAndLeavesTheRest) {
    cfg_wifi_sta r{};
    std::vector<char *> owned = fill_texts(CFG_WIFI_STA_TABLE, &r);
    r.enabled = 1;
    r.wepkeydef = 2;
    const cfg_wifi_sta before = r;
    cfg_wifi_sta_pre_save(&r, 0);

    char **now[] = {&r.wepkey[0],         &r.wepkey[1],        &r.wepkey[2],
                    &r.wepkey[3],         &r.wpapsk,           &r.radius.ca_cert,
                    &r.radius.local_cert, &r.radius.local_key, &r.radius.password,
                    &r.extra_opts};
    cfg_wifi_sta rest = r;
    std::vector<char *> fresh;
    for (char **slot : now) {
        // The distance of the slot from the start of r finds the same field in the other two
        // records: the old pointer is read from before and written back to rest, which leaves rest
        // equal to before unless the hook touched something else.
        size_t off =
            static_cast<size_t>(reinterpret_cast<char *>(slot) - reinterpret_cast<char *>(&r));
        char *was = *reinterpret_cast<char *const *>(reinterpret_cast<const char *>(&before) + off);
        ASSERT_NE(*slot, nullptr);
        EXPECT_EQ(std::string(*slot), b64(was)) << was;
        fresh.push_back(*slot);
        *reinterpret_cast<char **>(reinterpret_cast<char *>(&rest) + off) = was;
    }
    // The EAP method, identity, SSID and country code stay plain, and so
    // does everything else.
    EXPECT_EQ(r.radius.identity, before.radius.identity);
    EXPECT_EQ(r.radius.eap_auth, before.radius.eap_auth);
    EXPECT_EQ(memcmp(&rest, &before, sizeof rest), 0) << "another field changed";
    for (char *f : fresh) free(f);
    for (char *o : owned) free(o);
    cfg_wifi_sta_pre_save(nullptr, 0);
}

TEST_F(WifiTest, WifiOnChangeRunsTheRadioScript) {
    enum Hook { AP, STA };
    struct Case {
        Hook hook;
        int index;
        const char *script;
        int status;
        const char *extra;
        // The result and the code answer different questions. A script that exits with 3 gives
        // result 0 and code 3, while one killed by a signal gives result 0 and code 0, so a caller
        // that looks at the code alone cannot tell that case from success. Access points 0 and 1
        // use wifi1, 2 and 3 use wifi2; for stations, 0 uses wifi1 and 1 uses wifi2.
        int want, want_code;
    } cases[] = {
        {AP, 0, "wifi1", 0, "", 1, 0},           {AP, 1, "wifi1", 3, "", 0, 3},
        {AP, 2, "wifi2", 0, "", 1, 0},           {AP, 3, "wifi2", 0, "", 1, 0},
        {AP, 0, "wifi1", 0, "kill -9 $$", 0, 0}, {STA, 0, "wifi1", 0, "", 1, 0},
        {STA, 0, "wifi1", 3, "", 0, 3},          {STA, 1, "wifi2", 0, "kill -9 $$", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.hook == AP ? "ap " : "sta ") + std::to_string(c.index) + " " +
                     c.extra + " status " + std::to_string(c.status));
        // Each case starts with an empty log and without either radio script. Only the expected
        // script is then installed, so a hook that picks the wrong one finds nothing to run
        // instead of a leftover from the case before.
        unlink(log_path().c_str());
        for (const char *s : {"wifi1", "wifi2"})
            unlink(p(std::string("/etc/rc.d/init.d/") + s).c_str());
        service("backrt", 1);  // its failure is never reported
        service(c.script, c.status, c.extra);
        // The code pointer is optional. Without it the result must be the same, and the local code
        // keeps its starting value of -7, which no case expects from a hook.
        for (bool with_code : {true, false}) {
            int code = -7;
            int got = c.hook == AP ? cfg_wifi_ap_on_change(with_code ? &code : nullptr, c.index)
                                   : cfg_wifi_sta_on_change(with_code ? &code : nullptr, c.index);
            EXPECT_EQ(got, c.want);
            EXPECT_EQ(code, with_code ? c.want_code : -7);
        }
        std::vector<std::string> want;
        const std::string run = std::string("/etc/rc.d/init.d/") + c.script + " restart";
        // The hook ran twice in each case, once with and once without the code pointer, so the log
        // holds two rounds. A station restarts backrt before its radio script, giving backrt,
        // wifi1, backrt, wifi1; an access point restarts the radio script alone.
        for (int i = 0; i < 2; i++) {
            if (c.hook == STA) want.push_back("/etc/rc.d/init.d/backrt restart");
            want.push_back(run);
        }
        EXPECT_EQ(runs(), want);
    }
}

TEST_F(WifiTest, WifiOnChangeFailsWithoutTheRadioScript) {
    int code = -7;
    EXPECT_EQ(cfg_wifi_ap_on_change(&code, 0), 0);
    // Only says that the hook stored something over the -7. Which value stands for a script that
    // could not be run is left open.
    EXPECT_NE(code, -7);
    code = -7;
    // Gives the station hook a working first script, so that its failure can only come from the
    // missing radio script.
    service("backrt", 0);
    EXPECT_EQ(cfg_wifi_sta_on_change(&code, 0), 0);
    EXPECT_NE(code, -7);
    // A single line for two calls: the access point hook found nothing to run, and the station
    // hook got as far as backrt.
    std::vector<std::string> want = {"/etc/rc.d/init.d/backrt restart"};
    EXPECT_EQ(runs(), want);
}

TEST(WifiHooks, ActiveCountsEnabledAccessPointsOfRadioZero) {
    // Any enabled value other than 0 counts as one access point, so 5 and 0 give 1 and not 5.
    // Radios 1 and -1 give 0 even with both access points enabled, as this record belongs to radio
    // 0.
    struct Case {
        uint32_t ap1, ap2;
        int radio, want;
    } cases[] = {
        {1, 1, 0, 2}, {1, 1, 1, 0}, {0, 1, 0, 1}, {5, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, -1, 0},
    };
    for (const Case &c : cases) {
        cfg_wifi_ap r{};
        r.enabled[0] = c.ap1;
        r.enabled[1] = c.ap2;
        EXPECT_EQ(cfg_wifi_ap_active(&r, c.radio), c.want)
            << c.ap1 << "," << c.ap2 << " radio " << c.radio;
    }
    // The same rules for a single station: 7 gives 1 and not 7, and an index other than 0 gives 0
    // although the station is enabled.
    struct StaCase {
        uint32_t on;
        int sta, want;
    } sta_cases[] = {{1, 0, 1}, {7, 0, 1}, {1, 1, 0}, {0, 0, 0}, {1, -1, 0}};
    for (const StaCase &c : sta_cases) {
        cfg_wifi_sta r{};
        r.enabled = c.on;
        EXPECT_EQ(cfg_wifi_sta_active(&r, c.sta), c.want) << c.on << " sta " << c.sta;
    }
}

TEST_F(WifiTest, WifiActiveLoadsTheModuleForANullRecord) {
    // No module files: nothing is enabled.
    EXPECT_EQ(cfg_wifi_ap_active(nullptr, 0), 0);
    EXPECT_EQ(cfg_wifi_sta_active(nullptr, 0), 0);

    // With a null record the functions read the saved module themselves. The network names play no
    // part in the count; they put texts into the loaded record beside the switches.
    module("settings.wifi_ap", "WIFI_AP_ENABLED=1\nWIFI_AP2_ENABLED=1\nWIFI_AP_SSID=a b\n");
    module("settings.wifi_sta", "WIFI_STA_ENABLED=1\nWIFI_STA_SSID=x\n");
    EXPECT_EQ(cfg_wifi_ap_active(nullptr, 0), 2);
    EXPECT_EQ(cfg_wifi_ap_active(nullptr, 1), 0);
    EXPECT_EQ(cfg_wifi_sta_active(nullptr, 0), 1);
    EXPECT_EQ(cfg_wifi_sta_active(nullptr, 1), 0);
    // The new file has no line for the first access point, and an absent switch loads as 0, so the
    // count falls from 2 to 1. It also shows that the file is read again at each call and not
    // remembered.
    module("settings.wifi_ap", "WIFI_AP2_ENABLED=1\n");
    EXPECT_EQ(cfg_wifi_ap_active(nullptr, 0), 1);

    // The active profile decides which file is loaded.
    kt::write_file(p("/etc/settings"), "PROFILE=alt1\n");
    // The files of the first profile are still there with enabled entries, but the alt1 profile
    // has none yet, so both functions give 0 and do not fall back to the other profile.
    EXPECT_EQ(cfg_wifi_ap_active(nullptr, 0), 0);
    EXPECT_EQ(cfg_wifi_sta_active(nullptr, 0), 0);
    kt::write_file(p("/etc/alt1/settings.wifi_ap"), "WIFI_AP_ENABLED=1\nWIFI_AP2_ENABLED=1\n");
    kt::write_file(p("/etc/alt1/settings.wifi_sta"), "WIFI_STA_ENABLED=1\n");
    // Once files exist under the alt1 directory they are used without any further step: 2 here can
    // only come from them, as the first profile's file now enables a single access point.
    EXPECT_EQ(cfg_wifi_ap_active(nullptr, 0), 2);
    EXPECT_EQ(cfg_wifi_sta_active(nullptr, 0), 1);
}
