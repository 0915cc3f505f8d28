// The library on its real paths (empty root), run by the "namespace" ctest
// entry inside a private mount namespace with tmpfs over /etc, /var and
// /tmp. Each test first proves that it is in such a namespace and refuses to
// run otherwise, so the machine's own files are never written.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kestrel.h"
#include "support/root.h"

namespace {

bool tmpfs_on(const std::string &dir) {
    std::ifstream m("/proc/self/mounts");
    std::string dev, mnt, type;
    std::string line;
    bool found = false;
    while (std::getline(m, line)) {
        char d[256], p[256], t[64];
        if (sscanf(line.c_str(), "%255s %255s %63s", d, p, t) == 3 && dir == p)
            found = std::string(t) == "tmpfs";  // the last mount on dir wins
    }
    return found;
}

bool private_namespace() {
    char self[64] = {0}, init[64] = {0};
    if (readlink("/proc/self/ns/mnt", self, sizeof self - 1) < 0) return false;
    if (readlink("/proc/1/ns/mnt", init, sizeof init - 1) < 0)
        return true;  // not visible: not init's
    return strcmp(self, init) != 0;
}

class NamespaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!getenv("KESTREL_NAMESPACE"))
            GTEST_SKIP() << "runs only inside the namespace wrapper (ctest -R namespace)";
        if (!private_namespace() || !tmpfs_on("/etc") || !tmpfs_on("/var") || !tmpfs_on("/tmp"))
            GTEST_FAIL() << "refusing to run: not in a private mount namespace with tmpfs on "
                            "/etc, /var and /tmp";
        cfg_root_set(nullptr);
    }
};

struct one {
    uint32_t v;
    char *s;
};
const cfg_entry ONE_TABLE[] = {
    {"ONE_V", offsetof(one, v), CFG_INT_ZERO, 0, 0},
    {"ONE_S", offsetof(one, s), CFG_STR, 0, 0},
    {nullptr, 0, CFG_STR, 0, 0},
};

}  // namespace

TEST_F(NamespaceTest, RealProfileAndModulePaths) {
    EXPECT_STREQ(cfg_root_get(), "");
    unlink("/etc/settings");
    EXPECT_STREQ(profile_get(), "");
    kt::write_file("/etc/settings.eth", "WHERE=default\n");
    kt::write_file("/etc/alt1/settings.eth", "WHERE=alt1\n");
    profile_set("alt1");
    EXPECT_EQ(kt::read_file("/etc/settings"), "PROFILE=alt1\n");
    FILE *f = cfg_open("settings.eth", nullptr, "r");
    ASSERT_NE(f, nullptr);
    char *w = cfg_get_str(f, "WHERE");
    EXPECT_STREQ(w, "alt1");
    free(w);
    cfg_close(f);

    one o{7, const_cast<char *>("x y")};
    ASSERT_EQ(cfg_save("settings.one", ONE_TABLE, &o), 1);
    EXPECT_EQ(kt::read_file("/etc/alt1/settings.one"), "ONE_V=7\nONE_S=\"x y\"\n");
    profile_set("");
    unlink("/etc/settings");
}

TEST_F(NamespaceTest, SaveIntoFullFilesystemKeepsOldFile) {
    mkdir("/var/full", 0755);
    ASSERT_EQ(mount("tmpfs", "/var/full", "tmpfs", 0, "size=64k"), 0) << strerror(errno);
    const std::string old = "ONE_V=1\nONE_S=old\n";
    kt::write_file("/var/full/settings.one", old);
    // Fill the filesystem.
    {
        std::ofstream fill("/var/full/filler", std::ios::binary);
        std::string block(4096, 'f');
        for (int i = 0; i < 64 && fill.good(); i++) fill << block << std::flush;
    }
    std::string big(20000, 'n');
    one o{2, big.data()};
    EXPECT_EQ(cfg_save("/var/full/settings.one", ONE_TABLE, &o), 0);
    EXPECT_EQ(kt::read_file("/var/full/settings.one"), old);
    umount("/var/full");
}

// As root a directory's mode does not stop writes; a read-only mount does.
TEST_F(NamespaceTest, SaveIntoReadOnlyMountFails) {
    mkdir("/var/ro", 0755);
    ASSERT_EQ(mount("tmpfs", "/var/ro", "tmpfs", 0, "size=64k"), 0) << strerror(errno);
    const std::string old = "ONE_V=1\nONE_S=old\n";
    kt::write_file("/var/ro/settings.one", old);
    ASSERT_EQ(mount(nullptr, "/var/ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);
    one o{2, const_cast<char *>("new")};
    EXPECT_EQ(cfg_save("/var/ro/settings.one", ONE_TABLE, &o), 0);
    EXPECT_EQ(kt::read_file("/var/ro/settings.one"), old);
    umount("/var/ro");
}
