/*
 * Computes a 128-bit keyed hash of a buffer. siphash128 sets up four words of state from the key,
 * mixes in the data eight bytes at a time, then a closing word, and draws both halves of the
 * output from that one state.
 */
#include "core/revision/siphash.h"

#include <cstring>

namespace tool::rev {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline uint64_t load64(const unsigned char *p) {
    // Built byte by byte, lowest first, so the host's byte order does not matter.
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

inline void store64(unsigned char *p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct State {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }
    void word(uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    uint64_t finish() {
        for (int i = 0; i < 4; i++) round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

}  // namespace

void siphash128(const unsigned char key[16], const void *data, size_t size, unsigned char out[16]) {
    const uint64_t k0 = load64(key), k1 = load64(key + 8);
    State s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
            0x7465646279746573ULL ^ k1};
    s.v1 ^= 0xee;  // the 128-bit output's variant
    const auto *p = static_cast<const unsigned char *>(data);
    const size_t whole = size - size % 8;
    for (size_t i = 0; i < whole; i += 8) s.word(load64(p + i));
    // The last word: the rest of the bytes and the length's low byte on top.
    unsigned char last[8] = {};
    if (size > whole) memcpy(last, p + whole, size - whole);
    // For 10 bytes, whole is 8 and last holds 2, with 10 in the top byte. At most 7 bytes are left
    // over, so that byte is free.
    s.word(load64(last) | (static_cast<uint64_t>(size & 0xff) << 56));
    s.v2 ^= 0xee;
    store64(out, s.finish());
    // The second half continues from the state the first left.
    s.v1 ^= 0xdd;
    store64(out + 8, s.finish());
}

}  // namespace tool::rev
