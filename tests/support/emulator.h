// Whether the tests run under a user-mode emulator. Only the cross build
// sets KESTREL_EMULATOR (through the tests' properties), so a native run
// never takes these paths.
#pragma once

#include <cstdlib>

namespace kt {

// The emulator's command line ("qemu-arm"), or nullptr in a native run.
inline const char *emulator() {
    const char *e = std::getenv("KESTREL_EMULATOR");
    return e && *e ? e : nullptr;
}

}  // namespace kt
