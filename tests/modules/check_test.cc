// The value check by kind, choice list and meaning, and the module check
// over values that only make sense together.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel.h"

namespace {

// Tests cfg_value_check on single values and cfg_module_check on values that depend on each other.
// Value tests are tables of Case rows passed to Expect, which compares the start of the rule text;
// one test also has a shell read the written values back. Module tests pass a map to Check, which
// hands Get and Report to the library as callbacks and returns the reports as strings, compared in
// the order they came. The last test feeds the same callbacks from the files of a sample tree.
const cfg_catalogue_entry *Module(const char *name) {
    const cfg_catalogue_entry *m = cfg_catalogue_find(name);
    // An EXPECT and not an ASSERT, because an ASSERT returns without a value and so cannot stand
    // in a function that returns a pointer. After a failure the null pointer still goes to the
    // caller.
    EXPECT_NE(m, nullptr) << name;
    return m;
}

// One row of a value table. It only borrows its strings, so text built at run time must be kept in
// a variable that outlives the row.
struct Case {
    const char *module, *key, *value;
    const char *rule;  // the start of the rule text; nullptr: accepted
};

void Expect(const Case &c) {
    // The rows share the expectations below, so a failure would show the same place for each of
    // them; the trace adds which module, key and value it was.
    SCOPED_TRACE(std::string(c.module) + " " + c.key + "=" + c.value);
    const char *rule = cfg_value_check(Module(c.module), c.key, c.value);
    if (!c.rule) {
        // The message is put together only when the expectation fails, which means that rule is
        // not null and can be printed.
        EXPECT_EQ(rule, nullptr) << rule;
    } else {
        // Must be an ASSERT: it leaves the function before a std::string is built from a null
        // pointer.
        ASSERT_NE(rule, nullptr) << "accepted";
        // rfind from position 0 can match only at the start of the text. The start "IPv4 netmask"
        // also fits the rule "IPv4 netmask or prefix", so a row has to spell enough of the rule to
        // tell it from its neighbours.
        EXPECT_EQ(std::string(rule).rfind(c.rule, 0), 0u) << rule;
    }
}

// Refused and accepted values of every meaning, and the empty value, which
// every key takes as unset.
TEST(ValueCheck, ByMeaning) {
    // Texts at the edges of their limits: a WPA passphrase ends at 63 characters, and 64 must be
    // hex digits, so 64 times 'f' passes and 64 times 'g' does not. The first label of label64 is
    // one character over the 63 that DNS allows. They are variables because the rows keep only
    // their c_str() pointers.
    const std::string a63(63, 'a'), f64(64, 'f'), g64(64, 'g'),
        label64 = std::string(64, 'a') + ".b";
    // Several rows sit on both sides of a limit: MTU 68 passes and 67 fails, VLAN ID 4094 passes
    // and 4095 fails. IPSEC2_MTU takes 0 although it is below 68, because 0 is the unset value
    // there, while a port range refuses 0. Keep such pairs together when a limit moves.
    const Case cases[] = {
        // IPv4 address, in an address row and in a text row.
        {"eth", "ETH_IPADDR", "192.168.1.1", nullptr},
        {"eth", "ETH_GATEWAY", "0.0.0.0", nullptr},
        {"eth", "ETH_GATEWAY", "999.1.1.1", "IPv4 address"},
        {"eth", "ETH_GATEWAY", "1.2.3", "IPv4 address"},
        {"eth", "ETH_GATEWAY", "1.2.3.4.5", "IPv4 address"},
        {"eth", "ETH_GATEWAY", " 1.2.3.4", "IPv4 address"},
        {"eth", "ETH_GATEWAY", "1.2.3.4x", "IPv4 address"},
        {"eth", "ETH_GATEWAY", "01.2.3.4", "IPv4 address"},
        {"eth", "ETH_GATEWAY", "1..3.4", "IPv4 address"},
        {"eth", "ETH_GATEWAY", "", nullptr},
        {"ppp", "PPP_PING_IPADDR2", "8.8.8.8", nullptr},
        {"ppp", "PPP_PING_IPADDR2", "256.8.8.8", "IPv4 address"},
        // Netmask: contiguous ones.
        {"eth", "ETH_NETMASK", "255.255.255.0", nullptr},
        {"eth", "ETH_NETMASK", "255.255.255.255", nullptr},
        {"eth", "ETH_NETMASK", "0.0.0.0", nullptr},
        {"eth", "ETH_NETMASK", "255.0.255.0", "IPv4 netmask"},
        {"eth", "ETH_NETMASK", "255.255.255.1", "IPv4 netmask"},
        {"statrt", "STATRT_ROUTE2_IPMASK", "255.255.0.0", nullptr},
        {"statrt", "STATRT_ROUTE2_IPMASK", "16", "IPv4 netmask"},
        // Netmask or prefix length (IPsec networks of either family).
        {"ipsec", "IPSEC_LOCAL_NETMASK", "255.255.255.0", nullptr},
        {"ipsec", "IPSEC_LOCAL_NETMASK", "64", nullptr},
        {"ipsec", "IPSEC_LOCAL_NETMASK", "129", "IPv4 netmask or prefix"},
        {"ipsec", "IPSEC_LOCAL_NETMASK", "255.0.255.0", "IPv4 netmask or prefix"},
        // Prefix lengths.
        {"wireguard", "WIREGUARD_IF_IPV4PREFIX", "32", nullptr},
        {"wireguard", "WIREGUARD_IF_IPV4PREFIX", "33", "IPv4 prefix length"},
        {"eth", "ETH_NETMASK6", "128", nullptr},
        {"eth", "ETH_NETMASK6", "0", nullptr},
        {"eth", "ETH_NETMASK6", "129", "IPv6 prefix length"},
        // Networks.
        {"fw", "FW_PRE_RULE1_SRC_IPADDR", "203.0.113.0/24", nullptr},
        {"fw", "FW_PRE_RULE1_SRC_IPADDR", "203.0.113.7", nullptr},
        {"fw", "FW_PRE_RULE1_SRC_IPADDR", "203.0.113.0/33", "IPv4 network"},
        {"fw", "FW_PRE_RULE1_SRC_IPADDR", "203.0.113.0/", "IPv4 network"},
        {"fw", "FW_PRE_RULE1_SRC_IPADDR", "300.0.113.0/24", "IPv4 network"},
        {"fw6", "FW6_FWD_RULE3_DST_NET", "2001:db8::/32", nullptr},
        {"fw6", "FW6_FWD_RULE3_DST_NET", "2001:db8::/129", "IPv6 network"},
        {"wireguard", "WIREGUARD2_REMOTE_SUBNET1", "10.0.0.0/8", nullptr},
        {"wireguard", "WIREGUARD2_REMOTE_SUBNET1", "fd00::/64", nullptr},
        {"wireguard", "WIREGUARD2_REMOTE_SUBNET1", "10.0.0.0/64", "IPv4 or IPv6 network"},
        // IPv6 addresses, and either family.
        {"eth", "ETH_IPADDR6", "fd00:14::1", nullptr},
        {"eth", "ETH_IPADDR6", "fd00::1::2", "IPv6 address"},
        {"eth", "ETH_IPADDR6", "fd00::1/64", "IPv6 address"},
        {"ppp", "PPP_PING_IPADDR6", "192.168.1.1", "IPv6 address"},
        {"ipsec", "IPSEC_REMOTE_NETWORK", "10.10.0.0", nullptr},
        {"ipsec", "IPSEC_REMOTE_NETWORK", "fd00:10::", nullptr},
        {"ipsec", "IPSEC_REMOTE_NETWORK", "10.10.0", "IPv4 or IPv6 address"},
        // MAC addresses: six octets, ':' only.
        {"eth", "ETH_DHCP_STAT_MAC1", "00:0a:14:80:01:23", nullptr},
        {"eth", "ETH_DHCP_STAT_MAC1", "00:0A:14:80:01:FF", nullptr},
        {"eth", "ETH_DHCP_STAT_MAC1", "zz:zz:zz:zz:zz:zz", "MAC address"},
        {"eth", "ETH_DHCP_STAT_MAC1", "00-0a-14-80-01-23", "MAC address"},
        {"eth", "ETH_DHCP_STAT_MAC1", "00:0a:14:80:01", "MAC address"},
        {"eth", "ETH_DHCP_STAT_MAC1", "0:a:14:80:1:23", "MAC address"},
        // Ports; 0 is a number row's unset value.
        {"ssh", "SSH_PORT", "22", nullptr},
        {"ssh", "SSH_PORT", "65535", nullptr},
        {"ssh", "SSH_PORT", "0", nullptr},
        {"ssh", "SSH_PORT", "70000", "port"},
        {"ssh", "SSH_PORT", "65536", "port"},
        // Port ranges and lists.
        {"fw", "FW_FWD_RULE1_DST_PORT", "502", nullptr},
        {"fw", "FW_FWD_RULE1_DST_PORT", "1000-2000", nullptr},
        {"fw", "FW_FWD_RULE1_DST_PORT", "1000:2000", nullptr},
        {"fw", "FW_FWD_RULE1_DST_PORT", "2000-1000", "port or port range"},
        {"fw", "FW_FWD_RULE1_DST_PORT", "0", "port or port range"},
        {"fw", "FW_FWD_RULE1_DST_PORT", "1-70000", "port or port range"},
        {"fw", "FW_FWD_RULE1_DST_PORT", "80,443", "port or port range"},
        {"nat", "NAT_PORT2_PUBLIC", "8080", nullptr},
        {"nat", "NAT_FTP_HELPER_PORTS", "21,2121", nullptr},
        {"nat", "NAT_FTP_HELPER_PORTS", "21, 3000-3010", nullptr},
        {"nat", "NAT_FTP_HELPER_PORTS", "21,", "ports or port ranges"},
        {"nat", "NAT_FTP_HELPER_PORTS", "ftp", "ports or port ranges"},
        // MTU.
        {"eth", "ETH_MTU", "1500", nullptr},
        {"eth", "ETH_MTU", "68", nullptr},
        {"eth", "ETH_MTU", "67", "MTU"},
        {"eth", "ETH_MTU", "70000", "MTU"},
        {"ipsec", "IPSEC2_MTU", "0", nullptr},
        // VLAN ID.
        {"vlan", "VLAN2_ID", "4094", nullptr},
        {"vlan", "VLAN2_ID", "4095", "VLAN ID"},
        // SSID.
        {"wifi_ap", "WIFI_AP_SSID", "Plant 14 Service", nullptr},
        {"wifi_ap", "WIFI_AP_SSID", "12345678901234567890123456789012", nullptr},
        {"wifi_ap", "WIFI_AP_SSID", "123456789012345678901234567890123", "SSID"},
        // WPA key (a Base64 field: the plain form is checked).
        {"wifi_ap", "WIFI_AP_WPAPSK", "12345678", nullptr},
        {"wifi_ap", "WIFI_AP_WPAPSK", "1234567", "WPA key"},
        {"wifi_ap", "WIFI_AP_WPAPSK", a63.c_str(), nullptr},
        {"wifi_ap", "WIFI_AP_WPAPSK", f64.c_str(), nullptr},
        {"wifi_ap", "WIFI_AP_WPAPSK", g64.c_str(), "WPA key"},
        {"wifi_sta", "WIFI_STA_WPAPSK", "pass\tword", "WPA key"},
        // WEP keys.
        {"wifi_sta", "WIFI_STA_WEPKEY0", "abcde", nullptr},
        {"wifi_sta", "WIFI_STA_WEPKEY0", "0123456789", nullptr},
        {"wifi_sta", "WIFI_STA_WEPKEY0", "abcdef", "WEP key"},
        // Host names, and hosts that may also be addresses.
        {"dyndns", "DYNDNS_HOSTNAME", "plant14.example.org", nullptr},
        {"dyndns", "DYNDNS_HOSTNAME", "a-b.c", nullptr},
        {"dyndns", "DYNDNS_HOSTNAME", "-ab.c", "host name"},
        {"dyndns", "DYNDNS_HOSTNAME", "ab-.c", "host name"},
        {"dyndns", "DYNDNS_HOSTNAME", "a..b", "host name"},
        {"dyndns", "DYNDNS_HOSTNAME", "a_b.c", "host name"},
        {"dyndns", "DYNDNS_HOSTNAME", label64.c_str(), "host name"},
        {"dyndns", "DYNDNS_HOSTNAME", "192.168.1.1", "host name"},
        {"ntp", "NTP_PRIMARY_SERVER", "pool.ntp.org", nullptr},
        {"ntp", "NTP_PRIMARY_SERVER", "192.168.1.5", nullptr},
        {"ntp", "NTP_PRIMARY_SERVER", "2001:db8::1", nullptr},
        {"ntp", "NTP_PRIMARY_SERVER", "999.1.1.1", "host"},
        {"ntp", "NTP_PRIMARY_SERVER", "pool ntp org", "host"},
        // Time zone: one of the zone list by its stored value.
        {"ntp", "NTP_TIMEZONE", "-01", nullptr},
        {"ntp", "NTP_TIMEZONE", "GMT+01:00", "time zone"},
        {"ntp", "NTP_TIMEZONE", "+25", "time zone"},
        // Plain numbers fit their kind.
        {"http", "HTTP_SESSION_TIMEOUT", "4294967295", nullptr},
        {"http", "HTTP_SESSION_TIMEOUT", "4294967296", "number"},
        {"http", "HTTP_SESSION_TIMEOUT", "-1", "number"},
        {"http", "HTTP_SESSION_TIMEOUT", "+1", "number"},
        {"http", "HTTP_SESSION_TIMEOUT", "12a", "number"},
        {"http", "HTTP_SESSION_TIMEOUT", " 12", "number"},
        // On/off flags.
        {"ftp", "FTP_ENABLED", "1", nullptr},
        {"ftp", "FTP_ENABLED", "2", "0 (off) or 1 (on)"},
        // PIN, phone numbers, e-mail, URL, country code, 32-byte keys.
        {"sim", "SIM_PIN", "0815", nullptr},
        {"sim", "SIM_PIN", "081", "PIN"},
        {"sim", "SIM_PIN", "08a5", "PIN"},
        {"sms", "SMS_RECV_PHONE_NO1", "+49170000014", nullptr},
        {"ppp", "PPP_PHONE", "*99***1#", nullptr},
        {"sms", "SMS_RECV_PHONE_NO1", "49+170", "phone number"},
        {"smtp", "SMTP_EMAIL", "router14@plant.example", nullptr},
        {"smtp", "SMTP_EMAIL", "router14.plant.example", "e-mail address"},
        {"smtp", "SMTP_EMAIL", "@plant.example", "e-mail address"},
        {"autoup", "AUTOUP_BASE_URL", "https://updates.vendor.example/router", nullptr},
        {"autoup", "AUTOUP_BASE_URL", "updates.vendor.example/router", "URL"},
        {"autoup", "AUTOUP_BASE_URL", "https://", "URL"},
        {"wifi_ap", "WIFI_AP_CCODE", "de", nullptr},
        {"wifi_ap", "WIFI_AP_CCODE", "00", nullptr},
        {"wifi_ap", "WIFI_AP_CCODE", "DEU", "country code"},
        {"wireguard", "WIREGUARD_REMOTE_PUBKEY",
         "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=", nullptr},
        {"wireguard", "WIREGUARD_REMOTE_PUBKEY", "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg",
         "key"},
        {"wireguard", "WIREGUARD_REMOTE_PUBKEY",
         "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZq!8Dg=", "key"},
    };
    // A failed ASSERT leaves only Expect, so the loop goes on and one bad row does not hide the
    // rows after it.
    for (const Case &c : cases) Expect(c);
}

// Texts: no line break, nothing longer than CFG_VALUE_MAX, and nothing a
// shell would read as more than the text; a Base64 field's plain form is
// stored encoded and may hold all of it.
TEST(ValueCheck, TextsReadBackAsWritten) {
    // longest has exactly CFG_VALUE_MAX bytes and must pass; longer has one more. The expected
    // rule spells out 65536, so a change of the constant needs a change of that row too.
    const std::string longest(CFG_VALUE_MAX, 'a'), longer = longest + "a";
    // Base64 makes four characters of three bytes. With a limit of 65536, 65536 / 4 * 3 = 49152
    // plain bytes encode to exactly 65536 characters; one byte more opens a new group and gives
    // 65540, which is refused.
    const std::string cert_b64_room(CFG_VALUE_MAX / 4 * 3, 'c'), cert_over = cert_b64_room + "c";
    // Which rule a refused text meets depends on whether it holds a space, so the same quotes fail
    // under two different rules here. Line breaks pass in the certificate and the extra options,
    // which are checked in their plain form, but not in the identity.
    const Case cases[] = {
        {"snmp", "SNMP_LOCATION", "Plant 14, hall B", nullptr},
        {"snmp", "SNMP_LOCATION", "two\nlines", "text: no line break"},
        {"snmp", "SNMP_LOCATION", "cr\r", "text: no line break"},
        {"snmp", "SNMP_LOCATION", "say \"hi\"", "text with a space"},
        {"snmp", "SNMP_LOCATION", "say\"hi\"", "text without a space"},
        {"wifi_sta", "WIFI_STA_SSID", "a\"b", "text without a space"},
        {"snmp", "SNMP_LOCATION", longest.c_str(), nullptr},
        {"snmp", "SNMP_LOCATION", longer.c_str(), "text: at most 65536 bytes"},
        {"eth", "ETH_IEEE8021X_CA_CERT",
         "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", nullptr},
        {"eth", "ETH_IEEE8021X_CA_CERT", cert_b64_room.c_str(), nullptr},
        {"eth", "ETH_IEEE8021X_CA_CERT", cert_over.c_str(), "text: at most"},
        {"wifi_ap", "WIFI_AP_EXTRA_OPTS", "a=\"1\"\nb=$(x) `y` \\", nullptr},
        {"eth", "ETH_IEEE8021X_IDENTITY", "two\nlines", "text: no line break"},
        // Secrets are no exception.
        {"ipsec", "IPSEC_PSK", "pa$$word", "text without a space"},
    };
    for (const Case &c : cases) Expect(c);
}

// What a POSIX shell makes of the line the store writes, for a table of
// values: each value the check accepts is read back exactly and does
// nothing else; each it refuses (but the ones refused to be safe) is read
// as something else, fails, or runs something.
TEST(ValueCheck, AcceptedTextsMeanOnlyThemselvesToAShell) {
    struct Row {
        const char *value;
        bool accepted;
        bool misread;  // what the shell makes of a refused one is not the value
    };
    // An accepted row must have misread false, or the two expectations at the end of the loop
    // would contradict each other. A row that creates a file must name it pwned, the only name the
    // loop looks for and removes.
    const Row rows[] = {
        {"plain", true, false},
        {"Plant 14, hall B", true, false},
        {"a#b", true, false},
        {"50%!^{}*?[x]=+,.:/@", true, false},
        {"a~b", true, false},
        {"a b\tc ~ 'x' ; | & < > ( )", true, false},
        {"a b\" ; touch pwned; \"", false, true},
        {"a;true", false, true},
        {"a&&true", false, true},
        {"a|cat", false, true},
        {"$(touch pwned)", false, true},
        {"a b $(touch pwned)", false, true},
        {"`touch pwned`", false, true},
        {"a b `touch pwned`", false, true},
        {"$HOME", false, true},
        {"a b ${HOME}", false, true},
        {"a\\b", false, true},
        {"a b \\$x", false, true},
        {"it's", false, true},
        {"a\"b", false, true},
        {"a(b)", false, true},
        {"a>pwned", false, true},
        {"a<b", false, true},
        {"a\ttrue", false, true},
        {"~root", false, true},
        {"x:~root", false, true},
        {"a b \\x", false, false},  // a backslash before another letter stays: refused all the same
    };
    const cfg_catalogue_entry *m = Module("snmp");
    char tmpl[] = "/tmp/kestrel-sh-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        const char *rule = cfg_value_check(m, "SNMP_LOCATION", r.value);
        EXPECT_EQ(rule == nullptr, r.accepted) << (rule ? rule : "accepted");
        FILE *f = fopen((dir + "/settings").c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Written even when the check has refused the value, so that the shell can show what the
        // refusal prevents.
        cfg_put_str(f, "SNMP_LOCATION", r.value);
        // Closing the file flushes the line, which must be on disk before the shell reads it.
        fclose(f);
        // The single quotes keep the outer shell of system() from expanding $SNMP_LOCATION; the
        // inner shell does so after it has read the settings file. The path ./settings needs its
        // slash, as the dot command would otherwise search PATH. printf %s adds no line feed, so
        // out can be compared byte for byte. The cd makes a file that a value creates land in the
        // test's own directory.
        const std::string cmd = "cd '" + dir +
                                "' && /bin/sh -c '. ./settings && printf %s \"$SNMP_LOCATION\" > "
                                "out' > /dev/null 2>&1";
        const int status = system(cmd.c_str());
        std::string out;
        // There is no such file when the shell stopped before printf; the text then stays empty
        // and the status is not 0.
        if (FILE *o = fopen((dir + "/out").c_str(), "r")) {
            char buf[256];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, o)) > 0) out.append(buf, n);
            fclose(o);
        }
        // The file exists only if the shell took part of the value as a command or a redirection.
        const bool ran = access((dir + "/pwned").c_str(), F_OK) == 0;
        // None of the three is enough alone. For "a;true" the shell exits with 0 and creates no
        // file, but it reads "a", so only the comparison shows the misreading.
        const bool faithful = status == 0 && out == r.value && !ran;
        if (r.accepted) {
            EXPECT_TRUE(faithful) << "shell read: " << out;
        }
        if (r.misread) {
            EXPECT_FALSE(faithful) << "shell read: " << out;
        }
        // The directory serves all the rows, so what one row leaves behind would be taken for the
        // result of the next.
        unlink((dir + "/pwned").c_str());
        unlink((dir + "/out").c_str());
        unlink((dir + "/settings").c_str());
    }
    rmdir(dir.c_str());
}

