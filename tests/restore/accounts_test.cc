// The account database and the account repair.
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "restore/restore_fixture.h"

using kt::dir_entries;
using kt::logged;
using kt::stat_of;

class AccountsTest : public kt::RestoreTest {
  protected:
    void SetUp() override {
        RestoreTest::SetUp();
        // A grep stand-in that logs its call and then does the real search.
        script("/bin/grep", 1, "/bin/grep \"$@\"; exit $?");
        script("/usr/sbin/adduser", 0);
        script("/usr/sbin/deluser", 0);
    }
    // Gives the logged form of a check: the arguments stand unquoted, and the path lies under the
    // test root.
    std::string grep_run(const char *text) const {
        return "/bin/grep -q " + std::string(text) + " " + p("/etc/passwd");
    }
};

TEST_F(AccountsTest, RestoresBothFilesAndRepairsMissingAccounts) {
    kt::write_file(p("/etc/passwd"), "old\n", 0644);
    kt::write_file(p("/etc/shadow"), "olds\n", 0600);
    // The two kinds are interleaved here, yet each file must receive its own lines in backup
    // order. The "a=b" field shows that only the first "=" ends the key.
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
    EXPECT_EQ(kt::mode_of(p("/etc/shadow")), 0600u);
    // Neither account is in the restored file, so both searches fail. Root is added without a
    // deluser call, while daemon is deleted before it is added.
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

TEST_F(AccountsTest, UnchangedFilesStillCheckTheAccounts) {
    const std::string passwd =
        "root:x:0:0:root:/root:/bin/sh\ndaemon:x:999:999:daemon:/:/bin/false\n";
    kt::write_file(p("/etc/passwd"), passwd);
    kt::write_file(p("/etc/shadow"), "root:*:1::::::\ndaemon:*:1::::::\n");
    // Daemon's home is "/" here, not the /var/empty a repair would give, but the search text ends
    // before that field, so the account passes.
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
    std::string text;
    // Five PASSWD against four SHADOW lines; counting the lower-case line below would make it five
    // each and let the restore proceed.
    for (int i = 0; i < 5; i++) text += "PASSWD=u" + std::to_string(i) + ":x:1:1::/:/bin/sh\n";
    for (int i = 0; i < 4; i++) text += "SHADOW=u" + std::to_string(i) + ":*:1::::::\n";
    // Lower-case lines belong to the sections but are not counted.
    text += "shadow=u4:*:1::::::\n";
    std::string bk = backup(text);
    EXPECT_EQ(accounts_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/passwd")), "keep\n");
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "keeps\n");
    EXPECT_TRUE(runs().empty());
    // The result is 0, as for unchanged files, so only this warning tells a refusal apart.
    std::vector<logged> want = {
        {LOG_WARNING, "cannot restore database of user accounts due to incompatible format"}};
    EXPECT_EQ(logs(), want);
}

TEST_F(AccountsTest, NoPasswdLinesDoNothing) {
    kt::write_file(p("/etc/shadow"), "keeps\n");
    // The counts are 0 and 1, but with no counted PASSWD line the restore ends without the
    // mismatch warning.
    std::string bk = backup("SHADOW=x\npasswd=lower:x:1:1::/:/bin/sh\n");
    EXPECT_EQ(accounts_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "keeps\n");
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(logs().empty());
}
