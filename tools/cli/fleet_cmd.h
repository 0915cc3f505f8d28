// The commands and options of the kestrel tool that scripts and fleet tools
// drive: set across modules, batch, the dry run, and the JSON outputs of
// set, batch, restore, check and show --all.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

#include "core/revision/commit.h"

namespace tool {

// Adds set and batch; call where the other commands are added, before
// add_history_commands() (which gives set its --confirm).
void add_set_commands(CLI::App &app);

// Adds --all to show and --json to check and restore; call once show,
// check and restore are added.
void add_fleet_options(CLI::App &app);

// Runs set, batch, and show, check and restore where an option added here
// was given; nullopt for every other command. base: the run's context
// (command text, who, --confirm).
std::optional<int> run_fleet_commands(CLI::App &app, const rev::Context &base);

}  // namespace tool
