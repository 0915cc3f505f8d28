// File sets: staged together, landed together, or not at all.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kestrel.h"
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

namespace {

// A set under root that committed and could not finish: /etc/a landed,
// /etc/b (a directory in its place while the set landed) stays staged in
// the journal. The directory is gone again afterwards. Run in a child that
// then waits on the pipe before it exits: its process id stays alive,
// though nothing of the set is held any more.
pid_t stranded_set(const std::string &root, int &release) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(hold[1]);
        int err;
        {
            kst::file_set set(root);
            err =
                set.replace(root + "/etc/a", "new a\n") || set.replace(root + "/etc/b", "new b\n");
            unlink((root + "/etc/b").c_str());
            kt::mkdirs(root + "/etc/b/x");
            if (!err) err = set.commit();
            err = err && set.committed() ? 0 : 1;
        }
        rmdir((root + "/etc/b/x").c_str());
        rmdir((root + "/etc/b").c_str());
        char c = static_cast<char>(err);
        if (write(ready[1], &c, 1) != 1) _exit(2);
        (void)!read(hold[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char c = 1;
    if (read(ready[0], &c, 1) != 1 || c != 0) {
        close(ready[0]);
        close(hold[1]);
        return -1;
    }
    close(ready[0]);
    release = hold[1];
    return pid;
}

void end_child(pid_t pid, int release) {
    close(release);
    int status;
    waitpid(pid, &status, 0);
}

}  // namespace

// The set's writer is gone (its lock is free) while a process of the id's
// pid still runs: recovery completes the set at once, and nothing replays
// it over a later change once that process ends.
TEST_F(FileSetTest, CommittedSetOfAGoneWriterCompletesThoughItsPidRuns) {
    kt::write_file(p("/etc/a"), "old a\n");
    kt::write_file(p("/etc/b"), "old b\n");
    int release = -1;
    pid_t pid = stranded_set(root(), release);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kt::read_file(p("/etc/a")), "new a\n");
    ASSERT_FALSE(kt::exists(p("/etc/b")));
    EXPECT_GT(kst::recover_sets(root()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/b")), "new b\n");
    EXPECT_EQ(names(journal()), std::vector<std::string>{});
    {
        kst::file_set set(root());
        ASSERT_EQ(set.replace(p("/etc/b"), "newer b\n"), 0);
        ASSERT_EQ(set.commit(), 0);
    }
    end_child(pid, release);
    EXPECT_EQ(kst::recover_sets(root()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/b")), "newer b\n");
    EXPECT_EQ(names(p("/etc")), (std::vector<std::string>{"a", "b", "rc.d"}));
}

// The next writer completes such a set before it does anything else: a new
// set as it begins, and whoever takes the configuration lock.
TEST_F(FileSetTest, NextWriterCompletesAStrandedSetFirst) {
    for (int writer = 0; writer < 2; writer++) {
        SCOPED_TRACE(writer);
        kt::write_file(p("/etc/a"), "old a\n");
        kt::write_file(p("/etc/b"), "old b\n");
        int release = -1;
        pid_t pid = stranded_set(root(), release);
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(kt::exists(p("/etc/b")));
        if (writer == 0) {
            kst::file_set set(root());
            ASSERT_EQ(set.replace(p("/etc/c"), "c\n"), 0);
            EXPECT_EQ(kt::read_file(p("/etc/b")), "new b\n");  // before this set commits
            ASSERT_EQ(set.commit(), 0);
        } else {
            cfg_lock *l = cfg_lock_module("settings.eth", 1);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(kt::read_file(p("/etc/b")), "new b\n");
            cfg_unlock(l);
        }
        EXPECT_EQ(names(journal()), std::vector<std::string>{});
        end_child(pid, release);
    }
}

// A journal applies below the root it lies in: a copy of the tree
// completes in the copy and leaves the original alone, a moved tree
// completes where it is now. A journal of an older writer that names
// files outside the tree is refused and stays.
TEST_F(FileSetTest, CopiedAndMovedTreesCompleteInPlace) {
    const std::string a = p("/A"), b = p("/B"), c = p("/C");
    kt::write_file(a + "/etc/a", "old a\n");
    kt::write_file(a + "/etc/b", "old b\n");
    int release = -1;
    pid_t pid = stranded_set(a, release);
    ASSERT_GT(pid, 0);
    end_child(pid, release);
    ASSERT_EQ(system(("cp -a '" + a + "' '" + b + "'").c_str()), 0);
    const std::vector<std::string> staged = names(a + "/etc");
    ASSERT_EQ(staged.size(), 2u);  // a and the staged b

    EXPECT_GT(kst::recover_sets(b), 0);
    EXPECT_EQ(kt::read_file(b + "/etc/b"), "new b\n");
    EXPECT_EQ(names(b + "/etc"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names(a + "/etc"), staged);                          // the original untouched
    EXPECT_EQ(names(a + "/var/data/kestrel/journal").size(), 2u);  // the journal, its record

    ASSERT_EQ(rename(a.c_str(), c.c_str()), 0);
    EXPECT_GT(kst::recover_sets(c), 0);
    EXPECT_EQ(kt::read_file(c + "/etc/b"), "new b\n");
    EXPECT_EQ(names(c + "/var/data/kestrel/journal"), std::vector<std::string>{});

    // An older writer's journal, whole paths of another tree.
    kt::write_file(a + "/etc/x", "outside\n");
    kt::write_file(c + "/var/data/kestrel/journal/1-abcdefgh.journal",
                   "kestrel-file-set 1\npid\t1\nD\t" + a + "/etc/x\n");
    std::string why;
    EXPECT_EQ(kst::recover_sets(c, &why), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_NE(why.find("1-abcdefgh.journal"), std::string::npos) << why;
    EXPECT_NE(why.find("outside this tree"), std::string::npos) << why;
    EXPECT_EQ(kt::read_file(a + "/etc/x"), "outside\n");
    EXPECT_TRUE(kt::exists(c + "/var/data/kestrel/journal/1-abcdefgh.journal"));
}

// A set holds no descriptor per staged file: many files in as many
// directories land under a small descriptor limit.
TEST_F(FileSetTest, ManyFilesLandUnderASmallDescriptorLimit) {
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; i++) kt::mkdirs(p("/home/u" + std::to_string(i)));
    kt::write_file(p("/home/u7/gone"), "x\n");
    struct rlimit old, low;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int staged = 0, committed = -1;
    {
        kst::file_set set(root());
        for (int i = 0; i < kFiles; i++)
            if (set.replace(p("/home/u" + std::to_string(i) + "/keys"), "k\n") == 0) staged++;
        if (set.remove(p("/home/u7/gone")) == 0) staged++;
        committed = set.commit();
    }
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(staged, kFiles + 1);
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(kt::read_file(p("/home/u299/keys")), "k\n");
    EXPECT_FALSE(kt::exists(p("/home/u7/gone")));
    EXPECT_EQ(names(journal()), std::vector<std::string>{});
}
