#include "modules/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "store/internal.h"
#include "util/sys.h"

namespace kst {

int (*send_signal)(pid_t pid, int sig) = ::kill;

namespace {

// A pid file holds one short line; anything longer is not one.
constexpr size_t kMaxPidFile = 256;

// Reads the leading decimal number of the text the way "%d" would (leading
// white space, an optional sign, digits; the rest ignored). Returns 0 and
// sets err when there is no number or it does not fit a pid_t.
bool parse_pid(const std::string &text, long long &pid, int &err) {
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) i++;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    if (i >= text.size() || !isdigit(static_cast<unsigned char>(text[i]))) {
        err = EINVAL;
        return false;
    }
    long long v = 0;
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); i++) {
        v = v * 10 + (text[i] - '0');
        if (v > INT_MAX) {  // pid_t is an int; larger numbers would wrap
            err = ERANGE;
            return false;
        }
    }
    pid = neg ? -v : v;
    return true;
}

}  // namespace

int daemon_signal(const char *fixed_pid_file, const char *daemon, int sig) {
    std::string path = sys_path(fixed_pid_file);
    // Non-blocking, so a FIFO in place of the file cannot stall the caller.
    int fd = kst::sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        syslog(LOG_ERR, "can not open %s pid file \"%s\": %s", daemon, path.c_str(), strerror(e));
        return 0;
    }
    std::string text;
    int err = 0;
    char buf[kMaxPidFile + 1];
    for (;;) {
        ssize_t n = kst::sys::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kMaxPidFile) {
            err = EFBIG;
            break;
        }
    }
    close(fd);
    long long pid = 0;
    if (err != 0 || !parse_pid(text, pid, err)) {
        syslog(LOG_ERR, "can not read PID from %s pid file \"%s\": %s", daemon, path.c_str(),
               strerror(err));
        return 0;
    }
    // 0 and negative numbers address process groups or every process, and 1
    // is init: none of them is the daemon.
    if (pid <= 1) return 0;
    return send_signal(static_cast<pid_t>(pid), sig) == 0 ? 1 : 0;
}

}  // namespace kst