// A choice by its stored value, not its label; empty and a number row's 0
// are the unset value of every choice.
TEST(ValueCheck, Choices) {
    // Values are compared with their case, unlike keys: dhcp passes and DHCP is refused. The
    // stored values are a list and not a range, as IPSEC2_HOST_IPMODE takes 0 and 6 but not 5.
    const Case cases[] = {
        {"eth", "ETH_BOOTPROTO", "dhcp", nullptr},
        {"eth", "ETH_BOOTPROTO", "enabled", "one of its choices"},
        {"eth", "ETH_BOOTPROTO", "DHCP", "one of its choices"},
        {"eth", "ETH_BOOTPROTO", "", nullptr},
        {"eth", "ETH_MEDIA", "100BaseTx-FD", nullptr},
        {"eth", "ETH2_BRIDGED", "1", nullptr},
        {"eth", "ETH2_BRIDGED", "2", "one of its choices"},
        {"eth", "ETH2_BRIDGED", "yes", "one of its choices"},
        {"ipsec", "IPSEC2_HOST_IPMODE", "0", nullptr},
        {"ipsec", "IPSEC2_HOST_IPMODE", "6", nullptr},
        {"ipsec", "IPSEC2_HOST_IPMODE", "5", "one of its choices"},
        {"ppp", "PPP_PING", "2", nullptr},
        {"ppp", "PPP_PING", "3", "one of its choices"},
    };
    for (const Case &c : cases) Expect(c);
    // A null value counts as unset, as the empty text does. A null module or key, in the two lines
    // below, gives a rule text instead.
    EXPECT_EQ(cfg_value_check(Module("eth"), "ETH_BOOTPROTO", nullptr), nullptr);
    EXPECT_NE(cfg_value_check(nullptr, "ETH_BOOTPROTO", "dhcp"), nullptr);
    EXPECT_NE(cfg_value_check(Module("eth"), nullptr, "dhcp"), nullptr);
    // Even the empty value, which known keys take, is refused when the key itself is unknown.
    EXPECT_STREQ(cfg_value_check(Module("eth"), "ETH_NO_SUCH_KEY", ""), "not a key of this module");
}

