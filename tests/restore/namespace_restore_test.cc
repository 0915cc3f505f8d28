// Restores into a full filesystem, on the library's real paths (empty
// root): run by the "namespace" ctest entry inside a private mount
// namespace with tmpfs over /etc, /var and /tmp. Each test first proves
// that it is in such a namespace and refuses to run otherwise.
#include <dirent.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "restore/restore_fixture.h"

namespace {

// Runs the restores against a filesystem with no room left and checks that old content survives
// and no partial file remains. SetUp first establishes that the mounts are private, then puts a 64
// KiB tmpfs on /var/data; a test creates its old files there, calls fill() to use up the space,
// and restores values of 20000 bytes. The backup lies in /tmp, a separate mount, so it can still
// be written and read. TearDown unmounts /var/data, which discards its files.
bool tmpfs_on(const std::string &dir) {
    std::ifstream m("/proc/self/mounts");
    std::string line;
    bool found = false;
    while (std::getline(m, line)) {
        char d[256], p[256], t[64];
        // Each width is one less than its array, leaving room for the terminator. The loop does
        // not stop at a match, so with several mounts on one directory the last one listed
        // decides.
        if (sscanf(line.c_str(), "%255s %255s %63s", d, p, t) == 3 && dir == p)
            found = std::string(t) == "tmpfs";
    }
    return found;
}

// Compares this process's mount namespace with that of process 1. If its own link cannot be read
// the answer is no; if only the link of process 1 cannot be read the answer is yes, and the tmpfs
// checks in SetUp still have to pass.
bool private_namespace() {
    char self[64] = {0}, init[64] = {0};
    // readlink does not terminate its result; the zeroed array and the byte held back do.
    if (readlink("/proc/self/ns/mnt", self, sizeof self - 1) < 0) return false;
    if (readlink("/proc/1/ns/mnt", init, sizeof init - 1) < 0) return true;
    return strcmp(self, init) != 0;
}

// A directory that cannot be opened gives an empty list, just like an empty one. Sorting is needed
// because readdir promises no order.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class NamespaceRestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without the variable the test is skipped, as in an ordinary run; with it, a wrong
        // environment is a failure.
        if (!getenv("KESTREL_NAMESPACE"))
            GTEST_SKIP() << "runs only inside the namespace wrapper (ctest -R namespace)";
        if (!private_namespace() || !tmpfs_on("/etc") || !tmpfs_on("/var") || !tmpfs_on("/tmp"))
            GTEST_FAIL() << "refusing to run: not in a private mount namespace with tmpfs on "
                            "/etc, /var and /tmp";
        // Must stay below the checks above, since from here on the library works on the real /etc
        // and /var.
        cfg_root_set(nullptr);
        kst::set_log_hook([](int, const char *) {});
        mkdir("/var/data", 0755);
        ASSERT_EQ(mount("tmpfs", "/var/data", "tmpfs", 0, "size=64k"), 0) << strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        kst::set_log_hook(nullptr);
        // TearDown also runs after a skipped or failed SetUp, so the flag keeps it from unmounting
        // something this test did not mount.
        if (mounted_) umount("/var/data");
    }
    static void fill() {
        std::ofstream f("/var/data/filler", std::ios::binary);
        std::string block(4096, 'f');
        // Up to 64 blocks of 4 KiB make 256 KiB, four times the mount's size. Flushing each block
        // lets a failed write show in good() and end the loop.
        for (int i = 0; i < 64 && f.good(); i++) f << block << std::flush;
    }
    bool mounted_ = false;
};

}  // namespace

TEST_F(NamespaceRestoreTest, FullFilesystemLeavesNoHalfWrittenFile) {
    kt::write_file("/var/data/tfa/web/alice", "old\n", 0600);
    kt::write_file("/var/data/settings.x", "X_A=1\nX_B=2\n");
    kt::write_file("/var/data/script", "old script\n");
    // Comes after the old files are written, as they need room themselves.
    fill();
    const std::string big(20000, 'n');
    kt::write_file("/tmp/backup", "TFA=web:alice:" + big + "\nX_A=" + big + "\nSTARTUP=" + big +
                                      "\nPUBKEY=bob:" + big + "\n");

    EXPECT_EQ(tfa_restore("/tmp/backup"), -1);
    EXPECT_EQ(kt::read_file("/var/data/tfa/web/alice"), "old\n");
    // Any leftover temporary file beside alice would show up here.
    EXPECT_EQ(entries("/var/data/tfa/web"), std::vector<std::string>{"alice"});

    // The result counts the differing value X_A and does not say that the new text reached the
    // disk; the file check that follows does that.
    EXPECT_EQ(config_restore("/var/data/settings.x", nullptr, "/tmp/backup", 0), 1u);
    EXPECT_EQ(kt::read_file("/var/data/settings.x"), "X_A=1\nX_B=2\n");

    EXPECT_EQ(section_restore("/var/data/script", nullptr, "/tmp/backup", "STARTUP"), 1);
    EXPECT_EQ(kt::read_file("/var/data/script"), "old script\n");

    // The store is emptied, but the key file that did not fit is not left
    // behind half written.
    kt::mkdirs("/var/data/authorized_keys");
    pubkey_restore("/tmp/backup");
    EXPECT_EQ(entries("/var/data/authorized_keys"), std::vector<std::string>{});
    unlink("/tmp/backup");
}

TEST_F(NamespaceRestoreTest, CompleteRestoreIntoFullFilesystemChangesNothing) {
    kt::write_file("/etc/settings.eth", "ETH_IPADDR=10.0.0.1\n");
    kt::write_file("/var/data/tfa/web/alice", "old\n", 0600);
    fill();
    const std::string big(20000, 's');
    kt::write_file("/tmp/backup", "ETH_IPADDR=10.0.0.2\nTFA=web:alice:" + big + "\n");

    // Only the TFA entry lacks room, as /etc is another mount. The setting there must stay
    // unchanged too, so the restore is all or nothing.
    EXPECT_EQ(complete_restore("/tmp/backup", nullptr, 0), CFG_RESTORE_WRITE_FAILED);
    EXPECT_EQ(kt::read_file("/etc/settings.eth"), "ETH_IPADDR=10.0.0.1\n");
    EXPECT_EQ(kt::read_file("/var/data/tfa/web/alice"), "old\n");
    EXPECT_EQ(entries("/var/data/tfa/web"), std::vector<std::string>{"alice"});
    // Names starting with .kst- would be leftovers of the failed attempt.
    for (const std::string &n : entries("/etc")) EXPECT_NE(n.rfind(".kst-", 0), 0u) << n;

    // With room again the same restore lands whole.
    unlink("/var/data/filler");
    EXPECT_GT(complete_restore("/tmp/backup", nullptr, 0), 0);
    EXPECT_EQ(kt::read_file("/etc/settings.eth"), "ETH_IPADDR=10.0.0.2\n");
    EXPECT_EQ(kt::read_file("/var/data/tfa/web/alice"), big + "\n");
    unlink("/tmp/backup");
    // /etc is not unmounted by TearDown, so this file would otherwise remain for later tests.
    unlink("/etc/settings.eth");
}
