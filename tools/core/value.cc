#include "core/value.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/base64.h"
#include "util/number.h"

namespace tool {
namespace {

bool parse_ip(const std::string &s, uint32_t &out) {
    in_addr a;
    if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
    out = ntohl(a.s_addr);
    return true;
}

// "ADDR" or "ADDR/N" with N at most max; the address by parse.
template <class F>
bool parse_net(const std::string &s, unsigned max, F parse_addr, uint32_t &prefix) {
    size_t slash = s.find('/');
    if (slash == std::string::npos) {
        prefix = max;
        return parse_addr(s);
    }
    if (!kst::parse_u32(s.substr(slash + 1), prefix) || prefix > max) return false;
    return parse_addr(s.substr(0, slash));
}

}  // namespace

const char *kind_name(cfg_type kind) {
    switch (kind) {
    case CFG_STR: return "str";
    case CFG_INT: return "int";
    case CFG_INT_ZERO: return "int_zero";
    case CFG_INTS: return "ints";
    case CFG_IP: return "ip";
    case CFG_NET: return "net";
    case CFG_IP6: return "ip6";
    case CFG_NET6: return "net6";
    default: break;
    }
    return "?";
}

std::string read_back(const std::string &value) {
    if (value.find(' ') != std::string::npos) return value;
    std::string v = value;
    if (!v.empty() && v[0] == '"') v.erase(0, 1);
    size_t q = v.rfind('"');
    if (q != std::string::npos) v.erase(q);
    return v;
}

std::optional<std::string> parse_value(const Key &k, const std::string &value,
                                       std::string &why) {
    std::string v = value;
    if (const cfg_serve *s = k.serve) {
        bool found = false;
        // Stored values first: some labels are numbers of other rows.
        for (const cfg_choice *c = s->list; c->label && !found; c++) {
            if (s->numeric) {
                uint32_t n;
                if (kst::parse_u32(v, n) && n == c->value.num) found = true;
                if (v.empty() && c->value.num == 0 && k.row->type == CFG_INT) found = true;
            } else if (v == (c->value.str ? c->value.str : "")) {
                found = true;
            }
        }
        for (const cfg_choice *c = s->list; c->label && !found; c++) {
            if (v == c->label) {
                v = s->numeric ? std::to_string(c->value.num)
                               : std::string(c->value.str ? c->value.str : "");
                found = true;
            }
        }
        if (!found) {
            why = "not one of its choices:";
            for (const cfg_choice *c = s->list; c->label; c++) {
                std::string stored = s->numeric ? std::to_string(c->value.num)
                                                : (c->value.str ? c->value.str : "");
                why += " " + (stored.empty() ? std::string("\"\"") : stored) + " (" +
                       c->label + ")";
                if (c[1].label) why += ",";
            }
            return std::nullopt;
        }
    }
    if (v.find_first_of("\r\n") != std::string::npos) {
        why = "a value cannot hold a line break";
        return std::nullopt;
    }
    uint32_t n, prefix;
    switch (k.row->type) {
    case CFG_STR:
        if (read_back(v) != v) {
            why = "a double quote in a value without a space does not read back";
            return std::nullopt;
        }
        return v;
    case CFG_INT:
    case CFG_INT_ZERO:
        if (v.empty() || kst::parse_u32(v, n)) return v;
        why = "not a number from 0 to 4294967295";
        return std::nullopt;
    case CFG_INTS: {
        if (v.empty()) return v;
        errno = 0;
        char *end = nullptr;
        long long s = std::strtoll(v.c_str(), &end, 10);
        if (errno == 0 && *end == '\0' && s >= INT32_MIN && s <= INT32_MAX) return v;
        why = "not a signed 32-bit number";
        return std::nullopt;
    }
    case CFG_IP:
        if (v.empty() || parse_ip(v, n)) return v;
        why = "not an IPv4 address";
        return std::nullopt;
    case CFG_NET:
        if (v.empty() ||
            parse_net(v, 32, [&](const std::string &a) { return parse_ip(a, n); }, prefix))
            return v;
        why = "not an IPv4 network (address or address/prefix up to 32)";
        return std::nullopt;
    case CFG_IP6:
    case CFG_NET6: {
        unsigned char a[16];
        auto to6 = [&](const std::string &t) { return inet_pton(AF_INET6, t.c_str(), a) == 1; };
        if (v.empty()) return v;
        if (k.row->type == CFG_IP6 ? to6(v) : parse_net(v, 128, to6, prefix)) return v;
        why = k.row->type == CFG_IP6 ? "not an IPv6 address"
                                     : "not an IPv6 network (address or address/prefix up to 128)";
        return std::nullopt;
    }
    default: break;
    }
    why = "unknown kind";
    return std::nullopt;
}

std::optional<std::string> label_of(const Key &k, const std::string &stored) {
    const cfg_serve *s = k.serve;
    if (!s) return std::nullopt;
    uint32_t n = 0;
    // An unset number is 0; a number is compared only when it is one.
    bool number = stored.empty() || kst::parse_u32(stored, n);
    for (const cfg_choice *c = s->list; c->label; c++) {
        if (s->numeric ? number && n == c->value.num
                       : stored == (c->value.str ? c->value.str : ""))
            return std::string(c->label);
    }
    return std::nullopt;
}

// ---- Secrets ------------------------------------------------------------

bool is_secret(const std::string &key) {
    static const char *const words[] = {"PASSWORD", "PASS", "PASSPHRASE", "PSK",
                                        "WPAPSK", "PRIVKEY", "SECRET", "PIN",
                                        "COMMUNITY", "WEPKEY", "PASSWD"};
    std::vector<std::string> parts;
    std::string cur;
    for (char c : key + "_") {
        if (c == '_') {
            // Instance and element numbers do not change a word's meaning.
            while (!cur.empty() && cur.back() >= '0' && cur.back() <= '9') cur.pop_back();
            for (char &x : cur)
                if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    for (size_t i = 0; i < parts.size(); i++) {
        for (const char *w : words)
            if (parts[i] == w) return true;
        // LOCAL_KEY: the own private key (KEY_LIFE, KEY_TYPE are not).
        if (parts[i] == "KEY" && i > 0 && parts[i - 1] == "LOCAL") return true;
    }
    return false;
}

// ---- Base64 -------------------------------------------------------------

std::optional<std::string> base64_decode(const std::string &text) {
    // Stored Base64 is one line without blanks, and the text it encodes is
    // a C string.
    if (text.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    std::string out;
    if (!kst::base64_decode(text, out) || out.find('\0') != std::string::npos)
        return std::nullopt;
    return out;
}

}  // namespace tool
