// Translation of older key names: the value that a backup of older
// firmware holds for a key of the current layout, and the seeds of newer
// keys that a merge with migration applies.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "restore/restore.h"
#include "store/internal.h"

namespace {

// ---- Small text helpers ---------------------------------------------------

bool ieq(std::string_view a, std::string_view b) { return kst::ascii_ieq(a, b); }
bool iprefix(std::string_view s, std::string_view prefix) { return kst::ascii_iprefix(s, prefix); }

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number at p of a NUL-terminated text, read like strtoul().
bool scan_u32(const char *&p, uint32_t &out) { return kst::scan_u32(p, p + strlen(p), out); }

using kst::dup_text;

char *get(FILE *bk, const char *key) { return cfg_get_str_null(bk, key); }

// The backup's value of a composed key name, which must fit 31 characters;
// a longer name cannot be a key of the older firmware.
char *get_composed(FILE *bk, std::string_view name) {
    if (name.size() > 31) return nullptr;
    return get(bk, std::string(name).c_str());
}

// ---- Older firewall pre-routing rules ------------------------------------

// Matches "FW_PRE_RULE%u_%31s": the prefix in exactly this case, a number,
// "_", then a suffix of non-white-space characters (white space before it
// is skipped, as a scan does).
bool fw_pre_rule(const char *key, uint32_t &n, std::string &suffix) {
    static const char kPrefix[] = "FW_PRE_RULE";
    if (strncmp(key, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char *p = key + sizeof kPrefix - 1;
    if (!scan_u32(p, n) || *p != '_') return false;
    p++;
    while (*p && is_space(*p)) p++;
    const char *s = p;
    while (*p && !is_space(*p)) p++;
    if (p == s) return false;
    suffix.assign(s, static_cast<size_t>(p - s));
    return true;
}

char *fw_rule_value(FILE *bk, uint32_t n, const std::string &suffix) {
    std::string num = std::to_string(n);
    std::string source = "FW_RULE" + num + "_SOURCE";
    std::string ipaddr = "FW_RULE" + num + "_IPADDR";
    if (ieq(suffix, "ENABLED")) {
        char *src = get_composed(bk, source);
        char *ip = get_composed(bk, ipaddr);
        char *r = nullptr;
        if (src && ip) r = dup_text((src[0] == 'a' || is_digit(ip[0])) ? "1" : "0");
        free(src);
        free(ip);
        return r;
    }
    if (ieq(suffix, "PROTO")) return get_composed(bk, "FW_RULE" + num + "_PROTO");
    if (ieq(suffix, "SRC_IPADDR")) return get_composed(bk, ipaddr);
    if (ieq(suffix, "DST_PORT")) return get_composed(bk, "FW_RULE" + num + "_PORT");
    if (ieq(suffix, "ACTION")) {
        char *src = get_composed(bk, source);
        if (!src) return nullptr;
        free(src);
        return dup_text("allow");
    }
    return nullptr;
}

// A Wi-Fi key of the newer layout from the older "WIFI..." or "WLAN..."
// names, when the backup's operating mode is exactly mode.
char *wifi_value(FILE *bk, std::string_view rest, const char *mode) {
    char *opmode = cfg_get_str(bk, "WIFI_OPMODE");
    bool match = opmode && strcmp(opmode, mode) == 0;
    free(opmode);
    if (!match) return nullptr;
    std::string name = "WIFI";
    name += rest;
    if (char *v = get_composed(bk, name)) return v;
    name.replace(0, 4, "WLAN");
    return get_composed(bk, name);
}

// ---- Seed table (migrate on) ---------------------------------------------

struct seed_row {
    const char *key;
    const char *from;
};

const seed_row kSeeds[] = {
    {"NAT_REMOTE_HTTPS", "NAT_REMOTE_HTTP"},
    {"NAT_REMOTE_SSH", "NAT_REMOTE_TELNET"},
    {"ETH2_GATEWAY", "ETH_GATEWAY"},
    {"ETH2_PRIMARY_DNS", "ETH_PRIMARY_DNS"},
    {"PPP_PING2", "PPP_PING"},
    {"PPP_USEPEERDNS2", "PPP_USEPEERDNS"},
    {"WIFI_AP2_CCODE", "WIFI_AP_CCODE"},
    {"WIFI_AP2_FOLLOW_STA", "WIFI_FOLLOW_STA"},
    {"WIFI_AP2_HWMODE", "WIFI_AP_HWMODE"},
    {"WIFI_AP2_CHANNEL", "WIFI_AP_CHANNEL"},
    {"WIFI_AP2_HT40", "WIFI_AP_HT40"},
    {"WIFI_AP2_SHORT_GI", "WIFI_AP_SHORT_GI"},
    {"SNMP_COMMUNITY_RO", "SNMP_COMMUNITY"},
};

}  // namespace

char *kst::dup_text(std::string_view s) {
    char *r = static_cast<char *>(malloc(s.size() + 1));
    if (!r) return nullptr;
    memcpy(r, s.data(), s.size());
    r[s.size()] = '\0';
    return r;
}

char *kst::seed_value(FILE *bk, const char *key) {
    std::string_view k = key;
    // The four DNS server keys of both SIMs share one prefix.
    if (iprefix(k, "PPP_DNS_IPADDR"))
        return cfg_get_int(bk, "PPP_USEPEERDNS") == 0 ? get(bk, "ETH_PRIMARY_DNS") : nullptr;
    for (const seed_row &r : kSeeds)
        if (ieq(k, r.key)) return get(bk, r.from);
    return nullptr;
}

char *minutes_to_seconds(const char *minutes) {
    const char *p = minutes ? minutes : "";
    uint32_t m = 0;
    if (!scan_u32(p, m)) m = 0;
    std::string s = std::to_string(static_cast<uint32_t>(m * 60u));
    if (s.size() > 7) s.resize(7);
    return dup_text(s);
}

char *legacy_lookup(FILE *bk, const char *key) {
    if (!bk || !key) return nullptr;
    if (char *v = get(bk, key)) return v;
    std::string_view k = key;

    if (ieq(k, "ETH_DHCP_POOL_ENABLED")) return get(bk, "ETH_DHCP_ENABLED");
    if (ieq(k, "FW_PRE_ENABLED")) return get(bk, "FW_ENABLED");
    uint32_t n;
    std::string suffix;
    if (fw_pre_rule(key, n, suffix)) return fw_rule_value(bk, n, suffix);
    if (ieq(k, "PORT_MODE")) {
        char *c = get(bk, "PORT_CLIENT");
        if (!c) return nullptr;
        char *r = dup_text(c[0] == '1' ? "client" : "server");
        free(c);
        return r;
    }
    if (ieq(k, "PORT_IPADDR")) return get(bk, "PORT_SERVERADDR");
    if (ieq(k, "PORT_PORT")) return get(bk, "PORT_TCPPORT");
    if (ieq(k, "PPP_PING_SINTVL") || ieq(k, "PPP_PING_SINTVL2")) {
        char *m = get(bk, k.size() == 15 ? "PPP_PING_INTVL" : "PPP_PING_INTVL2");
        if (!m || !*m) return m;
        char *r = minutes_to_seconds(m);
        free(m);
        return r;
    }
    if (ieq(k, "SMS_SEND_PHONE_NO1")) return get(bk, "SMS_PHONE_NO1");
    if (ieq(k, "SMS_SEND_PHONE_NO2")) return get(bk, "SMS_PHONE_NO2");
    if (ieq(k, "SMS_SEND_PHONE_NO3")) return get(bk, "SMS_PHONE_NO3");
    if (iprefix(k, "WIFI_AP")) return wifi_value(bk, k.substr(7), "ap");
    if (iprefix(k, "WIFI_STA")) return wifi_value(bk, k.substr(8), "sta");
    if (ieq(k, "NAT_FTP_HELPER_ENABLED")) return dup_text("1");
    if (ieq(k, "NAT_FTP_HELPER_PORTS")) return dup_text("21");
    if (ieq(k, "NAT6_FTP_HELPER_ENABLED")) return dup_text("1");
    if (ieq(k, "NAT6_FTP_HELPER_PORTS")) return dup_text("21");
    if (ieq(k, "NAT_PPTP_HELPER_PORTS")) return dup_text("1723");
    return nullptr;
}
