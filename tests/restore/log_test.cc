// The restore's system-log seam.
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "restore/restore_fixture.h"

using kt::dir_entries;
using kt::logged;
using kt::stat_of;

class RestoreLogTest : public kt::RestoreTest {};

// ---- The system log -------------------------------------------------------------------------

// Without the hook the messages go to syslog(): seen here through
// LOG_PERROR in a child process, so the parent's log settings stay as
// they are.
TEST_F(RestoreLogTest, MessagesReachTheSystemLog) {
    if (kt::exists("/dev/log")) GTEST_SKIP() << "a system logger runs here";
    std::string bk = backup("PASSWD=a\nPASSWD=b\nSHADOW=a\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        kst::set_log_hook(nullptr);
        openlog("kt", LOG_PERROR, LOG_USER);
        accounts_restore(bk.c_str());
        kst::restore_log(LOG_ERR, "TFA: unknown user '%s'", "x%sy");
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("cannot restore database of user accounts due to incompatible format"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("TFA: unknown user 'x%sy'"), std::string::npos) << out;
}
