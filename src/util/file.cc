/*
 * Reads and writes whole files, cleans up temporary files left by dead processes, and replaces
 * files atomically. A replacement goes through staged_file in a fixed order: check() opens the
 * target's directory and records the name, mode and owner, write() fills a temporary file in that
 * same directory, and put() renames it over the target. Until the rename, the temporary name held
 * in the object is what drop() and the destructor use to clean up. The temporary name carries the
 * writer's process id, which remove_stale_temps later reads back to tell leftovers from files in
 * use.
 */
#include "util/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/number.h"
#include "util/sys.h"

namespace kst {

// Closes the old descriptor before taking the new one, so it must not be given the descriptor it
// already holds.
void unique_fd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}
void file_closer::operator()(FILE *f) const {
    if (f) fclose(f);
}
void dir_closer::operator()(DIR *d) const {
    if (d) closedir(d);
}

bool read_all(int fd, std::string &out) {
    out.clear();
    struct stat st;
    // The size only spares reallocations. The end of the file is decided by read() returning 0, so
    // a file that reports size 0 or grows meanwhile is still read whole.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uintmax_t>(st.st_size) < SIZE_MAX / 2)
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = kst::sys::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

void file_buffer::freer::operator()(char *p) const { free(p); }

// The result is built in a local buffer and handed over only at the end, so out stays empty after
// a failure.
bool read_all(int fd, file_buffer &out) {
    out.data_.reset();
    out.size_ = 0;
    // Room for a regular file's size and one byte more, so that the read
    // that meets the end needs no second buffer; grown when it does not
    // suffice (a file that grows, or one whose size is not known).
    size_t cap = 16384;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<uintmax_t>(st.st_size) < SIZE_MAX / 2)
        cap = static_cast<size_t>(st.st_size) + 1;
    std::unique_ptr<char, file_buffer::freer> data(static_cast<char *>(malloc(cap)));
    if (!data) return false;
    size_t size = 0;
    for (;;) {
        // Must come before the read: with no room left, read() would be asked for 0 bytes and its
        // 0 would pass for the end of the file.
        if (size == cap) {
            if (cap >= SIZE_MAX / 2) {
                errno = EFBIG;
                return false;
            }
            // When realloc() fails, the old block is still valid and data frees it. When it
            // succeeds, the old pointer is dead and has to be let go without a free().
            char *grown = static_cast<char *>(realloc(data.get(), cap * 2));
            if (!grown) return false;
            (void)data.release();
            data.reset(grown);
            cap *= 2;
        }
        ssize_t n = kst::sys::read(fd, data.get() + size, cap - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    out.data_ = std::move(data);
    out.size_ = size;
    return true;
}

bool read_file(const std::string &path, std::string &out) {
    unique_fd fd(kst::sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return false;
    return read_all(fd.get(), out);
}

bool read_file(const std::string &path, file_buffer &out) {
    unique_fd fd(kst::sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return false;
    return read_all(fd.get(), out);
}

bool write_all(int fd, std::string_view data) {
    const char *p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = kst::sys::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Errors other than an interruption come back at once, so a non-blocking op reports a lock held
// elsewhere instead of waiting.
int flock_retry(int fd, int op) {
    while (kst::sys::flock(fd, op) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

void sync_dir(int dir) {
    if (dir >= 0) (void)kst::sys::fsync(dir);
}

int sync_fs(int fd) { return kst::sys::syncfs(fd) == 0 ? 0 : errno; }

// ---- Temporary names ----------------------------------------------------------

std::string temp_tag() {
    // The process id comes first so that temp_owner() can read it back: process 1234 gets "1234-"
    // and eight characters.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char rnd[8];
    if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) return {};
    std::string tag = std::to_string(getpid());
    tag += '-';
    for (unsigned char c : rnd) tag += kChars[c % 62];
    return tag;
}

// ".kst-1234-abcdefgh" gives 1234. Zero and values above INT32_MAX are refused, because kill()
// takes a pid of 0 or below to mean a group of processes.
pid_t temp_owner(std::string_view name) {
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return 0;
    name.remove_prefix(kTempPrefix.size());
    size_t dash = name.find('-');
    uint32_t pid;
    if (dash == std::string_view::npos || !parse_u32(name.substr(0, dash), pid) || pid == 0 ||
        pid > static_cast<uint32_t>(INT32_MAX))
        return 0;
    return static_cast<pid_t>(pid);
}

namespace {

// Seconds since the epoch of the last boot, 0 when unknown.
long long boot_time() {
    std::string stat;
    if (!read_file("/proc/stat", stat)) return 0;
    // The leading line feed ties the match to the start of a line; the seven characters matched
    // are then skipped to reach the number.
    size_t at = stat.find("\nbtime ");
    if (at == std::string::npos) return 0;
    const char *p = stat.c_str() + at + 7;
    uint32_t v;
    return scan_u32(p, stat.c_str() + stat.size(), v) ? static_cast<long long>(v) : 0;
}

// Signal 0 delivers nothing and only asks whether the process exists. EPERM means that it does but
// belongs to someone else.
bool running(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

// A directory that cannot be opened counts as having nothing to remove. keep is asked only about
// files already found stale.
int remove_stale_temps(const std::string &dir, bool (*keep)(std::string_view, void *), void *ctx) {
    unique_fd dfd(kst::sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dfd) return 0;
    // closedir() closes the descriptor its stream was made from, so the stream gets a copy and dfd
    // stays usable for the calls by name below.
    int copy = fcntl(dfd.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return 0;
    std::unique_ptr<DIR, dir_closer> d(fdopendir(copy));
    if (!d) {
        close(copy);
        return 0;
    }
    const long long booted = boot_time();
    int removed = 0;
    while (dirent *e = readdir(d.get())) {
        std::string_view name = e->d_name;
        pid_t pid = temp_owner(name);
        if (pid == 0) continue;
        struct stat st;
        if (fstatat(dfd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // After a reboot the old process id may belong to another process, so a file last written
        // before the boot is stale even if its id is running. With the boot time unknown, the
        // process id alone decides.
        bool stale = !running(pid) || (booted > 0 && st.st_mtime < booted);
        if (!stale || (keep && keep(name, ctx))) continue;
        if (kst::sys::unlinkat(dfd.get(), e->d_name, 0) == 0) removed++;
    }
    if (removed) sync_dir(dfd.get());
    return removed;
}

// ---- Atomic replacement ---------------------------------------------------------

namespace {

// "/etc/hosts" gives "/etc", "/hosts" gives "/", and a bare "hosts" gives ".".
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
        // A failing lstat() also ends the search with success: the name may be one still to be
        // created, and other errors come up again when check() opens the directory and looks at
        // the target.
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        // readlink() does not report truncation, so a completely filled buffer is treated as a
        // target too long to use.
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the link's own directory: "/etc/a" pointing to "b" becomes
        // "/etc/b".
        if (target[0] != '/') target = dir_of(path) + "/" + target;
        path = target;
    }
    errno = ELOOP;
    return false;
}

// Whether the open file holds exactly data, compared chunk by chunk.
bool same_content(int fd, std::string_view data) {
    char buf[8192];
    size_t at = 0;
    for (;;) {
        ssize_t n = kst::sys::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 && at == data.size();
        size_t got = static_cast<size_t>(n);
        // The length is compared first, so memcmp() never reads past the end of data when the file
        // is longer.
        if (got > data.size() - at || memcmp(buf, data.data() + at, got) != 0) return false;
        at += got;
    }
}

}  // namespace

staged_file::staged_file(staged_file &&o) noexcept { *this = std::move(o); }

staged_file &staged_file::operator=(staged_file &&o) noexcept {
    // The temporary file held so far is removed while dir_ still refers to its directory. Clearing
    // o.tmp_ at the end leaves one owner, or the destructor of o would delete the file just taken
    // over.
    if (this != &o) {
        drop();
        dir_ = std::move(o.dir_);
        dir_dev_ = o.dir_dev_;
        dir_ino_ = o.dir_ino_;
        released_ = o.released_;
        o.released_ = false;
        path_ = std::move(o.path_);
        dir_path_ = std::move(o.dir_path_);
        name_ = std::move(o.name_);
        tmp_ = std::move(o.tmp_);
        unchanged_ = o.unchanged_;
        exists_ = o.exists_;
        old_uid_ = o.old_uid_;
        old_gid_ = o.old_gid_;
        mode_ = o.mode_;
        o.tmp_.clear();
    }
    return *this;
}

// The name is forgotten even when the directory cannot be opened again or the removal fails, so a
// second call does nothing.
void staged_file::drop() {
    if (!tmp_.empty() && open_dir() == 0) kst::sys::unlinkat(dir_.get(), tmp_.c_str(), 0);
    tmp_.clear();
}

void staged_file::release_dir() {
    if (!dir_) return;
    struct stat st;
    if (fstat(dir_.get(), &st) != 0) return;  // kept open: nothing to compare with later
    // Device and inode identify the directory, so open_dir() can notice that its path has come to
    // lead to another one.
    dir_dev_ = st.st_dev;
    dir_ino_ = st.st_ino;
    released_ = true;
    dir_.reset();
}

// EBADF means that no directory was ever checked, ESTALE that the path now leads to a different
// one. In both cases dir_ stays closed.
int staged_file::open_dir() {
    if (dir_) return 0;
    if (!released_) return EBADF;
    unique_fd d(kst::sys::open(dir_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d) return errno;
    struct stat st;
    if (fstat(d.get(), &st) != 0) return errno;
    if (st.st_dev != dir_dev_ || st.st_ino != dir_ino_) return ESTALE;
    dir_ = std::move(d);
    released_ = false;
    return 0;
}

int staged_file::stage(const std::string &path, std::string_view data, const replace_options &o,
                       const std::string &tag, bool check_only) {
    if (int err = check(path, data, o)) return err;
    if (check_only || unchanged_) return 0;
    return write(data, o, tag);
}

int staged_file::check(const std::string &path, std::string_view data, const replace_options &o) {
    // Starts afresh, so one object can serve several targets in turn. The drop comes first because
    // it needs the previous directory.
    drop();
    dir_.reset();
    released_ = false;
    unchanged_ = false;
    path_ = path;
    if (o.dir_fd >= 0) {
        size_t slash = path.rfind('/');
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        dir_path_ = dir_of(path);
        if (name_.empty() || name_ == "." || name_ == "..") return EINVAL;
        // A duplicate, so the caller keeps its own descriptor and closes it itself. Links are not
        // resolved in this branch, and one in the target's place is refused below.
        dir_.reset(fcntl(o.dir_fd, F_DUPFD_CLOEXEC, 0));
    } else {
        std::string p = path;
        if (o.follow_links && !resolve_links(p)) return errno ? errno : ELOOP;
        size_t slash = p.rfind('/');
        name_ = slash == std::string::npos ? p : p.substr(slash + 1);
        dir_path_ = dir_of(p);
        if (name_.empty()) return EISDIR;
        dir_.reset(kst::sys::open(dir_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir_) return errno;
    const int dir = dir_.get();

    struct stat old;
    bool exists = fstatat(dir, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && !S_ISREG(old.st_mode))
        return S_ISLNK(old.st_mode) ? ELOOP : S_ISDIR(old.st_mode) ? EISDIR : EINVAL;

    // The mask strips the file type bits. An existing file with 0600 keeps 0600 under keep_mode
    // even if o.mode is 0644.
    const mode_t mode = (exists && o.keep_mode ? old.st_mode : o.mode) & 07777;
    exists_ = exists;
    old_uid_ = exists ? old.st_uid : 0;
    old_gid_ = exists ? old.st_gid : 0;
    mode_ = mode;
    if (exists && o.require_writable) {
        // Opening for writing (without truncating) asks whether this process
        // may change the file in place; a read-only file is not replaced
        // behind its back either.
        unique_fd probe(kst::sys::openat(
            dir, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!probe) return errno;
    }
    // Mode, owner and size are compared first because they cost no reading. If the file cannot be
    // opened for the comparison, it simply counts as different.
    if (exists && o.skip_equal && (old.st_mode & 07777) == mode &&
        (!o.set_owner || (old.st_uid == o.uid && old.st_gid == o.gid)) &&
        static_cast<uintmax_t>(old.st_size) == data.size()) {
        unique_fd cur(kst::sys::openat(dir, name_.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (cur && same_content(cur.get(), data)) {
            unchanged_ = true;
            return 0;
        }
    }
    return 0;
}

// Needs a successful check() first, whose mode and owner it applies. An unchanged target, or none
// checked, gives EINVAL. A temporary file from an earlier attempt is removed before the new one is
// made.
int staged_file::write(std::string_view data, const replace_options &o, const std::string &tag) {
    if (unchanged_) return EINVAL;
    if (int err = open_dir()) return err == EBADF ? EINVAL : err;
    drop();
    const int dir = dir_.get();
    const mode_t mode = mode_;
    if (tag.empty()) return EAGAIN;
    // The name is held before the file exists, so that nothing after its
    // creation can throw and leave it behind.
    tmp_ = std::string(kTempPrefix) + tag;
    // O_EXCL makes a name already taken fail with EEXIST instead of reusing that file;
    // atomic_replace() answers this with a new tag. The mode is set by fchmod() afterwards, which
    // the umask does not affect.
    unique_fd fd(kst::sys::openat(dir, tmp_.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        int err = errno;
        tmp_.clear();
        return err;
    }
    int err = 0;
    if (kst::sys::fchmod(fd.get(), mode) != 0) err = errno;
    if (!err && o.set_owner) {
        if (kst::sys::fchown(fd.get(), o.uid, o.gid) != 0) err = errno;
    } else if (!err && exists_ && o.keep_owner &&
               (old_uid_ != geteuid() || old_gid_ != getegid())) {
        (void)kst::sys::fchown(fd.get(), old_uid_, old_gid_);  // best effort
    }
    if (!err && !write_all(fd.get(), data)) err = errno;
    if (!err && o.sync && kst::sys::fsync(fd.get()) != 0) err = errno;
    // Closed by hand because the destructor would lose the result, and a write error may show up
    // only here. An earlier error is kept.
    if (close(fd.release()) != 0 && !err) err = errno;
    if (err) {
        drop();
        return err;
    }
    return 0;
}

// Source and target lie in the same directory, so the rename is a single atomic step. The
// temporary name is cleared only after it succeeds; with nothing staged the call returns 0.
int staged_file::put(bool sync) {
    if (!staged()) return 0;
    if (int err = open_dir()) return err;
    if (kst::sys::renameat(dir_.get(), tmp_.c_str(), dir_.get(), name_.c_str()) != 0) return errno;
    tmp_.clear();
    if (sync) sync_dir(dir_.get());
    return 0;
}

int atomic_replace(const std::string &path, std::string_view data, const replace_options &o) {
    staged_file f;
    int err = f.check(path, data, o);
    if (err) return err;
    if (f.unchanged()) return 0;
    // Starting with EEXIST lets the loop run the first time. Only a name collision is tried again,
    // up to eight times in all and with a fresh tag each time.
    err = EEXIST;
    for (int attempt = 0; attempt < 8 && err == EEXIST; attempt++)
        err = f.write(data, o, temp_tag());
    if (err) return err;
    return f.put();  // a file that could not be put in place is dropped with f
}

}  // namespace kst
