// The program's replacement of the global allocation functions. Unarmed
// they behave like the standard ones; they allocate with malloc and release
// with free, so under AddressSanitizer every pair stays matched.
#include "support/alloc_fail.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// These are globals because operator new takes no context, which is why two scopes cannot be
// active at once.
std::atomic<bool> armed{false};
std::atomic<bool> persistent{true};
std::atomic<long> left{0};  // allocations still granted
std::atomic<bool> refused{false};

// With n = 2 the first call sees 2 and passes, the second sees 1 and is refused, and later ones
// see 0 or less and are refused only when persistent. The atomic decrement lets just one thread
// see 1.
bool refuse() {
    if (!armed.load(std::memory_order_relaxed)) return false;
    long before = left.fetch_sub(1, std::memory_order_relaxed);
    if (before > 1) return false;
    if (before < 1 && !persistent.load(std::memory_order_relaxed)) return false;
    refused.store(true, std::memory_order_relaxed);
    return true;
}

void *allocate(std::size_t n) {
    if (refuse()) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory.
    if (n == 0) n = 1;
    for (;;) {
        if (void *p = std::malloc(n)) return p;
        // After a real malloc failure the installed handler may free memory, so the loop tries
        // again. An armed refusal skips the handler.
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}

}  // namespace

namespace kt {

fail_allocations::fail_allocations(long n, bool every_later) {
    refused.store(false, std::memory_order_relaxed);
    persistent.store(every_later, std::memory_order_relaxed);
    left.store(n, std::memory_order_relaxed);
    // Arming comes last, once the counter and flags are set.
    armed.store(true, std::memory_order_relaxed);
}

// Only the arming is undone; the next scope resets the rest.
fail_allocations::~fail_allocations() { armed.store(false, std::memory_order_relaxed); }

bool fail_allocations::fired() const { return refused.load(std::memory_order_relaxed); }

}  // namespace kt

// Default visibility, so heron (a shared library) resolves them here too.
#define KT_GLOBAL __attribute__((visibility("default")))

KT_GLOBAL void *operator new(std::size_t n) { return allocate(n); }
KT_GLOBAL void *operator new[](std::size_t n) { return allocate(n); }

// The exception must be caught here, since leaving a noexcept function would terminate the
// program.
KT_GLOBAL void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}

KT_GLOBAL void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}

KT_GLOBAL void operator delete(void *p) noexcept { std::free(p); }
KT_GLOBAL void operator delete[](void *p) noexcept { std::free(p); }
KT_GLOBAL void operator delete(void *p, std::size_t) noexcept { std::free(p); }
KT_GLOBAL void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
KT_GLOBAL void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
KT_GLOBAL void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