// ---- Module check ------------------------------------------------------------

struct Values {
    // A key that is missing here reaches the check as a null pointer. The map compares exact
    // spelling, so its keys must be written as the module's table spells them.
    std::map<std::string, std::string> v;
    std::vector<std::string> reports;  // "KEY=value: rule"
};

// Hands out a pointer into the string held by the map, so the map must not change while a check
// runs.
const char *Get(void *ctx, const char *key) {
    auto *vals = static_cast<Values *>(ctx);
    auto it = vals->v.find(key);
    return it == vals->v.end() ? nullptr : it->second.c_str();
}

// Joins value to a std::string, so it must not be null. An unset value arrives as the empty text,
// which is why some expected reports read "ETH_IPADDR=: ".
void Report(void *ctx, const char *key, const char *value, const char *rule) {
    static_cast<Values *>(ctx)->reports.push_back(std::string(key) + "=" + value + ": " + rule);
}

// The reports of a module check; the count it returns must match them.
std::vector<std::string> Check(const char *module, std::map<std::string, std::string> values) {
    // values is this function's own copy, so moving it away leaves the caller's map intact; the
    // tests go on to derive further cases from theirs.
    Values vals{std::move(values), {}};
    unsigned n = cfg_module_check(Module(module), Get, Report, &vals);
    EXPECT_EQ(n, vals.reports.size());
    return vals.reports;
}

