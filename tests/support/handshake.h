// Handshakes between a test and the programs it starts, through named
// pipes and the reaping of its descendants: a test waits for an event, never
// for a length of time, so its verdict does not depend on the machine's
// speed. A step that never comes leaves the test blocked until ctest's
// timeout stops it.
#pragma once

#include <sys/types.h>

#include <string>

namespace kt {

// Makes a named pipe at path (0600).
void make_fifo(const std::string &path);
// Opens the pipe for writing (waits for a reader), writes text and closes.
void fifo_send(const std::string &path, const std::string &text);
// Opens the pipe for reading (waits for a writer) and reads until every
// writer has closed it.
std::string fifo_receive(const std::string &path);

// Whether process pid waits for a file lock (a "->" line of /proc/locks).
bool waits_for_lock(pid_t pid);

// While it lives, this process adopts its orphaned descendants (it is their
// subreaper), so that reap_all() can wait for programs started in the
// background, ones whose parent exited at once.
class Adopter {
  public:
    Adopter();
    ~Adopter();
    Adopter(const Adopter &) = delete;
    Adopter &operator=(const Adopter &) = delete;
};
// Waits until every child of this process (adopted ones included) has
// ended, and reaps them.
void reap_all();

}  // namespace kt
