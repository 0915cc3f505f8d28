// The history commands of the kestrel tool (history, diff, revert, confirm)
// and --confirm SECONDS on set, apply and restore.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace tool {

// Adds the commands and the --confirm options; call after the other
// commands are added.
void add_history_commands(CLI::App &app);

// One run of the tool as the history sees it. Constructed after parsing and
// after the root is set: runs a history command when one was given (done()),
// else records what the change command about to run is, and refuses it
// while another change waits for confirmation. When it goes away after a
// change command that committed a change waiting for confirmation, it
// applies a restored configuration and starts the watchdog.
class HistoryRun {
  public:
    HistoryRun(CLI::App &app, int argc, char **argv);
    ~HistoryRun();
    HistoryRun(const HistoryRun &) = delete;
    HistoryRun &operator=(const HistoryRun &) = delete;
    bool done() const { return status_.has_value(); }
    int status() const { return *status_; }

  private:
    std::optional<int> status_;
    bool restore_ = false;
};

}  // namespace tool
