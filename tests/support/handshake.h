// Handshakes between a test and the programs it starts, through named
// pipes, inherited pipes and the kernel's list of file locks (all of which
// work under the board's emulator too): a test waits for an event, never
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

// A pipe whose write end every program started while it is open inherits
// (and their children with it). wait_ended() closes this process's end and
// reads until every other holder has exited: then every program started
// meanwhile, in the background too, has ended (or none was started).
class EndWatch {
  public:
    EndWatch();
    ~EndWatch();
    EndWatch(const EndWatch &) = delete;
    EndWatch &operator=(const EndWatch &) = delete;
    void wait_ended();

  private:
    int read_ = -1, write_ = -1;
};

}  // namespace kt
