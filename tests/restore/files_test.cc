// Restoring scripts, the account database, two-factor secrets and SSH
// authorized keys from a backup.
#include <dirent.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "restore/restore_fixture.h"

using kt::logged;
using kt::RestoreTest;

namespace {

// Names come back sorted because readdir gives no fixed order, so tests can compare against a
// literal list. A directory that can't be opened gives an empty list, the same as an empty one.
std::vector<std::string> dir_entries(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Uses lstat, so a symbolic link is described itself and not its target; the S_ISLNK checks depend
// on that. The struct starts zeroed, so a failed call yields mode 0.
struct stat stat_of(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

}  // namespace

// ---- Script sections ------------------------------------------------------------

TEST_F(RestoreTest, SectionCompareAndRewrite) {
    // The section functions take this same path relative to /etc, as "rc.d/rc.local" in the call
    // below.
    const std::string script = p("/etc/rc.d/rc.local");
    struct row {
        const char *file;      // nullptr: no file
        std::string backup;
        int result;
        const char *after;     // nullptr: file absent afterwards
    };
    // Each row gives the file before, the backup text, the result and the file after. Result 1
    // means the content differed, 0 that nothing had to change. The last row passes an explicit
    // length because a plain C string would end at the NUL: 8 + "ab" 2 + NUL 1 + "cd" 2 + line
    // feed 1 + 8 + "z" 1 = 23.
    const row rows[] = {
        // No section: nothing happens, whatever the file.
        {"old\n", "IP_UP=x\n", 0, "old\n"},
        {nullptr, "OTHER=1\n", 0, nullptr},
        // Equal lines, the last one with or without its line feed.
        {"a\nb\n", "STARTUP=a\nX=1\nSTARTUP=b\n", 0, "a\nb\n"},
        {"a\nb", "STARTUP=a\nSTARTUP=b\r\n", 0, "a\nb"},
        // The text after the first "=" is taken as it is; lower-case key.
        {"echo a=b\n", "startup=echo a=b\n", 0, "echo a=b\n"},
        {"x\n", "StartUp=echo \"a b\" = c\n", 1, "echo \"a b\" = c\n"},
        // One line more in the file, even an empty one, differs.
        {"a\n\n", "STARTUP=a\n", 1, "a\n"},
        {"a\nb\n", "STARTUP=a\n", 1, "a\n"},
        {"a\n", "STARTUP=a\nSTARTUP=\n", 1, "a\n\n"},
        // CR LF in the file always differs.
        {"a\r\n", "STARTUP=a\r\n", 1, "a\n"},
        // A missing file is created; an empty value is an empty line.
        {nullptr, "STARTUP=\n", 1, "\n"},
        // NUL in a backup line ends it; no final line feed.
        {"old\n", std::string("STARTUP=ab\0cd\nSTARTUP=z", 23), 1, "ab\nz\n"},
    };
    for (const row &r : rows) {
        // Removes what the previous row left, so a row with a null file really starts without one.
        unlink(script.c_str());
        // 0750 differs from the 0640 a newly created file gets, so the mode check below can tell a
        // kept mode from a default one.
        if (r.file) kt::write_file(script, r.file, 0750);
        std::string bk = backup(r.backup);
        // For a row without a file this value is never compared.
        ino_t before = kt::inode_of(script);
        EXPECT_EQ(section_restore("rc.d/rc.local", nullptr, bk.c_str(), "STARTUP"), r.result)
            << r.backup;
        if (r.after) {
            EXPECT_EQ(kt::read_file(script), r.after) << r.backup;
            if (r.file) {
                EXPECT_EQ(kt::mode_of(script), 0750u) << r.backup;
                if (r.result == 0) {
                    // Same inode: an equal file was not swapped for a new copy, which the content
                    // check alone could not show.
                    EXPECT_EQ(kt::inode_of(script), before) << r.backup;
                }
            } else {
                // Reached only by the row with an empty value and no file, where the restore
                // creates the script.
                EXPECT_EQ(kt::mode_of(script), 0640u) << r.backup;
            }
        } else {
            EXPECT_FALSE(kt::exists(script)) << r.backup;
        }
    }
}

// 10000 short lines test the number of lines and one of 100 KiB tests the length of a line, so
// neither a fixed line buffer nor a fixed line count would pass.
TEST_F(RestoreTest, SectionOfHostileSizes) {
    std::string big(100 * 1024, 's');
    std::string bk_text;
    for (int i = 0; i < 10000; i++) bk_text += "IP_UP=line " + std::to_string(i) + "\n";
    bk_text += "IP_UP=" + big + "\n";
    std::string bk = backup(bk_text);
    // The section restore does not create the directory; the next test shows what happens when it
    // is absent.
    kt::mkdirs(p("/etc/scripts"));
    EXPECT_EQ(section_restore("scripts/ip-up.local", nullptr, bk.c_str(), "IP_UP"), 1);
    std::vector<std::string> lines = kt::lines_of(kt::read_file(p("/etc/scripts/ip-up.local")));
    // ASSERT and not EXPECT, since the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(lines.size(), 10001u);
    EXPECT_EQ(lines[9999], "line 9999");
    EXPECT_EQ(lines[10000], big);
    // A second run must find the file equal, which takes the comparison, and not just the writing,
    // through the same sizes.
    EXPECT_EQ(section_restore("scripts/ip-up.local", nullptr, bk.c_str(), "IP_UP"), 0);
}

TEST_F(RestoreTest, SectionThatCannotBeWrittenCountsAndKeepsNothingHalfDone) {
    // The profile directory lacks scripts/: the open fails, the result is 1.
    std::string bk = backup("IPSEC_UP=echo up\n");
    // So a 1 tells that the file differed from the backup, not that it was written.
    EXPECT_EQ(section_restore("scripts/ipsec1-up.local", nullptr, bk.c_str(), "IPSEC_UP"), 1);
    EXPECT_FALSE(kt::exists(p("/etc/scripts/ipsec1-up.local")));
    // Absent backup: 0.
    EXPECT_EQ(section_restore("rc.d/rc.local", nullptr, p("/none").c_str(), "STARTUP"), 0);
}

// ---- Accounts -----------------------------------------------------------------------

class AccountsTest : public RestoreTest {
  protected:
    void SetUp() override {
        RestoreTest::SetUp();
        // A grep stand-in that logs its call and then does the real search.
        script("/bin/grep", 1, "/bin/grep \"$@\"; exit $?");
        // These two are only logged and report success. They add nothing to the passwd file, so
        // the tests can compare it with exactly the lines from the backup.
        script("/usr/sbin/adduser", 0);
        script("/usr/sbin/deluser", 0);
    }
    // Builds the log line expected for one account check: a quiet search for the start of the
    // account's entry in the test's own passwd file.
    std::string grep_run(const char *text) const {
        return "/bin/grep -q " + std::string(text) + " " + p("/etc/passwd");
    }
};

// The restored passwd has neither root nor daemon, so both searches fail. Root is then only added,
// while daemon is first deleted and then added again with the fixed ids 999. The "a=b" field shows
// that a line is split at its first "=" only.
TEST_F(AccountsTest, RestoresBothFilesAndRepairsMissingAccounts) {
    kt::write_file(p("/etc/passwd"), "old\n", 0644);
    kt::write_file(p("/etc/shadow"), "olds\n", 0600);
    std::string bk = backup(
        "PASSWD=admin:x:1000:1000:admin:/home/admin:/bin/sh\n"
        "SHADOW=admin:$6$h:1::::::\n"
        "PASSWD=other:x:1001:1001:a=b:/:/bin/false\n"
        "SHADOW=other:*:1::::::\n");
    EXPECT_EQ(accounts_restore(bk.c_str()), 1);
    EXPECT_EQ(kt::read_file(p("/etc/passwd")),
              "admin:x:1000:1000:admin:/home/admin:/bin/sh\n"
              "other:x:1001:1001:a=b:/:/bin/false\n");
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "admin:$6$h:1::::::\nother:*:1::::::\n");
    // The rewrite keeps the restrictive mode the file had before.
    EXPECT_EQ(kt::mode_of(p("/etc/shadow")), 0600u);
    // The comparison includes the order: deluser daemon has to come before its adduser, and root
    // is dealt with before daemon.
    std::vector<std::string> want = {
        grep_run("root:x:0:0:root"),
        "/usr/sbin/adduser -S -u 0 -H -h /root -s /bin/sh -G root root",
        grep_run("daemon:x:999:999:daemon"),
        "/usr/sbin/deluser daemon",
        "/usr/sbin/adduser -S -u 999 -H -h /var/empty -s /bin/false -G daemons daemon",
    };
    EXPECT_EQ(runs(), want);
    EXPECT_TRUE(logs().empty());
}

// Equal files give 0, yet both searches still run; returning early on "no change" would skip the
// repair of missing accounts. As both are found here, neither adduser nor deluser follows.
TEST_F(AccountsTest, UnchangedFilesStillCheckTheAccounts) {
    const std::string passwd = "root:x:0:0:root:/root:/bin/sh\ndaemon:x:999:999:daemon:/:/bin/false\n";
    kt::write_file(p("/etc/passwd"), passwd);
    kt::write_file(p("/etc/shadow"), "root:*:1::::::\ndaemon:*:1::::::\n");
    std::string bk = backup(
        "PASSWD=root:x:0:0:root:/root:/bin/sh\nSHADOW=root:*:1::::::\n"
        "PASSWD=daemon:x:999:999:daemon:/:/bin/false\nSHADOW=daemon:*:1::::::\n");
    EXPECT_EQ(accounts_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/passwd")), passwd);
    std::vector<std::string> want = {grep_run("root:x:0:0:root"),
                                     grep_run("daemon:x:999:999:daemon")};
    EXPECT_EQ(runs(), want);
}

TEST_F(AccountsTest, CountsThatDifferLeaveEverythingAlone) {
    kt::write_file(p("/etc/passwd"), "keep\n");
    kt::write_file(p("/etc/shadow"), "keeps\n");
    // Five PASSWD lines stand against four SHADOW lines. The added lower-case line would make it
    // five to five if it were counted, and the restore would go ahead.
    std::string text;
    for (int i = 0; i < 5; i++) text += "PASSWD=u" + std::to_string(i) + ":x:1:1::/:/bin/sh\n";
    for (int i = 0; i < 4; i++) text += "SHADOW=u" + std::to_string(i) + ":*:1::::::\n";
    // Lower-case lines belong to the sections but are not counted.
    text += "shadow=u4:*:1::::::\n";
    std::string bk = backup(text);
    // The refusal returns 0 like "nothing changed"; only the warning tells the two apart.
    EXPECT_EQ(accounts_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/passwd")), "keep\n");
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "keeps\n");
    // The account checks are skipped as well, not just the two files.
    EXPECT_TRUE(runs().empty());
    std::vector<logged> want = {
        {LOG_WARNING, "cannot restore database of user accounts due to incompatible format"}};
    EXPECT_EQ(logs(), want);
}

// The lower-case line is not counted, so there are 0 PASSWD lines against 1 SHADOW line. Those
// counts differ too, but no warning appears: having no PASSWD lines at all is settled before the
// counts are compared.
TEST_F(AccountsTest, NoPasswdLinesDoNothing) {
    kt::write_file(p("/etc/shadow"), "keeps\n");
    std::string bk = backup("SHADOW=x\npasswd=lower:x:1:1::/:/bin/sh\n");
    EXPECT_EQ(accounts_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "keeps\n");
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(logs().empty());
}

// ---- Two-factor secrets ----------------------------------------------------------------

class TfaTest : public RestoreTest {
  protected:
    // Owners are looked up in this file. The ids of alice and bob differ from each other and
    // within each entry, so a swapped uid and gid would show. The uid of "broken" is not a number.
    // The tests that compare these owners need the right to chown, in practice root.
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

// Adjacent lines for the same directory and user form one block and one file; a line with another
// key does not end it, so "third" still joins alice's file. Colons before the directory and the
// user are skipped, but after the user just one is consumed, so "alice:: with colons" stores ":
// with colons". Bob's two lines are separated by an ssh block, so the second starts his file anew.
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
    EXPECT_EQ(tfa_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(tfa("web/alice")), "SECRET1\n: with colons\nthird\n");
    EXPECT_EQ(kt::read_file(tfa("web/bob")), "B2\n");  // the later block replaces
    EXPECT_EQ(kt::read_file(tfa("ssh/alice")), "S1\n");
    EXPECT_EQ(kt::read_file(tfa("web/carol")), "untouched\n");
    // Owner and mode are set on a new file, alice's, and on bob's, which existed with 0644 and
    // must end as 0600.
    struct stat st = stat_of(tfa("web/alice"));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    st = stat_of(tfa("web/bob"));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 1300u);
    EXPECT_EQ(kt::mode_of(tfa("ssh")), 0755u);
    EXPECT_EQ(kt::mode_of(p("/var/data/tfa")), 0755u);
    // The full listing also shows that no temporary file stays behind.
    EXPECT_EQ(dir_entries(tfa("web")), (std::vector<std::string>{"alice", "bob", "carol"}));
    EXPECT_TRUE(logs().empty());
}

// "nobody" is absent from the test's passwd, and "broken" has an entry but no usable uid; both
// count as unknown. The secret is still written with mode 0600 and the result stays 0, so an
// unknown user costs only a warning.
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
    // These ids belong neither to an account in the test's passwd nor, normally, to the process,
    // so finding them afterwards proves they were carried over from the old file.
    ASSERT_EQ(chown(tfa("web/ghost").c_str(), 4321, 4322), 0);
    // The temporary string from backup() lives until the end of the full expression, so its
    // c_str() stays valid during the call.
    EXPECT_EQ(tfa_restore(backup("TFA=web:ghost:new\n").c_str()), 0);
    EXPECT_EQ(kt::read_file(tfa("web/ghost")), "new\n");
    struct stat st = stat_of(tfa("web/ghost"));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    // Only the last entry is compared because the two earlier warnings are still in the log.
    EXPECT_EQ(logs().back(), (logged{LOG_WARNING, "TFA: unknown user 'ghost'"}));
}

