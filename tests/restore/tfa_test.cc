// Two-factor secrets.
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "restore/restore_fixture.h"

using kt::dir_entries;
using kt::logged;
using kt::stat_of;

// The fixture gives the tests a password file and a path into the secret store. They feed backup
// text to tfa_restore and check its result, the files under /var/data/tfa, and the log where users
// may be unknown. A TFA line reads directory:user:text, and neighbouring lines for one pair form a
// block that becomes one file.
class TfaTest : public kt::RestoreTest {
  protected:
    // Alice's user and group numbers differ, so swapping them would show. The entry for "broken"
    // has a user number that is no number.
    void SetUp() override {
        RestoreTest::SetUp();
        kt::write_file(p("/etc/passwd"),
                       "root:x:0:0:root:/root:/bin/sh\n"
                       "broken:x:abc:1::/:/bin/sh\n"
                       "alice:x:1234:2345:Alice:/home/alice:/bin/sh\n"
                       "bob:x:1300:1400::/home/bob:/bin/sh\n");
    }
    std::string tfa(const std::string &rel) const { return p("/var/data/tfa/" + rel); }
};

// The three alice lines form one block although OTHER=1 stands between them. Colons before a field
// are skipped, as in "::web:::alice:third", but only one is taken after the user, so "alice:: with
// colons" yields ": with colons". The lower-case key is not accepted, which leaves carol's file
// alone.
TEST_F(TfaTest, BlocksBecomeFilesWithOwnerAndMode) {
    kt::write_file(tfa("web/bob"), "old secret\n", 0644);
    kt::write_file(tfa("web/carol"), "untouched\n", 0600);
    std::string bk = backup(
        "TFA=web:alice:SECRET1\r\n"
        "TFA=web:alice:: with colons\n"
        "OTHER=1\n"
        "TFA=::web:::alice:third\n"
        "TFA=web:bob:B1\n"
        "TFA=ssh:alice:S1\n"
        "tfa=web:carol:ignored\n"
        "TFA=web:bob:B2");
    // Success is 0 even though files were written; unlike section_restore, the result does not
    // report a change.
    EXPECT_EQ(tfa_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(tfa("web/alice")), "SECRET1\n: with colons\nthird\n");
    EXPECT_EQ(kt::read_file(tfa("web/bob")), "B2\n");  // the later block replaces
    EXPECT_EQ(kt::read_file(tfa("ssh/alice")), "S1\n");
    EXPECT_EQ(kt::read_file(tfa("web/carol")), "untouched\n");
    struct stat st = stat_of(tfa("web/alice"));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    st = stat_of(tfa("web/bob"));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 1300u);
    EXPECT_EQ(kt::mode_of(tfa("ssh")), 0755u);
    EXPECT_EQ(kt::mode_of(p("/var/data/tfa")), 0755u);
    // The exact listing also proves that no temporary file stays behind in the directory.
    EXPECT_EQ(dir_entries(tfa("web")), (std::vector<std::string>{"alice", "bob", "carol"}));
    EXPECT_TRUE(logs().empty());
}

