// Merging a backup into one settings file: the pair rules, the older key
// names, the seed table and the SIM-switching conversion.
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "kestrel/mwan.h"
#include "restore/restore_fixture.h"

using kt::RestoreTest;

namespace {

std::string value_of(const std::string &text, const std::string &key) {
    for (const std::string &l : kt::lines_of(text))
        if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
    return "<absent>";
}

}  // namespace

TEST_F(RestoreTest, MergeEqualValuesKeepsFileUntouched) {
    const std::string text = "# comment\nETH_IPADDR=10.0.0.1\nETH_NAME=\"a b\"\n\n";
    module("settings.eth", text);
    ino_t ino = kt::inode_of(p("/etc/settings.eth"));
    std::string bk = backup("ETH_IPADDR=10.0.0.1\nETH_NAME=\"a b\"\nOTHER=1\n");
    EXPECT_EQ(config_restore("settings.eth", nullptr, bk.c_str(), 1), 0u);
    EXPECT_EQ(module_text("settings.eth"), text);
    EXPECT_EQ(kt::inode_of(p("/etc/settings.eth")), ino);
}

TEST_F(RestoreTest, MergeRewritesChangedFileWithoutOtherLines) {
    module("settings.eth",
           "ETH_IPADDR=10.0.0.1\n# comment\nETH_DESC=\"old one\"\nETH_ONLY_HERE=7\n"
           "ETH_MASK=24\nETH_MASK=25\nno equals sign\n");
    chmod(p("/etc/settings.eth").c_str(), 0600);
    std::string bk = backup(
        "ETH_IPADDR=10.0.0.2\r\neth_desc=\"new one\"\nETH_MASK=24\nETH_NEW=1\n");
    // ETH_IPADDR and ETH_DESC change; the second ETH_MASK line takes the
    // backup's value too and counts.
    EXPECT_EQ(config_restore("settings.eth", "", bk.c_str(), 0), 3u);
    EXPECT_EQ(module_text("settings.eth"),
              "ETH_IPADDR=10.0.0.2\nETH_DESC=\"new one\"\nETH_ONLY_HERE=7\n"
              "ETH_MASK=24\nETH_MASK=24\n");
    EXPECT_EQ(kt::mode_of(p("/etc/settings.eth")), 0600u);
}

TEST_F(RestoreTest, MergeComparesExactlyAndReadsFileLinesLikeTheMerge) {
    // A value differing only in case changes; a line cut at its last quote
    // and its CR; a leading quote dropped.
    module("settings.x", "X_A=abc\nX_B=\"q\"tail\nX_C=v\r\n");
    std::string bk = backup("X_A=ABC\nX_B=q\nX_C=v\n");
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 0), 1u);
    EXPECT_EQ(module_text("settings.x"), "X_A=ABC\nX_B=q\nX_C=v\n");
}

TEST_F(RestoreTest, MergeOfAbsentOrEmptyFilesAndBackups) {
    std::string bk = backup("X_A=1\n");
    EXPECT_EQ(config_restore("settings.none", nullptr, bk.c_str(), 1), 0u);
    EXPECT_FALSE(kt::exists(p("/etc/settings.none")));
    module("settings.x", "# only a comment\n");
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 1), 0u);
    module("settings.y", "X_A=0\n");
    EXPECT_EQ(config_restore("settings.y", nullptr, p("/nope").c_str(), 1), 0u);
    EXPECT_EQ(module_text("settings.y"), "X_A=0\n");
    // An absolute path is merged as it is.
    kt::write_file(p("/opt/app/etc/settings"), "X_A=0\n");
    EXPECT_EQ(config_restore(p("/opt/app/etc/settings").c_str(), "alt1", bk.c_str(), 0), 1u);
    EXPECT_EQ(kt::read_file(p("/opt/app/etc/settings")), "X_A=1\n");
}

