// The commands and options of the kestrel tool that scripts and fleet tools
// drive: set across modules, batch, the dry run, and the JSON outputs of
// set, batch, restore, check and show --all.
#pragma once

#include <optional>

#include "command_line.h"
#include "core/revision/commit.h"

namespace tool {

// Runs set and batch, and show, check and restore where an option of the
// fleet tools (show --all, check --json, restore --json or --apply) was
// given; nullopt for every other command. base: the run's context
// (command text, who, --confirm).
std::optional<int> run_fleet_commands(const cli::Parsed &args, const rev::Context &base);

}  // namespace tool