// A missing account is no failure: the secret is still written with mode 0600, and only the change
// of owner is left out, with a warning. The unreadable user number of "broken" counts as a missing
// account.
TEST_F(TfaTest, UnknownUserKeepsOwnerAndWarns) {
    std::string bk = backup("TFA=web:nobody:x\nTFA=web:broken:y\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(tfa("web/nobody")), "x\n");
    EXPECT_EQ(stat_of(tfa("web/nobody")).st_uid, geteuid());
    EXPECT_EQ(kt::mode_of(tfa("web/nobody")), 0600u);
    std::vector<logged> want = {{LOG_WARNING, "TFA: unknown user 'nobody'"},
                                {LOG_WARNING, "TFA: unknown user 'broken'"}};
    EXPECT_EQ(logs(), want);

    // An existing file of a user without an account is rewritten in place
    // of the old one and keeps the old one's owner and group.
    kt::write_file(tfa("web/ghost"), "old\n", 0644);
    // The numbers match no account in the password file, so they can only survive by being carried
    // over from the old file. Setting them needs the privilege to change owners.
    ASSERT_EQ(chown(tfa("web/ghost").c_str(), 4321, 4322), 0);
    EXPECT_EQ(tfa_restore(backup("TFA=web:ghost:new\n").c_str()), 0);
    EXPECT_EQ(kt::read_file(tfa("web/ghost")), "new\n");
    struct stat st = stat_of(tfa("web/ghost"));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(logs().back(), (logged{LOG_WARNING, "TFA: unknown user 'ghost'"}));
}

// Each bad line stands between two good ones, which shows both halves of the rule: the block
// before it is completed, the one after it is never begun.
TEST_F(TfaTest, MalformedLinesStopTheRestore) {
    // Both lengths are one above the longest accepted: 241 characters for the directory and 255
    // for the user.
    const std::string long_dir(242, 'd'), long_user(256, 'u');
    const char *bad[] = {"TFA=web:alice", "TFA=web:alice:", "TFA=web",
                         "TFA=",          "TFA=:::",        "TFA=../x:alice:s",
                         "TFA=web:..:s",  "TFA=.:alice:s",  "TFA=web:a/b:s"};
    for (const char *line : bad) {
        std::string bk =
            backup(std::string("TFA=web:alice:first\n") + line + "\nTFA=web:bob:after\n");
        EXPECT_EQ(tfa_restore(bk.c_str()), -1) << line;
        // The open block is finished; nothing after the bad line is restored.
        EXPECT_EQ(kt::read_file(tfa("web/alice")), "first\n") << line;
        EXPECT_EQ(kt::mode_of(tfa("web/alice")), 0600u) << line;
        EXPECT_FALSE(kt::exists(tfa("web/bob"))) << line;
        // "../x" taken from the store would lead to /var/data/x, so nothing may appear there.
        EXPECT_FALSE(kt::exists(p("/var/data/x"))) << line;
    }
    // Fields beyond the limits are malformed too; just within them is fine.
    std::string bk = backup("TFA=" + long_dir + ":alice:s\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), -1);
    bk = backup("TFA=web:" + long_user + ":s\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), -1);
    // Dropping one character from each gives 241 and 255, both accepted in the same line.
    bk = backup("TFA=" + long_dir.substr(1) + ":" + long_user.substr(1) + ":s\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(tfa(long_dir.substr(1) + "/" + long_user.substr(1))), "s\n");
}

// Links are tried at each level of the path: the user's file, the directory and finally the store
// itself. Each would lead the write into /etc.
TEST_F(TfaTest, PlantedLinksAreRefused) {
    kt::write_file(p("/etc/shadow"), "root:secret\n", 0600);
    kt::mkdirs(tfa("web"));
    ASSERT_EQ(symlink(p("/etc/shadow").c_str(), tfa("web/alice").c_str()), 0);
    ASSERT_EQ(symlink(p("/etc").c_str(), tfa("evil").c_str()), 0);
    for (const char *line : {"TFA=web:alice:pwned\n", "TFA=evil:shadow:pwned\n"}) {
        std::string bk = backup(line);
        EXPECT_EQ(tfa_restore(bk.c_str()), -1) << line;
        EXPECT_EQ(kt::read_file(p("/etc/shadow")), "root:secret\n") << line;
        struct stat st = stat_of(p("/etc/shadow"));
        // Content alone is not enough: following the link could also hand the file to alice
        // through the change of owner and mode.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
    // The refused link is left as it was, not replaced by a regular file.
    EXPECT_TRUE(S_ISLNK(stat_of(tfa("web/alice")).st_mode));
    // The whole store as a link.
    ASSERT_EQ(system(("rm -rf '" + p("/var/data/tfa") + "'").c_str()), 0);
    ASSERT_EQ(symlink(p("/etc").c_str(), p("/var/data/tfa").c_str()), 0);
    // Through the linked store this line would create /etc/rc.d/x.
    std::string bk = backup("TFA=rc.d:x:pwned\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), -1);
    EXPECT_FALSE(kt::exists(p("/etc/rc.d/x")));
}

TEST_F(TfaTest, StoreThatCannotBeMadeFails) {
    // A file in the store's place: neither it nor a directory in it can be
    // made (a missing /var/data would be made for the restore's journal).
    ASSERT_EQ(system(("rm -rf '" + p("/var/data/tfa") + "'").c_str()), 0);
    kt::write_file(p("/var/data/tfa"), "not a directory\n");
    std::string bk = backup("TFA=web:alice:s\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), -1);
    EXPECT_EQ(kt::read_file(p("/var/data/tfa")), "not a directory\n");
    // The store is still unusable here, yet an absent backup and one without TFA lines both give
    // 0: the store matters only once there is a secret to write.
    EXPECT_EQ(tfa_restore(p("/absent").c_str()), 0);
    EXPECT_EQ(tfa_restore(backup("OTHER=1\n").c_str()), 0);
}

// Ten thousand short lines and one of 100 KiB without a line feed make a single block, so neither
// the line count nor the line length may be cut by a fixed buffer.
TEST_F(TfaTest, LongTextsAndManyLines) {
    std::string big(100 * 1024, 'k');
    std::string text;
    for (int i = 0; i < 10000; i++) text += "TFA=web:alice:" + std::to_string(i) + "\n";
    text += "TFA=web:alice:" + big;
    std::string bk = backup(text);
    EXPECT_EQ(tfa_restore(bk.c_str()), 0);
    std::vector<std::string> lines = kt::lines_of(kt::read_file(tfa("web/alice")));
    ASSERT_EQ(lines.size(), 10001u);
    EXPECT_EQ(lines[10000], big);
}