TEST_F(RestoreTest, MergeKeepsPairsBeyondTheLimitAsTheyWere) {
    std::string text, bk_text;
    for (int i = 0; i < 10000; i++) {
        text += "K" + std::to_string(i) + "=old\n";
        bk_text += "K" + std::to_string(i) + "=new\n";
        if (i == 1500) text += "K1500B=\"raw  line\"\r\n";
    }
    text += "TAIL=no final line feed";
    module("settings.big", text);
    std::string bk = backup(bk_text + "TAIL=x\n");
    EXPECT_EQ(config_restore("settings.big", nullptr, bk.c_str(), 0), 1000u);
    std::vector<std::string> lines = kt::lines_of(module_text("settings.big"));
    ASSERT_EQ(lines.size(), 10002u);
    EXPECT_EQ(lines[0], "K0=new");
    EXPECT_EQ(lines[999], "K999=new");
    EXPECT_EQ(lines[1000], "K1000=old");
    EXPECT_EQ(lines[1501], "K1500B=\"raw  line\"\r");
    EXPECT_EQ(lines[10001], "TAIL=no final line feed");
}

TEST_F(RestoreTest, MergeSurvivesHostileBackups) {
    module("settings.x", "X_A=1\nX_B=2\nX_C=3\n");
    std::string big(100 * 1024, 'v');
    std::string bk_text = "X_A=" + big + "\nnoise";
    bk_text += std::string("\0\n", 2);  // NUL: the lookup sees nothing after it
    bk_text += "X_B=9\n";
    std::string bk = backup(bk_text);
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 1), 1u);
    EXPECT_EQ(module_text("settings.x"), "X_A=" + big + "\nX_B=2\nX_C=3\n");

    // No final line feed in the backup; a backup that is a directory.
    bk = backup("X_C=4");
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 1), 1u);
    EXPECT_EQ(value_of(module_text("settings.x"), "X_C"), "4");
    EXPECT_EQ(config_restore("settings.x", nullptr, p("/opt").c_str(), 1), 0u);
}

TEST_F(RestoreTest, MergeOfProfileFileAcceptsOnlyKnownProfiles) {
    for (const char *good : {"alt1", "alt3", ""}) {
        kt::write_file(p("/etc/settings"), "PROFILE=alt2\n");
        std::string bk = backup(std::string("PROFILE=") + good + "\n");
        EXPECT_EQ(config_restore("settings", "", bk.c_str(), 1), 1u) << good;
        EXPECT_EQ(kt::read_file(p("/etc/settings")), std::string("PROFILE=") + good + "\n");
    }
    for (const char *bad : {"../../tmp", "alt4", "ALT1", "alt1/../x", "a b"}) {
        kt::write_file(p("/etc/settings"), "PROFILE=alt2\n");
        std::string bk = backup(std::string("PROFILE=") + bad + "\n");
        EXPECT_EQ(config_restore("settings", "", bk.c_str(), 1), 0u) << bad;
        EXPECT_EQ(config_restore(p("/etc/settings").c_str(), nullptr, bk.c_str(), 1), 0u);
        EXPECT_EQ(kt::read_file(p("/etc/settings")), "PROFILE=alt2\n");
    }
}

TEST_F(RestoreTest, MinutesToSeconds) {
    const std::pair<const char *, const char *> cases[] = {
        {"5", "300"},         {"0", "0"},          {"", "0"},
        {"abc", "0"},         {"7x", "420"},       {"71582", "4294920"},
        {"166666", "9999960"}, {"1000000", "6000000"},  // cut to 7 digits
        {"71582789", "44"},  // wraps in 32 bits
    };
    for (auto [in, out] : cases) {
        char *s = minutes_to_seconds(in);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, out) << in;
        free(s);
    }
}

// One row: the file holds key=OLD; after merging the backup the key holds
// the expected value (nullopt: unchanged) with migrate off and on.
struct legacy_case {
    const char *key;
    const char *backup;
    std::optional<std::string> off;
    std::optional<std::string> on;
};

