/*
 * Turns bytes into Base64 text and back. Both encoders size their string and leave the conversion
 * to encode_into, which one calls for the whole input and the other once per line. The decoder
 * looks each character up in a table built at compile time from the same alphabet, so the two
 * directions cannot drift apart. It gathers six bits at a time and emits three bytes per group of
 * four characters.
 */
#include "util/base64.h"

#include <string.h>

#include <cstdint>

namespace kst {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What a character of Base64 text is: its six bits (0-63), or one of these.
enum : uint8_t { kPad = 64, kSpace = 65, kEnd = 66, kBad = 67 };

struct decode_table {
    uint8_t v[256];
    constexpr decode_table() : v() {
        // Everything starts as invalid, so a byte not named below is refused.
        for (auto &c : v) c = kBad;
        for (int i = 0; i < 64; i++)
            v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
        v[uint8_t{'='}] = kPad;
        v[uint8_t{' '}] = v[uint8_t{'\t'}] = v[uint8_t{'\r'}] = v[uint8_t{'\n'}] = kSpace;
        v[uint8_t{'-'}] = kEnd;
    }
};
constexpr decode_table kDecode;

// Appends the encoding of data to out, four characters per three bytes.
void encode_into(std::string_view data, std::string &out) {
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    size_t n = data.size(), i = 0;
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    for (; i + 3 <= n; i += 3) {
        uint32_t w = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
        out += kAlphabet[w >> 18];
        out += kAlphabet[(w >> 12) & 63];
        out += kAlphabet[(w >> 6) & 63];
        out += kAlphabet[w & 63];
    }
    // One or two bytes are left: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < n) {
        uint32_t w = uint32_t{p[i]} << 16 | (i + 1 < n ? uint32_t{p[i + 1]} << 8 : 0);
        out += kAlphabet[w >> 18];
        out += kAlphabet[(w >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(w >> 6) & 63] : '=';
        out += '=';
    }
}

}  // namespace

std::string base64_encode(std::string_view data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    encode_into(data, out);
    return out;
}

std::string base64_encode_lines(std::string_view data) {
    // A multiple of three, so padding can appear only in the last line: 100 bytes go out as 48, 48
    // and 4, in lines of 64, 64 and 8 characters.
    constexpr size_t kLineBytes = 48;  // 64 characters
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4 + data.size() / kLineBytes + 1);
    for (size_t at = 0; at < data.size(); at += kLineBytes) {
        encode_into(data.substr(at, kLineBytes), out);
        out += '\n';
    }
    return out;
}

bool base64_decode(std::string_view text, std::string &out) {
    out.clear();
    // Enough for the whole result, so no append below has to move the bytes already decoded.
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t acc = 0;
    size_t count = 0, pads = 0;
    for (unsigned char ch : text) {
        uint8_t v = kDecode.v[ch];
        if (v == kSpace) continue;
        if (v == kEnd) break;
        // Once a '=' was seen only another may follow, and a third is refused.
        if (v == kBad || (pads > 0 && v != kPad) || (v == kPad && ++pads > 2)) goto bad;
        acc = acc << 6 | (v == kPad ? 0 : v);
        if (++count % 4 == 0) {
            out += static_cast<char>(acc >> 16);
            out += static_cast<char>(acc >> 8);
            out += static_cast<char>(acc);
            acc = 0;
        }
    }
    if (count % 4 != 0) goto bad;
    // Each '=' went in as six zero bits and left one surplus byte at the end: "TQ==" decodes to
    // three bytes, of which two are cut.
    out.resize(out.size() - pads);
    return true;
bad:
    // The text may be the plain form of a secret.
    out.resize(out.capacity());
    if (!out.empty()) explicit_bzero(out.data(), out.size());
    out.clear();
    return false;
}

}  // namespace kst
