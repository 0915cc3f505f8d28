// Keeping C++ exceptions inside the library. Every function of the C
// interface whose body can throw (in practice std::bad_alloc from a string
// or vector temporary) runs that body through guard(), which turns anything
// thrown into the function's documented failure result.
#pragma once

#include <type_traits>

namespace kst {

// Returns body(), or fallback when body throws. The result type is the
// body's; the fallback is converted to it.
template <class Body>
std::invoke_result_t<Body &> guard(std::invoke_result_t<Body &> fallback, Body &&body) noexcept {
    static_assert(std::is_nothrow_copy_constructible_v<std::invoke_result_t<Body &>>,
                  "the fallback must be returned without throwing");
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// For bodies without a result: whatever body throws is dropped, and the
// function then does nothing more.
template <class Body>
void guard(Body &&body) noexcept {
    static_assert(std::is_void_v<std::invoke_result_t<Body &>>,
                  "a body with a result needs a fallback");
    try {
        body();
    } catch (...) {
    }
}

}  // namespace kst