const legacy_case kLegacyCases[] = {
    // The key itself wins, also when empty.
    {"ETH_DHCP_POOL_ENABLED", "ETH_DHCP_POOL_ENABLED=\nETH_DHCP_ENABLED=1\n", "", ""},
    {"ETH_DHCP_POOL_ENABLED", "ETH_DHCP_ENABLED=1\n", "1", "1"},
    {"eth_dhcp_pool_enabled", "ETH_DHCP_ENABLED=0\n", "0", "0"},
    {"ETH_DHCP_POOL_ENABLED", "OTHER=1\n", std::nullopt, std::nullopt},
    {"FW_PRE_ENABLED", "FW_ENABLED=1\n", "1", "1"},
    {"FW_PRE_RULE3_ENABLED", "FW_RULE3_SOURCE=any\nFW_RULE3_IPADDR=\n", "1", "1"},
    {"FW_PRE_RULE3_ENABLED", "FW_RULE3_SOURCE=Any\nFW_RULE3_IPADDR=\n", "0", "0"},
    {"FW_PRE_RULE3_ENABLED", "FW_RULE3_SOURCE=x\nFW_RULE3_IPADDR=9.0.0.1\n", "1", "1"},
    {"FW_PRE_RULE3_ENABLED", "FW_RULE3_SOURCE=any\n", std::nullopt, std::nullopt},
    {"FW_PRE_RULE3_ENABLED", "FW_RULE2_SOURCE=any\nFW_RULE2_IPADDR=1\n", std::nullopt,
     std::nullopt},
    {"FW_PRE_RULE3_ACTION", "FW_RULE3_SOURCE=\n", "allow", "allow"},
    {"FW_PRE_RULE3_ACTION", "FW_RULE3_IPADDR=1\n", std::nullopt, std::nullopt},
    {"FW_PRE_RULE12_PROTO", "FW_RULE12_PROTO=tcp\n", "tcp", "tcp"},
    {"FW_PRE_RULE12_proto", "FW_RULE12_PROTO=udp\n", "udp", "udp"},
    {"fw_pre_rule12_PROTO", "FW_RULE12_PROTO=udp\n", std::nullopt, std::nullopt},
    {"FW_PRE_RULE4_SRC_IPADDR", "FW_RULE4_IPADDR=10.1.0.0/16\n", "10.1.0.0/16",
     "10.1.0.0/16"},
    {"FW_PRE_RULE4_DST_PORT", "FW_RULE4_PORT=8080\n", "8080", "8080"},
    {"FW_PRE_RULE4_OTHER", "FW_RULE4_OTHER=1\nFW_RULE4_SOURCE=a\n", std::nullopt,
     std::nullopt},
    {"PORT_MODE", "PORT_CLIENT=1\n", "client", "client"},
    {"PORT_MODE", "PORT_CLIENT=10\n", "client", "client"},
    {"PORT_MODE", "PORT_CLIENT=0\n", "server", "server"},
    {"PORT_MODE", "PORT_CLIENT=\n", "server", "server"},
    {"PORT_MODE", "OTHER=1\n", std::nullopt, std::nullopt},
    {"PORT_IPADDR", "PORT_SERVERADDR=1.2.3.4\n", "1.2.3.4", "1.2.3.4"},
    {"PORT_PORT", "PORT_TCPPORT=2000\n", "2000", "2000"},
    {"PPP_PING_SINTVL", "PPP_PING_INTVL=5\n", "300", "300"},
    {"PPP_PING_SINTVL", "PPP_PING_INTVL=\n", "", ""},
    {"PPP_PING_SINTVL", "OTHER=1\n", std::nullopt, std::nullopt},
    {"PPP_PING_SINTVL2", "PPP_PING_INTVL2=2\nPPP_PING_INTVL=5\n", "120", "120"},
    {"SMS_SEND_PHONE_NO1", "SMS_PHONE_NO1=+1\n", "+1", "+1"},
    {"SMS_SEND_PHONE_NO2", "SMS_PHONE_NO2=+2\n", "+2", "+2"},
    {"SMS_SEND_PHONE_NO3", "SMS_PHONE_NO3=+3\n", "+3", "+3"},
    {"WIFI_AP_SSID", "WIFI_OPMODE=ap\nWIFI_SSID=w\nWLAN_SSID=l\n", "w", "w"},
    {"WIFI_AP_SSID", "WIFI_OPMODE=ap\nWLAN_SSID=l\n", "l", "l"},
    {"WIFI_AP_SSID", "WIFI_OPMODE=AP\nWLAN_SSID=l\n", std::nullopt, std::nullopt},
    {"WIFI_AP_SSID", "WLAN_SSID=l\n", std::nullopt, std::nullopt},
    {"WIFI_AP2_SSID", "WIFI_OPMODE=ap\nWIFI2_SSID=w2\n", "w2", "w2"},
    {"wifi_ap2_ssid", "WIFI_OPMODE=ap\nWLAN2_SSID=l2\n", "l2", "l2"},
    {"WIFI_STA_SSID", "WIFI_OPMODE=sta\nWLAN_SSID=s\n", "s", "s"},
    {"WIFI_STA_SSID", "WIFI_OPMODE=ap\nWLAN_SSID=s\n", std::nullopt, std::nullopt},
    // Composed names of 31 characters are tried, longer ones are not.
    {"WIFI_AP_ABCDEFGHIJKLMNOPQRSTUVWXYZ", "WIFI_OPMODE=ap\nWIFI_ABCDEFGHIJKLMNOPQRSTUVWXYZ=y\n",
     "y", "y"},
    {"WIFI_AP_ABCDEFGHIJKLMNOPQRSTUVWXYZ0",
     "WIFI_OPMODE=ap\nWIFI_ABCDEFGHIJKLMNOPQRSTUVWXYZ0=y\nWLAN_ABCDEFGHIJKLMNOPQRSTUVWXYZ0=y\n",
     std::nullopt, std::nullopt},
    {"NAT_FTP_HELPER_ENABLED", "", "1", "1"},
    {"NAT_FTP_HELPER_PORTS", "", "21", "21"},
    {"NAT6_FTP_HELPER_ENABLED", "", "1", "1"},
    {"NAT6_FTP_HELPER_PORTS", "", "21", "21"},
    {"NAT_PPTP_HELPER_PORTS", "", "1723", "1723"},
    {"NAT_PPTP_HELPER_PORTS", "NAT_PPTP_HELPER_PORTS=99\n", "99", "99"},
    // Static-route interfaces.
    {"STATRT_ROUTE1_IFACE", "STATRT_ROUTE1_IFACE=wifi\n", "wifi", "wifi1"},
    {"STATRT6_ROUTE2_IFACE", "STATRT6_ROUTE2_IFACE=wifi\n", "wifi", "wifi1"},
    {"statrt_route1_IFACE", "STATRT_ROUTE1_IFACE=wifi\n", "wifi", "wifi1"},
    {"STATRT_ROUTE1_iface", "STATRT_ROUTE1_IFACE=wifi\n", "wifi", "wifi"},
    {"STATRT_ROUTE1_IFACE", "STATRT_ROUTE1_IFACE=wifi2\n", "wifi2", "wifi2"},
    {"STATRT_ROUTE1_IFACE", "OTHER=1\n", std::nullopt, std::nullopt},
    // Seeds, with migrate on only.
    {"NAT_REMOTE_HTTPS", "NAT_REMOTE_HTTP=1\n", std::nullopt, "1"},
    {"NAT_REMOTE_SSH", "NAT_REMOTE_TELNET=1\n", std::nullopt, "1"},
    {"ETH2_GATEWAY", "ETH_GATEWAY=10.0.0.254\n", std::nullopt, "10.0.0.254"},
    {"ETH2_PRIMARY_DNS", "ETH_PRIMARY_DNS=8.8.8.8\n", std::nullopt, "8.8.8.8"},
    {"PPP_DNS_IPADDR", "ETH_PRIMARY_DNS=8.8.8.8\n", std::nullopt, "8.8.8.8"},
    {"PPP_DNS_IPADDR2", "ETH_PRIMARY_DNS=8.8.8.8\nPPP_USEPEERDNS=0\n", std::nullopt,
     "8.8.8.8"},
    {"PPP_DNS_IPADDR6", "ETH_PRIMARY_DNS=8.8.8.8\nPPP_USEPEERDNS=x\n", std::nullopt,
     "8.8.8.8"},
    {"PPP_DNS_IPADDR62", "ETH_PRIMARY_DNS=8.8.8.8\n", std::nullopt, "8.8.8.8"},
    {"PPP_DNS_IPADDR", "ETH_PRIMARY_DNS=8.8.8.8\nPPP_USEPEERDNS=1\n", std::nullopt,
     std::nullopt},
    {"PPP_DNS_IPADDR", "PPP_DNS_IPADDR=1.1.1.1\nETH_PRIMARY_DNS=8.8.8.8\n", "1.1.1.1",
     "1.1.1.1"},
    {"PPP_DNS2_IPADDR", "ETH_PRIMARY_DNS=8.8.8.8\n", std::nullopt, std::nullopt},
    {"PPP_PING2", "PPP_PING=1\n", std::nullopt, "1"},
    {"PPP_USEPEERDNS2", "PPP_USEPEERDNS=0\n", std::nullopt, "0"},
    {"WIFI_AP2_CCODE", "WIFI_AP_CCODE=DE\n", std::nullopt, "DE"},
    {"WIFI_AP2_CCODE", "WIFI_OPMODE=ap\nWIFI2_CCODE=FR\nWIFI_AP_CCODE=DE\n", "FR", "FR"},
    {"WIFI_AP2_FOLLOW_STA", "WIFI_FOLLOW_STA=1\n", std::nullopt, "1"},
    {"WIFI_AP2_FOLLOW_STA", "WIFI_AP_FOLLOW_STA=1\n", std::nullopt, std::nullopt},
    {"WIFI_AP2_HWMODE", "WIFI_AP_HWMODE=n\n", std::nullopt, "n"},
    {"WIFI_AP2_CHANNEL", "WIFI_AP_CHANNEL=6\n", std::nullopt, "6"},
    {"WIFI_AP2_HT40", "WIFI_AP_HT40=1\n", std::nullopt, "1"},
    {"WIFI_AP2_SHORT_GI", "WIFI_AP_SHORT_GI=1\n", std::nullopt, "1"},
    {"snmp_community_ro", "SNMP_COMMUNITY=public\n", std::nullopt, "public"},
    {"UNKNOWN_KEY", "UNKNOWN=1\n", std::nullopt, std::nullopt},
};

