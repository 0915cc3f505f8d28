// What was live, and the rollback to it.
//
// The live marks (store's "live") say per module which state of its file
// its services were last started from and from which revision: a command
// that applies marks the modules it applies, `kestrel recover` (at boot)
// marks every module as its files stand. The first revision of a store
// marks every module as found.
//
// A change that waits for confirmation (--confirm SECONDS) writes the
// pending marker with its rollback: every file of every module it applies
// back to that module's previous live point (so changes saved without
// apply before it go too), and the other files it changed back to what
// they were. Before the change lands, the rollback's files are written and
// synced in the store's rollback directory, so that the rollback has the
// room it needs; the rollback frees them as it stages its own files. A
// watchdog process (pid file <root>/var/run/kestrel-confirm.pid, locked
// while it lives) carries the rollback out at the timeout, or at once on
// `kestrel confirm --rollback`, as one revision, reruns the modules' change
// hooks and logs it; a rollback that fails is retried and reported in the
// marker and the system log; recover finishes it after a restart.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/revision/commit.h"
#include "core/revision/store.h"

namespace tool::rev {

struct LivePoint {
    unsigned revision = 0;                 // 0: as found before the first revision
    std::map<std::string, State> files;    // the module's files (absent: exists false)
};
struct LiveMarks {
    std::map<std::string, LivePoint> modules;
    std::map<unsigned, std::vector<std::string>> marks;  // revision -> modules started from it
    bool found = false;                                  // the file exists
};
LiveMarks read_live();
std::string live_text(const LiveMarks &l);
// The files of module name (below the root) in the active profile.
std::vector<std::string> module_files(const std::string &name);

struct PlanFile {
    std::string path;  // below the root
    State state;       // what the rollback puts back
};
struct Pending {
    unsigned revision = 0;  // the revision waiting (0: an apply without a new one)
    unsigned seconds = 0;
    int64_t deadline = 0;   // when it is rolled back
    std::string token;      // the watchdog acts for this marker only
    std::string command;
    std::vector<ModuleApply> modules;  // what the rollback applies again
    std::vector<PlanFile> plan;
    std::string error;  // why the last rollback attempt failed
};
std::optional<Pending> read_pending();
std::string pending_text(const Pending &p);
std::string pending_path();
std::string rollback_dir();
std::string pid_path();

// Writes and syncs the rollback's files; throws Failure with the reason
// when they cannot be (the apply is refused then, nothing changed).
// known: contents by hash that are not stored yet (they land with the change).
void stage_rollback(const std::vector<PlanFile> &plan,
                    const std::map<std::string, std::string> &known = {});
// Removes the staged rollback files (an apply that did not land).
void drop_staged_rollback();

struct PendingInfo {
    unsigned revision = 0;
    unsigned seconds = 0;
    int64_t deadline = 0;
    int64_t left = 0;       // seconds until the rollback
    pid_t watchdog = 0;     // 0 when it is gone
    std::string command, error;
    std::vector<ModuleApply> modules;
};
// The change waiting for confirmation, if any.
std::optional<PendingInfo> pending();
std::string waiting_text(const Pending &p);

// Starts the watchdog of the pending change (the command that applied it
// calls it): a process of its own session that waits for the timeout or a
// rollback request, then rolls back. Returns once it holds its pid file.
void start_watchdog();
// Keeps the pending change and stops its watchdog; false when none waits.
bool confirm();
// Rolls back the pending change now: through its watchdog when one lives
// (waiting for it to finish), else here. nullopt when nothing waits;
// otherwise the rollback's revision (0: the files already were back).
std::optional<unsigned> rollback_now(const std::string &reason);
// The rollback itself (the watchdog's and recover's), with its hooks.
std::optional<unsigned> rollback_pending(const std::string &reason);
// Marks the modules live at the newest revision (recording a revision
// first when the files differ from it). ctx.kind: apply or recover.
unsigned mark_live(const Context &ctx, const std::vector<ModuleApply> &modules);
// At boot: rolls back a pending change whose watchdog is gone, removes a
// pid file nobody holds, marks every module live. Returns what it did.
std::vector<std::string> recover_live();

// Runs the change hooks of each module; one text per hook that failed.
std::vector<std::string> apply_all(const std::vector<ModuleApply> &modules);

}  // namespace tool::rev
