// The change history and the apply-with-rollback safety net, shared by the
// command line and the page.
//
// Every change the tool makes goes through a Change: it names the files it
// replaces or removes; commit() reads what those files hold now, writes the
// new contents together with a history entry (the files as they were before,
// and what changed in them, secrets masked) in one file set commit, so the
// entry exists exactly when the change happened, also across a crash.
//
// Entries live under <root>/var/data/kestrel/history/ (directory 0700, files
// 0600: they hold the previous files whole, secrets included). The history
// keeps the newest kMaxEntries entries and at most kMaxBytes in all, oldest
// dropped first; the newest entry is always kept, however large.
//
// A change may wait for confirmation: its commit also writes a pending
// marker (<root>/var/data/kestrel/history/pending) naming the entry, the
// modules to apply again and the timeout. start_watchdog() then starts a
// process that outlives the command (pid file <root>/var/run/kestrel-confirm.pid,
// locked while it lives). confirm() keeps the change and stops the watchdog;
// at the timeout the watchdog puts the previous files back as one change
// (itself an entry), runs the modules' change hooks again and logs the
// rollback to the system log. While a change is pending, every other change
// is refused (Change::commit throws Pending_refused). recover_pending() rolls
// a pending change back when its watchdog is gone (after a reboot).
//
// Errors are thrown as std::runtime_error with a text for the user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"
#include "kestrel.h"

namespace tool {
struct Module;
}  // namespace tool

namespace tool::history {

inline constexpr size_t kMaxEntries = 20;
inline constexpr size_t kMaxBytes = 256 * 1024;

// One file at one moment.
struct FileState {
    bool exists = false;
    std::string data;  // the whole content when it exists
    mode_t mode = 0;   // permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};

// What a change did to one key of a settings file, in the form a person
// reads: Base64 fields decoded, secrets replaced by the mask.
struct KeyChange {
    std::string key;
    std::optional<std::string> before, after;  // nullopt: the key was absent
    bool secret = false;
};

// What a change did to one file.
struct FileDiff {
    bool created = false, removed = false;
    bool settings = false;           // keys below; else lines
    std::vector<KeyChange> keys;     // settings files
    std::vector<std::string> lines;  // other files: "- old" and "+ new", masked
    bool attributes = false;         // mode or owner changed
};

struct FileRecord {
    std::string path;  // below the root: "/etc/settings.eth"
    FileState before;  // what the change replaced (the bytes revert puts back)
    bool after_exists = true;
    mode_t after_mode = 0;
    uid_t after_uid = 0;
    gid_t after_gid = 0;
    FileDiff diff;
};

// A module whose change hooks a change needs, with the instance indexes it
// touched (empty: the module as a whole).
struct ModuleApply {
    std::string module;  // "eth"
    std::set<int> instances;
    bool operator==(const ModuleApply &) const = default;
};

struct Entry {
    unsigned number = 0;
    int64_t time = 0;     // seconds since the epoch
    std::string kind;     // set, profile, restore, revert, rollback
    std::string command;  // the command line, secrets masked
    std::vector<FileRecord> files;
    std::vector<ModuleApply> modules;  // what applying the change runs
};

// The history, newest first.
// A time of an entry as its lists show it (local time).
std::string time_text(int64_t t);

std::vector<Entry> list();
// Entry number n; nullopt when the history no longer (or never) held it.
std::optional<Entry> load(unsigned n);

// The modules whose files a set of paths (below the root) are, for applying.
std::vector<ModuleApply> modules_of(const std::vector<std::string> &paths);

// The command line as recorded: the arguments joined by spaces, the value of
// every KEY=VALUE argument whose key is a secret replaced by the mask.
std::string command_text(int argc, char **argv);
// "KEY=VALUE ..." of module (its name or file) as recorded: secrets masked,
// values on one line.
std::string assignments_text(const std::string &module,
                             const std::vector<std::pair<std::string, std::string>> &values);

struct Pending_refused : Failure {
    using Failure::Failure;
};

// A change in the making.
class Change {
  public:
    Change(std::string kind, std::string command);
    // The file at path (full path, under the root) gets data. A new file
    // gets new_mode; an existing one keeps its mode and owner.
    void write(const std::string &path, std::string data, mode_t new_mode = 0640);
    // The file at path becomes exactly state: content, mode and owner, or
    // absent.
    void restore(const std::string &path, const FileState &state);
    // The modules this change needs applied (recorded with the entry).
    void apply(std::vector<ModuleApply> modules);
    // Missing directories of the files written are made (a restore's new
    // stores); by default a missing directory fails the change.
    void make_dirs() { make_dirs_ = true; }
    // Commit the change as one waiting for confirmation for seconds.
    void wait_for_confirm(unsigned seconds) { confirm_seconds_ = seconds; }
    // Takes the snapshot of the files, writes them, the entry and the bound
    // in one commit. Returns the entry's number; 0 when no file would change
    // (nothing is written then). Throws Pending_refused while another
    // change waits for confirmation, std::runtime_error on failure (nothing
    // changed then). With into (from a restore's stage callback), only the
    // entry and the bound are added to the restore's set, which stages the
    // files itself; they land together.
    unsigned commit(cfg_restore_set *into = nullptr);

