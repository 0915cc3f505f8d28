// The kestrel tool's commands: one table each (options, positionals, help).
#pragma once

#include "command_line.h"

namespace tool {

// The tool's program table; `serve` is among the commands only where the
// page is built.
const cli::Program &kestrel_program();

}  // namespace tool
