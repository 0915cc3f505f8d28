// File sets: staged together, landed together, or not at all.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/root.h"
#include "util/file_set.h"

namespace {

// Every name in the directory, hidden ones (temporary files) included.
std::vector<std::string> names(const std::string &dir) {
    std::vector<std::string> out;
    // A directory that cannot be opened gives an empty list, so an empty result does not show that
    // the directory exists.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    // readdir returns names in no fixed order; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

class FileSetTest : public kt::RootTest {
  protected:
    // Each test ends by expecting no entries here, whether its set was committed, discarded or had
    // nothing to land.
    std::string journal() const { return p("/var/data/kestrel/journal"); }
};

TEST_F(FileSetTest, LandsEveryChangeTogether) {
    // 0640 differs from the 0644 that write_file() uses by default, so the later mode check shows
    // that a replaced file keeps its old mode.
    kt::write_file(p("/etc/a"), "old a\n", 0640);
    kt::write_file(p("/etc/b"), "old b\n");
    kt::write_file(p("/etc/gone"), "old\n");
    kt::write_file(p("/etc/same"), "same\n");
    // Replacing a file by renaming a new one over it would change the inode, so an equal number
    // after the commit shows that the file was left in place.
    ino_t same = kt::inode_of(p("/etc/same"));
    {
        // The inner scope ends the set before the final checks, so they also cover what its
        // destructor does.
        kst::file_set set(root());
        EXPECT_EQ(set.replace(p("/etc/a"), "first a\n"), 0);
        EXPECT_EQ(set.replace(p("/etc/b"), "new b\n"), 0);
        EXPECT_EQ(set.replace(p("/etc/a"), "new a\n"), 0);  // the later one counts
        EXPECT_EQ(set.replace(p("/etc/same"), "same\n"), 0);
        EXPECT_EQ(set.replace(p("/etc/c"), "new c\n"), 0);
        EXPECT_EQ(set.remove(p("/etc/gone")), 0);
        // The directory is staged before the file below it, which has no parent on disk yet.
        EXPECT_EQ(set.make_dir(p("/etc/d"), 0750), 0);
        EXPECT_EQ(set.replace(p("/etc/d/e"), "e\n"), 0);
        // Staged, not yet landed.
        EXPECT_EQ(kt::read_file(p("/etc/a")), "old a\n");
        // A replacement with equal content is still recorded, so find() returns an entry, but one
        // marked as unchanged.
        EXPECT_FALSE(set.find(p("/etc/same"))->changed);
        EXPECT_TRUE(set.find(p("/etc/gone"))->changed);
        EXPECT_EQ(set.commit(), 0);
        EXPECT_TRUE(set.committed());
    }
    EXPECT_EQ(kt::read_file(p("/etc/a")), "new a\n");
    EXPECT_EQ(kt::mode_of(p("/etc/a")), 0640u);
    EXPECT_EQ(kt::read_file(p("/etc/b")), "new b\n");
    EXPECT_EQ(kt::read_file(p("/etc/c")), "new c\n");
    EXPECT_EQ(kt::read_file(p("/etc/d/e")), "e\n");
    EXPECT_EQ(kt::mode_of(p("/etc/d")), 0750u);
    EXPECT_FALSE(kt::exists(p("/etc/gone")));
    EXPECT_EQ(kt::inode_of(p("/etc/same")), same);
    // rc.d comes from the fixture's SetUp(). names() also lists hidden files, so a leftover
    // temporary file would break the equality.
    EXPECT_EQ(names(p("/etc")), (std::vector<std::string>{"a", "b", "c", "d", "rc.d", "same"}));
    EXPECT_EQ(names(journal()), std::vector<std::string>{});
}

TEST_F(FileSetTest, DiscardedAndDrySetsChangeNothing) {
    kt::write_file(p("/etc/a"), "old a\n");
    // Both rounds work in the same root, so anything the first one left behind would fail the
    // second.
    for (bool dry : {false, true}) {
        {
            kst::file_set set(root(), dry);
            EXPECT_EQ(set.make_dir(p("/etc/new"), 0755), 0);
            EXPECT_EQ(set.replace(p("/etc/new/x"), "x\n"), 0);
            EXPECT_EQ(set.replace(p("/etc/a"), "new a\n"), 0);
            EXPECT_EQ(set.replace(p("/etc/a2"), "a2\n"), 0);
            EXPECT_TRUE(set.find(p("/etc/new/x"))->changed);
            EXPECT_TRUE(set.find(p("/etc/a"))->changed);
            if (dry) {
                // Committing a dry set is refused with EINVAL. The other round skips the commit to
                // test that the destructor discards staged work.
                EXPECT_EQ(set.commit(), EINVAL);
            }
        }  // not committed: discarded
        EXPECT_EQ(kt::read_file(p("/etc/a")), "old a\n") << dry;
        EXPECT_EQ(names(p("/etc")), (std::vector<std::string>{"a", "rc.d"})) << dry;
        EXPECT_EQ(names(journal()), std::vector<std::string>{}) << dry;
    }
    // A dry set sees a missing directory as missing.
    kst::file_set dry(root(), true);
    // /etc/new/x was accepted above because make_dir() had staged its parent; here nothing did, so
    // the result is ENOENT.
    EXPECT_EQ(dry.replace(p("/nodir/x"), "x\n"), ENOENT);
}

TEST_F(FileSetTest, RefusalsStageNothing) {
    kt::write_file(p("/etc/target"), "t\n");
    ASSERT_EQ(symlink(p("/etc/target").c_str(), p("/etc/link").c_str()), 0);
    kst::file_set set(root());
    kst::replace_options o;
    o.follow_links = false;
    EXPECT_EQ(set.replace(p("/etc/link"), "x\n", o), ELOOP);
    // remove() is called without options and refuses the link too, rather than deleting it or its
    // target.
    EXPECT_EQ(set.remove(p("/etc/link")), ELOOP);
    EXPECT_EQ(set.remove(p("/etc/rc.d")), EISDIR);
    // Removing a file that does not exist counts as success and leaves an entry that records no
    // change.
    EXPECT_EQ(set.remove(p("/etc/absent")), 0);
    EXPECT_FALSE(set.find(p("/etc/absent"))->changed);
    // The refusals before this do not spoil the set: commit() still returns 0.
    EXPECT_EQ(set.commit(), 0);  // nothing to land
    EXPECT_EQ(kt::read_file(p("/etc/target")), "t\n");
    EXPECT_EQ(names(journal()), std::vector<std::string>{});
}