  private:
    struct Target {
        std::string path;
        std::optional<FileState> exact;  // restore(): content, mode and owner
        std::string data;                // write()
        mode_t new_mode = 0640;
    };
    std::string kind_, command_;
    std::vector<Target> targets_;
    std::vector<ModuleApply> modules_;
    unsigned confirm_seconds_ = 0;
    bool make_dirs_ = false;
};

// Put back the files as they were before entry n, as one new change (kind
// "revert"). Returns the new entry's number, 0 when the files already are
// as before entry n. The modules to apply are recorded with the new entry.
unsigned revert(unsigned n, const std::string &command);

// ---- apply with rollback --------------------------------------------------

// Runs the change hooks of each module (the instances it names, else the
// module as a whole); returns one text per hook that failed.
std::vector<std::string> apply_all(const std::vector<ModuleApply> &modules);

// ---- The running command ------------------------------------------------------

// What the changes of the running command are recorded as. The front end
// sets it once before it runs a command that changes files; the save points
// of the shared layer (edit_module, switch_profile, the restore) then commit
// through save_file() / save_files().
struct Command {
    std::string kind;      // set, profile, restore, revert
    std::string text;      // command_text() of its arguments
    unsigned confirm = 0;  // seconds to wait for confirmation; 0: final at once
};
void begin(Command c);
// Throws Pending_refused when a change waits for confirmation (so a command
// refuses before it stops a service or writes anything).
void refuse_if_pending();
// Commits the files (full paths, new contents) as one change of the running
// command, modules to apply recorded with it. Without a running command the
// change is recorded under kind "change". Returns the entry's number (0:
// nothing changed).
unsigned save_files(const std::vector<std::pair<std::string, std::string>> &files,
                    std::vector<ModuleApply> modules);
unsigned save_file(const std::string &path, const std::string &text,
                   std::vector<ModuleApply> modules = {});
// Writes text as module m's file at path (under the root, with the active
// profile) as one change of the running command; instances: the ones the
// change touched, for applying. Throws Failure naming the module file when
// it cannot be written (nothing changed then).
unsigned save_module(const Module &m, const std::string &path, const std::string &text,
                     const std::set<int> &instances);
// The record of a restore of the running command: the files its dry run
// reported (full path, new content or nullopt for a removal) give the
// entry, which is staged into the restore's own set (from its stage
// callback) so that the entry exists exactly when the restore landed.
// Returns the entry's number (0: nothing changes). Throws as commit().
unsigned save_restore(const std::vector<std::pair<std::string, std::optional<std::string>>> &files,
                      cfg_restore_set *into);
// Called once the restore with entry (from save_restore) has landed: a
// change waiting for confirmation is now pending.
void restore_landed(unsigned entry);
// True when the running command committed a change that waits for
// confirmation (its watchdog is still to be started).
bool committed_pending();

struct PendingInfo {
    unsigned entry = 0;    // the entry waiting for confirmation
    unsigned seconds = 0;  // its timeout
    int64_t deadline = 0;  // when the watchdog rolls it back (0: unknown)
    pid_t watchdog = 0;    // the live watchdog, 0 when it is gone
    std::string command;
};
// The change waiting for confirmation, if any.
std::optional<PendingInfo> pending();

// Makes the recorded entry n the change waiting for confirmation for seconds
// (apply --confirm: what is being applied is already saved). Throws
// Pending_refused while another change waits.
void hold(unsigned n, unsigned seconds, const std::string &command);
// hold() for the newest entry that changed module m's file (what applying m
// puts into effect); returns its number. Throws Failure when no entry
// changed it.
unsigned hold_module(const Module &m, unsigned seconds, const std::string &command);
// Starts the watchdog of the pending change (after it was applied): a
// process of its own session that sleeps for the timeout and then rolls the
// change back. Returns once the watchdog holds its pid file.
void start_watchdog();
// Keeps the pending change and stops its watchdog. False when no change
// was waiting.
bool confirm();
// Rolls back the pending change now: the previous files as one change
// (kind "rollback"), the change hooks of the modules involved run again, a
// message to the system log. Returns the rollback's entry number (0 when
// the files were already back); nullopt when nothing was pending. reason
// goes into the entry's command and the log.
std::optional<unsigned> rollback(const std::string &reason);
// At recovery: rolls back a pending change whose watchdog is gone.
// Returns true when it rolled one back.
bool recover_pending();

}  // namespace tool::history
