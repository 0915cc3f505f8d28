// Base64 of the helper layer: the RFC 4648 vectors, the line form of
// encrypted backups, and the same acceptance as libcrypto's decoder (which
// the helper layer used before) on valid and malformed text.
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/base64.h"

namespace {

// libcrypto's decoder, called as the helper layer called it: false on a
// failed update or final.
bool libcrypto_decode(const std::string &text, std::string &out) {
    std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX *)> ctx(EVP_ENCODE_CTX_new(),
                                                                    EVP_ENCODE_CTX_free);
    out.assign(text.size() / 4 * 3 + 80, '\0');
    EVP_DecodeInit(ctx.get());
    int n = 0, fin = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    bool ok =
        EVP_DecodeUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(text.data()),
                         static_cast<int>(text.size())) >= 0 &&
        EVP_DecodeFinal(ctx.get(), o + n, &fin) == 1;
    out.resize(ok ? static_cast<size_t>(n + fin) : 0);
    return ok;
}

std::string libcrypto_lines(const std::string &data) {
    std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX *)> ctx(EVP_ENCODE_CTX_new(),
                                                                    EVP_ENCODE_CTX_free);
    std::string out(data.size() / 48 * 66 + 200, '\0');
    int len = 0, tail = 0;
    EVP_EncodeInit(ctx.get());
    EVP_EncodeUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                     reinterpret_cast<const unsigned char *>(data.data()),
                     static_cast<int>(data.size()));
    EVP_EncodeFinal(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &tail);
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

// The verdict and result of the helper layer's decoder, and of libcrypto's.
void expect_same(const std::string &text) {
    std::string ours = "junk", theirs;
    bool ok = kst::base64_decode(text, ours);
    bool ref = libcrypto_decode(text, theirs);
    ASSERT_EQ(ok, ref) << "text \"" << text << "\"";
    if (ok) {
        ASSERT_EQ(ours, theirs) << "text \"" << text << "\"";
    } else {
        ASSERT_TRUE(ours.empty()) << "a refused text leaves nothing";
    }
}

TEST(Base64Test, Rfc4648Vectors) {
    const std::pair<const char *, const char *> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, enc] : vectors) {
        EXPECT_EQ(kst::base64_encode(plain), enc);
        std::string out;
        ASSERT_TRUE(kst::base64_decode(enc, out)) << enc;
        EXPECT_EQ(out, plain);
    }
    std::string all;
    for (int c = 0; c < 256; c++) all += static_cast<char>(c);
    std::string out;
    ASSERT_TRUE(kst::base64_decode(kst::base64_encode(all), out));
    EXPECT_EQ(out, all);
    EXPECT_EQ(kst::base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64Test, LinesAsTheEncCommandWritesThem) {
    std::string data;
    for (size_t n : {0, 1, 2, 3, 47, 48, 49, 95, 96, 97, 1000}) {
        data.clear();
        for (size_t i = 0; i < n; i++) data += static_cast<char>(i * 37 + 11);
        EXPECT_EQ(kst::base64_encode_lines(data), libcrypto_lines(data)) << n << " bytes";
    }
    EXPECT_EQ(kst::base64_encode_lines("foobar"), "Zm9vYmFy\n");
    EXPECT_EQ(kst::base64_encode_lines(""), "");
}

TEST(Base64Test, AcceptanceOnMalformedText) {
    // (text, decoded; nullptr: refused). The same verdicts as libcrypto's.
    const std::pair<std::string, const char *> cases[] = {
        {"Zm9v\nYmFy\n", "foobar"},       // in lines
        {" Zm 9v\tYm\r\nFy ", "foobar"},  // white space anywhere
        {"Zg==\n\n", "f"},
        {"Zh==", "f"},        // bits beyond the data are dropped
        {"Zm9v-", "foo"},     // '-' ends the text...
        {"Zm9v-*&^", "foo"},  // ...and what follows is not read
        {"", ""},
        {" \n", ""},
        {"Zg", nullptr},     // no padding
        {"Zg=", nullptr},    // short padding
        {"Zg===", nullptr},  // three '='
        {"====", nullptr},
        {"Zg==Zg==", nullptr},  // data after the padding
        {"Zm9=v", nullptr},
        {"Zm-9v", nullptr},       // '-' inside a group
        {"Zm9v\vYmFy", nullptr},  // vertical tab
        {"Zm9v\fYmFy", nullptr},  // form feed
        {std::string("Zm9v\0YmFy", 9), nullptr},
        {"Zm9v_mFy", nullptr},  // the URL alphabet is not Base64 here
        {"Zm9v\xc3\xa9", nullptr},
        {"Zm9vY", nullptr},
    };
    for (const auto &[text, want] : cases) {
        std::string out = "junk";
        bool ok = kst::base64_decode(text, out);
        EXPECT_EQ(ok, want != nullptr) << "text \"" << text << "\"";
        if (want && ok) {
            EXPECT_EQ(out, want) << "text \"" << text << "\"";
        }
        if (!ok) {
            EXPECT_TRUE(out.empty());
        }
        expect_same(text);
    }
}

TEST(Base64Test, SameVerdictAsLibcrypto) {
    // Every text of up to four characters from the classes the decoder
    // tells apart, then longer random texts that cross libcrypto's blocks of
    // 64 characters, with pads, breaks and stray characters among them.
    const std::string alphabet = std::string("AQz+/=- \n\r\t*\v\x80", 14);
    std::vector<std::string> texts = {""};
    for (size_t len = 1, from = 0; len <= 4; len++) {
        size_t to = texts.size();
        for (size_t i = from; i < to; i++)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        from = to;
    }
    for (const std::string &t : texts) expect_same(t);

    std::mt19937 rng(21);
    const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 3000; i++) {
        std::string t;
        if (i % 2 == 0) {
            // Encoded data with white space put in and, now and then, one
            // character changed.
            std::string data;
            for (size_t n = rng() % 150; n > 0; n--) data += static_cast<char>(rng());
            t = libcrypto_lines(data);
            for (int k = rng() % 4; k > 0; k--)
                t.insert(t.begin() + static_cast<long>(rng() % (t.size() + 1)),
                         " \t\r\n"[rng() % 4]);
            if (!t.empty() && rng() % 3 == 0)
                t[rng() % t.size()] = alphabet[rng() % alphabet.size()];
        } else {
            for (size_t len = rng() % 200; len > 0; len--) {
                unsigned r = rng() % 100;
                t += r < 90 ? b64[rng() % 64] : r < 96 ? "\n \r\t"[rng() % 4] : "=-*"[rng() % 3];
            }
        }
        expect_same(t);
    }
}

}  // namespace
