#include "core/record.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/value.h"

namespace tool {
namespace {

std::string ip_text(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

std::string ip6_text(const unsigned char *a) {
    static const unsigned char zero[16] = {};
    if (!a || memcmp(a, zero, 16) == 0) return "";
    char buf[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, a, buf, sizeof buf)) return "";
    return buf;
}

bool parse_u32(const std::string &s, uint32_t &out) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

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
    if (!parse_u32(s.substr(slash + 1), prefix) || prefix > max) return false;
    return parse_addr(s.substr(0, slash));
}

}  // namespace

// ---- Records ------------------------------------------------------------

Record::Record(const Module &m) : m_(m) {
    buf_ = calloc(1, m.entry->record_size ? m.entry->record_size : 1);
    if (!buf_) throw std::bad_alloc();
}

Record::~Record() {
    remember();
    std::set<void *> seen;
    for (void *p : owned_)
        if (p && seen.insert(p).second) free(p);
    free(buf_);
}

void Record::load() { cfg_load(m_.entry->file, m_.entry->table, buf_); }

bool Record::save() { return cfg_save(m_.entry->file, m_.entry->table, buf_) == 1; }

void Record::remember() {
    char *base = static_cast<char *>(buf_);
    for (const Key &k : m_.keys) {
        void *at = base + k.offset;
        switch (k.row->type) {
        case CFG_STR: owned_.push_back(*static_cast<char **>(at)); break;
        case CFG_IP6: owned_.push_back(*static_cast<unsigned char **>(at)); break;
        case CFG_NET6: owned_.push_back(static_cast<cfg_ip6net *>(at)->addr); break;
        default: break;
        }
    }
}

const char *Record::str(const Key &k) const {
    const char *s = *reinterpret_cast<char *const *>(static_cast<const char *>(buf_) + k.offset);
    return s ? s : "";
}

uint32_t Record::number(const Key &k) const {
    const char *at = static_cast<const char *>(buf_) + k.offset;
    uint32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

std::string Record::text(const Key &k) const {
    const char *at = static_cast<const char *>(buf_) + k.offset;
    uint32_t v = 0;
    switch (k.row->type) {
    case CFG_STR: return str(k);
    case CFG_INT:
        v = number(k);
        return v ? std::to_string(v) : "";
    case CFG_INT_ZERO: return std::to_string(number(k));
    case CFG_INTS: {
        int32_t s;
        memcpy(&s, at, sizeof s);
        return s ? std::to_string(s) : "";
    }
    case CFG_IP:
        v = number(k);
        return v ? ip_text(v) : "";
    case CFG_NET: {
        const auto *n = reinterpret_cast<const cfg_ipnet *>(at);
        if (n->prefix == 0) return "";
        if (n->prefix >= 32) return ip_text(n->addr);
        uint32_t mask = ~uint32_t{0} << (32 - n->prefix);
        return ip_text(n->addr & mask) + "/" + std::to_string(n->prefix);
    }
    case CFG_IP6: return ip6_text(*reinterpret_cast<unsigned char *const *>(at));
    case CFG_NET6: {
        const auto *n = reinterpret_cast<const cfg_ip6net *>(at);
        if (n->prefix == 0 || !n->addr) return "";
        unsigned char a[16];
        memcpy(a, n->addr, 16);
        if (n->prefix >= 128) {
            static const unsigned char zero[16] = {};
            if (memcmp(a, zero, 16) == 0) return "::";
            return ip6_text(a);
        }
        unsigned char mask[16];
        ip6_mask_create(n->prefix, mask);
        ip6_mask_addr(a, mask);
        char buf[INET6_ADDRSTRLEN];
        if (!inet_ntop(AF_INET6, a, buf, sizeof buf)) return "";
        return std::string(buf) + "/" + std::to_string(n->prefix);
    }
    default: break;
    }
    return "";
}

void Record::put_text(const Key &k, const std::string &value) {
    char **at = reinterpret_cast<char **>(static_cast<char *>(buf_) + k.offset);
    owned_.push_back(*at);
    char *copy = strdup(value.c_str());
    if (!copy) throw std::bad_alloc();
    *at = copy;
}

void Record::put(const Key &k, const std::string &value) {
    char *at = static_cast<char *>(buf_) + k.offset;
    uint32_t v = 0, prefix = 0;
    switch (k.row->type) {
    case CFG_STR: put_text(k, value); return;
    case CFG_INT:
    case CFG_INT_ZERO:
        if (!value.empty()) parse_u32(value, v);
        memcpy(at, &v, sizeof v);
        return;
    case CFG_INTS: {
        int32_t s = value.empty() ? 0 : static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
        memcpy(at, &s, sizeof s);
        return;
    }
    case CFG_IP:
        if (!value.empty()) parse_ip(value, v);
        memcpy(at, &v, sizeof v);
        return;
    case CFG_NET: {
        auto *n = reinterpret_cast<cfg_ipnet *>(at);
        n->addr = 0;
        n->prefix = 0;
        if (!value.empty() &&
            parse_net(value, 32, [&](const std::string &a) { return parse_ip(a, v); }, prefix)) {
            n->addr = v;
            n->prefix = prefix;
        }
        return;
    }
    case CFG_IP6:
    case CFG_NET6: {
        auto *a = static_cast<unsigned char *>(calloc(1, 16));
        if (!a) throw std::bad_alloc();
        auto to6 = [&](const std::string &t) { return inet_pton(AF_INET6, t.c_str(), a) == 1; };
        if (k.row->type == CFG_IP6) {
            auto **slot = reinterpret_cast<unsigned char **>(at);
            owned_.push_back(*slot);
            if (!value.empty()) to6(value);
            *slot = a;
        } else {
            auto *n = reinterpret_cast<cfg_ip6net *>(at);
            owned_.push_back(n->addr);
            n->prefix = 0;
            if (!value.empty() && parse_net(value, 128, to6, prefix)) n->prefix = prefix;
            n->addr = a;
        }
        return;
    }
    default: return;
    }
}

// ---- Values -------------------------------------------------------------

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
                if (parse_u32(v, n) && n == c->value.num) found = true;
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
        if (v.empty() || parse_u32(v, n)) return v;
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

std::optional<std::string> label_of(const Key &k, const Record &rec) {
    const cfg_serve *s = k.serve;
    if (!s) return std::nullopt;
    for (const cfg_choice *c = s->list; c->label; c++) {
        if (s->numeric ? rec.number(k) == c->value.num
                       : strcmp(rec.str(k), c->value.str ? c->value.str : "") == 0)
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
    if (text.empty()) return std::string();
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    if (!ctx) throw std::bad_alloc();
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int len = 0, tail = 0;
    EVP_DecodeInit(ctx);
    bool ok = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                               reinterpret_cast<const unsigned char *>(text.data()),
                               static_cast<int>(text.size())) >= 0 &&
              EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char *>(out.data()) + len,
                              &tail) == 1;
    EVP_ENCODE_CTX_free(ctx);
    if (!ok) return std::nullopt;
    out.resize(static_cast<size_t>(len + tail));
    // Stored Base64 has no line breaks or blanks, and the text it encodes
    // is a C string.
    if (text.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::string base64_encode(const std::string &data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(data.data()),
                            static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace tool