TEST_F(RestoreTest, LegacyNamesSeedsAndInterfaces) {
    for (const legacy_case &c : kLegacyCases) {
        for (int migrate : {0, 1}) {
            kst::sim_migration_reset();
            module("settings.x", std::string(c.key) + "=OLD\n");
            std::string bk = backup(c.backup);
            const std::optional<std::string> &want = migrate ? c.on : c.off;
            unsigned n = config_restore("settings.x", nullptr, bk.c_str(), migrate);
            EXPECT_EQ(n, want ? 1u : 0u) << c.key << " / " << c.backup << " migrate " << migrate;
            EXPECT_EQ(value_of(module_text("settings.x"), c.key), want.value_or("OLD"))
                << c.key << " / " << c.backup << " migrate " << migrate;
        }
    }
}

TEST_F(RestoreTest, LegacyLookupHandsOutOwnedValues) {
    std::string bk = backup("PORT_CLIENT=1\nA=\n");
    FILE *f = cfg_open_file(bk.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char *v = legacy_lookup(f, "port_mode");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "client");
    free(v);
    v = legacy_lookup(f, "A");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "");
    free(v);
    EXPECT_EQ(legacy_lookup(f, "B"), nullptr);
    cfg_close(f);
}

// ---- SIM migration ----------------------------------------------------------

