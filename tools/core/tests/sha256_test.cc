// SHA-256 of the revision store against the NIST example vectors (FIPS 180-4
// examples and the SHA-256 short and long message tests), including messages
// that end right at and around the padding boundary, and data given in
// pieces of every size.
#include <gtest/gtest.h>

#include <string>

#include "core/revision/sha256.h"

namespace {

struct Vector {
    std::string message, digest;
};

TEST(Sha256, NistVectors) {
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits in the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 112 bytes, two whole blocks and padding.
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnop"
         "qrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // The short message test's one-byte message (0xbd) and four-byte one.
        {"\xbd", "68325720aabd7c82f30f554b313d0570c95accbb7dc4b5aae11204c08ffe732b"},
        {"\xc9\x8c\x8e\x55", "7abc22c0ae5af26ce93dbb94433a0e0b2e119d014f8e7f65bd56c61ccccd9504"},
    };
    for (const Vector &v : vectors) {
        EXPECT_EQ(tool::rev::sha256_hex(v.message), v.digest) << v.message.size() << " bytes";
        // The same message given in pieces of every size up to two blocks.
        if (v.message.size() > 200) continue;
        for (size_t piece = 1; piece <= 130; piece++) {
            tool::rev::Sha256 s;
            for (size_t i = 0; i < v.message.size(); i += piece)
                s.update(std::string_view(v.message).substr(i, piece));
            std::string hex;
            for (uint8_t b : s.finish()) {
                static const char d[] = "0123456789abcdef";
                hex += d[b >> 4];
                hex += d[b & 15];
            }
            ASSERT_EQ(hex, v.digest) << v.message.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