using Reports = std::vector<std::string>;

// Starts from a set of values without a report and changes as little as possible in each step, so
// that an expected report has one known cause.
TEST(ModuleCheck, DhcpPoolOfAnInterface) {
    const std::map<std::string, std::string> lan = {
        {"ETH_BOOTPROTO", "static"},           {"ETH_IPADDR", "192.168.1.1"},
        {"ETH_NETMASK", "255.255.255.0"},      {"ETH_DHCP_POOL_ENABLED", "1"},
        {"ETH_DHCP_POOL_LO", "192.168.1.100"}, {"ETH_DHCP_POOL_HI", "192.168.1.199"},
    };
    EXPECT_EQ(Check("eth", lan), Reports{});

    auto swapped = lan;
    swapped["ETH_DHCP_POOL_LO"] = "192.168.1.199";
    swapped["ETH_DHCP_POOL_HI"] = "192.168.1.100";
    EXPECT_EQ(Check("eth", swapped),
              Reports{"ETH_DHCP_POOL_LO=192.168.1.199: DHCP pool: low end not above high end"});

    auto outside = lan;
    outside["ETH_DHCP_POOL_HI"] = "192.168.2.10";
    EXPECT_EQ(Check("eth", outside),
              Reports{"ETH_DHCP_POOL_HI=192.168.2.10: DHCP pool: inside the interface's subnet "
                      "(address/netmask)"});
    // An unused pool and a port that takes its address by DHCP have no
    // subnet to be inside; the order still counts.
    auto off = outside;
    off["ETH_DHCP_POOL_ENABLED"] = "0";
    EXPECT_EQ(Check("eth", off), Reports{});
    auto client = outside;
    client["ETH_BOOTPROTO"] = "dhcp";
    EXPECT_EQ(Check("eth", client), Reports{});

    // The second port, a VLAN and an access point have their own pools.
    EXPECT_EQ(Check("eth", {{"ETH2_DHCP_POOL_LO", "10.0.0.9"}, {"ETH2_DHCP_POOL_HI", "10.0.0.2"}}),
              Reports{"ETH2_DHCP_POOL_LO=10.0.0.9: DHCP pool: low end not above high end"});
    EXPECT_EQ(Check("vlan", {{"VLAN3_IPADDR", "192.168.20.1"},
                             {"VLAN3_NETMASK", "255.255.255.0"},
                             {"VLAN3_DHCP_POOL_ENABLED", "1"},
                             {"VLAN3_DHCP_POOL_LO", "192.168.21.100"},
                             {"VLAN3_DHCP_POOL_HI", "192.168.20.150"}}),
              (Reports{"VLAN3_DHCP_POOL_LO=192.168.21.100: DHCP pool: low end not above high end",
                       "VLAN3_DHCP_POOL_LO=192.168.21.100: DHCP pool: inside the interface's "
                       "subnet (address/netmask)"}));
    EXPECT_EQ(Check("wifi_ap", {{"WIFI_AP2_IPADDR", "192.168.30.1"},
                                {"WIFI_AP2_NETMASK", "255.255.255.128"},
                                {"WIFI_AP2_DHCP_POOL_ENABLED", "1"},
                                {"WIFI_AP2_DHCP_POOL_LO", "192.168.30.50"},
                                {"WIFI_AP2_DHCP_POOL_HI", "192.168.30.200"}}),
              Reports{"WIFI_AP2_DHCP_POOL_HI=192.168.30.200: DHCP pool: inside the interface's "
                      "subnet (address/netmask)"});
}

