// Replacing a file so that a failure or power cut leaves the old one whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "store/internal.h"

namespace {

std::string dir_of(const std::string &p) {
    size_t s = p.rfind('/');
    if (s == std::string::npos) return ".";
    if (s == 0) return "/";
    return p.substr(0, s);
}

// Follows symbolic links to the file that is to be replaced, which may not
// exist yet (a dangling link names the file to create).
bool resolve_links(std::string &path) {
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/') target = dir_of(path) + "/" + target;
        path = target;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

bool kst::write_all(int fd, std::string_view data) {
    const char *p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Whether the file holds exactly data, compared chunk by chunk.
bool same_content(const std::string &path, std::string_view data) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    char buf[8192];
    size_t at = 0;
    bool same = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            same = n == 0 && at == data.size();
            break;
        }
        size_t got = static_cast<size_t>(n);
        if (got > data.size() - at || memcmp(buf, data.data() + at, got) != 0) {
            same = false;
            break;
        }
        at += got;
    }
    close(fd);
    return same;
}

}  // namespace

namespace kst {

int replace_file(const std::string &path_in, std::string_view data,
                 mode_t new_mode) {
    std::string path = path_in;
    if (!resolve_links(path)) return 0;

    struct stat old;
    bool exists = stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return 0;
    // A file that could not be opened for writing in place (read-only to
    // this process) is not replaced behind its back either.
    // Opening it for writing (without truncating) asks exactly that.
    if (exists) {
        int probe = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) return 0;
        close(probe);
    }
    if (exists && static_cast<uintmax_t>(old.st_size) == data.size() && same_content(path, data))
        return 1;

    std::string dir = dir_of(path);
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = dir + "/." + base + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return 0;

    bool ok = true;
    if (exists) {
        ok = fchmod(fd, old.st_mode & 07777) == 0;
        if (ok && (old.st_uid != geteuid() || old.st_gid != getegid()))
            (void)fchown(fd, old.st_uid, old.st_gid);  // best effort
    } else {
        ok = fchmod(fd, new_mode & 07777) == 0;
    }
    ok = ok && kst::write_all(fd, data) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return 0;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)fsync(dfd);  // not every filesystem syncs directories
        close(dfd);
    }
    return 1;
}

}  // namespace kst
