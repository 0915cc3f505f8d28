// The library's read-modify-write locks, held by an object that releases
// them on every path.
#pragma once

#include "kestrel.h"

namespace tool {

class Lock {
  public:
    // The module file exclusively (and the whole configuration shared),
    // waiting for another holder. Throws Failure when it cannot be taken.
    static Lock module(const char *file);
    // The whole configuration exclusively, waiting for another holder.
    static Lock config();

    Lock(Lock &&o) noexcept : lock_(o.lock_) { o.lock_ = nullptr; }
    Lock &operator=(Lock &&) = delete;
    ~Lock() { release(); }
    void release() {
        cfg_unlock(lock_);
        lock_ = nullptr;
    }

  private:
    explicit Lock(cfg_lock *l) : lock_(l) {}
    cfg_lock *lock_;
};

}  // namespace tool