const char *const kSimKeys[21] = {
    "PPP_SW_TRAFFIC_LIMIT",  "PPP_SW_TRAFFIC_WARN",  "PPP_SW_TRAFFIC_START",
    "PPP_SIM_ENABLED",       "PPP_SW_ROAMING",       "PPP_SW_TRAFFIC",
    "PPP_SW_IO_BIN0",        "PPP_SW_TRAFFIC_LIMIT2", "PPP_SW_TRAFFIC_WARN2",
    "PPP_SW_TRAFFIC_START2", "PPP_SIM_ENABLED2",     "PPP_SW_ROAMING2",
    "PPP_SW_TRAFFIC2",       "PPP_SW_IO_BIN0_2",     "PPP_DEFAULT_SIM",
    "PPP_SW_INIT_STATE",     "PPP_SW_FAILURE",       "PPP_SW_TIMEOUT",
    "PPP_SW_TIMEOUT_1ST",    "PPP_SW_TIMEOUT_2ND",   "PPP_SW_TIMEOUT_ADD",
};

// The settings.ppp file every SIM case merges into: every migrated key with
// a value that no case produces, plus a PPP_ key the table does not hold.
std::string ppp_file() {
    std::string t;
    for (const char *k : kSimKeys) t += std::string(k) + "=77\n";
    t += "PPP_APN=internet\n";
    return t;
}

