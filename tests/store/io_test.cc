// The library's way to the disk for programs built on it: whole-file reads,
// the atomic replacement, and system calls that the fault seam reaches.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kestrel.h"
#include "support/root.h"
#include "util/sys.h"

using kst::sys::kind;

// Runs the file calls and the cfg_io_ wrappers on files under the test's root and checks bytes,
// modes, inode numbers and errno values. The replacement and seam tests arm a fault that makes the
// nth call of one kind fail with a chosen errno. That fault is not part of the fixture object, so
// TearDown disarms it even when an ASSERT ends a test early, and does so before the base class's
// teardown, whose own calls must not meet it.
class IoTest : public kt::RootTest {
  protected:
    void TearDown() override {
        kst::sys::fault_disarm();
        kt::RootTest::TearDown();
    }
};

TEST_F(IoTest, ReadsWholeFilesIntoNewMemory) {
    std::string big(100000, 'x');
    big[3] = '\0';  // a NUL inside counts as data
    kt::write_file(p("/etc/big"), big);
    kt::write_file(p("/etc/empty"), "");
    char *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(cfg_file_read(p("/etc/big").c_str(), &data, &len), 0);
    EXPECT_EQ(std::string(data, len), big);
    // The byte after the data is a NUL that len does not count. The size must come from len:
    // strlen would stop at the NUL inside and give 3, not 100000.
    EXPECT_EQ(data[len], '\0');
    free(data);
    ASSERT_EQ(cfg_file_read(p("/etc/empty").c_str(), &data, &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(data, "");
    free(data);
    // A junk pointer instead of null shows that the failing read itself clears the result, so a
    // caller may free it without a check.
    data = reinterpret_cast<char *>(1);
    EXPECT_EQ(cfg_file_read(p("/etc/absent").c_str(), &data, &len), ENOENT);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(cfg_file_read(nullptr, &data, &len), EINVAL);
}

TEST_F(IoTest, ReplacesWholeAndLeavesAnEqualFileAlone) {
    const std::string f = p("/etc/f");
    ASSERT_EQ(cfg_file_replace(f.c_str(), "one\n", 4, 0600, 0), 0);
    EXPECT_EQ(kt::read_file(f), "one\n");
    EXPECT_EQ(kt::mode_of(f), 0600u);
    // The inode number tells a replacement from a skipped write. A new file is made while the old
    // one still exists, so the two cannot share a number.
    const ino_t first = kt::inode_of(f);
    ASSERT_EQ(cfg_file_replace(f.c_str(), "one\n", 4, 0600, 0), 0);
    EXPECT_EQ(kt::inode_of(f), first);  // equal: not written
    ASSERT_EQ(cfg_file_replace(f.c_str(), "one\n", 4, 0600, CFG_REPLACE_ALWAYS), 0);
    EXPECT_NE(kt::inode_of(f), first);
    // Through a link, to the file it names; the link stays.
    ASSERT_EQ(symlink(f.c_str(), p("/etc/link").c_str()), 0);
    ASSERT_EQ(cfg_file_replace(p("/etc/link").c_str(), "two\n", 4, 0640, 0), 0);
    EXPECT_EQ(kt::read_file(f), "two\n");
    EXPECT_EQ(kt::mode_of(f), 0640u);
    EXPECT_EQ(cfg_file_replace(p("/etc/nodir/f").c_str(), "x", 1, 0600, 0), ENOENT);
    EXPECT_EQ(cfg_file_replace(f.c_str(), nullptr, 1, 0600, 0), EINVAL);
    // A failing rename leaves the old file and no temporary one.
    kst::sys::fault_arm(kind::rename, 1, EIO);
    EXPECT_EQ(cfg_file_replace(f.c_str(), "three\n", 6, 0600, 0), EIO);
    kst::sys::fault_disarm();
    EXPECT_EQ(kt::read_file(f), "two\n");
    // The iterator leaves out only "." and "..", so a hidden temporary file would show up here.
    // Directory order is unspecified, hence the sort.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(p("/etc")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f", "link", "rc.d"}));
}

// Each system call of the interface is one the seam counts and fails: the
// caller's calls share the library's fault sweeps.
TEST_F(IoTest, TheFaultSeamReachesEveryCall) {
    const std::string f = p("/etc/f"), d = p("/etc/d");
    kt::write_file(f, "data");
    // Opened with the plain system call before any fault is armed, so the read, write and lock
    // rows have a real descriptor.
    int fd = open(f.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char buf[4];
    struct row {
        const char *what;
        kind k;
        std::function<long()> call;
        bool error_result;  // the result is an errno value, not -1
    };
    // The rows hold calls, not results, because each fault has to be armed just before its own
    // call.
    const row rows[] = {
        {"open", kind::open, [&] { return long(cfg_io_open(f.c_str(), O_RDONLY, 0)); }, false},
        {"fopen", kind::open, [&] { return cfg_io_fopen(f.c_str(), "r") ? 0L : -1L; }, false},
        {"read", kind::read, [&] { return long(cfg_io_read(fd, buf, 4)); }, false},
        {"write", kind::write, [&] { return long(cfg_io_write(fd, "x", 1)); }, false},
        {"pwrite", kind::write, [&] { return long(cfg_io_pwrite(fd, "x", 1, 0)); }, false},
        {"write_all", kind::write, [&] { return long(cfg_io_write_all(fd, "x", 1)); }, true},
        {"mkdir", kind::mkdir, [&] { return long(cfg_io_mkdir(d.c_str(), 0755)); }, false},
        {"chmod", kind::chmod, [&] { return long(cfg_io_chmod(f.c_str(), 0600)); }, false},
        {"unlink", kind::unlink, [&] { return long(cfg_io_unlink(f.c_str())); }, false},
        {"rmdir", kind::unlink, [&] { return long(cfg_io_rmdir(d.c_str())); }, false},
        {"lock", kind::lock, [&] { return long(cfg_io_lock(fd, LOCK_EX)); }, true},
    };
    for (const row &r : rows) {
        kst::sys::fault_arm(r.k, 1, ENOSPC);
        // Cleared so that ENOSPC left by the row before cannot pass for this one's. The code also
        // tells the injected failure from a real one: rmdir on the absent directory would give
        // ENOENT.
        errno = 0;
        const long got = r.call();
        EXPECT_TRUE(kst::sys::fault_fired()) << r.what;
        if (r.error_result) {
            EXPECT_EQ(got, ENOSPC) << r.what;
        } else {
            EXPECT_EQ(got, -1) << r.what;
            EXPECT_EQ(errno, ENOSPC) << r.what;
        }
    }
    kst::sys::fault_disarm();
    close(fd);
    // A write that got through at offset 0 would have left "xata", and an unlink no file at all.
    EXPECT_EQ(kt::read_file(f), "data");  // nothing reached the file
    EXPECT_FALSE(kt::exists(d));
}
