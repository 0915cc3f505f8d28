// The library's system log: the restore's messages and the store's note of
// an unfinished change it could not complete.
#pragma once

namespace kst {

// Every message goes through restore_log(), which hands it to the hook when
// one is set and to syslog() with the caller's default facility otherwise.
using log_hook = void (*)(int priority, const char *message);
void set_log_hook(log_hook hook);
void restore_log(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kst
