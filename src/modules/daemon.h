// Notifying the firmware's daemons through their pid files.
#pragma once

#include <sys/types.h>

namespace kst {

// How daemon_signal() sends a signal; ::kill unless a test installs a
// recorder. Returns 0 when the signal was delivered.
extern int (*send_signal)(pid_t pid, int sig);

// Sends sig to the process whose number the pid file at the fixed path
// (resolved under the library's root) holds. A file that cannot be opened
// or holds no usable number is logged at LOG_ERR with the daemon's name in
// the message. Numbers that would reach a process group, every process or
// init (below 2) are never signalled. Returns 1 when the signal was
// delivered, else 0.
int daemon_signal(const char *fixed_pid_file, const char *daemon, int sig);

}  // namespace kst