// A static interface with a DHCP server needs its subnet: without netmask
// (stored empty, as 0.0.0.0 is) or address the pool rules would check
// nothing. A DHCP client and a switched-off VLAN serve no pool.
TEST(ModuleCheck, DhcpServerNeedsTheSubnet) {
    const std::map<std::string, std::string> lan = {
        {"ETH_BOOTPROTO", "static"},
        {"ETH_IPADDR", "192.168.1.1"},
        {"ETH_NETMASK", ""},
        {"ETH_DHCP_POOL_ENABLED", "1"},
        {"ETH_DHCP_POOL_LO", "10.9.9.100"},
        {"ETH_DHCP_POOL_HI", "10.9.9.199"},
    };
    EXPECT_EQ(Check("eth", lan),
              Reports{"ETH_NETMASK=: DHCP server: needs the interface's netmask"});
    auto zero = lan;
    zero["ETH_NETMASK"] = "0.0.0.0";
    zero.erase("ETH_IPADDR");
    EXPECT_EQ(Check("eth", zero),
              (Reports{"ETH_IPADDR=: DHCP server: needs the interface's address",
                       "ETH_NETMASK=0.0.0.0: DHCP server: needs the interface's netmask"}));
    auto client = lan;
    client["ETH_BOOTPROTO"] = "dhcp";
    EXPECT_EQ(Check("eth", client), Reports{});
    auto off = lan;
    off["ETH_DHCP_POOL_ENABLED"] = "0";
    EXPECT_EQ(Check("eth", off), Reports{});
    auto six_only = lan;  // no IPv4 pool: the server hands out IPv6 only
    // Both ends have to go: the last VLAN case of this test has only a low end, and its missing
    // netmask is still reported.
    six_only.erase("ETH_DHCP_POOL_LO");
    six_only.erase("ETH_DHCP_POOL_HI");
    EXPECT_EQ(Check("eth", six_only), Reports{});
    // This VLAN has neither address nor netmask, so a report would show that the switched-off
    // state was ignored.
    EXPECT_EQ(Check("vlan", {{"VLAN2_ENABLED", "0"},
                             {"VLAN2_DHCP_POOL_ENABLED", "1"},
                             {"VLAN2_DHCP_POOL_LO", "192.168.5.10"}}),
              Reports{});
    // Switched on and given an address, the VLAN lacks only the netmask, so there is a single
    // report.
    EXPECT_EQ(Check("vlan", {{"VLAN2_ENABLED", "1"},
                             {"VLAN2_IPADDR", "192.168.5.1"},
                             {"VLAN2_DHCP_POOL_ENABLED", "1"},
                             {"VLAN2_DHCP_POOL_LO", "192.168.5.10"}}),
              Reports{"VLAN2_NETMASK=: DHCP server: needs the interface's netmask"});
}

