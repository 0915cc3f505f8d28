// The journaled file set's C interface: a committed set lands whole, an
// aborted or failed one leaves the tree as it was, and errors come back as
// errno values.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "kestrel.h"
#include "support/root.h"
#include "util/sys.h"

using kst::sys::kind;

namespace {

// Every file below dir (hidden ones too) with its content, and every
// directory (content "<dir>"). With temps false, the library's temporary
// files (".kst-...") are removed and left out: a failed call may leave one
// behind for recovery to remove once its writer is gone.
std::map<std::string, std::string> tree(const std::string &dir, bool temps = true) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string().substr(dir.size());
        if (!temps && it->path().filename().string().starts_with(".kst-")) {
            unlink(it->path().c_str());
            continue;
        }
        out[path] = it->is_directory() ? "<dir>" : kt::read_file(it->path().string());
    }
    return out;
}

}  // namespace

class FileSetApiTest : public kt::RootTest {
  protected:
    void SetUp() override {
        kt::RootTest::SetUp();
        kt::write_file(p("/etc/a"), "old a\n", 0640);
        kt::write_file(p("/etc/gone"), "old gone\n");
        kt::write_file(p("/etc/same"), "same\n");
    }
    void TearDown() override {
        kst::sys::fault_disarm();
        kt::RootTest::TearDown();
    }
    // The set every test lands or drops: a replacement (twice, the later
    // one counts), a new file in a new directory, a removal and a file
    // that already holds its data. 0 or the first errno value.
    int stage(cfg_file_set *s) {
        const std::string a = p("/etc/a"), b = p("/etc/new/b"), gone = p("/etc/gone"),
                          same = p("/etc/same"), dir = p("/etc/new");
        int e = cfg_file_set_write(s, a.c_str(), "first\n", 6, 0600, -1, -1);
        if (!e) e = cfg_file_set_write(s, a.c_str(), "new a\n", 6, 0600, getuid(), getgid());
        if (!e) e = cfg_file_set_mkdir(s, dir.c_str(), 0750);
        if (!e) e = cfg_file_set_write(s, b.c_str(), "b", 1, 0644, -1, -1);
        if (!e) e = cfg_file_set_remove(s, gone.c_str());
        if (!e) e = cfg_file_set_write(s, same.c_str(), "same\n", 5, 0644, -1, -1);
        return e;
    }
    std::map<std::string, std::string> old_tree() const {
        return {{"/a", "old a\n"},
                {"/gone", "old gone\n"},
                {"/same", "same\n"},
                {"/rc.d", "<dir>"},
                {"/rc.d/init.d", "<dir>"}};
    }
    std::map<std::string, std::string> new_tree() const {
        return {{"/a", "new a\n"},   {"/new", "<dir>"},  {"/new/b", "b"},
                {"/same", "same\n"}, {"/rc.d", "<dir>"}, {"/rc.d/init.d", "<dir>"}};
    }
    std::string journal() const { return p("/var/data/kestrel/journal"); }
};

TEST_F(FileSetApiTest, CommitLandsEveryChange) {
    const ino_t same = kt::inode_of(p("/etc/same"));
    cfg_file_set *s = cfg_file_set_begin();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(stage(s), 0);
    EXPECT_EQ(kt::read_file(p("/etc/a")), "old a\n");  // staged, not landed
    EXPECT_TRUE(kt::exists(p("/etc/new")));            // made at once, for its files
    int committed = -1;
    char *failed = reinterpret_cast<char *>(1);
    EXPECT_EQ(cfg_file_set_commit(s, &committed, &failed), 0);
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(tree(p("/etc")), new_tree());
    EXPECT_EQ(kt::mode_of(p("/etc/a")), 0600u);
    EXPECT_EQ(kt::mode_of(p("/etc/new")), 0750u);
    EXPECT_EQ(kt::inode_of(p("/etc/same")), same);  // no change, not rewritten
    EXPECT_EQ(tree(journal()), (std::map<std::string, std::string>{}));
}

TEST_F(FileSetApiTest, AbortAndAnEmptySetLeaveNothing) {
    // A set whose only change is none writes nothing, not even its journal.
    cfg_file_set *s = cfg_file_set_begin();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cfg_file_set_write(s, p("/etc/same").c_str(), "same\n", 5, 0644, -1, -1), 0);
    EXPECT_EQ(cfg_file_set_commit(s, nullptr, nullptr), 0);
    EXPECT_EQ(tree(p("/etc")), old_tree());
    EXPECT_FALSE(kt::exists(journal()));

    s = cfg_file_set_begin();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(stage(s), 0);
    cfg_file_set_abort(s);
    EXPECT_EQ(tree(p("/etc")), old_tree());
    EXPECT_EQ(tree(journal()), (std::map<std::string, std::string>{}));
    cfg_file_set_abort(nullptr);
}

