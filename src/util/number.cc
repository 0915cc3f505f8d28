/*
 * Converts between digits and unsigned integers without errno: the scanner moves a cursor and
 * saturates, while the two parsers must consume their whole view and refuse overflow.
 */
#include "util/number.h"

namespace {

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace kst {

bool scan_u32(const char *&p, const char *end, uint32_t &out) {
    const char *q = p;
    while (q < end && is_space(*q)) q++;
    bool neg = false;
    if (q < end && (*q == '+' || *q == '-')) neg = (*q++ == '-');
    if (q >= end || !is_digit(*q)) return false;
    uint64_t v = 0;
    bool over = false;
    for (; q < end && is_digit(*q); q++) {
        // After an overflow the remaining digits are still consumed, so that p ends past the whole
        // number, but v is left alone and cannot wrap.
        if (!over) {
            v = v * 10 + static_cast<uint64_t>(*q - '0');
            if (v > UINT32_MAX) over = true;
        }
    }
    // Saturation wins over the sign: "-4294967296" gives 4294967295, not 0.
    if (over)
        out = UINT32_MAX;
    else
        out = neg ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
    p = q;
    return true;
}

bool parse_u32(std::string_view s, uint32_t &out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > UINT32_MAX) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_digits(std::string_view s, unsigned base, unsigned long long &out) {
    if (s.empty() || base < 2 || base > 10) return false;
    out = 0;
    for (char ch : s) {
        const unsigned d = static_cast<unsigned>(ch - '0');
        // A character below '0' wraps to a huge d and fails the first test. The second test runs
        // before the multiplication, which could otherwise wrap unnoticed.
        if (d >= base || out > (~0ULL - d) / base) return false;
        out = out * base + d;
    }
    return true;
}

void append_digits(std::string &out, unsigned long long v, unsigned base) {
    // Base 2 is the longest case, 64 digits.
    char buf[64];
    size_t n = sizeof buf;
    do {
        buf[--n] = static_cast<char>('0' + v % base);
        v /= base;
    } while (v);
    out.append(buf + n, sizeof buf - n);
}

}  // namespace kst
