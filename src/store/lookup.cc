// Settings files: profiles, opening module files, key lookup and strings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "store/guard.h"
#include "store/internal.h"
#include "util/sys.h"

namespace {

// Finds settings and hands them out as strings. A module file is opened below the directory of a
// profile; when the caller names none, profile_get() reads it afresh from the settings file. The
// key search compares line starts and returns a value as a pointer and length into the content,
// without copying; the string getters turn that into a malloc'd copy the caller frees. profile_buf
// is shared by the whole process: each profile_get() clears and refills it, so an earlier result
// changes with the next call.
char profile_buf[16];

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the profile name the way the scan "PROFILE=%15s" does (every call
// of the library opens its module files through it, so it reads the file
// directly): the file begins with exactly "PROFILE="; white space after
// it, also line feeds, is skipped; then up to 15 characters that are not
// white space are the name. Anything else leaves the buffer empty.
void read_profile(int fd) {
    static const char kPrefix[] = "PROFILE=";
    size_t matched = 0, got = 0;
    char buf[256];
    for (;;) {
        ssize_t n = kst::sys::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; i++) {
            const char c = buf[i];
            if (matched < sizeof kPrefix - 1) {
                if (c != kPrefix[matched++]) return;
            } else if (is_space(c)) {
                if (got) return;
            } else {
                profile_buf[got++] = c;
                if (got == sizeof profile_buf - 1) return;
            }
        }
    }
    if (!got) memset(profile_buf, 0, sizeof profile_buf);
}

}  // namespace

namespace kst {

void cut_value(const char *start, const char *end, const char **value, size_t *len) {
    const char *nl =
        static_cast<const char *>(memchr(start, '\n', static_cast<size_t>(end - start)));
    cut_value_line(start, nl ? nl : end, value, len);
}

void cut_value_line(const char *start, const char *line_end, const char **value, size_t *len) {
    // One opening quote is dropped, then the value ends at the last quote left before any carriage
    // return: "a"b" gives a"b, and a lone quote gives an empty value.
    if (start < line_end && *start == '"') start++;
    if (const char *cr =
            static_cast<const char *>(memchr(start, '\r', static_cast<size_t>(line_end - start))))
        line_end = cr;
    const char *q =
        static_cast<const char *>(memrchr(start, '"', static_cast<size_t>(line_end - start)));
    *value = start;
    *len = static_cast<size_t>((q ? q : line_end) - start);
}

int scan_find(content_view c, const char *key, size_t keylen, const char **value, size_t *len) {
    const char *p = c.data;
    const char *end = c.data + c.len;
    for (;;) {
        // The length test comes first because p[keylen] must lie before end. A match has to start
        // a line, and the first one wins.
        if (static_cast<size_t>(end - p) > keylen && p[keylen] == '=' &&
            kst::ascii_ieq(p, key, keylen)) {
            cut_value(p + keylen + 1, end, value, len);
            return 1;
        }
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) return 0;
        p = nl + 1;
    }
}

}  // namespace kst

extern "C" {

KESTREL_API const char *profile_get(void) {
    memset(profile_buf, 0, sizeof profile_buf);
    return kst::guard(profile_buf, [&] {
        int fd =
            kst::sys::open(kst::sys_path("/etc/settings").c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            read_profile(fd);
            close(fd);
        }
        return profile_buf;
    });
}

KESTREL_API void profile_set(const char *name) {
    kst::guard([&] {
        std::string line = "PROFILE=";
        line += name ? name : "";
        line += '\n';
        // umask() can only be read by setting it, so it is put straight back; a mask of 022 gives
        // mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        kst::replace_file(kst::sys_path("/etc/settings"), line, 0666 & ~mask);
    });
}

KESTREL_API FILE *cfg_open_file(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    mode_t old = umask(027);
    FILE *f = kst::sys::fopen(path, mode);
    umask(old);
    return f;
}

KESTREL_API FILE *cfg_open(const char *name, const char *profile, const char *mode) {
    if (!name) return nullptr;
    if (name[0] == '/') return cfg_open_file(name, mode);
    if (!profile) profile = profile_get();
    // Without memory for the path, errno says so (not a missing file).
    try {
        std::string path;
        if (!kst::module_path(name, profile, path)) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        return cfg_open_file(path.c_str(), mode);
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

KESTREL_API void cfg_close(FILE *stream) {
    if (!stream) return;
    // Must come before fclose(), after which the stream pointer is no longer valid.
    content_free(stream);
    fclose(stream);
}

KESTREL_API char *cfg_get_str_null(FILE *stream, const char *key) {
    const char *v;
    size_t n;
    if (!stream || !key || !cfg_find(stream, key, &v, &n)) return nullptr;
    char *s = static_cast<char *>(malloc(n + 1));
    if (!s) return nullptr;
    memcpy(s, v, n);
    s[n] = '\0';
    return s;
}

KESTREL_API char *cfg_get_str(FILE *stream, const char *key) {
    const char *v;
    size_t n = 0;
    if (!stream || !key || !cfg_find(stream, key, &v, &n)) {
        // A missing key gives an allocated empty string, so null from here means no memory; from
        // cfg_get_str_null() it can also mean that the key was not found.
        v = "";
        n = 0;
    }
    char *s = static_cast<char *>(malloc(n + 1));
    if (!s) return nullptr;
    memcpy(s, v, n);
    s[n] = '\0';
    return s;
}

KESTREL_API void cfg_put_str(FILE *stream, const char *key, const char *value) {
    if (!stream || !key) return;
    kst::guard([&] {
        std::string line;
        kst::fmt_str(line, key, value);
        kst::put_text(stream, line);
    });
}

}  // extern "C"
