/*
 * Lets a test wait for another process by events instead of by sleeping: a named pipe, the
 * kernel's list of locks, and a pipe whose last writer goes away. fifo_send and fifo_receive meet
 * because each open blocks until the other end is opened, and the reader collects text until the
 * writers have closed. An EndWatch must exist before the processes it watches are started, since
 * they count only by inheriting its write end.
 */
#include "support/handshake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kt {

void make_fifo(const std::string &path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path << ": " << strerror(errno);
}

void fifo_send(const std::string &path, const std::string &text) {
    int fd;
    while ((fd = open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    EXPECT_EQ(done, text.size()) << path << ": " << strerror(errno);
}

std::string fifo_receive(const std::string &path) {
    int fd;
    while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    EXPECT_GE(fd, 0) << path << ": " << strerror(errno);
    if (fd < 0) return "";
    std::string out;
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

bool waits_for_lock(pid_t pid) {
    std::ifstream f("/proc/locks");
    std::string line;
    // "2: -> FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string n, arrow, type, mode, rw;
        long owner = 0;
        // Only a waiting entry has the arrow. In a held one the fields move left by one, so the
        // type lands in arrow and the entry is passed over.
        if (in >> n >> arrow >> type >> mode >> rw >> owner && arrow == "->" && owner == pid)
            return true;
    }
    return false;
}

EndWatch::EndWatch() {
    int fds[2];
    // Only the write end is inherited.
    EXPECT_EQ(pipe2(fds, 0), 0) << strerror(errno);
    read_ = fds[0];
    write_ = fds[1];
    fcntl(read_, F_SETFD, FD_CLOEXEC);
}

EndWatch::~EndWatch() {
    if (read_ >= 0) close(read_);
    if (write_ >= 0) close(write_);
}

void EndWatch::wait_ended() {
    // While this process holds a write end itself, the read below would never reach end of file.
    // The -1 keeps the destructor from closing the same number again.
    if (write_ >= 0) close(write_);
    write_ = -1;
    char buf[64];
    for (;;) {
        ssize_t n = read(read_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
}

}  // namespace kt
