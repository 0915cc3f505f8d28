// Allocation failures on demand: the test binary replaces the global
// operator new and new[] (the library is linked in statically and heron
// resolves them from the program too), and a scope arms them to throw
// std::bad_alloc after a given number of allocations.
#pragma once

namespace kt {

class fail_allocations {
  public:
    // The nth allocation from now on (n >= 1) throws; with every_later, so
    // does every allocation after it (memory stays exhausted), otherwise
    // only that one. Scopes do not nest.
    explicit fail_allocations(long n, bool every_later = true);
    ~fail_allocations();
    fail_allocations(const fail_allocations &) = delete;
    fail_allocations &operator=(const fail_allocations &) = delete;

    // Whether an allocation was refused since the scope began.
    bool fired() const;
};

}  // namespace kt