// Backup of the older layout: old block values R=3 T=4 L=500 W=400 A=5,
// F=6, timeouts 10/11/12/13, plus D, S and B per case.
std::string old_backup(const char *d, const char *s, const char *b) {
    std::string t = "PPP_SW_FAILURE=6\nPPP_SW_ROAMING=3\nPPP_SW_TRAFFIC=4\n"
                    "PPP_SW_TRAFFIC_LIMIT=500\nPPP_SW_TRAFFIC_WARN=400\n"
                    "PPP_SW_TRAFFIC_START=5\nPPP_SW_TIMEOUT=10\nPPP_SW_TIMEOUT_1ST=11\n"
                    "PPP_SW_TIMEOUT_2ND=12\nPPP_SW_TIMEOUT_ADD=13\nPPP_APN=apn.old\n"
                    // A value under a new key that the migration overrides.
                    "PPP_SIM_ENABLED2=9\n";
    if (d) t += std::string("PPP_DEFAULT_SIM=") + d + "\n";
    if (s) t += std::string("PPP_BACKUP_SIM=") + s + "\n";
    if (b) t += std::string("PPP_SW_IO_BIN0=") + b + "\n";
    return t;
}

struct sim_case {
    const char *d, *s, *b;
    // Values of kSimKeys in order.
    unsigned want[21];
};

// Columns: LIMIT WARN START EN ROAM TRAF IO | LIMIT2 WARN2 START2 EN2 ROAM2
// TRAF2 IO2 | DEFAULT INIT FAILURE TIMEOUT 1ST 2ND ADD
const sim_case kSimCases[] = {
    // D = 0 (or absent), S and B decide the enables, inputs and state.
    {"0", "1", "1", {500, 400, 5, 1, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 6, 10, 11, 12, 13}},
    {"0", "2", "1", {500, 400, 5, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 6, 10, 11, 12, 13}},
    {"0", "0", "1", {500, 400, 5, 1, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 6, 10, 11, 12, 13}},
    {nullptr, "", nullptr, {500, 400, 5, 1, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 6, 10, 11, 12, 13}},
    {"x", "1", "0", {500, 400, 5, 1, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 6, 10, 11, 12, 13}},
    // D = 1.
    {"1", "1", "1", {500, 400, 5, 1, 3, 4, 2, 0, 0, 0, 1, 0, 0, 1, 1, 1, 6, 10, 11, 12, 13}},
    {"1", "0", "0", {500, 400, 5, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 6, 10, 11, 12, 13}},
    // D = 2: the old block goes to SIM 2.
    {"2", "1", "0", {0, 0, 0, 1, 0, 0, 0, 500, 400, 5, 1, 3, 4, 0, 2, 1, 6, 10, 11, 12, 13}},
    {"2", "2", "1", {0, 0, 0, 1, 0, 0, 1, 500, 400, 5, 1, 3, 4, 2, 2, 1, 6, 10, 11, 12, 13}},
    {"2", "0", "1", {0, 0, 0, 0, 0, 0, 0, 500, 400, 5, 1, 3, 4, 2, 2, 1, 6, 10, 11, 12, 13}},
    // D >= 3, also a negative number read unsigned.
    {"3", "1", "1", {500, 400, 5, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6, 10, 11, 12, 13}},
    {"-1", "1", "1", {500, 400, 5, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6, 10, 11, 12, 13}},
};

