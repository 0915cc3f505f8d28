// Decrypting an encrypted backup inside the process, into memory only.
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "restore/restore.h"
#include "store/internal.h"
#include "util/base64.h"
#include "util/cipher.h"
#include "util/sys.h"

namespace kst {

void secret_text::wipe() {
    // The whole buffer, also what lies beyond the text after a shrink.
    text_.resize(text_.capacity());
    if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
    text_.clear();
}

bool is_encrypted(std::string_view text) { return text.substr(0, 10) == "U2FsdGVkX1"; }

bool decrypt_backup(std::string_view encoded, const char *password, secret_text &plain) {
    plain.wipe();
    if (!password) return false;
    secret_text raw;  // the salted ciphertext: not secret, but wiped like the rest
    if (!base64_decode(encoded, raw.str())) return false;
    switch (salted_decrypt(raw.str(), password, plain.str())) {
        case cipher_result::ok: return true;
        case cipher_result::no_library: errno = ELIBACC; return false;
        case cipher_result::failed: break;
    }
    errno = 0;
    return false;
}

FILE *memory_stream(std::string_view text) {
    // Anonymous memory; where that is not available, a file in the root's
    // /tmp that never has a name.
    unique_fd fd(memfd_create("kestrel-backup", MFD_CLOEXEC));
    if (!fd)
        fd.reset(kst::sys::open(sys_path("/tmp").c_str(), O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC,
                                0600));
    if (!fd) return nullptr;
    if (!write_all(fd.get(), text) || lseek(fd.get(), 0, SEEK_SET) != 0) return nullptr;
    FILE *f = fdopen(fd.get(), "r");
    if (f) fd.release();
    return f;
}

}  // namespace kst
