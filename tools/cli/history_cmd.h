// The revision commands of the kestrel tool (history, diff, rollback,
// revert, confirm) and --confirm SECONDS on the commands that apply.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "core/revision/commit.h"

namespace tool {

// Adds the commands, and --confirm on set, apply and restore; call after
// the other commands are added.
void add_history_commands(CLI::App &app);

// Runs the revision command given, if any.
std::optional<int> run_history_command(CLI::App &app, const rev::Context &base);

// --confirm SECONDS of the command given (0: none).
unsigned confirm_seconds();

// The command line as recorded: the arguments joined by spaces, the value of
// every KEY=VALUE argument whose key is a secret replaced by the mask.
std::string command_text(int argc, char **argv);

// After a command applied a change that waits for confirmation: starts its
// watchdog and says how to keep it.
void wait_for_confirmation();

}  // namespace tool