TEST(ModuleCheck, LeasesGatewayAndIpv6Pool) {
    EXPECT_EQ(Check("eth", {{"ETH_IPADDR", "192.168.1.1"},
                            {"ETH_NETMASK", "255.255.255.0"},
                            {"ETH_DHCP_STAT_ENABLED", "1"},
                            {"ETH_DHCP_STAT_IPADDR1", "192.168.1.10"},
                            {"ETH_DHCP_STAT_IPADDR4", "192.168.7.10"},
                            {"ETH_GATEWAY", "10.0.0.1"}}),
              (Reports{"ETH_DHCP_STAT_IPADDR4=192.168.7.10: static lease: address inside the "
                       "interface's subnet (address/netmask)",
                       "ETH_GATEWAY=10.0.0.1: gateway: inside the interface's subnet "
                       "(address/netmask)"}));
    EXPECT_EQ(Check("wifi_sta", {{"WIFI_STA_BOOTPROTO", "static"},
                                 {"WIFI_STA_IPADDR", "10.1.0.5"},
                                 {"WIFI_STA_NETMASK", "255.255.0.0"},
                                 {"WIFI_STA_GATEWAY", "10.1.255.254"}}),
              Reports{});
    // A prefix of 64 compares the first four groups: fd00:14:0:0 for the address and the low end,
    // fd00:15:0:0 for the high end. The ends are in order, so the prefix rule alone reports.
    EXPECT_EQ(Check("eth", {{"ETH_IPADDR6", "fd00:14::1"},
                            {"ETH_NETMASK6", "64"},
                            {"ETH_DHCP_POOL_ENABLED", "1"},
                            {"ETH_DHCP_POOL_LO6", "fd00:14::100"},
                            {"ETH_DHCP_POOL_HI6", "fd00:15::1"}}),
              Reports{"ETH_DHCP_POOL_HI6=fd00:15::1: IPv6 DHCP pool: inside the interface's "
                      "prefix"});
    // There is no address, prefix or enabled flag here; the order of the two ends is checked
    // without them.
    EXPECT_EQ(Check("vlan", {{"VLAN_DHCP_POOL_LO6", "fd00::9"}, {"VLAN_DHCP_POOL_HI6", "fd00::1"}}),
              Reports{"VLAN_DHCP_POOL_LO6=fd00::9: IPv6 DHCP pool: low end not above high end"});
}

