// SipHash-2-4 with its 128-bit output: a keyed hash that nobody without the
// key can steer to a collision, at a few instructions a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tool::rev {

// out gets the 16 bytes of SipHash-2-4-128 of data under key (16 bytes),
// in the byte order of the algorithm's published vectors.
void siphash128(const unsigned char key[16], const void *data, size_t size, unsigned char out[16]);

}  // namespace tool::rev
