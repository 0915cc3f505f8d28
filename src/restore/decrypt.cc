// Decrypting an encrypted backup inside the process, into memory only.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "restore/restore.h"
#include "store/internal.h"
#include "util/base64.h"

namespace {

constexpr char kSaltedMagic[] = "Salted__";
constexpr size_t kMagicLen = 8, kSaltLen = 8;

// Key and IV, wiped however the decryption ends.
struct key_material {
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    ~key_material() {
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(iv, sizeof iv);
    }
};

struct cipher_ctx_free {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

namespace kst {

void secret_text::wipe() {
    // The whole buffer, also what lies beyond the text after a shrink.
    text_.resize(text_.capacity());
    if (!text_.empty()) OPENSSL_cleanse(text_.data(), text_.size());
    text_.clear();
}

bool is_encrypted(std::string_view text) { return text.substr(0, 10) == "U2FsdGVkX1"; }

bool decrypt_backup(std::string_view encoded, const char *password, secret_text &plain) {
    plain.wipe();
    if (!password) return false;
    secret_text raw;  // the salted ciphertext: not secret, but wiped like the rest
    if (!base64_decode(encoded, raw.str())) return false;
    const std::string &r = raw.str();
    if (r.size() < kMagicLen + kSaltLen || memcmp(r.data(), kSaltedMagic, kMagicLen) != 0)
        return false;
    size_t pwlen = strlen(password);
    size_t clen = r.size() - kMagicLen - kSaltLen;
    if (pwlen > static_cast<size_t>(INT_MAX) || clen > static_cast<size_t>(INT_MAX) - 32)
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(r.data());
    key_material km;
    const EVP_CIPHER *cipher = EVP_aes_256_cbc();
    if (EVP_BytesToKey(cipher, EVP_sha256(), bytes + kMagicLen,
                       reinterpret_cast<const unsigned char *>(password), static_cast<int>(pwlen),
                       1, km.key, km.iv) != 32)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, cipher_ctx_free> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    std::string &out = plain.str();
    out.assign(clen + 32, '\0');
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int n = 0, fin = 0;
    bool ok = EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, km.key, km.iv) == 1 &&
              EVP_DecryptUpdate(ctx.get(), o, &n, bytes + kMagicLen + kSaltLen,
                                static_cast<int>(clen)) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), o + n, &fin) == 1;
    if (!ok) {
        plain.wipe();
        return false;
    }
    out.resize(static_cast<size_t>(n) + static_cast<size_t>(fin));
    return true;
}

FILE *memory_stream(std::string_view text) {
    // Anonymous memory; where that is not available, a file in the root's
    // /tmp that never has a name.
    unique_fd fd(memfd_create("kestrel-backup", MFD_CLOEXEC));
    if (!fd)
        fd.reset(open(sys_path("/tmp").c_str(), O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return nullptr;
    if (!write_all(fd.get(), text) || lseek(fd.get(), 0, SEEK_SET) != 0) return nullptr;
    FILE *f = fdopen(fd.get(), "r");
    if (f) fd.release();
    return f;
}

}  // namespace kst
