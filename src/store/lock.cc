// Locks for read-modify-write: flock() on lock files under the root.
//
// flock() locks belong to an open file description, so a second open of the
// same lock file in this process would wait for the first. The process
// keeps one description per lock file and counts its holders instead.
//
// flock() serves a shared request at once while others hold the lock
// shared, so writers that keep coming would hold off an exclusive holder
// for ever. Every first taker of the configuration lock therefore passes a
// turnstile first (held exclusively just while it takes the configuration
// lock): an exclusive taker keeps the turnstile while it waits, and shared
// takers that come after it queue behind it.
//
// Whoever takes the configuration lock afresh first completes the file
// sets that a writer committed and did not finish (kst::complete_sets()),
// so that nothing is read, let alone changed, before they are in place.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "store/internal.h"
#include "util/file.h"
#include "util/file_set.h"
#include "util/log.h"
#include "util/sys.h"

namespace {

// One lock file this process holds.
struct held {
    std::string path;
    int fd;
    unsigned shared;     // holders that need it shared
    unsigned exclusive;  // holders that need it exclusively
};

std::vector<held *> table;
pid_t table_pid = 0;

// A child made by fork() shares its parent's descriptions: it must neither
// count on them nor release them, so it forgets them (closing its copies
// leaves the parent's locks in place).
void forget_inherited() {
    const pid_t self = getpid();
    if (table_pid == self) return;
    for (held *h : table) {
        close(h->fd);
        delete h;
    }
    table.clear();
    table_pid = self;
}

std::string lock_dir() { return kst::sys_path("/var/lock/kestrel"); }

bool make_dirs() {
    for (const char *d : {"/var", "/var/lock"})
        if (kst::sys::mkdir(kst::sys_path(d).c_str(), 0755) != 0 && errno != EEXIST) return false;
    return kst::sys::mkdir(lock_dir().c_str(), 0700) == 0 || errno == EEXIST;
}

// Takes (or counts once more) the lock file at path. gated: the
// configuration lock, taken through the turnstile; complete: with
// unfinished sets completed once it is held.
held *acquire(const std::string &path, bool exclusive, bool wait, bool gated = false,
              bool complete = false) {
    forget_inherited();
    for (held *h : table) {
        if (h->path != path) continue;
        // Upgrading would drop the shared lock while waiting (that is how
        // flock() converts), letting another writer in under our holders.
        if (exclusive && !h->exclusive) {
            errno = EDEADLK;
            return nullptr;
        }
        (exclusive ? h->exclusive : h->shared)++;
        return h;
    }
    table.reserve(table.size() + 1);
    if (!make_dirs()) return nullptr;
    auto h = std::make_unique<held>(held{path, -1, 0, 0});
    std::string root;
    if (complete) root = kst::sys_path("");
    kst::unique_fd gate;
    if (gated) {
        gate.reset(kst::sys::open((lock_dir() + "/turnstile.lock").c_str(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
        // A turnstile that cannot be made (nothing free) only costs fairness.
        if (!gate && errno != ENOSPC && errno != EDQUOT && errno != EROFS) return nullptr;
        if (gate && kst::flock_retry(gate.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) return nullptr;
    }
    h->fd =
        kst::sys::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (h->fd < 0) return nullptr;
    // Nothing below throws: the description is either kept or closed.
    if (kst::flock_retry(h->fd, (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB)) != 0) {
        const int e = errno;
        close(h->fd);
        errno = e;
        return nullptr;
    }
    gate.reset();  // the next taker may pass
    if (complete) {
        // Held, the lock must not leak: whatever ends the completion (memory
        // running out included) closes the description.
        int failed = 0;
        try {
            std::string why;
            if (kst::complete_sets(root, &why) < 0) {
                failed = errno ? errno : EIO;
                kst::restore_log(LOG_ERR, "cannot complete an unfinished change: %s", why.c_str());
            }
        } catch (...) {
            failed = ENOMEM;
        }
        if (failed) {
            close(h->fd);
            errno = failed;
            return nullptr;
        }
    }
    (exclusive ? h->exclusive : h->shared) = 1;
    table.push_back(h.get());
    return h.release();
}

void release(held *h, bool exclusive) {
    if (!h) return;
    (exclusive ? h->exclusive : h->shared)--;
    if (h->exclusive || h->shared) return;
    for (size_t i = 0; i < table.size(); i++)
        if (table[i] == h) {
            table.erase(table.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    close(h->fd);  // the last holder: the lock goes with the description
    delete h;
}

// The lock file of a module file: its path below the root with runs of
// "/" squeezed, and "%" and "/" written as "%25" and "%2F".
bool module_lock_path(const char *name, std::string &out) {
    std::string path;
    if (name[0] == '/') {
        path = name;
    } else if (!kst::module_path(name, profile_get(), path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A path below the root names the same file as its module name.
    const std::string root = kst::sys_path("");
    if (!root.empty() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
        path.erase(0, root.size());
    std::string enc;
    char last = 0;
    for (char c : path) {
        if (c == '/' && last == '/') continue;  // "/etc//x" is "/etc/x"
        last = c;
        if (c == '%')
            enc += "%25";
        else if (c == '/')
            enc += "%2F";
        else
            enc += c;
    }
    out = lock_dir() + "/" + enc + ".lock";
    return true;
}

}  // namespace

struct cfg_lock {
    pid_t pid;
    held *config;
    held *module;  // null for the configuration lock
    bool config_exclusive;
};

namespace {

// Runs body; anything it throws (memory ran out) gives NULL with ENOMEM.
template <class Body>
cfg_lock *no_throw(Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

cfg_lock *make_handle(held *config, held *module, bool config_exclusive) {
    auto *l = static_cast<cfg_lock *>(malloc(sizeof(cfg_lock)));
    if (!l) {
        release(module, true);
        release(config, config_exclusive);
        errno = ENOMEM;
        return nullptr;
    }
    *l = {getpid(), config, module, config_exclusive};
    return l;
}

}  // namespace

namespace kst {

cfg_lock *lock_for_recovery() {
    return no_throw([&]() -> cfg_lock * {
        // Recovery completes (and counts) the unfinished sets itself.
        held *config = acquire(lock_dir() + "/config.lock", true, true, true, false);
        if (!config) return nullptr;
        return make_handle(config, nullptr, true);
    });
}

}  // namespace kst

extern "C" {

KESTREL_API cfg_lock *cfg_lock_module(const char *name, int wait) {
    if (!name || !*name) {
        errno = EINVAL;
        return nullptr;
    }
    return no_throw([&]() -> cfg_lock * {
        std::string path;
        if (!module_lock_path(name, path)) return nullptr;
        held *config = acquire(lock_dir() + "/config.lock", false, wait != 0, true, true);
        if (!config) return nullptr;
        held *module = nullptr;
        try {
            module = acquire(path, true, wait != 0);
        } catch (...) {
            release(config, false);
            throw;
        }
        if (!module) {
            const int e = errno;
            release(config, false);
            errno = e;
            return nullptr;
        }
        return make_handle(config, module, false);
    });
}

KESTREL_API cfg_lock *cfg_lock_config(int wait) {
    return no_throw([&]() -> cfg_lock * {
        held *config = acquire(lock_dir() + "/config.lock", true, wait != 0, true, true);
        if (!config) return nullptr;
        return make_handle(config, nullptr, true);
    });
}

KESTREL_API void cfg_unlock(cfg_lock *lock) {
    if (!lock) return;
    // A handle inherited through fork() names the parent's locks.
    forget_inherited();
    if (lock->pid == getpid()) {
        release(lock->module, true);
        release(lock->config, lock->config_exclusive);
    }
    free(lock);
}

}  // extern "C"
