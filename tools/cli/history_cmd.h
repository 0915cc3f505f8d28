// The revision commands of the kestrel tool (history, diff, rollback,
// revert, confirm) and --confirm SECONDS on the commands that apply.
#pragma once

#include <optional>
#include <string>

#include "command_line.h"
#include "core/revision/commit.h"

namespace tool {

// Runs the revision command given, if it is one.
std::optional<int> run_history_command(const cli::Parsed &args, const rev::Context &base);

// --confirm SECONDS of the command given (0: none).
unsigned confirm_seconds(const cli::Parsed &args);

// The command line as recorded: the arguments joined by spaces, the value of
// every KEY=VALUE argument whose key is a secret replaced by the mask.
std::string command_text(int argc, char **argv);

// After a command applied a change that waits for confirmation: starts its
// watchdog and says how to keep it.
void wait_for_confirmation();

}  // namespace tool
