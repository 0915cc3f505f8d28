// The backups' cipher in the C interface (kestrel/cipher.h), over the
// helper layer's, which loads libcrypto on first use.
#include "kestrel/cipher.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/guard.h"
#include "util/cipher.h"

extern "C" {

// Returns 0 or an errno value. The outputs are set only at the very end, so a failure leaves a
// null pointer and zero length; on success the caller owns the malloc'd buffer.
KESTREL_API int cfg_cipher_encrypt(const char *plain, size_t len, const char *password, char **out,
                                   size_t *out_len) {
    if (out) *out = nullptr;
    if (out_len) *out_len = 0;
    // A null plain passes only with len 0 and is encrypted as empty text.
    if (!password || !out || !out_len || (!plain && len)) return EINVAL;
    return kst::guard(ENOMEM, [&] {
        std::string salted;
        switch (kst::salted_encrypt(std::string_view(plain ? plain : "", len), password, salted)) {
            case kst::cipher_result::ok: break;
            case kst::cipher_result::no_library: return ELIBACC;
            case kst::cipher_result::failed: return EIO;
        }
        // The terminator is not counted: 32 salted bytes take a 33-byte buffer and report 32.
        char *o = static_cast<char *>(malloc(salted.size() + 1));
        if (!o) return ENOMEM;
        memcpy(o, salted.data(), salted.size());
        o[salted.size()] = '\0';
        *out = o;
        *out_len = salted.size();
        return 0;
    });
}

// The text is a strdup copy for the caller to free; null means no memory, with errno set.
KESTREL_API char *cfg_cipher_library_error(void) {
    char *text = kst::guard(static_cast<char *>(nullptr),
                            [] { return strdup(kst::cipher_library_error().c_str()); });
    if (!text) errno = ENOMEM;
    return text;
}

}  // extern "C"
