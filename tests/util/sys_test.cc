// The helper layer's fault seam: its control text, which call it fails,
// and its kill.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/root.h"
#include "util/sys.h"

using kst::sys::kind;

class SysTest : public kt::RootTest {
  protected:
    void TearDown() override {
        kst::sys::fault_disarm();
        kt::RootTest::TearDown();
    }
};

TEST_F(SysTest, ParsesTheControlText) {
    struct row {
        const char *text;
        bool ok;
        kind k;
        unsigned long n;
        int err;
        bool onward;
    };
    const row rows[] = {
        {"write:3", true, kind::write, 3, EIO, false},
        {"sync:1:ENOSPC", true, kind::sync, 1, ENOSPC, false},
        {"rename:2+", true, kind::rename, 2, EIO, true},
        {"lock:7+:EROFS", true, kind::lock, 7, EROFS, true},
        {"unlink:12:kill", true, kind::unlink, 12, 0, false},
        {"chown:1:13", true, kind::chown, 1, 13, false},
        {"open:4294967295", true, kind::open, 4294967295ul, EIO, false},
        {"open", false, kind::open, 0, 0, false},
        {"open:", false, kind::open, 0, 0, false},
        {"open:0", false, kind::open, 0, 0, false},  // calls count from 1
        {"open:x", false, kind::open, 0, 0, false},
        {"open:1x", false, kind::open, 0, 0, false},
        {"open:4294967296", false, kind::open, 0, 0, false},
        {"open:1:", false, kind::open, 0, 0, false},
        {"open:1:EWHAT", false, kind::open, 0, 0, false},
        {"open:1:0", false, kind::open, 0, 0, false},
        {"close:1", false, kind::open, 0, 0, false},
        {"OPEN:1", false, kind::open, 0, 0, false},
        {"wr:1", false, kind::open, 0, 0, false},
    };
    for (const row &r : rows) {
        kind k = kind::lock;
        unsigned long n = 0;
        int err = -1;
        bool onward = false;
        ASSERT_EQ(kst::sys::fault_parse(r.text, k, n, err, onward), r.ok) << r.text;
        if (!r.ok) continue;
        EXPECT_EQ(k, r.k) << r.text;
        EXPECT_EQ(n, r.n) << r.text;
        EXPECT_EQ(err, r.err) << r.text;
        EXPECT_EQ(onward, r.onward) << r.text;
    }
    // Every kind's own name is understood.
    for (int i = 0; i < kst::sys::kKinds; i++) {
        const kind want = static_cast<kind>(i);
        kind k;
        unsigned long n;
        int err;
        bool onward;
        const std::string text = std::string(kst::sys::kind_name(want)) + ":1";
        ASSERT_TRUE(kst::sys::fault_parse(text.c_str(), k, n, err, onward)) << text;
        EXPECT_EQ(k, want) << text;
    }
}

// Only the armed call fails, with the chosen errno and nothing done; the
// others of its kind and of every other kind pass and are counted; with
// onward every later one fails too; disarmed, nothing is counted.
TEST_F(SysTest, TheNthCallOfTheKindFailsAndNoOther) {
    const std::string f = p("/f");
    const int fd = kst::sys::open(f.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    kst::sys::fault_arm(kind::write, 2, ENOSPC);
    EXPECT_EQ(kst::sys::write(fd, "a", 1), 1);
    EXPECT_FALSE(kst::sys::fault_fired());
    errno = 0;
    EXPECT_EQ(kst::sys::pwrite(fd, "b", 1, 1), -1);  // pwrite counts as a write
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(kst::sys::fault_fired());
    EXPECT_EQ(kst::sys::write(fd, "c", 1), 1);
    EXPECT_EQ(kst::sys::fsync(fd), 0);
    EXPECT_EQ(kst::sys::fault_calls(kind::write), 3u);
    EXPECT_EQ(kst::sys::fault_calls(kind::sync), 1u);
    EXPECT_EQ(kt::read_file(f), "ac");  // the failed call wrote nothing

    kst::sys::fault_arm(kind::rename, 2, EXDEV, true);
    EXPECT_EQ(kst::sys::fault_calls(kind::write), 0u);  // counts start again
    EXPECT_EQ(kst::sys::rename(f.c_str(), p("/g").c_str()), 0);
    EXPECT_EQ(kst::sys::rename(p("/g").c_str(), p("/h").c_str()), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(kst::sys::renameat(AT_FDCWD, p("/g").c_str(), AT_FDCWD, p("/h").c_str()), -1);
    EXPECT_TRUE(kt::exists(p("/g")));
    EXPECT_FALSE(kt::exists(p("/h")));

    kst::sys::fault_disarm();
    EXPECT_EQ(kst::sys::rename(p("/g").c_str(), p("/h").c_str()), 0);
    EXPECT_EQ(kst::sys::fault_calls(kind::rename), 3u);  // as when disarmed
    close(fd);
}

// A kill stops the process at the call, before it is made; a forked
// child of the armed process never fires.
TEST_F(SysTest, KillsTheArmedProcessAtTheCallAndSparesItsChildren) {
    kt::write_file(p("/a"), "x");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kst::sys::fault_arm(kind::unlink, 2, 0);
        if (kst::sys::unlink(p("/a").c_str()) != 0) _exit(3);
        kst::sys::mkdir(p("/made").c_str(), 0755);
        kst::sys::unlink(p("/made").c_str());  // rmdir would do; this one kills
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(kt::exists(p("/a")));
    EXPECT_TRUE(kt::exists(p("/made")));

    kst::sys::fault_arm(kind::mkdir, 1, 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(kst::sys::mkdir(p("/by_child").c_str(), 0755) == 0 ? 0 : 5);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    kst::sys::fault_disarm();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(kt::exists(p("/by_child")));
}
