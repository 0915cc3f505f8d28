// Whether the tests run under a user-mode emulator. Only the cross build
// sets KESTREL_EMULATOR (through the tests' properties), so a native run
// never takes these paths.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace kt {

// The emulator's command line ("qemu-arm"), or nullptr in a native run.
inline const char *emulator() {
    const char *e = std::getenv("KESTREL_EMULATOR");
    return e && *e ? e : nullptr;
}

}  // namespace kt

// Skips the current test under the emulator; reason says what the emulator
// cannot do, not what the library does.
#define KT_SKIP_UNDER_EMULATOR(reason)                                   \
    do {                                                                 \
        if (const char *kt_emu_ = ::kt::emulator())                      \
            GTEST_SKIP() << "not possible under " << kt_emu_ << ": "     \
                         << (reason);                                    \
    } while (0)