TEST_F(FileSetApiTest, RefusalsAreErrnoValuesAndSpareTheRest) {
    ASSERT_EQ(symlink(p("/etc/a").c_str(), p("/etc/link").c_str()), 0);
    cfg_file_set *s = cfg_file_set_begin();
    ASSERT_NE(s, nullptr);
    const std::string x = p("/etc/x"), nodir = p("/etc/nodir/x"), link = p("/etc/link"),
                      rcd = p("/etc/rc.d"), file_dir = p("/etc/a");
    struct row {
        const char *what;
        int got, want;
    };
    const row rows[] = {
        {"write, no set", cfg_file_set_write(nullptr, x.c_str(), "x", 1, 0644, -1, -1), EINVAL},
        {"write, no path", cfg_file_set_write(s, nullptr, "x", 1, 0644, -1, -1), EINVAL},
        {"write, no data", cfg_file_set_write(s, x.c_str(), nullptr, 1, 0644, -1, -1), EINVAL},
        {"write, no directory", cfg_file_set_write(s, nodir.c_str(), "x", 1, 0644, -1, -1), ENOENT},
        {"remove, no set", cfg_file_set_remove(nullptr, x.c_str()), EINVAL},
        {"remove, a link", cfg_file_set_remove(s, link.c_str()), ELOOP},
        {"remove, a directory", cfg_file_set_remove(s, rcd.c_str()), EISDIR},
        {"mkdir, no path", cfg_file_set_mkdir(s, nullptr, 0755), EINVAL},
        {"mkdir over a file", cfg_file_set_mkdir(s, file_dir.c_str(), 0755), ENOTDIR},
        {"write, empty", cfg_file_set_write(s, x.c_str(), nullptr, 0, 0644, -1, -1), 0},
        {"remove, missing", cfg_file_set_remove(s, p("/etc/absent").c_str()), 0},
    };
    for (const row &r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    int committed = -1;
    EXPECT_EQ(cfg_file_set_commit(nullptr, &committed, nullptr), EINVAL);
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(cfg_file_set_commit(s, nullptr, nullptr), 0);
    EXPECT_EQ(kt::read_file(p("/etc/x")), "");  // what was accepted landed
    EXPECT_EQ(kt::read_file(p("/etc/a")), "old a\n");
    EXPECT_FALSE(kt::exists(p("/etc/nodir")));
}

// A target that cannot be put in place after the commit point: the commit
// says so and names it, the journal stays, and recovery completes the set.
TEST_F(FileSetApiTest, AFailureAfterTheCommitPointIsCompletedByRecovery) {
    cfg_file_set *s = cfg_file_set_begin();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(stage(s), 0);
    ASSERT_EQ(unlink(p("/etc/a").c_str()), 0);
    kt::mkdirs(p("/etc/a/in/the/way"));
    int committed = 0;
    char *failed = nullptr;
    EXPECT_NE(cfg_file_set_commit(s, &committed, &failed), 0);
    EXPECT_EQ(committed, 1);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(std::string(failed), p("/etc/a"));
    free(failed);
    EXPECT_NE(tree(journal()), (std::map<std::string, std::string>{}));
    std::filesystem::remove_all(p("/etc/a"));
    EXPECT_GT(cfg_recover(), 0);
    EXPECT_EQ(tree(p("/etc")), new_tree());
    EXPECT_EQ(tree(journal()), (std::map<std::string, std::string>{}));
}

// One failing call (EIO) at every call of every kind of a set's staging and
// commit: the set lands whole, or fails and leaves the old tree, or fails
// past its commit point and recovery lands it whole. Never a mix, never a
// success reported for a set that did not land.
TEST_F(FileSetApiTest, OneFailingCallAnywhereLandsAllOrNothing) {
    const kind kinds[] = {kind::open,   kind::read,  kind::write, kind::sync,  kind::rename,
                          kind::unlink, kind::mkdir, kind::chmod, kind::chown, kind::lock};
    int failures = 0;
    for (kind k : kinds) {
        for (unsigned long n = 1;; n++) {
            SCOPED_TRACE(std::string(kst::sys::kind_name(k)) + " call " + std::to_string(n));
            // The old tree again.
            std::filesystem::remove_all(p("/etc/new"));
            kt::write_file(p("/etc/a"), "old a\n", 0640);
            kt::write_file(p("/etc/gone"), "old gone\n");
            ASSERT_EQ(tree(p("/etc")), old_tree());
            kst::sys::fault_arm(k, n, EIO);
            int committed = 0, err = 0;
            char *failed = nullptr;
            cfg_file_set *s = cfg_file_set_begin();
            ASSERT_NE(s, nullptr);
            if ((err = stage(s)) != 0)
                cfg_file_set_abort(s);
            else
                err = cfg_file_set_commit(s, &committed, &failed);
            free(failed);
            const bool fired = kst::sys::fault_fired();
            kst::sys::fault_disarm();
            if (!fired) {
                ASSERT_EQ(err, 0);
                EXPECT_EQ(tree(p("/etc")), new_tree());
                break;  // past the last call of the kind
            }
            if (err == 0) {
                EXPECT_EQ(tree(p("/etc"), false), new_tree());  // the fault was survived
            } else {
                failures++;
                if (!committed) {
                    EXPECT_EQ(tree(p("/etc"), false), old_tree());
                }
                EXPECT_GE(cfg_recover(), 0);
                EXPECT_EQ(tree(p("/etc"), false), committed ? new_tree() : old_tree());
            }
            EXPECT_EQ(tree(journal()), (std::map<std::string, std::string>{}));
        }
    }
    EXPECT_GT(failures, 10);  // the sweep reached the set's calls
}
