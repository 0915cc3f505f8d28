// The library's way to the disk for programs built on it (kestrel/io.h):
// the helper layer's whole-file calls and the fault seam's system calls.
#include "kestrel/io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "store/guard.h"
#include "util/file.h"
#include "util/sys.h"

extern "C" {

KESTREL_API int cfg_file_read(const char *path, char **data, size_t *len) {
    if (data) *data = nullptr;
    if (len) *len = 0;
    if (!path || !data || !len) return EINVAL;
    return kst::guard(ENOMEM, [&] {
        std::string text;
        if (!kst::read_file(path, text)) return errno ? errno : EIO;
        char *out = static_cast<char *>(malloc(text.size() + 1));
        if (!out) return ENOMEM;
        memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
        *data = out;
        *len = text.size();
        return 0;
    });
}

KESTREL_API int cfg_file_replace(const char *path, const char *data, size_t len, unsigned mode,
                                 unsigned flags) {
    if (!path || (!data && len)) return EINVAL;
    return kst::guard(ENOMEM, [&] {
        kst::replace_options o;
        o.mode = static_cast<mode_t>(mode);
        o.keep_mode = false;
        o.skip_equal = (flags & CFG_REPLACE_ALWAYS) == 0;
        return kst::atomic_replace(path, std::string_view(data ? data : "", len), o);
    });
}

KESTREL_API int cfg_io_write_all(int fd, const char *data, size_t len) {
    if (!data && len) return EINVAL;
    return kst::write_all(fd, std::string_view(data ? data : "", len)) ? 0 : errno;
}

KESTREL_API int cfg_io_lock(int fd, int op) { return kst::flock_retry(fd, op); }

KESTREL_API int cfg_io_open(const char *path, int flags, unsigned mode) {
    return kst::sys::open(path, flags, static_cast<mode_t>(mode));
}
KESTREL_API FILE *cfg_io_fopen(const char *path, const char *mode) {
    return kst::sys::fopen(path, mode);
}
KESTREL_API ssize_t cfg_io_read(int fd, void *buf, size_t n) { return kst::sys::read(fd, buf, n); }
KESTREL_API ssize_t cfg_io_write(int fd, const void *buf, size_t n) {
    return kst::sys::write(fd, buf, n);
}
KESTREL_API ssize_t cfg_io_pwrite(int fd, const void *buf, size_t n, int64_t at) {
    return kst::sys::pwrite(fd, buf, n, static_cast<off_t>(at));
}
KESTREL_API int cfg_io_mkdir(const char *path, unsigned mode) {
    return kst::sys::mkdir(path, static_cast<mode_t>(mode));
}
KESTREL_API int cfg_io_chmod(const char *path, unsigned mode) {
    return kst::sys::chmod(path, static_cast<mode_t>(mode));
}
KESTREL_API int cfg_io_unlink(const char *path) { return kst::sys::unlink(path); }
KESTREL_API int cfg_io_rmdir(const char *path) { return kst::sys::rmdir(path); }

}  // extern "C"