// Each migrated key lands in the record field that the module's own table
// maps the key to.
TEST(SimMigrationTable, FieldsAreThoseOfTheMobileWanTable) {
    size_t n = 0;
    for (const kst::sim_row *r = kst::sim_migration_table; r->key; r++, n++) {
        ASSERT_LT(n, 21u);
        EXPECT_STREQ(r->key, kSimKeys[n]);
        const cfg_entry *e = CFG_MWAN_TABLE;
        while (e->name && strcmp(e->name, r->key) != 0) e++;
        ASSERT_NE(e->name, nullptr) << r->key;
        EXPECT_EQ(e->offset, r->offset) << r->key;
        EXPECT_NE(e->type, CFG_STR) << r->key;
    }
    EXPECT_EQ(n, 21u);
}

TEST_F(RestoreTest, SimMigrationRows) {
    for (const sim_case &c : kSimCases) {
        kst::sim_migration_reset();
        module("settings.ppp", ppp_file());
        std::string bk = backup(old_backup(c.d, c.s, c.b));
        config_restore("settings.ppp", nullptr, bk.c_str(), 1);
        std::string text = module_text("settings.ppp");
        std::string label = std::string("D=") + (c.d ? c.d : "-") + " S=" + c.s +
                            " B=" + (c.b ? c.b : "-");
        for (int i = 0; i < 21; i++)
            EXPECT_EQ(value_of(text, kSimKeys[i]), std::to_string(c.want[i]))
                << kSimKeys[i] << " with " << label;
        // Other PPP_ keys keep what the lookup gives.
        EXPECT_EQ(value_of(text, "PPP_APN"), "apn.old") << label;
    }
}

TEST_F(RestoreTest, SimMigrationOffOrNotNeeded) {
    // Without PPP_BACKUP_SIM, or with migrate off, the keys follow the
    // backup like any other key.
    for (int migrate : {0, 1}) {
        kst::sim_migration_reset();
        module("settings.ppp", ppp_file());
        std::string bk =
            backup(old_backup("2", migrate ? nullptr : "1", "1"));
        config_restore("settings.ppp", nullptr, bk.c_str(), migrate);
        std::string text = module_text("settings.ppp");
        EXPECT_EQ(value_of(text, "PPP_DEFAULT_SIM"), "2");
        EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT"), "500");
        EXPECT_EQ(value_of(text, "PPP_SIM_ENABLED2"), "9");
        EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT2"), "77");
        EXPECT_EQ(value_of(text, "PPP_SW_INIT_STATE"), "77");
    }
}

TEST_F(RestoreTest, SimMigrationIsDecidedAfreshPerCompleteRestore) {
    kt::write_file(p("/etc/settings.ppp"), ppp_file());
    std::string first = backup(old_backup("2", "1", "0"), "/first.txt");
    EXPECT_GT(complete_restore(first.c_str(), nullptr, 1), 0);
    EXPECT_EQ(value_of(module_text("settings.ppp"), "PPP_SW_TRAFFIC_LIMIT2"), "500");

    // A newer backup needs no migration: its own values land.
    std::string second = backup(
        "PPP_DEFAULT_SIM=1\nPPP_SW_TRAFFIC_LIMIT2=42\nPPP_SIM_ENABLED=1\n", "/second.txt");
    EXPECT_GT(complete_restore(second.c_str(), nullptr, 1), 0);
    std::string text = module_text("settings.ppp");
    EXPECT_EQ(value_of(text, "PPP_DEFAULT_SIM"), "1");
    EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT2"), "42");
    EXPECT_EQ(value_of(text, "PPP_SW_INIT_STATE"), "1");  // from the first, unchanged

    // And an older backup with other values is converted from its own.
    std::string third = backup(old_backup("0", "1", "1"), "/third.txt");
    EXPECT_GT(complete_restore(third.c_str(), nullptr, 1), 0);
    text = module_text("settings.ppp");
    EXPECT_EQ(value_of(text, "PPP_DEFAULT_SIM"), "1");
    EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT"), "500");
    EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT2"), "0");
}
