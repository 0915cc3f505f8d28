// A library lock taken by a page: tried for a few seconds with the other
// pages let through meanwhile, rather than blocking the page for good.
#pragma once

#include <cerrno>
#include <chrono>

#include "kestrel.h"
#include "server.h"

namespace web {

// Held for the scope: another process (a shell, a restore) changing the
// same files waits for it, and the page for them.
class Held {
  public:
    // Tries for a few seconds rather than blocking the page for good; the
    // other pages are served meanwhile.
    template <class Take>
    Held(const Ctx &c, Take take) {
        for (int i = 0; i < 100 && !(lock_ = take()) && errno == EWOULDBLOCK; i++)
            c.wait_outside(std::chrono::milliseconds(50));
    }
    ~Held() { cfg_unlock(lock_); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    explicit operator bool() const { return lock_ != nullptr; }

  private:
    cfg_lock *lock_ = nullptr;
};

}  // namespace web
