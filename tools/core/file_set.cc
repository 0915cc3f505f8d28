// Staging and landing of the tool's file sets.
#include "core/file_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"

namespace tool {
namespace {

std::string dir_of(const std::string &path) {
    size_t s = path.rfind('/');
    return s == std::string::npos ? "." : s == 0 ? "/" : path.substr(0, s);
}

void sync_dir(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

SetFailure::SetFailure(const std::string &p, int e)
    : Failure("cannot write " + p + ": " + strerror(e) + "; nothing changed"), path(p), error(e) {}

void FileSet::write(const std::string &path, std::string data, mode_t mode, uid_t uid, gid_t gid) {
    items_.push_back({path, std::move(data), false, true, mode, uid, gid});
}

void FileSet::write_new(const std::string &path, std::string data, mode_t mode) {
    items_.push_back({path, std::move(data), false, false, mode, 0, 0});
}

void FileSet::remove(const std::string &path) { items_.push_back({path, {}, true, false, 0, 0, 0}); }

void FileSet::commit() {
    // Every new content is staged and synced beside its target first.
    std::vector<std::string> temps(items_.size());
    auto drop = [&] {
        for (const std::string &t : temps)
            if (!t.empty()) unlink(t.c_str());
    };
    for (size_t i = 0; i < items_.size(); i++) {
        const Item &it = items_[i];
        if (it.remove) continue;
        std::string tmp = dir_of(it.path) + "/.kst-" + std::to_string(getpid()) + "-set." +
                          std::to_string(i);
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            int e = errno;
            drop();
            throw SetFailure(it.path, e);
        }
        temps[i] = tmp;
        bool ok = true;
        size_t done = 0;
        while (ok && done < it.data.size()) {
            ssize_t w = ::write(fd, it.data.data() + done, it.data.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += static_cast<size_t>(w);
        }
        ok = ok && fchmod(fd, it.mode) == 0;
        if (ok && it.exact) ok = fchown(fd, it.uid, it.gid) == 0;
        ok = ok && fsync(fd) == 0;
        int e = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            e = errno;
        }
        if (!ok) {
            drop();
            throw SetFailure(it.path, e);
        }
    }
    for (size_t i = 0; i < items_.size(); i++) {
        const Item &it = items_[i];
        int r = it.remove ? unlink(it.path.c_str()) : rename(temps[i].c_str(), it.path.c_str());
        if (r != 0 && !(it.remove && errno == ENOENT)) {
            int e = errno;
            drop();
            throw SetFailure(it.path, e);
        }
        temps[i].clear();
        sync_dir(dir_of(it.path));
    }
}

}  // namespace tool
