// Typed values: numbers, truth values, IPv4 and IPv6 addresses and networks.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "store/guard.h"
#include "store/internal.h"

namespace {

using kst::scan_u32;

// Converts between setting text and typed values, both ways. Reading takes a pointer and length,
// since values are not terminated, and turns malformed text into zero rather than an error.
// Writing is layered: a val_ function appends the value and line feed, its fmt_ partner puts
// "KEY=" in front, and the cfg_put_ functions build that line in memory before writing it to the
// stream. IPv4 addresses are plain numbers with the first part in the top byte; IPv6 addresses are
// 16 bytes in the order inet_pton() gives.
uint32_t to_u32(const char *v, size_t n) {
    const char *p = v;
    uint32_t out;
    return scan_u32(p, v + n, out) ? out : 0;
}

// Scans "%u.%u.%u.%u" and, when want_prefix, "/%u" after it. Returns the
// count of numbers read, as a standard scan would.
int scan_quad(const char *v, size_t n, uint32_t q[4], uint32_t *prefix) {
    const char *p = v, *end = v + n;
    int count = 0;
    for (int i = 0; i < 4; i++) {
        if (i > 0) {
            if (p >= end || *p != '.') return count;
            p++;
        }
        if (!scan_u32(p, end, q[i])) return count;
        count++;
    }
    if (prefix && p < end && *p == '/') {
        p++;
        uint32_t pf;
        if (scan_u32(p, end, pf)) {
            *prefix = pf;
            count++;
        }
    }
    return count;
}

uint32_t quad_value(const uint32_t q[4]) {
    return (q[0] << 24) + (q[1] << 16) + (q[2] << 8) + q[3];
}

const unsigned char kZero6[16] = {0};

// inet_pton() over a value that is not terminated. No IPv6 text that it
// accepts is longer than 45 characters, so a longer value is malformed.
bool parse_ip6(const char *v, size_t n, unsigned char out[16]) {
    char text[64];
    // Leaves room for the terminator: at most 63 characters are copied into the 64 bytes.
    if (n >= sizeof text) return false;
    memcpy(text, v, n);
    text[n] = '\0';
    return inet_pton(AF_INET6, text, out) == 1;
}

}  // namespace

namespace kst {

uint32_t value_u32(const char *v, size_t n) { return to_u32(v, n); }

uint32_t value_ip(const char *v, size_t n) {
    uint32_t q[4];
    if (scan_quad(v, n, q, nullptr) < 4) return 0;
    return quad_value(q);
}

uint32_t value_net(const char *v, size_t n, uint32_t *prefix) {
    *prefix = 32;
    uint32_t q[4];
    // The prefix was preset to 32, so a bare address means a single host. A malformed address must
    // set it back to 0, which val_net() writes as an empty value.
    if (scan_quad(v, n, q, prefix) < 4) {
        *prefix = 0;
        return 0;
    }
    return quad_value(q);
}

void value_ip6(const char *v, size_t n, unsigned char out[16]) {
    if (!parse_ip6(v, n, out)) memset(out, 0, 16);
}

// The address is the text before the first "/", the prefix the number
// after it (128 when there is none); a malformed address gives prefix 0.
void value_net6(const char *v, size_t n, unsigned char out[16], uint32_t *prefix) {
    *prefix = 128;
    // Without a slash the whole value is the address. "2001:db8::/32" gives 10 characters of
    // address and prefix 32.
    size_t addr_n = n;
    if (const char *slash = static_cast<const char *>(memchr(v, '/', n))) {
        addr_n = static_cast<size_t>(slash - v);
        const char *p = slash + 1;
        uint32_t pf;
        if (scan_u32(p, v + n, pf)) *prefix = pf;
    }
    // Checked after the prefix is read, so that a bad address overrides any prefix found.
    if (!parse_ip6(v, addr_n, out)) {
        *prefix = 0;
        memset(out, 0, 16);
    }
}

}  // namespace kst