TEST_F(TfaTest, MalformedLinesStopTheRestore) {
    // Both are one character above the limit: a directory name may have 241 characters and a user
    // name 255.
    const std::string long_dir(242, 'd'), long_user(256, 'u');
    // The cases are a missing or empty text, missing names, and names that are "." or ".." or
    // contain a slash. "TFA=:::" fails because skipping the colons leaves no name.
    const char *bad[] = {"TFA=web:alice", "TFA=web:alice:", "TFA=web", "TFA=", "TFA=:::",
                         "TFA=../x:alice:s", "TFA=web:..:s", "TFA=.:alice:s",
                         "TFA=web:a/b:s"};
    // Each bad line sits between two good ones, so the result shows both what was finished before
    // it and what was not begun after it.
    for (const char *line : bad) {
        std::string bk = backup(std::string("TFA=web:alice:first\n") + line +
                                "\nTFA=web:bob:after\n");
        EXPECT_EQ(tfa_restore(bk.c_str()), -1) << line;
        // The open block is finished; nothing after the bad line is restored.
        EXPECT_EQ(kt::read_file(tfa("web/alice")), "first\n") << line;
        EXPECT_EQ(kt::mode_of(tfa("web/alice")), 0600u) << line;
        EXPECT_FALSE(kt::exists(tfa("web/bob"))) << line;
        // This is where "../x" would lead if it were joined to the store's path.
        EXPECT_FALSE(kt::exists(p("/var/data/x"))) << line;
    }
    // Fields beyond the limits are malformed too; just within them is fine.
    std::string bk = backup("TFA=" + long_dir + ":alice:s\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), -1);
    bk = backup("TFA=web:" + long_user + ":s\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), -1);
    // Dropping one character from each gives 241 and 255, the longest names accepted.
    bk = backup("TFA=" + long_dir.substr(1) + ":" + long_user.substr(1) + ":s\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(tfa(long_dir.substr(1) + "/" + long_user.substr(1))), "s\n");
}

// The first link replaces the file and the second the directory; followed, either path would end
// at the same shadow file. Checking just the last path component would miss the second.
TEST_F(TfaTest, PlantedLinksAreRefused) {
    kt::write_file(p("/etc/shadow"), "root:secret\n", 0600);
    kt::mkdirs(tfa("web"));
    ASSERT_EQ(symlink(p("/etc/shadow").c_str(), tfa("web/alice").c_str()), 0);
    ASSERT_EQ(symlink(p("/etc").c_str(), tfa("evil").c_str()), 0);
    for (const char *line : {"TFA=web:alice:pwned\n", "TFA=evil:shadow:pwned\n"}) {
        std::string bk = backup(line);
        EXPECT_EQ(tfa_restore(bk.c_str()), -1) << line;
        EXPECT_EQ(kt::read_file(p("/etc/shadow")), "root:secret\n") << line;
        // A chmod or chown that went through a link would show here even with the content intact.
        struct stat st = stat_of(p("/etc/shadow"));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
    EXPECT_TRUE(S_ISLNK(stat_of(tfa("web/alice")).st_mode));
    // The whole store as a link.
    ASSERT_EQ(system(("rm -rf '" + p("/var/data/tfa") + "'").c_str()), 0);
    ASSERT_EQ(symlink(p("/etc").c_str(), p("/var/data/tfa").c_str()), 0);
    std::string bk = backup("TFA=rc.d:x:pwned\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), -1);
    // With the store pointing at /etc, the line "rc.d:x" would have created this file.
    EXPECT_FALSE(kt::exists(p("/etc/rc.d/x")));
}

// The store's parent directory is gone and is not created along with it, hence -1. Without TFA
// lines, or without a backup, the store is not needed and the same state gives 0.
TEST_F(TfaTest, StoreThatCannotBeMadeFails) {
    ASSERT_EQ(system(("rm -rf '" + p("/var/data") + "'").c_str()), 0);
    std::string bk = backup("TFA=web:alice:s\n");
    EXPECT_EQ(tfa_restore(bk.c_str()), -1);
    EXPECT_EQ(tfa_restore(p("/absent").c_str()), 0);
    EXPECT_EQ(tfa_restore(backup("OTHER=1\n").c_str()), 0);
}

// All lines belong to one block, so a single file receives 10000 short texts and one of 100 KiB.
// The last line has no line feed in the backup.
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

// ---- Authorized keys -----------------------------------------------------------------------

class PubkeyTest : public RestoreTest {
  protected:
    // An empty name gives the store's path without a trailing slash. That matters when the store
    // is a link, because lstat on a path ending in a slash would follow it.
    std::string store(const std::string &rel = "") const {
        return p("/var/data/authorized_keys") + (rel.empty() ? "" : "/" + rel);
    }
};

// Regular files in the store are removed before the blocks are written, so "stale" disappears; the
// link and the subdirectory are left. User a has two blocks with b between them, and the later one
// replaces the two keys of the first.
TEST_F(PubkeyTest, StoreIsRebuiltFromTheBlocks) {
    kt::write_file(store("stale"), "gone\n");
    kt::write_file(store("a"), "old a\n", 0600);
    kt::mkdirs(store("subdir"));
    kt::write_file(p("/etc/kept"), "kept\n");
    ASSERT_EQ(symlink(p("/etc/kept").c_str(), store("link").c_str()), 0);
    std::string bk = backup(
        "PUBKEY=a:ssh-rsa AAA first\n"
        "PUBKEY=a:ssh-ed25519 BBB:with:colons\r\n"
        "PUBKEY=::b:key b\n"
        "OTHER=1\n"
        "PUBKEY=a:ssh-rsa CCC second\n"
        "pubkey=c:ignored\n");
    // The result is a flag and not a count: three blocks are written and it is still 1.
    EXPECT_EQ(pubkey_restore(bk.c_str()), 1);
    EXPECT_EQ(kt::read_file(store("a")), "ssh-rsa CCC second\n");
    EXPECT_EQ(kt::read_file(store("b")), "key b\n");
    // The earlier file for a had 0600, so this mode does not come from the old one.
    EXPECT_EQ(kt::mode_of(store("a")), 0644u);
    EXPECT_EQ(kt::mode_of(store("b")), 0644u);
    EXPECT_EQ(dir_entries(store()), (std::vector<std::string>{"a", "b", "link", "subdir"}));
    EXPECT_TRUE(S_ISLNK(stat_of(store("link")).st_mode));
    EXPECT_EQ(kt::read_file(p("/etc/kept")), "kept\n");
}

// Only the first colon separates the user from the key; later colons, the second "=" and the
// quotes belong to the text.
TEST_F(PubkeyTest, KeyTextWithColonsIsWrittenWhole) {
    std::string bk = backup("PUBKEY=u:from=\"10.0.0.1\" ssh-rsa A:B:C c@d\n");
    EXPECT_EQ(pubkey_restore(bk.c_str()), 1);
    EXPECT_EQ(kt::read_file(store("u")), "from=\"10.0.0.1\" ssh-rsa A:B:C c@d\n");
}

// The store is cleared only when the backup has PUBKEY lines. Clearing it first would remove every
// key when restoring a backup that holds none.
TEST_F(PubkeyTest, NoBlocksLeaveTheStoreAlone) {
    kt::write_file(store("a"), "old a\n");
    EXPECT_EQ(pubkey_restore(backup("OTHER=1\n").c_str()), 0);
    EXPECT_EQ(pubkey_restore(p("/absent").c_str()), 0);
    EXPECT_EQ(kt::read_file(store("a")), "old a\n");
}

TEST_F(PubkeyTest, MissingStoreIsCreated) {
    std::string bk = backup("PUBKEY=a:k\n");
    EXPECT_EQ(pubkey_restore(bk.c_str()), 1);
    EXPECT_EQ(kt::mode_of(store()), 0755u);
    EXPECT_EQ(kt::read_file(store("a")), "k\n");
}

TEST_F(PubkeyTest, MalformedLineStopsWithWhatWasDone) {
    const std::string long_user(4096, 'u');
    const char *bad[] = {"PUBKEY=b", "PUBKEY=b:", "PUBKEY=", "PUBKEY=..:k", "PUBKEY=x/y:k"};
    for (const char *line : bad) {
        std::string bk = backup(std::string("PUBKEY=a:k1\n") + line + "\nPUBKEY=c:k3\n");
        // Unlike tfa_restore, which gives -1 for a malformed line, this reports 1 because a's file
        // had already been written.
        EXPECT_EQ(pubkey_restore(bk.c_str()), 1) << line;
        EXPECT_EQ(kt::read_file(store("a")), "k1\n") << line;
        EXPECT_EQ(kt::mode_of(store("a")), 0644u) << line;
        EXPECT_EQ(dir_entries(store()), (std::vector<std::string>{"a"})) << line;
    }
    // Only a malformed line, in a store with nothing to remove: 0.
    ASSERT_EQ(system(("rm -rf '" + store() + "'").c_str()), 0);
    EXPECT_EQ(pubkey_restore(backup("PUBKEY=" + long_user + ":k\n").c_str()), 0);
    // One character fewer is 4095, still far above the 255 bytes that common Linux file systems
    // allow in a name, so no file can come of it.
    EXPECT_EQ(pubkey_restore(backup("PUBKEY=" + long_user.substr(1) + ":k\n").c_str()), 0);
    EXPECT_TRUE(dir_entries(store()).empty());
}

TEST_F(PubkeyTest, PlantedLinksAreRefused) {
    kt::write_file(p("/etc/shadow"), "root:secret\n", 0600);
    // A link in the user's place is not a regular file: it stays, and the
    // restore stops there.
    kt::mkdirs(store());
    ASSERT_EQ(symlink(p("/etc/shadow").c_str(), store("root").c_str()), 0);
    // The line for b comes after the refused one, so its absence below proves that the restore
    // stopped and did not just skip root.
    std::string bk = backup("PUBKEY=root:pwned\nPUBKEY=b:k\n");
    // Nothing was removed or written before the stop, so the result is 0.
    EXPECT_EQ(pubkey_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "root:secret\n");
    EXPECT_EQ(kt::mode_of(p("/etc/shadow")), 0600u);
    EXPECT_FALSE(kt::exists(store("b")));

    // The store itself as a link to another directory.
    ASSERT_EQ(system(("rm -rf '" + store() + "'").c_str()), 0);
    // Following this link would endanger /etc twice: clearing the store would delete regular files
    // there, and the key would then be written as shadow. The content check below catches both.
    ASSERT_EQ(symlink(p("/etc").c_str(), store().c_str()), 0);
    bk = backup("PUBKEY=shadow:pwned\n");
    EXPECT_EQ(pubkey_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "root:secret\n");
    EXPECT_TRUE(S_ISLNK(stat_of(store()).st_mode));
}

// ---- The system log -------------------------------------------------------------------------

// Without the hook the messages go to syslog(): seen here through
// LOG_PERROR in a child process, so the parent's log settings stay as
// they are.
TEST_F(RestoreTest, MessagesReachTheSystemLog) {
    // With a logger running, the test messages would also land in the machine's real log.
    if (kt::exists("/dev/log")) GTEST_SKIP() << "a system logger runs here";
    // Two PASSWD lines against one SHADOW line bring about the format warning.
    std::string bk = backup("PASSWD=a\nPASSWD=b\nSHADOW=a\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // LOG_PERROR copies messages to standard error, so that descriptor has to be the pipe
        // before the first message is logged.
        dup2(fds[1], 2);
        close(fds[0]);
        // Removing the hook affects only the child's copy of the memory; the parent keeps its own.
        kst::set_log_hook(nullptr);
        openlog("kt", LOG_PERROR, LOG_USER);
        accounts_restore(bk.c_str());
        // The name contains "%s" on purpose. If the finished message were handed to syslog as a
        // format string, that "%s" would be expanded and the text would not arrive unchanged.
        kst::restore_log(LOG_ERR, "TFA: unknown user '%s'", "x%sy");
        // _exit skips the exit handlers and does not flush the stdio buffers copied from the
        // parent, whose pending output would otherwise appear twice.
        _exit(0);
    }
    // The parent must close its write end, or the read loop would never see end of file and would
    // hang after the child has gone.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // The wait comes after the pipe is drained; in the other order a child blocked on a full pipe
    // would never exit.
    waitpid(pid, &status, 0);
    // The raw status is 0 only for a normal exit with code 0, so a child killed by a signal fails
    // here.
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("cannot restore database of user accounts due to incompatible format"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("TFA: unknown user 'x%sy'"), std::string::npos) << out;
}
