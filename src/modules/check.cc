// Value checks by kind, choice list and meaning, and the checks of values
// that only make sense together.
#include "kestrel/check.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "modules/keys.h"
#include "util/guard.h"
#include "util/number.h"

namespace kst {
namespace {

using std::string_view;

// ---- Rule texts ------------------------------------------------------------

constexpr const char *kNoKey = "not a key of this module";
// The checks answer with one of these literals, or with nullptr when the value fits. A returned
// rule therefore lives as long as the program and must not be freed.
constexpr const char *kLineBreak = "text: no line break";
constexpr const char *kQuoted =
    "text with a space: no $, `, \\ or \" (it is written in double quotes, and shell scripts "
    "source the file)";
constexpr const char *kBare =
    "text without a space: none of $ ` \\ \" ' | & ; < > ( ) or a tab, and no ~ first or after "
    "':' (it is written bare, and shell scripts source the file)";
// The number is written out by hand while the test uses CFG_VALUE_MAX, so a change of the constant
// has to be repeated here. The same holds for the other limits named in these texts and tested in
// the parsers.
constexpr const char *kTooLong = "text: at most 65536 bytes as stored (CFG_VALUE_MAX)";
constexpr const char *kNul = "text: no NUL byte";
constexpr const char *kUint = "number: decimal digits, 0 to 4294967295";
constexpr const char *kInt = "signed number: -2147483648 to 2147483647";
constexpr const char *kChoice = "one of its choices, by its stored value";
constexpr const char *kZone = "time zone: one of the zone list, by its stored value";
constexpr const char *kIpv4 = "IPv4 address: four numbers 0-255 separated by dots";
constexpr const char *kNet4 = "IPv4 network: address or address/prefix, prefix 0-32";
constexpr const char *kIpv6 = "IPv6 address";
constexpr const char *kNet6 = "IPv6 network: address or address/prefix, prefix 0-128";
constexpr const char *kBool = "0 (off) or 1 (on)";
constexpr const char *kNetmask = "IPv4 netmask: contiguous ones, like 255.255.255.0";
constexpr const char *kPrefix4 = "IPv4 prefix length: 0 to 32";
constexpr const char *kPrefix6 = "IPv6 prefix length: 0 to 128";
constexpr const char *kMac = "MAC address: six two-digit hex numbers separated by ':'";
constexpr const char *kPort = "port: 1 to 65535";
constexpr const char *kPortRange =
    "port or port range: N, N-M or N:M with ports 1 to 65535 and N not above M";
constexpr const char *kPortList = "ports or port ranges (N-M or N:M) separated by ','";
constexpr const char *kMtu = "MTU: 68 to 65535";
constexpr const char *kSsid = "SSID: 1 to 32 bytes";
constexpr const char *kWpa = "WPA key: 8 to 63 printable ASCII characters, or 64 hex digits";
constexpr const char *kHostname =
    "host name: labels of letters, digits and '-' (not first or last) separated by dots, "
    "each 1-63 characters, 253 in all";
constexpr const char *kIp = "IPv4 or IPv6 address";
constexpr const char *kMaskOrPrefix = "IPv4 netmask or prefix length 0 to 128";
constexpr const char *kNet = "IPv4 or IPv6 network: address or address/prefix";
constexpr const char *kHost = "host: host name, IPv4 or IPv6 address";
constexpr const char *kVlanId = "VLAN ID: 1 to 4094";
constexpr const char *kWep =
    "WEP key: 5, 13 or 16 printable ASCII characters, or 10, 26 or 32 hex digits";
constexpr const char *kPin = "PIN: 4 to 8 digits";
constexpr const char *kPhone = "phone number: digits, '*' and '#', optionally a leading '+'";
constexpr const char *kEmail = "e-mail address: name@host name";
constexpr const char *kUrl = "URL: scheme://host...";
constexpr const char *kCountry = "country code: two letters (or 00)";
constexpr const char *kKey32 = "key: 32 bytes in Base64 (43 characters and '=')";

// The texts from here on belong to the checks over several values. cfg_value_check, which sees a
// single value, does not return them.
constexpr const char *kPoolOrder = "DHCP pool: low end not above high end";
constexpr const char *kPoolSubnet = "DHCP pool: inside the interface's subnet (address/netmask)";
constexpr const char *kLeaseSubnet =
    "static lease: address inside the interface's subnet (address/netmask)";
constexpr const char *kPool6Order = "IPv6 DHCP pool: low end not above high end";
constexpr const char *kPool6Subnet = "IPv6 DHCP pool: inside the interface's prefix";
constexpr const char *kGatewaySubnet = "gateway: inside the interface's subnet (address/netmask)";
constexpr const char *kServerNetmask = "DHCP server: needs the interface's netmask";
constexpr const char *kServerAddress = "DHCP server: needs the interface's address";
constexpr const char *kRouteMask = "route destination: no address bits outside its mask";
constexpr const char *kRoute6Mask = "route destination: no address bits outside its prefix";
constexpr const char *kWpaSecret = "WPA key of type secret: 64 hex digits";
constexpr const char *kWpaPassphrase =
    "WPA key of type passphrase: 8 to 63 printable ASCII characters";
constexpr const char *kWepAscii = "WEP key of type ASCII: 5, 13 or 16 printable ASCII characters";
constexpr const char *kWepHex = "WEP key of type hex: 10, 26 or 32 hex digits";
constexpr const char *kRangeOrder = "address range: low end not above high end";
constexpr const char *kTrafficWarn = "traffic warning: not above the traffic limit";
constexpr const char *kVlanTwice =
    "VLAN ID: not used by another enabled VLAN on the same interface";

// ---- Parsers ---------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Space counts as printable, bytes from 0x80 up do not, so UTF-8 text beyond ASCII is refused. An
// empty text passes; callers test the length themselves.
bool printable(string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}
bool all_hex(string_view s) {
    for (char c : s)
        if (!is_hex(c)) return false;
    return true;
}

// Decimal digits only, at most max.
std::optional<uint32_t> decimal(string_view s, uint32_t max) {
    uint32_t v = 0;
    // A text that parse_u32 refuses and a number above max give the same empty result, so callers
    // cannot tell the two apart. Comparing that result with a number is then simply false.
    if (!parse_u32(s, v) || v > max) return std::nullopt;
    return v;
}

// Exactly four decimal parts 0-255 without leading zeros.
std::optional<uint32_t> ipv4(string_view s) {
    uint32_t addr = 0;
    for (int part = 0; part < 4; part++) {
        // The last part takes all that is left, so a fifth part stays inside it: for "1.2.3.4.5"
        // the last part is "4.5", which is no decimal number.
        size_t dot = part < 3 ? s.find('.') : s.size();
        if (dot == string_view::npos) return std::nullopt;
        string_view p = s.substr(0, dot);
        if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return std::nullopt;
        auto v = decimal(p, 255);
        if (!v) return std::nullopt;
        addr = addr << 8 | static_cast<uint32_t>(*v);
        s.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return addr;
}

// The address in network byte order, as inet_pton writes it: most significant byte first.
struct ip6 {
    unsigned char b[16];
};
std::optional<ip6> ipv6(string_view s) {
    if (s.empty() || s.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton needs a NUL-terminated string, which a string_view does not promise, hence the
    // copy. The length test before it keeps the copy short.
    std::string z(s);
    ip6 a;
    if (inet_pton(AF_INET6, z.c_str(), a.b) != 1) return std::nullopt;
    return a;
}

// "addr" or "addr/prefix" with prefix at most max.
template <class F>
bool network(string_view s, unsigned max, F addr_ok) {
    size_t slash = s.find('/');
    if (slash == string_view::npos) return addr_ok(s);
    if (slash + 1 >= s.size() || s.size() - slash - 1 > 3) return false;
    if (!decimal(s.substr(slash + 1), max)) return false;
    return addr_ok(s.substr(0, slash));
}

bool contiguous(uint32_t mask) {
    uint32_t inv = ~mask;
    return (inv & (inv + 1)) == 0;
}

bool hostname(string_view s) {
    if (s.empty() || s.size() > 253) return false;
    bool numeric = true;
    while (true) {
        size_t dot = s.find('.');
        string_view label = s.substr(0, dot);
        // An empty label also covers a leading dot, two dots in a row and a closing dot: after
        // "host." the loop runs once more on an empty rest.
        if (label.empty() || label.size() > 63) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!is_digit(c) && !is_alpha(c) && c != '-') return false;
            if (!is_digit(c)) numeric = false;
        }
        if (dot == string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    // Digits and dots alone spell an address, not a name.
    return !numeric;
}

bool mac(string_view s) {
    if (s.size() != 17) return false;
    for (size_t i = 0; i < 17; i++) {
        // Every third position, 2, 5, 8, 11 and 14, must hold a colon and the others a hex digit.
        // The fixed length of 17 keeps the index in range.
        if (i % 3 == 2 ? s[i] != ':' : !is_hex(s[i])) return false;
    }
    return true;
}

bool port_range(string_view s) {
    size_t sep = s.find_first_of("-:");
    // value_or(0) folds a failed parse into the refused port 0, so a single comparison covers
    // both.
    if (sep == string_view::npos) return decimal(s, 65535).value_or(0) >= 1;
    // Only the first separator splits, so in "80-90-100" the high end is "90-100" and fails to
    // parse. Equal ends such as "80-80" pass.
    auto lo = decimal(s.substr(0, sep), 65535), hi = decimal(s.substr(sep + 1), 65535);
    return lo && hi && *lo >= 1 && *lo <= *hi;
}

// Goes through the items from left to right and stops at the first bad one. Spaces around an item
// are dropped, so "80, 443" passes, but tabs are not.
bool port_list(string_view s) {
    while (true) {
        size_t comma = s.find(',');
        string_view item = s.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (!port_range(item)) return false;
        if (comma == string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// The passphrase and the secret form cannot be confused: at most 63 characters against exactly 64.
// The key type checks in check_wifi_keys rely on this.
bool wpa_passphrase(string_view s) { return s.size() >= 8 && s.size() <= 63 && printable(s); }
bool wpa_secret(string_view s) { return s.size() == 64 && all_hex(s); }
bool wep_ascii(string_view s) {
    return (s.size() == 5 || s.size() == 13 || s.size() == 16) && printable(s);
}
// The hex lengths are twice the ASCII ones for 5, 13 and 16 bytes, and no length is in both sets,
// so the length alone decides the form.
bool wep_hex(string_view s) {
    return (s.size() == 10 || s.size() == 26 || s.size() == 32) && all_hex(s);
}

bool email(string_view s) {
    // Splits at the last '@', and the loop below refuses another one in the name part, so exactly
    // one is accepted.
    size_t at = s.rfind('@');
    if (at == string_view::npos || at == 0 || at > 64) return false;
    for (unsigned char c : s.substr(0, at))
        if (c <= 0x20 || c >= 0x7F || c == '@' || c == '"') return false;
    return hostname(s.substr(at + 1));
}

bool url(string_view s) {
    size_t colon = s.find("://");
    if (colon == string_view::npos || colon == 0 || !is_alpha(s[0])) return false;
    for (char c : s.substr(0, colon))
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    string_view rest = s.substr(colon + 3);
    if (rest.empty() || rest[0] == '/') return false;
    for (unsigned char c : rest)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

bool phone(string_view s) {
    // The plus sign is taken off first: it does not count towards the 32 characters, and a lone
    // "+" fails as empty.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!is_digit(c) && c != '*' && c != '#') return false;
    return true;
}

bool key32(string_view s) {
    // 32 bytes make ten full Base64 groups and one of two bytes, hence 44 characters with a single
    // '=' at the end.
    if (s.size() != 44 || s[43] != '=') return false;
    for (char c : s.substr(0, 43))
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '/') return false;
    return true;
}

// The value the settings lookup reads back from a line written for value:
// a value without a space loses its leading quote and what follows its last
// double quote.
// The rule a text breaks when the line KEY=text, as the store writes it
// (in double quotes when it holds a space, else bare), would mean anything
// but the text to a POSIX shell that sources the file: inside double quotes
// "$", "`", "\" and '"' are special; in a bare word also the quotes, the
// operators, a tab (which ends the word) and "~" where tilde expansion
// takes it (first, or after ':' in an assignment).
const char *shell_rule(string_view v) {
    // The space decides how the line is written and so which characters are harmful: "it's me"
    // passes, as a single quote means nothing inside double quotes, while "it's" is refused. Line
    // breaks are not handled here; check_row refuses them before it calls this.
    if (v.find(' ') != string_view::npos)
        return v.find_first_of("$`\\\"") == string_view::npos ? nullptr : kQuoted;
    if (v.find_first_of("$`\\\"'|&;<>()\t") != string_view::npos) return kBare;
    // "~x" and "a:~x" are refused, "a~x" passes.
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == '~' && (i == 0 || v[i - 1] == ':')) return kBare;
    return nullptr;
}

// The kinds for which 0 stands for the unset value, so that a 0 is accepted whatever the choice
// list or the range says.
bool numeric_kind(cfg_type t) { return t == CFG_INT || t == CFG_INT_ZERO || t == CFG_INTS; }

// The rule of the choice list serving the key, or nullptr when text is one
// of its stored values.
const char *choice_rule(const cfg_serve &s, string_view text, const char *rule) {
    // The list ends at the entry without a label, so an entry with a null label would hide those
    // after it.
    for (const cfg_choice *c = s.list; c->label; c++) {
        if (s.numeric) {
            // Numeric lists compare numbers, not spelling. A text that is no number gives an empty
            // result and matches no choice.
            if (decimal(text, UINT32_MAX) == c->value.num) return nullptr;
        } else if (text == (c->value.str ? c->value.str : "")) {
            return nullptr;
        }
    }
    return rule;
}

// The rule of the meaning alone, for a non-empty text that fits the kind.
const char *meaning_rule(cfg_meaning meaning, const cfg_entry &row, string_view t) {
    // Range meanings on number kinds take 0, the unset value.
    bool zero = numeric_kind(row.type) && decimal(t, UINT32_MAX) == 0u;
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a meaning is added. The first group returns nullptr because the meaning adds nothing to
    // the other checks.
    switch (meaning) {
        case CFG_MEAN_TEXT:
        case CFG_MEAN_NUMBER:
        case CFG_MEAN_CERT:
        case CFG_MEAN_CHOICE:
        case CFG_MEAN_TIMEZONE:
        case CFG_MEAN_LIMIT_: return nullptr;
        case CFG_MEAN_BOOL: return t == "0" || t == "1" ? nullptr : kBool;
        case CFG_MEAN_IPV4: return ipv4(t) ? nullptr : kIpv4;
        case CFG_MEAN_NETMASK: {
            auto a = ipv4(t);
            return a && contiguous(*a) ? nullptr : kNetmask;
        }
        case CFG_MEAN_PREFIX4: return decimal(t, 32) ? nullptr : kPrefix4;
        case CFG_MEAN_NET4:
            return network(t, 32, [](string_view a) { return ipv4(a).has_value(); }) ? nullptr
                                                                                     : kNet4;
        case CFG_MEAN_IPV6: return ipv6(t) ? nullptr : kIpv6;
        case CFG_MEAN_PREFIX6: return decimal(t, 128) ? nullptr : kPrefix6;
        case CFG_MEAN_NET6:
            return network(t, 128, [](string_view a) { return ipv6(a).has_value(); }) ? nullptr
                                                                                      : kNet6;
        case CFG_MEAN_MAC: return mac(t) ? nullptr : kMac;
        // A port of 0 passes on a number kind, where it means unset, but is refused on a text
        // kind, for which zero stays false.
        case CFG_MEAN_PORT: return zero || decimal(t, 65535).value_or(0) >= 1 ? nullptr : kPort;
        case CFG_MEAN_PORT_RANGE: return port_range(t) ? nullptr : kPortRange;
        case CFG_MEAN_PORT_LIST: return port_list(t) ? nullptr : kPortList;
        case CFG_MEAN_MTU: return zero || decimal(t, 65535).value_or(0) >= 68 ? nullptr : kMtu;
        // Counts bytes, not characters. The lower limit of 1 needs no test, because check_row
        // accepts an empty value before it gets here.
        case CFG_MEAN_SSID: return t.size() <= 32 ? nullptr : kSsid;
        case CFG_MEAN_WPA_PSK: return wpa_passphrase(t) || wpa_secret(t) ? nullptr : kWpa;
        case CFG_MEAN_HOSTNAME: return hostname(t) ? nullptr : kHostname;
        case CFG_MEAN_IP: return ipv4(t) || ipv6(t) ? nullptr : kIp;
        case CFG_MEAN_NETMASK_OR_PREFIX: {
            auto a = ipv4(t);
            return (a && contiguous(*a)) || decimal(t, 128) ? nullptr : kMaskOrPrefix;
        }
        case CFG_MEAN_NET: {
            auto v4 = [](string_view a) { return ipv4(a).has_value(); };
            auto v6 = [](string_view a) { return ipv6(a).has_value(); };
            return network(t, 32, v4) || network(t, 128, v6) ? nullptr : kNet;
        }
        case CFG_MEAN_HOST:
            // No host name or IPv4 address holds a colon, so a colon settles that the text must be
            // IPv6.
            if (t.find(':') != string_view::npos) return ipv6(t) ? nullptr : kHost;
            return ipv4(t) || hostname(t) ? nullptr : kHost;
        case CFG_MEAN_VLAN_ID: return zero || decimal(t, 4094).value_or(0) >= 1 ? nullptr : kVlanId;
        case CFG_MEAN_WEP_KEY: return wep_ascii(t) || wep_hex(t) ? nullptr : kWep;
        case CFG_MEAN_PIN:
            // Eight digits reach at most 99999999, well within 32 bits, so decimal serves purely
            // as a digit test here.
            return t.size() >= 4 && t.size() <= 8 && decimal(t, UINT32_MAX) ? nullptr : kPin;
        case CFG_MEAN_PHONE: return phone(t) ? nullptr : kPhone;
        case CFG_MEAN_EMAIL: return email(t) ? nullptr : kEmail;
        case CFG_MEAN_URL: return url(t) ? nullptr : kUrl;
        case CFG_MEAN_COUNTRY:
            return t.size() == 2 && ((is_alpha(t[0]) && is_alpha(t[1])) || t == "00") ? nullptr
                                                                                      : kCountry;
        case CFG_MEAN_KEY32: return key32(t) ? nullptr : kKey32;
    }
    return nullptr;
}

// The rule of the kind alone, for a non-empty text.
const char *kind_rule(const cfg_entry &row, string_view t) {
    switch (row.type) {
        case CFG_STR: return nullptr;
        case CFG_INT:
        case CFG_INT_ZERO: return decimal(t, UINT32_MAX) ? nullptr : kUint;
        case CFG_INTS: {
            string_view d = t;
            // The sign is taken off and the rest measured against a limit of its own, since the
            // negative range reaches one further: -2147483648 passes, 2147483648 does not.
            bool neg = !d.empty() && d[0] == '-';
            if (neg) d.remove_prefix(1);
            return decimal(d, neg ? 2147483648u : 2147483647u) ? nullptr : kInt;
        }
        case CFG_IP: return ipv4(t) ? nullptr : kIpv4;
        case CFG_NET:
            return network(t, 32, [](string_view a) { return ipv4(a).has_value(); }) ? nullptr
                                                                                     : kNet4;
        case CFG_IP6: return ipv6(t) ? nullptr : kIpv6;
        case CFG_NET6:
            return network(t, 128, [](string_view a) { return ipv6(a).has_value(); }) ? nullptr
                                                                                      : kNet6;
        // A kind without a syntax of its own leaves the decision to the meaning.
        default: return nullptr;
    }
}

const char *check_row(const cfg_catalogue_entry &m, size_t row_index, string_view t) {
    const cfg_entry &row = m.table[row_index];
    // A row without key details is treated as plain text without flags, so it still goes through
    // the length, line break and shell rules.
    const cfg_key_info *info = row_info(m, row_index);
    unsigned flags = info ? info->flags : 0;
    cfg_meaning meaning = info ? info->meaning : CFG_MEAN_TEXT;
    // Comes before all else and holds for Base64 fields as well. The later parsers that make C
    // strings depend on it, as they would stop at the NUL and check only the part before it.
    if (t.find('\0') != string_view::npos) return kNul;
    // The stored line must read back as written and mean only the value to a
    // shell; a Base64 field is written encoded, so its plain form may hold
    // anything but a NUL.
    if (!(flags & CFG_KEY_BASE64)) {
        if (t.size() > CFG_VALUE_MAX) return kTooLong;
        if (t.find_first_of("\r\n") != string_view::npos) return kLineBreak;
        if (const char *r = shell_rule(t)) return r;
    } else if ((t.size() + 2) / 3 * 4 > CFG_VALUE_MAX) {
        // The limit applies to the encoded size, four characters for each group of three bytes
        // begun. With a limit of 65536, 49152 plain bytes give exactly 65536 and pass, while 49153
        // give 65540 and fail.
        return kTooLong;
    }
    // Empty is every key's unset value; a number key's 0 reads back the same.
    if (t.empty()) return nullptr;
    // A choice list has the last word: when one serves the key, neither the kind nor the meaning
    // is checked any more.
    if (const cfg_serve *s = row_serve(m, row.name)) {
        if (s->numeric && numeric_kind(row.type) && decimal(t, UINT32_MAX) == 0u) return nullptr;
        return choice_rule(*s, t, meaning == CFG_MEAN_TIMEZONE ? kZone : kChoice);
    }
    // The kind goes first, so that the rule names the more basic fault: "abc" in a numeric port
    // key gets the number rule, 70000 gets the port rule.
    if (const char *r = kind_rule(row, t)) return r;
    return meaning_rule(meaning, row, t);
}

// ---- Checks over several values ------------------------------------------

struct module_values {
    const cfg_catalogue_entry &m;
    // The views handed out below point straight into what get returns, and several are held at
    // once, as when two _IFACE values are compared. The strings must therefore stay valid and
    // unchanged over later calls of get.
    cfg_value_get_fn get;
    // Handed unchanged to both get and report, so the two callbacks share one context.
    void *ctx;
    // May be null; failures are then only counted.
    cfg_check_report_fn report;
    // Counts broken rules, not keys: a key that breaks its own rule and a pair rule counts twice.
    unsigned failures = 0;

    // The value of key, "" when there is none.
    string_view operator()(const std::string &key) const {
        // A missing value and an empty one look the same to the checks. Both fail to parse as an
        // address or number, which makes the rules that need them step aside.
        const char *v = get(ctx, key.c_str());
        return v ? string_view(v) : string_view();
    }
    void fail(const std::string &key, const char *rule) {
        failures++;
        if (report) {
            const char *v = get(ctx, key.c_str());
            report(ctx, key.c_str(), v ? v : "", rule);
        }
    }
};

bool in_subnet(uint32_t a, uint32_t net, uint32_t mask) { return (a & mask) == (net & mask); }

// Compares bit by bit from the most significant one: bit 9 is mask 0x40 in byte 1. A prefix of 0
// matches every address, and the test against 128 keeps the index inside the 16 bytes.
bool in_prefix(const ip6 &a, const ip6 &net, unsigned prefix) {
    for (unsigned bit = 0; bit < prefix && bit < 128; bit++) {
        unsigned char m = static_cast<unsigned char>(0x80u >> (bit % 8));
        if ((a.b[bit / 8] & m) != (net.b[bit / 8] & m)) return false;
    }
    return true;
}

// The DHCP server of one interface: pool order, pool and static leases in
// the subnet, the same for the IPv6 pool, and the gateway in the subnet.
void check_interface(module_values &v, const std::string &p, bool has_leases, bool has_pool6) {
    auto addr = ipv4(v(p + "_IPADDR")), mask = ipv4(v(p + "_NETMASK"));
    // With "dhcp" the stored address and mask need not be those in use, so nothing is measured
    // against them. A mask with gaps switches the subnet rules off as well.
    bool subnet = addr && mask && contiguous(*mask) && v(p + "_BOOTPROTO") != "dhcp";
    auto lo = ipv4(v(p + "_DHCP_POOL_LO")), hi = ipv4(v(p + "_DHCP_POOL_HI"));
    // Needs no subnet and does not ask whether the pool is enabled, so reversed ends are reported
    // even for a server that is off.
    if (lo && hi && *lo > *hi) v.fail(p + "_DHCP_POOL_LO", kPoolOrder);
    // A static interface serving an IPv4 pool needs its subnet: without it
    // the pool, leases and gateway rules below would check nothing. An
    // interface that is switched off serves nothing; a pool without IPv4
    // ends serves IPv6 only.
    bool pool4 = (lo && *lo != 0) || (hi && *hi != 0);
    // The two switches are read differently: the pool must be "1" to count as on, whereas the
    // interface counts as on unless it is "0", so a missing _ENABLED does not suppress the rule.
    if (pool4 && v(p + "_BOOTPROTO") != "dhcp" && v(p + "_DHCP_POOL_ENABLED") == "1" &&
        v(p + "_ENABLED") != "0") {
        if (!addr || *addr == 0) v.fail(p + "_IPADDR", kServerAddress);
        if (!mask || *mask == 0) v.fail(p + "_NETMASK", kServerNetmask);
    }
    if (subnet && v(p + "_DHCP_POOL_ENABLED") == "1") {
        if (lo && !in_subnet(*lo, *addr, *mask)) v.fail(p + "_DHCP_POOL_LO", kPoolSubnet);
        if (hi && !in_subnet(*hi, *addr, *mask)) v.fail(p + "_DHCP_POOL_HI", kPoolSubnet);
    }
    if (has_leases && subnet && v(p + "_DHCP_STAT_ENABLED") == "1") {
        for (int n = 1; n <= 6; n++) {
            std::string key = p + "_DHCP_STAT_IPADDR" + std::to_string(n);
            auto a = ipv4(v(key));
            if (a && *a != 0 && !in_subnet(*a, *addr, *mask)) v.fail(key, kLeaseSubnet);
        }
    }
    auto gw = ipv4(v(p + "_GATEWAY"));
    // Depends on the subnet alone, not on the DHCP server, as a gateway outside the subnet is
    // wrong with or without a pool.
    if (subnet && gw && *gw != 0 && !in_subnet(*gw, *addr, *mask))
        v.fail(p + "_GATEWAY", kGatewaySubnet);
    // Callers pass false for an interface without IPv6 pool keys; the rules below would find no
    // values for them.
    if (!has_pool6) return;
    auto lo6 = ipv6(v(p + "_DHCP_POOL_LO6")), hi6 = ipv6(v(p + "_DHCP_POOL_HI6"));
    // Comparing bytes gives numeric order here because the most significant byte comes first.
    if (lo6 && hi6 && memcmp(lo6->b, hi6->b, 16) > 0) v.fail(p + "_DHCP_POOL_LO6", kPool6Order);
    auto addr6 = ipv6(v(p + "_IPADDR6"));
    auto prefix6 = decimal(v(p + "_NETMASK6"), 128);
    // A prefix of 0 is taken as not set. Unlike the IPv4 part, this does not depend on _BOOTPROTO.
    if (addr6 && prefix6 && *prefix6 > 0 && v(p + "_DHCP_POOL_ENABLED") == "1") {
        unsigned len = static_cast<unsigned>(*prefix6);
        if (lo6 && !in_prefix(*lo6, *addr6, len)) v.fail(p + "_DHCP_POOL_LO6", kPool6Subnet);
        if (hi6 && !in_prefix(*hi6, *addr6, len)) v.fail(p + "_DHCP_POOL_HI6", kPool6Subnet);
    }
}

// The WPA and WEP keys of one Wi-Fi instance in the format of their type.
void check_wifi_keys(module_values &v, const std::string &p) {
    // CFG_MEAN_WPA_PSK takes a key in either form; this narrows it to the chosen type. A 64-digit
    // key with type "passphrase" passes there and fails here. Any other type value adds no rule.
    string_view type = v(p + "_WPAPSKTYPE"), psk = v(p + "_WPAPSK");
    if (!psk.empty() && type == "secret" && !wpa_secret(psk)) v.fail(p + "_WPAPSK", kWpaSecret);
    if (!psk.empty() && type == "passphrase" && !wpa_passphrase(psk))
        v.fail(p + "_WPAPSK", kWpaPassphrase);
    string_view wep = v(p + "_WEPKEYTYPE");
    for (int n = 0; n < 4; n++) {
        std::string key = p + "_WEPKEY" + std::to_string(n);
        string_view k = v(key);
        // An empty slot is unused and not held to the type. The numbers run from 0 to 3, unlike
        // leases and routes, which start at 1.
        if (k.empty()) continue;
        if (wep == "ascii" && !wep_ascii(k)) v.fail(key, kWepAscii);
        if (wep == "hex" && !wep_hex(k)) v.fail(key, kWepHex);
    }
}

// Goes through eight route slots per family. IPv4 routes store a dotted mask in _IPMASK, IPv6
// routes a prefix length under the same key ending, so the two need different arithmetic.
void check_routes(module_values &v, bool six) {
    for (int n = 1; n <= 8; n++) {
        std::string p = std::string(six ? "STATRT6" : "STATRT") + "_ROUTE" + std::to_string(n);
        if (six) {
            auto a = ipv6(v(p + "_IPADDR"));
            auto len = decimal(v(p + "_IPMASK"), 128);
            if (!a || !len) continue;
            ip6 masked = *a;
            // Clears the bits from the prefix length to the end; if that changes the address, it
            // had host bits. 2001:db8::1 with 64 loses its last bit and is reported, 2001:db8::
            // stays as it is. With 128 nothing is cleared.
            for (unsigned bit = static_cast<unsigned>(*len); bit < 128; bit++)
                masked.b[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
            if (memcmp(masked.b, a->b, 16) != 0) v.fail(p + "_IPADDR", kRoute6Mask);
        } else {
            auto a = ipv4(v(p + "_IPADDR")), mask = ipv4(v(p + "_IPMASK"));
            if (a && mask && contiguous(*mask) && (*a & ~*mask) != 0)
                v.fail(p + "_IPADDR", kRouteMask);
        }
    }
}

void check_pairs(module_values &v) {
    // The short name of the catalogue entry, "eth" rather than "settings.eth", picks the rules. A
    // module not named below has none, and renaming an entry would silently drop its rules.
    string_view name = v.m.name;
    if (name == "eth") {
        check_interface(v, "ETH", true, true);
        check_interface(v, "ETH2", true, true);
    } else if (name == "vlan") {
        // The first instance has no number in its prefix, so the key prefixes cannot be built from
        // a plain counter.
        const char *const vlans[] = {"VLAN", "VLAN2", "VLAN3"};
        for (const char *p : vlans) check_interface(v, p, true, true);
        // Two enabled VLANs with one ID on one interface are one VLAN.
        for (int i = 1; i < 3; i++) {
            std::string p = vlans[i];
            auto id = decimal(v(p + "_ID"), UINT32_MAX);
            // A VLAN that is switched off or has no ID cannot collide, and 0 counts as no ID.
            if (v(p + "_ENABLED") != "1" || !id || *id == 0) continue;
            for (int j = 0; j < i; j++) {
                std::string q = vlans[j];
                if (v(q + "_ENABLED") == "1" && decimal(v(q + "_ID"), UINT32_MAX) == id &&
                    v(q + "_IFACE") == v(p + "_IFACE")) {
                    // Only earlier VLANs are compared and the later one is reported, once. If all
                    // three share ID 10 on one interface, VLAN2_ID and VLAN3_ID are reported and
                    // VLAN_ID is not.
                    v.fail(p + "_ID", kVlanTwice);
                    break;
                }
            }
        }
    } else if (name == "wifi_ap") {
        // Access points are checked without static leases but with an IPv6 pool.
        for (const char *p : {"WIFI_AP", "WIFI_AP2"}) {
            check_interface(v, p, false, true);
            check_wifi_keys(v, p);
        }
    } else if (name == "wifi_sta") {
        check_interface(v, "WIFI_STA", false, false);
        check_wifi_keys(v, "WIFI_STA");
    } else if (name == "statrt" || name == "statrt6") {
        check_routes(v, name == "statrt6");
    } else if (name == "l2tp") {
        auto lo = ipv4(v("L2TP_CLIENT_IPADDR_LO")), hi = ipv4(v("L2TP_CLIENT_IPADDR_HI"));
        if (lo && hi && *lo > *hi) v.fail("L2TP_CLIENT_IPADDR_LO", kRangeOrder);
    } else if (name == "ppp") {
        for (const char *s : {"", "2"}) {
            // The second set of keys carries its number at the very end, PPP_SW_TRAFFIC_LIMIT2, so
            // s is a suffix and not part of a prefix.
            auto limit = decimal(v(std::string("PPP_SW_TRAFFIC_LIMIT") + s), UINT32_MAX);
            auto warn = decimal(v(std::string("PPP_SW_TRAFFIC_WARN") + s), UINT32_MAX);
            // A limit of 0 means there is none, so any warning level is accepted. A warning equal
            // to the limit passes; 1200 against a limit of 1000 does not.
            if (limit && warn && *limit != 0 && *warn > *limit)
                v.fail(std::string("PPP_SW_TRAFFIC_WARN") + s, kTrafficWarn);
        }
    }
}

}  // namespace
}  // namespace kst

extern "C" {

// Checks one value by itself and returns nullptr when it fits. A null text is checked as an empty
// one, which fits any key of the module. Rules that need other values, such as pool order, are
// applied by cfg_module_check alone.
const char *cfg_value_check(const cfg_catalogue_entry *m, const char *key, const char *text) {
    if (!m || !key) return kst::kNoKey;
    return kst::guard(kst::kNoKey, [&]() -> const char * {
        size_t row = 0;
        unsigned n = 0;
        if (!kst::match_key(m->table, key, row, n)) return kst::kNoKey;
        return kst::check_row(*m, row, text ? std::string_view(text) : std::string_view());
    });
}

// Checks a whole module in two passes: each key the walk yields by itself, then the values that
// depend on each other. Returns the number of broken rules and passes each to report if there is
// one.
unsigned cfg_module_check(const cfg_catalogue_entry *m, cfg_value_get_fn get,
                          cfg_check_report_fn report, void *ctx) {
    // A result of 0 thus also means that there was nothing to check, as for the catalogue's
    // "userware" entry with its null table.
    if (!m || !get || !m->table) return 0;
    return kst::guard(0u, [&] {
        kst::module_values v{*m, get, ctx, report};
        cfg_walk walk;
        cfg_key key;
        cfg_walk_init(&walk, m->table);
        while (cfg_walk_next(&walk, &key)) {
            const char *value = get(ctx, key.name);
            // A key without a value is passed over here, yet the pair checks still read it, as
            // empty.
            if (!value) continue;
            // The walk names the key's row: no search by name.
            const size_t row = static_cast<size_t>(key.row - m->table);
            if (const char *rule = kst::check_row(*m, row, value)) {
                v.failures++;
                if (report) report(ctx, key.name, value, rule);
            }
        }
        // Runs even when single values have failed. The pair rules parse again and skip what does
        // not parse, so a malformed address does not cause a misleading subnet message.
        kst::check_pairs(v);
        return v.failures;
    });
}

// The names stand in the order of the cfg_meaning enumerators, since the value is the index. A new
// meaning needs its name at the same position.
const char *cfg_meaning_name(cfg_meaning meaning) {
    static const char *const names[] = {
        "text",  "number", "bool",      "choice",   "ipv4",     "netmask", "prefix4",
        "net4",  "ipv6",   "prefix6",   "net6",     "mac",      "port",    "port_range",
        "mtu",   "ssid",   "wpa_psk",   "hostname", "timezone", "ip",      "netmask_or_prefix",
        "net",   "host",   "port_list", "vlan_id",  "wep_key",  "pin",     "phone",
        "email", "url",    "country",   "cert",     "key32",
    };
    // Catches a forgotten name but not two names swapped, which would compile and give wrong
    // results.
    static_assert(sizeof names / sizeof names[0] == CFG_MEAN_LIMIT_, "one name per meaning");
    unsigned i = static_cast<unsigned>(meaning);
    // A value out of range, including a negative one that the cast turns into a large number,
    // gives "?" instead of reading past the array.
    return i < CFG_MEAN_LIMIT_ ? names[i] : "?";
}

}  // extern "C"
