// The system calls of the library, the platform layer and the tool that
// touch the disk: every open, read, write, sync, rename, unlink, mkdir,
// chmod, chown and lock goes through these wrappers, so that tests can make
// the Nth call of a kind fail with a chosen errno, or kill the process at
// it, in process (as strace would from outside, but also where no tracer
// runs, as under an emulator).
//
// Disarmed (always, outside tests), a wrapper costs one well-predicted
// branch on a flag before the real call: nothing is allocated or printed.
// Calls the wrappers do not cover (close, stat, directory listing) cannot
// be made to fail this way.
//
// Armed by the environment, read once when the process starts:
//   KESTREL_FAULT=kind:N[+][:errno|kill]
// kind is one of the names of `kind_name` ("open", "read", "write",
// "sync", "rename", "unlink", "mkdir", "chmod", "chown", "lock"); the Nth
// call of that kind (counting from 1) fails with errno (a name such as EIO
// or ENOSPC, or a number; EIO when left out), or the process is killed
// with SIGKILL at it ("kill"); with "+", every call from the Nth on fails.
// KESTREL_FAULT=count fails nothing: the process says on standard error,
// when it exits, how many calls of each kind it made.
// The variable is removed from the environment once read, so the programs
// a command runs are not armed; a forked child never fires either.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace kst::sys {

enum class kind : unsigned char {
    open,    // open, openat, fopen
    read,    // read, pread
    write,   // write, pwrite
    sync,    // fsync, fdatasync, syncfs
    rename,  // rename, renameat
    unlink,  // unlink, unlinkat, rmdir
    mkdir,   // mkdir, mkdirat
    chmod,   // chmod, fchmod
    chown,   // chown, fchown
    lock,    // flock
};
inline constexpr int kKinds = 10;

// The kind's name as KESTREL_FAULT spells it.
const char *kind_name(kind k);

// ---- The control, for tests --------------------------------------------------

// From now on, calls of every kind are counted from 0; the nth call of k
// (n >= 1) fails with err, or with err 0 kills the process (SIGKILL) at
// it; onward: every call from the nth on. n 0 only counts.
void fault_arm(kind k, unsigned long n, int err, bool onward = false);
// Back to the production path: nothing counted, nothing fails.
void fault_disarm();
// Calls of k made since the last fault_arm().
unsigned long fault_calls(kind k);
// Whether a fault was injected since the last fault_arm().
bool fault_fired();
// Parses a KESTREL_FAULT text into the arguments of fault_arm(); false for
// a malformed one.
bool fault_parse(const char *text, kind &k, unsigned long &n, int &err, bool &onward);

// ---- The state the wrappers consult ----------------------------------------------

// One per process: the library's and the tool's copies of the helper layer
// share it (the symbol is exported and so bound once by the loader).
struct seam_state {
    std::atomic<bool> armed{false};
    // What fault_arm() set, and the calls counted since.
    kind target = kind::open;
    bool onward = false;
    bool fired = false;
    bool read_env = false;
    bool from_env = false;  // armed by KESTREL_FAULT: a fired error is noted on stderr
    int err = 0;
    pid_t pid = 0;  // the armed process: its forked children never fire
    unsigned long nth = 0;
    std::atomic<unsigned long> calls[kKinds] = {};
};

}  // namespace kst::sys

extern "C" {
// Internal to the helper layer; not part of the library's interface.
__attribute__((visibility("default"))) extern kst::sys::seam_state kst_sys_seam;
}

namespace kst::sys {

// The armed path: counts the call and says whether it fails (errno set).
// Kills the process when the fault is a kill.
bool fault(kind k);

inline bool fails(kind k) {
    return __builtin_expect(kst_sys_seam.armed.load(std::memory_order_relaxed), 0) && fault(k);
}

// ---- The wrappers: the real call's result and errno, or -1 and the fault's ----

inline int open(const char *path, int flags, mode_t mode = 0) {
    return fails(kind::open) ? -1 : ::open(path, flags, mode);
}
inline int openat(int dir, const char *path, int flags, mode_t mode = 0) {
    return fails(kind::open) ? -1 : ::openat(dir, path, flags, mode);
}
inline FILE *fopen(const char *path, const char *mode) {
    return fails(kind::open) ? nullptr : ::fopen(path, mode);
}
inline ssize_t read(int fd, void *buf, size_t n) {
    return fails(kind::read) ? -1 : ::read(fd, buf, n);
}
inline ssize_t pread(int fd, void *buf, size_t n, off_t at) {
    return fails(kind::read) ? -1 : ::pread(fd, buf, n, at);
}
inline ssize_t write(int fd, const void *buf, size_t n) {
    return fails(kind::write) ? -1 : ::write(fd, buf, n);
}
inline ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) {
    return fails(kind::write) ? -1 : ::pwrite(fd, buf, n, at);
}
inline int fsync(int fd) { return fails(kind::sync) ? -1 : ::fsync(fd); }
inline int fdatasync(int fd) { return fails(kind::sync) ? -1 : ::fdatasync(fd); }
inline int syncfs(int fd) { return fails(kind::sync) ? -1 : ::syncfs(fd); }
inline int rename(const char *from, const char *to) {
    return fails(kind::rename) ? -1 : ::rename(from, to);
}
inline int renameat(int from_dir, const char *from, int to_dir, const char *to) {
    return fails(kind::rename) ? -1 : ::renameat(from_dir, from, to_dir, to);
}
inline int unlink(const char *path) { return fails(kind::unlink) ? -1 : ::unlink(path); }
inline int unlinkat(int dir, const char *path, int flags) {
    return fails(kind::unlink) ? -1 : ::unlinkat(dir, path, flags);
}
inline int rmdir(const char *path) { return fails(kind::unlink) ? -1 : ::rmdir(path); }
inline int mkdir(const char *path, mode_t mode) {
    return fails(kind::mkdir) ? -1 : ::mkdir(path, mode);
}
inline int mkdirat(int dir, const char *path, mode_t mode) {
    return fails(kind::mkdir) ? -1 : ::mkdirat(dir, path, mode);
}
inline int chmod(const char *path, mode_t mode) {
    return fails(kind::chmod) ? -1 : ::chmod(path, mode);
}
inline int fchmod(int fd, mode_t mode) { return fails(kind::chmod) ? -1 : ::fchmod(fd, mode); }
inline int chown(const char *path, uid_t uid, gid_t gid) {
    return fails(kind::chown) ? -1 : ::chown(path, uid, gid);
}
inline int fchown(int fd, uid_t uid, gid_t gid) {
    return fails(kind::chown) ? -1 : ::fchown(fd, uid, gid);
}
inline int flock(int fd, int op) { return fails(kind::lock) ? -1 : ::flock(fd, op); }

}  // namespace kst::sys