namespace kst {

void append_u32(std::string &o, uint32_t v) {
    // Instance numbers and most values are small: no buffer for them.
    if (v < 10) {
        o.push_back(static_cast<char>('0' + v));
        return;
    }
    if (v < 100) {
        o.push_back(static_cast<char>('0' + v / 10));
        o.push_back(static_cast<char>('0' + v % 10));
        return;
    }
    // Digits are filled in from the end, lowest first; ten places hold 4294967295.
    char d[10];
    size_t k = sizeof d;
    do {
        d[--k] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    o.append(d + k, sizeof d - k);
}

namespace {

inline void key_eq(std::string &o, const char *key) {
    o += key;
    o += '=';
}

inline void quad(std::string &o, uint32_t a) {
    append_u32(o, (a >> 24) & 0xFFu);
    o += '.';
    append_u32(o, (a >> 16) & 0xFFu);
    o += '.';
    append_u32(o, (a >> 8) & 0xFFu);
    o += '.';
    append_u32(o, a & 0xFFu);
}

}  // namespace

void val_str(std::string &o, std::string_view value) {
    // Only a space brings the quotes; cut_value_line() takes them off again on reading.
    if (value.find(' ') != std::string_view::npos) {
        o += '"';
        o += value;
        o += "\"\n";
    } else {
        o += value;
        o += '\n';
    }
}

void fmt_str(std::string &o, const char *key, const char *value) {
    key_eq(o, key);
    val_str(o, value ? value : "");
}

void val_int(std::string &o, uint32_t value, int force) {
    // An unforced zero is written as an empty value, which reads back as 0.
    if (value || force) append_u32(o, value);
    o += '\n';
}

void fmt_int(std::string &o, const char *key, uint32_t value, int force) {
    key_eq(o, key);
    val_int(o, value, force);
}

void val_ints(std::string &o, int32_t value, int force) {
    if (value || force) {
        uint32_t u = static_cast<uint32_t>(value);
        if (value < 0) {
            o += '-';
            // Negated as unsigned, because the lowest int32_t has no positive counterpart:
            // -2147483648 gives 2147483648 after the sign.
            u = 0u - u;
        }
        append_u32(o, u);
    }
    o += '\n';
}

void fmt_ints(std::string &o, const char *key, int32_t value, int force) {
    key_eq(o, key);
    val_ints(o, value, force);
}

// Unlike val_int(), a zero is written out, and any nonzero value becomes 1.
void val_bool(std::string &o, int value) { o += value ? "1\n" : "0\n"; }

void fmt_bool(std::string &o, const char *key, int value) {
    key_eq(o, key);
    val_bool(o, value);
}

void val_ip(std::string &o, uint32_t addr) {
    if (addr) quad(o, addr);
    o += '\n';
}

void fmt_ip(std::string &o, const char *key, uint32_t addr) {
    key_eq(o, key);
    val_ip(o, addr);
}

void val_net(std::string &o, uint32_t addr, uint32_t prefix) {
    // A prefix of 32 or more writes the address alone, matching the 32 that value_net() assumes.
    if (prefix >= 32) {
        quad(o, addr);
    } else if (prefix) {
        quad(o, addr & (0xFFFFFFFFu << (32 - prefix)));
        o += '/';
        append_u32(o, prefix);
    }
    o += '\n';
}

void fmt_net(std::string &o, const char *key, uint32_t addr, uint32_t prefix) {
    key_eq(o, key);
    val_net(o, addr, prefix);
}

void val_ip6(std::string &o, const unsigned char *addr) {
    char text[INET6_ADDRSTRLEN];
    // A null and an all-zero address both give an empty value, which value_ip6() reads back as all
    // zeros.
    if (addr && !ip6_addr_equal(addr, kZero6) && inet_ntop(AF_INET6, addr, text, sizeof text))
        o += text;
    o += '\n';
}

void fmt_ip6(std::string &o, const char *key, const unsigned char *addr) {
    key_eq(o, key);
    val_ip6(o, addr);
}

// Masks the caller's buffer in place when the prefix is 1 to 127; pass a copy if the address must
// keep its host bits.
void val_net6(std::string &o, unsigned char *addr, uint32_t prefix) {
    char text[INET6_ADDRSTRLEN];
    if (prefix && addr) {
        if (prefix < 128) {
            unsigned char mask[16];
            ip6_mask_addr(addr, ip6_mask_create(prefix, mask));
        }
        if (inet_ntop(AF_INET6, addr, text, sizeof text)) {
            o += text;
            if (prefix < 128) {
                o += '/';
                append_u32(o, prefix);
            }
        }
    }
    o += '\n';
}

void fmt_net6(std::string &o, const char *key, unsigned char *addr, uint32_t prefix) {
    key_eq(o, key);
    val_net6(o, addr, prefix);
}

void put_text(FILE *stream, const std::string &line) {
    fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace kst

// Writes "KEY=a.b.c.d\n".
void fprint_ip(FILE *stream, const char *key, uint32_t a) {
    std::string o = key;
    o += '=';
    // Unlike val_ip(), this writes address 0 out as 0.0.0.0.
    kst::quad(o, a);
    o += '\n';
    kst::put_text(stream, o);
}

extern "C" {

KESTREL_API uint32_t cfg_get_int(FILE *stream, const char *key) {
    const char *v;
    size_t n;
    // A missing key cannot be told from a stored 0.
    if (!stream || !key || !cfg_find(stream, key, &v, &n)) return 0;
    return kst::value_u32(v, n);
}

KESTREL_API int32_t cfg_get_ints(FILE *stream, const char *key) {
    return static_cast<int32_t>(cfg_get_int(stream, key));
}

KESTREL_API uint32_t cfg_get_ip(FILE *stream, const char *key) {
    const char *v;
    size_t n;
    if (!stream || !key || !cfg_find(stream, key, &v, &n)) return 0;
    return kst::value_ip(v, n);
}

KESTREL_API uint32_t cfg_get_net(FILE *stream, const char *key, uint32_t *prefix) {
    uint32_t local;
    // Lets a caller that does not want the prefix pass null, as value_net() always writes one.
    if (!prefix) prefix = &local;
    const char *v = "";
    size_t n = 0;
    // A null stream or key, like a key that is not found, leaves an empty value, giving address 0
    // and prefix 0.
    if (stream && key && !cfg_find(stream, key, &v, &n)) n = 0;
    return kst::value_net(v, n, prefix);
}

// Returns 16 malloc'd bytes the caller frees, all zero when the key is missing or malformed; null
// means no memory.
KESTREL_API unsigned char *cfg_get_ip6(FILE *stream, const char *key) {
    auto *buf = static_cast<unsigned char *>(malloc(16));
    if (!buf) return nullptr;
    const char *v = "";
    size_t n = 0;
    if (stream && key && !cfg_find(stream, key, &v, &n)) n = 0;
    kst::value_ip6(v, n, buf);
    return buf;
}

KESTREL_API unsigned char *cfg_get_net6(FILE *stream, const char *key, uint32_t *prefix) {
    uint32_t local;
    if (!prefix) prefix = &local;
    *prefix = 128;
    // If this fails the prefix is already 128. A missing key instead goes through value_net6() and
    // ends with prefix 0.
    auto *buf = static_cast<unsigned char *>(malloc(16));
    if (!buf) return nullptr;
    const char *v = "";
    size_t n = 0;
    if (stream && key && !cfg_find(stream, key, &v, &n)) n = 0;
    kst::value_net6(v, n, buf, prefix);
    return buf;
}

// The line is built whole before anything is written: without memory for
// it nothing is written.
#define PUT(call)                        \
    do {                                 \
        if (!stream || !key) return;     \
        kst::guard([&] {                 \
            std::string line;            \
            call;                        \
            kst::put_text(stream, line); \
        });                              \
    } while (0)

KESTREL_API void cfg_put_int(FILE *stream, const char *key, uint32_t value, int force) {
    PUT(kst::fmt_int(line, key, value, force));
}

KESTREL_API void cfg_put_ints(FILE *stream, const char *key, int32_t value, int force) {
    PUT(kst::fmt_ints(line, key, value, force));
}

KESTREL_API void cfg_put_bool(FILE *stream, const char *key, int value) {
    PUT(kst::fmt_bool(line, key, value));
}

KESTREL_API void cfg_put_ip(FILE *stream, const char *key, uint32_t addr) {
    PUT(kst::fmt_ip(line, key, addr));
}

KESTREL_API void cfg_put_net(FILE *stream, const char *key, uint32_t addr, uint32_t prefix) {
    PUT(kst::fmt_net(line, key, addr, prefix));
}

KESTREL_API void cfg_put_ip6(FILE *stream, const char *key, const unsigned char *addr) {
    PUT(kst::fmt_ip6(line, key, addr));
}

KESTREL_API void cfg_put_net6(FILE *stream, const char *key, unsigned char *addr, uint32_t prefix) {
    // Through val_net6() this may mask the caller's own address, which is why addr is not const.
    PUT(kst::fmt_net6(line, key, addr, prefix));
}

#undef PUT

KESTREL_API unsigned char *ip6_mask_create(uint32_t prefix, unsigned char *buf) {
    if (!buf) return nullptr;
    if (prefix > 128) prefix = 128;
    for (unsigned i = 0; i < 16; i++) {
        // Counts the prefix bits left for this byte. Prefix 20 gives 0xFF, 0xFF, then 4 bits:
        // 0xFF00 >> 4 is 0x0FF0, whose low byte is 0xF0; the remaining bytes are 0.
        unsigned bits = prefix > i * 8 ? prefix - i * 8 : 0;
        buf[i] = bits >= 8 ? 0xFF : static_cast<unsigned char>((0xFF00u >> bits) & 0xFF);
    }
    return buf;
}

KESTREL_API unsigned char *ip6_mask_addr(unsigned char *addr, const unsigned char *mask) {
    // A null mask is passed through as a null result, so ip6_mask_create() can be nested in the
    // call.
    if (!addr || !mask) return nullptr;
    for (int i = 0; i < 16; i++) addr[i] &= mask[i];
    return addr;
}

KESTREL_API int ip6_addr_equal(const unsigned char *a, const unsigned char *b) {
    // Null equals nothing, not even another null.
    if (!a || !b) return 0;
    return memcmp(a, b, 16) == 0 ? 1 : 0;
}

}  // extern "C"
