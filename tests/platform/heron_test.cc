// The utility-library layer: programs, Base64, files and interfaces.
#include "heron.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kestrel.h"
#include "support/handshake.h"
#include "support/root.h"

using HeronTest = kt::RootTest;

namespace {

// Child processes of this process that are zombies.
int zombie_children() {
    // Walks the process table in /proc, so a child counts for as long as nobody has waited for it.
    // Without /proc the result is 0.
    int n = 0;
    DIR *d = opendir("/proc");
    if (!d) return 0;
    while (dirent *e = readdir(d)) {
        std::ifstream st(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        // Entries that are not processes mostly have no readable stat file and are skipped here.
        if (!std::getline(st, line)) continue;
        // The command name stands in parentheses and may itself contain spaces or a closing one,
        // as in "42 (a) b) Z 7". Searching from the end finds the true end of the name, after
        // which state and parent follow.
        size_t rp = line.rfind(')');
        if (rp == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(line.c_str() + rp + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
            state == 'Z')
            n++;
    }
    closedir(d);
    return n;
}

}  // namespace

TEST_F(HeronTest, ProcessExecPassesArgumentsAndReturnsWaitStatus) {
    script("/bin/tool", 3);
    std::string prog = p("/bin/tool");
    int status = process_exec(prog.c_str(), "a b", "$(touch x)", "", static_cast<char *>(nullptr));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0], "/bin/tool a b $(touch x) ");
    EXPECT_FALSE(kt::exists("x"));

    script("/bin/ok", 0);
    EXPECT_EQ(process_exec(p("/bin/ok").c_str(), static_cast<char *>(nullptr)), 0);
    EXPECT_NE(process_exec(p("/bin/missing").c_str(), static_cast<char *>(nullptr)), 0);
    kt::write_file(p("/bin/noexec"), "#!/bin/sh\nexit 0\n", 0644);
    EXPECT_NE(process_exec(p("/bin/noexec").c_str(), static_cast<char *>(nullptr)), 0);
    EXPECT_NE(process_exec(nullptr), 0);
    // A killed program is a non-zero status too.
    script("/bin/killed", 0, "kill -9 $$");
    int k = process_exec(p("/bin/killed").c_str(), static_cast<char *>(nullptr));
    EXPECT_TRUE(WIFSIGNALED(k));
}

namespace {
// The pipe through which the signal handler lets the program end.
int interrupted_fd = -1;
}  // namespace

TEST_F(HeronTest, ProcessExecSurvivesInterruptedWait) {
    // The program signals this process, which waits for it, and ends only
    // once the handler has run: the wait is interrupted while the program
    // still runs.
    const std::string go = p("/go");
    kt::make_fifo(go);
    interrupted_fd = open(go.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(interrupted_fd, 0);
    struct sigaction sa = {};
    sa.sa_handler = [](int) { (void)!write(interrupted_fd, "go\n", 3); };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: waitpid sees EINTR
    struct sigaction old;
    sigaction(SIGALRM, &sa, &old);
    script("/bin/slow", 4, "kill -ALRM $PPID; read x < '" + go + "'");
    int status = process_exec(p("/bin/slow").c_str(), static_cast<char *>(nullptr));
    sigaction(SIGALRM, &old, nullptr);
    close(interrupted_fd);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST_F(HeronTest, ProcessStartReturnsAtOnceAndLeavesNoZombie) {
    // The program goes on only when the test lets it, which the test does
    // once process_start() has returned: one that waited for the program
    // would never return.
    const std::string go = p("/go"), ended = p("/ended");
    kt::make_fifo(go);
    kt::make_fifo(ended);
    script(
        "/bin/bg", 0,
        "read x < '" + go + "'; echo done >> '" + p("/done") + "'; echo ended > '" + ended + "'");
    process_start(p("/bin/bg").c_str(), "restart", static_cast<char *>(nullptr));
    EXPECT_EQ(zombie_children(), 0);
    kt::fifo_send(go, "go\n");
    EXPECT_EQ(kt::fifo_receive(ended), "ended\n");
    EXPECT_EQ(kt::read_file(p("/done")), "done\n");
    EXPECT_EQ(runs(), std::vector<std::string>{"/bin/bg restart"});
    EXPECT_EQ(zombie_children(), 0);
}

TEST(Base64, EncodesOnOneLine) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"line1\nline2\n", "bGluZTEKbGluZTIK"}};
    for (auto &c : cases) {
        char *s = base64_encode_str(c.in);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.out);
        free(s);
    }
    // 3000 bytes are 1000 groups of three, each giving four characters, so 4000 without padding.
    // That is far longer than the usual Base64 line, so inserted line breaks would show.
    std::string big(3000, 'x');
    char *s = base64_encode_str(big.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), 4000u);
    EXPECT_EQ(strchr(s, '\n'), nullptr);
    free(s);
}

TEST_F(HeronTest, FileTests) {
    EXPECT_TRUE(file_exists(p("/etc").c_str()));
    EXPECT_FALSE(file_exists(p("/etc/none").c_str()));
    struct {
        const char *content;
        const char *line;
    } cases[] = {{"", ""},
                 {"first\nsecond\n", "first"},
                 {"crlf\r\nx", "crlf"},
                 {"nolf", "nolf"},
                 {"\n", ""}};
    for (auto &c : cases) {
        kt::write_file(p("/etc/f"), c.content);
        char *s = file_gets(p("/etc/f").c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.line);
        free(s);
    }
    std::string longline(100000, 'y');
    kt::write_file(p("/etc/f"), longline + "\nz\n");
    char *s = file_gets(p("/etc/f").c_str());
    EXPECT_EQ(std::string(s), longline);
    free(s);
}

TEST_F(HeronTest, InterfacesLiveUnderTheRoot) {
    EXPECT_FALSE(iface_exists("eth0"));
    iface("eth0");
    EXPECT_TRUE(iface_exists("eth0"));
    EXPECT_FALSE(iface_exists("eth1"));
    EXPECT_FALSE(iface_exists("../../etc"));
    EXPECT_FALSE(iface_exists(""));
}
