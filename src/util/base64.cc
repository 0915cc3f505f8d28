/*
 * Wraps libcrypto's Base64 encoder and its streaming decoder; sizes are checked first because both
 * take lengths as int.
 */
#include "util/base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <stdexcept>

namespace kst {

std::string base64_encode(std::string_view data) {
    // Three bytes become four characters, so the limit keeps the encoded length within int:
    // 1610612730 bytes give 2147483640 characters.
    if (data.size() > (static_cast<size_t>(INT_MAX) / 4) * 3 - 3)
        throw std::length_error("base64_encode");
    // The extra byte takes the NUL that EVP_EncodeBlock writes: 4 bytes of data need 8 characters,
    // so 9 are allotted and resize drops the last.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(data.data()),
                            static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool base64_decode(std::string_view text, std::string &out) {
    out.clear();
    if (text.size() > static_cast<size_t>(INT_MAX) / 2) return false;
    std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX *)> ctx(EVP_ENCODE_CTX_new(),
                                                                    EVP_ENCODE_CTX_free);
    if (!ctx) return false;
    out.assign(text.size() / 4 * 3 + 80, '\0');
    EVP_DecodeInit(ctx.get());
    int n = 0, fin = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    bool ok =
        EVP_DecodeUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(text.data()),
                         static_cast<int>(text.size())) >= 0 &&
        EVP_DecodeFinal(ctx.get(), o + n, &fin) == 1;
    if (!ok) {
        // clear() leaves the bytes in memory, so partly decoded data is wiped first.
        OPENSSL_cleanse(out.data(), out.size());
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(n) + static_cast<size_t>(fin));
    return true;
}

}  // namespace kst