TEST(ModuleCheck, OtherPairs) {
    // Wi-Fi keys in the format their type names.
    EXPECT_EQ(
        Check("wifi_ap", {{"WIFI_AP_WPAPSKTYPE", "secret"}, {"WIFI_AP_WPAPSK", "passphrase1"}}),
        Reports{"WIFI_AP_WPAPSK=passphrase1: WPA key of type secret: 64 hex digits"});
    // 64 times 'a' would pass as a hex key, but it is one character too long for a passphrase. The
    // report therefore comes from the pair of type and key and not from the key alone.
    EXPECT_EQ(Check("wifi_sta", {{"WIFI_STA_WPAPSKTYPE", "passphrase"},
                                 {"WIFI_STA_WPAPSK", std::string(64, 'a')}}),
              Reports{"WIFI_STA_WPAPSK=" + std::string(64, 'a') +
                      ": WPA key of type passphrase: 8 to 63 printable ASCII characters"});
    // Five characters are a valid WEP key as text, but the type hex asks for digits of a fixed
    // count. The second key has 10 hex digits and brings no report.
    EXPECT_EQ(Check("wifi_sta", {{"WIFI_STA_WEPKEYTYPE", "hex"},
                                 {"WIFI_STA_WEPKEY1", "abcde"},
                                 {"WIFI_STA_WEPKEY2", "0123456789"}}),
              Reports{"WIFI_STA_WEPKEY1=abcde: WEP key of type hex: 10, 26 or 32 hex digits"});
    // A static route's destination has no bits outside its mask.
    EXPECT_EQ(Check("statrt", {{"STATRT_ROUTE3_IPADDR", "10.40.0.1"},
                               {"STATRT_ROUTE3_IPMASK", "255.255.0.0"},
                               {"STATRT_ROUTE4_IPADDR", "10.41.0.0"},
                               {"STATRT_ROUTE4_IPMASK", "255.255.0.0"}}),
              Reports{"STATRT_ROUTE3_IPADDR=10.40.0.1: route destination: no address bits outside "
                      "its mask"});
    // The prefix 64 covers fd00:1:0:0, so the final 1 of the address lies outside it. fd00:1::
    // would be the matching destination.
    EXPECT_EQ(
        Check("statrt6", {{"STATRT6_ROUTE1_IPADDR", "fd00:1::1"}, {"STATRT6_ROUTE1_IPMASK", "64"}}),
        Reports{"STATRT6_ROUTE1_IPADDR=fd00:1::1: route destination: no address bits "
                "outside its prefix"});
    // One VLAN ID twice on one interface, among the enabled VLANs only.
    const std::map<std::string, std::string> vlans = {
        {"VLAN_ENABLED", "1"},  {"VLAN_IFACE", "eth0"},  {"VLAN_ID", "20"},
        {"VLAN2_ENABLED", "1"}, {"VLAN2_IFACE", "eth1"}, {"VLAN2_ID", "20"},
        {"VLAN3_ENABLED", "0"}, {"VLAN3_IFACE", "eth0"}, {"VLAN3_ID", "20"},
    };
    // ID 20 is there three times without a clash: the second VLAN is on eth1, and the third, on
    // eth0 like the first, is switched off.
    EXPECT_EQ(Check("vlan", vlans), Reports{});
    auto twice = vlans;
    // Now the first and the third VLAN are both enabled on eth0 with ID 20. The clash is reported
    // once, on the later of the two.
    twice["VLAN3_ENABLED"] = "1";
    EXPECT_EQ(Check("vlan", twice),
              Reports{"VLAN3_ID=20: VLAN ID: not used by another enabled VLAN on the same "
                      "interface"});
    EXPECT_EQ(
        Check("l2tp",
              {{"L2TP_CLIENT_IPADDR_LO", "10.2.0.20"}, {"L2TP_CLIENT_IPADDR_HI", "10.2.0.10"}}),
        Reports{"L2TP_CLIENT_IPADDR_LO=10.2.0.20: address range: low end not above high end"});
    // A warning is held against the limit with the same number: 4096 is above 2048 and is
    // reported, while 90 is below 100 and passes.
    EXPECT_EQ(Check("ppp", {{"PPP_SW_TRAFFIC_LIMIT2", "2048"},
                            {"PPP_SW_TRAFFIC_WARN2", "4096"},
                            {"PPP_SW_TRAFFIC_LIMIT", "100"},
                            {"PPP_SW_TRAFFIC_WARN", "90"}}),
              Reports{"PPP_SW_TRAFFIC_WARN2=4096: traffic warning: not above the traffic limit"});
}

