// The library's system log, with a hook in its place for tests.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "util/log.h"

namespace {
kst::log_hook log_hook_fn = nullptr;
}  // namespace

namespace kst {

void set_log_hook(log_hook hook) { log_hook_fn = hook; }

void restore_log(int priority, const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::string msg;
    // A result of 512 or more means the text was cut: 512 characters need 513 bytes with the
    // terminator, so the message is formatted again at full size.
    if (n >= 0 && static_cast<size_t>(n) >= sizeof buf) {
        msg.resize(static_cast<size_t>(n) + 1);
        // The first vsnprintf() used up ap, so the arguments have to be started afresh.
        va_start(ap, format);
        vsnprintf(msg.data(), msg.size(), format, ap);
        va_end(ap);
        msg.resize(static_cast<size_t>(n));
    } else {
        msg = n >= 0 ? buf : "";
    }
    if (log_hook_fn)
        log_hook_fn(priority, msg.c_str());
    else
        syslog(priority, "%s", msg.c_str());
}

}  // namespace kst
