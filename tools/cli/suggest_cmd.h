// "Did you mean" for a command that does not exist, before the parser
// answers with its own words.
#pragma once

#include <CLI/CLI.hpp>

namespace tool {

// When the command word of argv (the first word that is no option; --root
// takes the next) names no subcommand of app: prints "kestrel: no command
// WORD; did you mean ...?" and returns the usage status. -1 otherwise.
int refuse_unknown_command(const CLI::App &app, int argc, char **argv);

}  // namespace tool