// Every value's own check runs too, for every key of the table in save
// order, by the key the table spells.
TEST(ModuleCheck, EveryValueInSaveOrder) {
    // The map sorts ETH2_MTU before ETH_DHCP_STAT_MAC6, because '2' comes before '_' in ASCII. The
    // reports come the other way round, which shows that their order is that of the table and not
    // of the map.
    EXPECT_EQ(
        Check("eth", {{"ETH2_MTU", "70000"}, {"ETH_DHCP_STAT_MAC6", "zz"}, {"ETH_MTU", "1500"}}),
        (Reports{"ETH_DHCP_STAT_MAC6=zz: MAC address: six two-digit hex numbers separated "
                 "by ':'",
                 "ETH2_MTU=70000: MTU: 68 to 65535"}));
    Values none;
    // Without a module, or without a getter in the line below, there is nothing to check and the
    // count is 0.
    EXPECT_EQ(cfg_module_check(nullptr, Get, Report, &none), 0u);
    EXPECT_EQ(cfg_module_check(Module("eth"), nullptr, Report, &none), 0u);
    Values bad{{{"ETH_MTU", "1"}}, {}};
    // The report callback may be left out: the MTU of 1, below the minimum of 68, is still
    // counted.
    EXPECT_EQ(cfg_module_check(Module("eth"), Get, nullptr, &bad), 1u);
}

// The values of the sample router tree, read as a front end reads them
// (Base64 fields decoded), pass every check of every module.
std::string Decode(const std::string &b64) {
    // Decoding makes three bytes of four characters, so a buffer as long as the input is large
    // enough.
    std::string out(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(b64.data()),
                            static_cast<int>(b64.size()));
    // The marker takes the place of the value, so a field that cannot be decoded still goes on to
    // the check.
    if (n < 0) return "<not Base64>";
    size_t pad = 0;
    while (pad < 2 && pad < b64.size() && b64[b64.size() - 1 - pad] == '=') pad++;
    // EVP_DecodeBlock counts the '=' filling as zero bytes, and they have to be cut off again:
    // "aGk=" gives n = 3 and pad = 1, which leaves the two bytes "hi". For an empty text both
    // numbers are 0.
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

TEST(ModuleCheck, SampleTreePasses) {
    // The root holds for the whole process, so it is reset after the loop; tests that run later
    // would otherwise read the sample tree.
    cfg_root_set(KESTREL_EXAMPLES_DIR "/router");
    size_t values = 0;
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++) {
        // An entry without a table describes no keys, so its file is not opened.
        if (!e->table) continue;
        SCOPED_TRACE(e->file);
        FILE *f = cfg_open(e->file, "", "r");
        ASSERT_NE(f, nullptr);
        Values vals;
        // Walks through the file's text only to learn which keys it has. The values come from
        // cfg_get_str, so they are unquoted by the library and not by a second parser in the test.
        for (const char *line = content_load(f); *line;) {
            const char *eq = std::strchr(line, '='), *nl = std::strchr(line, '\n');
            // The last line may lack a line feed; it then ends at the closing zero.
            if (!nl) nl = line + std::strlen(line);
            // strchr searches beyond the line, so an '=' found after the line feed belongs to a
            // later line, and this one has no key.
            if (eq && eq < nl) {
                std::string key(line, eq), value;
                char *v = cfg_get_str(f, key.c_str());
                value = v ? v : "";
                free(v);
                const cfg_key_info *info = cfg_key_info_find(e, key.c_str());
                // The check looks at the plain form of such a field; a WPA key left encoded would
                // be measured by its Base64 length.
                if (info && (info->flags & CFG_KEY_BASE64)) value = Decode(value);
                vals.v[key] = value;
            }
            // Steps over the line feed, or stays on the closing zero, which ends the loop. One
            // step more there would read past the text.
            line = *nl ? nl + 1 : nl;
        }
        cfg_close(f);
        values += vals.v.size();
        EXPECT_EQ(cfg_module_check(e, Get, Report, &vals), 0u);
        // The count above says only how many checks failed; comparing the list makes a failure
        // print the keys and their rules.
        EXPECT_EQ(vals.reports, Reports{});
    }
    cfg_root_set(nullptr);
    // Keeps the test from passing on nothing: with a tree that is empty or not read, no module
    // would have a value to report.
    EXPECT_GT(values, 1000u);
}

}  // namespace
