// Owners of what the library and the system hand out (memory from malloc(),
// descriptors, directory streams): each releases its handle on every path.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace tool {

// Memory from malloc(): the library's newly allocated texts and buffers.
struct Freer {
    void operator()(void *p) const { free(p); }
};
template <class T>
using Malloced = std::unique_ptr<T, Freer>;

struct DirCloser {
    void operator()(DIR *d) const {
        if (d) closedir(d);
    }
};

// A file descriptor (-1: none), closed when it is reset or goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace tool
