/*
 * Encrypts and decrypts byte strings under a password, calling libcrypto through pointers looked
 * up at run time. Both directions get the shared function table from crypto() and hand salt,
 * password and data to run_cipher, which derives the key and IV and makes the pass. The callers
 * handle the framing: marker and salt stand unencrypted before the cipher text. They must size the
 * output before the pass, since run_cipher writes through a bare pointer, and cut it to the
 * returned length afterwards.
 */
#include "util/cipher.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstring>

#ifndef KESTREL_LIBCRYPTO
#define KESTREL_LIBCRYPTO "libcrypto.so.3"
#endif

namespace kst {
namespace {

// The few functions of libcrypto the cipher calls, resolved once per
// process on first use. The types come from libcrypto's own header.
struct libcrypto {
    // Doubles as the sign that the table is complete: loaded() tests this pointer alone.
    decltype(&EVP_aes_256_cbc) aes_256_cbc = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_BytesToKey) bytes_to_key = nullptr;
    decltype(&EVP_CIPHER_CTX_new) ctx_new = nullptr;
    decltype(&EVP_CIPHER_CTX_free) ctx_free = nullptr;
    decltype(&EVP_CipherInit_ex) init = nullptr;
    decltype(&EVP_CipherUpdate) update = nullptr;
    decltype(&EVP_CipherFinal_ex) final = nullptr;
    std::string error;

    libcrypto() {
        // Never closed: the functions stay valid for the whole process.
        void *h = dlopen(KESTREL_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char *why = dlerror();
            error = std::string("cannot load " KESTREL_LIBCRYPTO " for the backup cipher: ") +
                    (why ? why : "unknown error");
            return;
        }
        // The chain stops at the first function not found, so error names that one. Clearing the
        // pointer then makes loaded() false, and a half-filled table is not used.
        bool ok = resolve(h, "EVP_aes_256_cbc", aes_256_cbc) && resolve(h, "EVP_sha256", sha256) &&
                  resolve(h, "EVP_BytesToKey", bytes_to_key) &&
                  resolve(h, "EVP_CIPHER_CTX_new", ctx_new) &&
                  resolve(h, "EVP_CIPHER_CTX_free", ctx_free) &&
                  resolve(h, "EVP_CipherInit_ex", init) && resolve(h, "EVP_CipherUpdate", update) &&
                  resolve(h, "EVP_CipherFinal_ex", final);
        if (!ok) aes_256_cbc = nullptr;
    }

    // F is deduced from the member passed in, so the cast gives the symbol the type declared in
    // libcrypto's header.
    template <class F>
    bool resolve(void *h, const char *name, F &fn) {
        fn = reinterpret_cast<F>(dlsym(h, name));
        if (!fn) error = std::string(KESTREL_LIBCRYPTO " has no ") + name;
        return fn != nullptr;
    }
    bool loaded() const { return aes_256_cbc != nullptr; }
};

// The static is built on the first call, and a failed load is kept as well: later calls report the
// same error without trying again.
const libcrypto &crypto() {
    static const libcrypto lib;
    return lib;
}

constexpr char kMagic[] = "Salted__";
// The length leaves out the NUL that ends kMagic.
constexpr size_t kMagicLen = 8, kSaltLen = 8;

// Key and IV, wiped however the cipher ends.
struct key_material {
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    ~key_material() {
        explicit_bzero(key, sizeof key);
        explicit_bzero(iv, sizeof iv);
    }
};

// One pass of the cipher over in into out (already sized to hold in and a
// block more); enc: 1 to encrypt, 0 to decrypt. The written length, or -1.
long run_cipher(const libcrypto &c, const unsigned char *salt, std::string_view password, int enc,
                std::string_view in, unsigned char *out) {
    // libcrypto takes lengths as int. The 32 bytes of slack keep the output length, padding
    // included, within int too.
    if (password.size() > static_cast<size_t>(INT_MAX) ||
        in.size() > static_cast<size_t>(INT_MAX) - 32)
        return -1;
    key_material km;
    const EVP_CIPHER *cipher = c.aes_256_cbc();
    // The call returns the key length, 32 bytes for AES-256; anything else counts as failure.
    if (c.bytes_to_key(cipher, c.sha256(), salt,
                       reinterpret_cast<const unsigned char *>(password.data()),
                       static_cast<int>(password.size()), 1, km.key, km.iv) != 32)
        return -1;
    EVP_CIPHER_CTX *ctx = c.ctx_new();
    if (!ctx) return -1;
    int n = 0, fin = 0;
    // The final step writes behind the n bytes already produced and, when decrypting, checks the
    // padding. A wrong password normally shows only there, after update has already written to
    // out.
    bool ok = c.init(ctx, cipher, nullptr, km.key, km.iv, enc) == 1 &&
              c.update(ctx, out, &n, reinterpret_cast<const unsigned char *>(in.data()),
                       static_cast<int>(in.size())) == 1 &&
              c.final(ctx, out + n, &fin) == 1;
    c.ctx_free(ctx);
    return ok ? static_cast<long>(n) + fin : -1;
}

// Growing to the full capacity first brings bytes left behind by an earlier, longer content within
// reach of the wipe. It needs no allocation.
void wipe(std::string &s) {
    s.resize(s.capacity());
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

// plain is wiped before the input is read, so neither salted nor password may be a view into it.
cipher_result salted_decrypt(std::string_view salted, std::string_view password,
                             std::string &plain) {
    wipe(plain);
    if (salted.size() < kMagicLen + kSaltLen || salted.substr(0, kMagicLen) != kMagic)
        return cipher_result::failed;
    const libcrypto &c = crypto();
    if (!c.loaded()) return cipher_result::no_library;
    std::string_view body = salted.substr(kMagicLen + kSaltLen);
    plain.assign(body.size() + 32, '\0');
    long n = run_cipher(c, reinterpret_cast<const unsigned char *>(salted.data() + kMagicLen),
                        password, 0, body, reinterpret_cast<unsigned char *>(plain.data()));
    // The pass may have written part of the text before it failed.
    if (n < 0) {
        wipe(plain);
        return cipher_result::failed;
    }
    plain.resize(static_cast<size_t>(n));
    return cipher_result::ok;
}

// out is cleared first, so plain and password must not be views into it.
cipher_result salted_encrypt(std::string_view plain, std::string_view password, std::string &out) {
    out.clear();
    const libcrypto &c = crypto();
    if (!c.loaded()) return cipher_result::no_library;
    unsigned char salt[kSaltLen];
    if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt))
        return cipher_result::failed;
    out.assign(kMagic, kMagicLen);
    out.append(reinterpret_cast<const char *>(salt), sizeof salt);
    size_t head = out.size();
    // Room for the padding: 20 bytes of plain text make the buffer 16 + 52 = 68 bytes long, the
    // cipher fills 32 of them, and the result is cut to 48.
    out.resize(head + plain.size() + 32);
    long n = run_cipher(c, salt, password, 1, plain,
                        reinterpret_cast<unsigned char *>(out.data() + head));
    if (n < 0) {
        out.clear();
        return cipher_result::failed;
    }
    out.resize(head + static_cast<size_t>(n));
    return cipher_result::ok;
}

std::string cipher_library_error() { return crypto().error; }

}  // namespace kst
