// Locks for read-modify-write between real processes: exclusion, waiting,
// release when the holder dies, counting within one process.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "kestrel.h"
#include "support/handshake.h"
#include "support/root.h"

namespace {

using take_fn = std::function<cfg_lock *()>;

// A child process that takes a lock, says so through a pipe and holds it
// until told to release it (a byte on its pipe) or killed.
class holder {
  public:
    explicit holder(const take_fn &take) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            cfg_lock *l = take();
            char c = l ? '1' : '0';
            if (write(ready[1], &c, 1) != 1) _exit(3);
            if (read(go[0], &c, 1) < 0) _exit(3);
            cfg_unlock(l);
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        char c = 0;
        locked_ = read(ready[0], &c, 1) == 1 && c == '1';
        close(ready[0]);
    }
    ~holder() {
        release();
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }
    // Tells the child to release and waits until it has: its locks are
    // gone when this returns.
    void release() {
        if (go_ < 0) return;
        char c = 'x';
        (void)!write(go_, &c, 1);
        close(go_);
        go_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void kill9() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        close(go_);
        go_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool locked_ = false;
};

// Tries to take a lock without waiting in a new process: "locked",
// "busy" (EWOULDBLOCK) or the error.
std::string try_in_child(const take_fn &take) {
    pid_t pid = fork();
    if (pid == 0) {
        cfg_lock *l = take();
        _exit(l ? 0 : errno == EWOULDBLOCK ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "crashed";
    switch (WEXITSTATUS(status)) {
        case 0: return "locked";
        case 1: return "busy";
        default: return "error";
    }
}

take_fn module_lock(const std::string &name, int wait = 0) {
    return [name, wait] { return cfg_lock_module(name.c_str(), wait); };
}
take_fn config(int wait = 0) {
    return [wait] { return cfg_lock_config(wait); };
}

class LockTest : public kt::RootTest {};

}  // namespace

TEST_F(LockTest, ModuleLockExcludesWritersOfThatModuleAndTheWholeConfiguration) {
    holder eth(module_lock("settings.eth"));
    ASSERT_TRUE(eth.locked());
    errno = 0;
    EXPECT_EQ(cfg_lock_module("settings.eth", 0), nullptr);
    EXPECT_EQ(errno, EWOULDBLOCK);
    // The same file by its path, with the slashes of a composed path.
    EXPECT_EQ(try_in_child(module_lock(p("/etc//settings.eth"))), "busy");
    EXPECT_EQ(try_in_child(config()), "busy");
    // Another module's writer works beside it.
    EXPECT_EQ(try_in_child(module_lock("settings.fw")), "locked");
    eth.release();
    holder all(config());
    ASSERT_TRUE(all.locked());
    EXPECT_EQ(try_in_child(module_lock("settings.fw")), "busy");
    EXPECT_EQ(try_in_child(config()), "busy");
    struct stat st;
    ASSERT_EQ(stat(p("/var/lock/kestrel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(LockTest, WaitingWriterGetsTheLockWhenItIsReleased) {
    holder first(module_lock("settings.eth"));
    ASSERT_TRUE(first.locked());
    int got[2];
    ASSERT_EQ(pipe(got), 0);
    pid_t waiter = fork();
    if (waiter == 0) {
        close(got[0]);
        cfg_lock *l = cfg_lock_module("settings.eth", 1);
        char c = l ? '1' : '0';
        _exit(write(got[1], &c, 1) == 1 ? 0 : 3);
    }
    close(got[1]);
    // Until the kernel lists the waiter as blocked on the lock, it must not
    // have answered.
    pollfd pf{got[0], POLLIN, 0};
    while (!kt::waits_for_lock(waiter)) {
        ASSERT_EQ(poll(&pf, 1, 1), 0) << "the waiter got a held lock";
    }
    EXPECT_EQ(poll(&pf, 1, 0), 0) << "the waiter got a held lock";
    first.release();
    char c = 0;
    EXPECT_EQ(read(got[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    close(got[0]);
    waitpid(waiter, nullptr, 0);
}

TEST_F(LockTest, HolderKilledReleasesItsLocks) {
    for (const take_fn &take : {module_lock("settings.eth"), config()}) {
        holder h(take);
        ASSERT_TRUE(h.locked());
        EXPECT_EQ(try_in_child(config()), "busy");
        h.kill9();
        cfg_lock *l = cfg_lock_config(0);
        EXPECT_NE(l, nullptr);
        cfg_unlock(l);
    }
}

// Within one process the locks are counted: a second take succeeds, the
// lock stays until the last release, a child made by fork() does not
// inherit it, and a module lock cannot be widened to the whole
// configuration.
TEST_F(LockTest, LocksAreCountedWithinAProcess) {
    cfg_lock *a = cfg_lock_module("settings.eth", 0);
    cfg_lock *b = cfg_lock_module("settings.eth", 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    errno = 0;
    EXPECT_EQ(cfg_lock_config(0), nullptr);
    EXPECT_EQ(errno, EDEADLK);
    EXPECT_EQ(try_in_child(module_lock("settings.eth")), "busy");
    cfg_unlock(a);
    EXPECT_EQ(try_in_child(module_lock("settings.eth")), "busy");
    cfg_unlock(b);
    EXPECT_EQ(try_in_child(module_lock("settings.eth")), "locked");

    // The configuration lock covers module locks taken under it.
    cfg_lock *all = cfg_lock_config(0);
    ASSERT_NE(all, nullptr);
    cfg_lock *again = cfg_lock_config(1);
    cfg_lock *eth = cfg_lock_module("settings.eth", 0);
    EXPECT_NE(again, nullptr);
    EXPECT_NE(eth, nullptr);
    cfg_unlock(again);
    cfg_unlock(eth);
    EXPECT_EQ(try_in_child(module_lock("settings.fw")), "busy");
    // A handle released in a child leaves the parent's lock alone.
    pid_t pid = fork();
    if (pid == 0) {
        cfg_unlock(all);
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(try_in_child(module_lock("settings.fw")), "busy");
    cfg_unlock(all);
    EXPECT_EQ(try_in_child(config()), "locked");
}

TEST_F(LockTest, BadNamesAndUnwritableLockDirectoryFail) {
    errno = 0;
    EXPECT_EQ(cfg_lock_module(nullptr, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(cfg_lock_module(std::string(200, 'n').c_str(), 0), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // A lock directory that cannot be made: the lock fails with its error.
    kt::write_file(p("/var/lock"), "not a directory");
    errno = 0;
    EXPECT_EQ(cfg_lock_config(0), nullptr);
    EXPECT_EQ(errno, ENOTDIR);
}
