// Older key names, the seed table and the interface rename of a merge.
#include <cstdlib>
#include <cstring>
#include <optional>

#include "restore/restore_fixture.h"

using kt::value_of;

// Covers how a merge fills a key when the backup holds its value under an older name, can only
// derive it, or leaves it to a default or a seed. The table kLegacyCases drives the main test:
// each row becomes a one-key settings file, is merged with migrate 0 and then 1, and is judged by
// the returned count and the value left in the file. The other two tests call minutes_to_seconds
// and legacy_lookup directly, where ownership of the returned strings matters.
class LegacyTest : public kt::RestoreTest {};

TEST_F(LegacyTest, MinutesToSeconds) {
    // The product is taken in 32 bits first and cut to seven characters afterwards: 71582789 * 60
    // = 4294967340, less 4294967296 leaves 44, while 1000000 * 60 = 60000000 loses its last digit.
    // Leading digits count and the rest is ignored, so "7x" gives 7 * 60 = 420, and text without
    // leading digits gives 0.
    const std::pair<const char *, const char *> cases[] = {
        {"5", "300"},
        {"0", "0"},
        {"", "0"},
        {"abc", "0"},
        {"7x", "420"},
        {"71582", "4294920"},
        {"166666", "9999960"},
        {"1000000", "6000000"},  // cut to 7 digits
        {"71582789", "44"},      // wraps in 32 bits
    };
    for (auto [in, out] : cases) {
        // The result is a heap string that the caller frees, and it is non-null even for empty or
        // non-numeric input.
        char *s = minutes_to_seconds(in);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, out) << in;
        free(s);
    }
}

// One row: the file holds key=OLD; after merging the backup the key holds
// the expected value (nullopt: unchanged) with migrate off and on.
struct legacy_case {
    // Written to the file in exactly this spelling, so lower-case rows test how names are matched
    // without regard to case.
    const char *key;
    // The whole text of the backup, so every line needs its own line feed; an empty string is a
    // backup without any settings.
    const char *backup;
    // An empty string and nullopt are different expectations: "" means the key was set to an empty
    // value and counted, nullopt means it still holds OLD and nothing was counted.
    std::optional<std::string> off;
    // Differs from off only for seeds and for the static-route interface, where wifi becomes
    // wifi1.
    std::optional<std::string> on;
};

// Some rows pin down conditions that are easy to break. A rule's ENABLED needs both the SOURCE and
// IPADDR lines, and is 1 for the exact word any or a non-empty address; ACTION needs only SOURCE,
// even empty. WIFI_AP names need WIFI_OPMODE to be exactly ap, and WIFI_SSID beats WLAN_SSID. An
// empty PPP_PING_INTVL stays empty instead of becoming 0. The helper defaults apply even with an
// empty backup, but the key itself overrides them. An older name beats a seed, so WIFI_AP2_CCODE
// becomes FR and not DE.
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
    {"FW_PRE_RULE4_SRC_IPADDR", "FW_RULE4_IPADDR=10.1.0.0/16\n", "10.1.0.0/16", "10.1.0.0/16"},
    {"FW_PRE_RULE4_DST_PORT", "FW_RULE4_PORT=8080\n", "8080", "8080"},
    {"FW_PRE_RULE4_OTHER", "FW_RULE4_OTHER=1\nFW_RULE4_SOURCE=a\n", std::nullopt, std::nullopt},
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
    {"PPP_DNS_IPADDR2", "ETH_PRIMARY_DNS=8.8.8.8\nPPP_USEPEERDNS=0\n", std::nullopt, "8.8.8.8"},
    {"PPP_DNS_IPADDR6", "ETH_PRIMARY_DNS=8.8.8.8\nPPP_USEPEERDNS=x\n", std::nullopt, "8.8.8.8"},
    {"PPP_DNS_IPADDR62", "ETH_PRIMARY_DNS=8.8.8.8\n", std::nullopt, "8.8.8.8"},
    {"PPP_DNS_IPADDR", "ETH_PRIMARY_DNS=8.8.8.8\nPPP_USEPEERDNS=1\n", std::nullopt, std::nullopt},
    {"PPP_DNS_IPADDR", "PPP_DNS_IPADDR=1.1.1.1\nETH_PRIMARY_DNS=8.8.8.8\n", "1.1.1.1", "1.1.1.1"},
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

// Both migrate values run on every row, so a rule that should not depend on the flag is caught if
// it starts to.
TEST_F(LegacyTest, NamesSeedsAndInterfaces) {
    for (const legacy_case &c : kLegacyCases) {
        for (int migrate : {0, 1}) {
            // Must come before each merge, so that a row's result does not depend on the rows and
            // the migrate value that ran before it.
            kst::sim_migration_reset();
            // The file is written anew on each pass because the previous merge may have replaced
            // OLD.
            module("settings.x", std::string(c.key) + "=OLD\n");
            std::string bk = backup(c.backup);
            const std::optional<std::string> &want = migrate ? c.on : c.off;
            unsigned n = config_restore("settings.x", nullptr, bk.c_str(), migrate);
            // The file has one key, so the count can only be 0 or 1. The condition asks whether
            // the optional holds a value, not whether the text is non-empty, so a row expecting ""
            // still wants 1.
            EXPECT_EQ(n, want ? 1u : 0u) << c.key << " / " << c.backup << " migrate " << migrate;
            // value_of compares names with case, so this also proves that the file keeps its own
            // spelling of the key. A lost key would read as "<absent>" and fail, instead of
            // passing for an unchanged one.
            EXPECT_EQ(value_of(module_text("settings.x"), c.key), want.value_or("OLD"))
                << c.key << " / " << c.backup << " migrate " << migrate;
        }
    }
}

// One open stream serves all three lookups, so a lookup must not depend on where the previous one
// stopped reading.
TEST_F(LegacyTest, LookupHandsOutOwnedValues) {
    std::string bk = backup("PORT_CLIENT=1\nA=\n");
    FILE *f = cfg_open_file(bk.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // No PORT_MODE line exists in the backup; the value is derived from PORT_CLIENT=1, and the
    // lower-case name must still match.
    char *v = legacy_lookup(f, "port_mode");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "client");
    free(v);
    // A key present with an empty value gives an allocated empty string, which still has to be
    // freed; only a key that is not found gives null, as B does below.
    v = legacy_lookup(f, "A");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "");
    free(v);
    EXPECT_EQ(legacy_lookup(f, "B"), nullptr);
    cfg_close(f);
}
