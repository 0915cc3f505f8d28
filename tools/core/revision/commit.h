// The tool's one change path: a Change names the files it writes, removes
// or puts back; commit() records the configuration after it as a revision
// in the same file set, so the revision exists exactly when the change
// landed, also across a crash. Every command (set, batch, profile, restore,
// revert, rollback, apply, recover, a commit from the page) passes its
// Context: what it is, its text, who, whether it applies and waits for
// confirmation.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/revision/diff.h"
#include "core/revision/store.h"
#include "kestrel.h"

namespace tool::rev {

struct Context {
    std::string kind;      // set, batch, profile, restore, revert, rollback, apply, recover
    std::string text;      // the command, secrets masked
    std::string who;       // the user; for the page "web <address> session <id>"
    unsigned confirm = 0;  // seconds to wait for confirmation (needs apply); 0: final at once
    bool apply = false;    // the command starts the services of the modules it changes
};

// The user running the tool, by name (else the number).
std::string user_name();

// A module whose change hooks a change needs, with the instances it touched
// (empty: the module as a whole).
struct ModuleApply {
    std::string module;
    std::set<int> instances;
    bool operator==(const ModuleApply &) const = default;
};
// The modules of files (below the root) that have change hooks.
std::vector<ModuleApply> modules_of(const std::vector<std::string> &paths);
std::string module_names(const std::vector<ModuleApply> &mods);

struct Pending_refused : Failure {
    using Failure::Failure;
};

// The lock over the store and the pending marker (re-entrant in a process).
class StoreLock {
  public:
    StoreLock();
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    // A forked watchdog starts without its parent's lock.
    static void forget();
};

// The library's lock over the whole configuration, for changes of several
// files this layer makes itself (revert, rollback). Taken before StoreLock.
class ConfigLock {
  public:
    ConfigLock();
    ~ConfigLock();
    ConfigLock(const ConfigLock &) = delete;
    ConfigLock &operator=(const ConfigLock &) = delete;

  private:
    cfg_lock *lock_;
};

class Change {
  public:
    explicit Change(Context ctx) : ctx_(std::move(ctx)) {}
    // The file at path (full, under the root) gets data; a new file gets
    // new_mode and this process's owner, an existing one keeps its own.
    void write(const std::string &path, std::string data, mode_t new_mode = 0640);
    // The file rel (below the root) becomes exactly v (absent: removed).
    void put(const std::string &rel, Version v);
    // Missing directories of the files written are made (a restore's).
    void make_dirs() { make_dirs_ = true; }
    // The modules the command applies after the commit (their live marks
    // and, with confirm, their rollback); by default those of the files.
    void apply(std::vector<ModuleApply> modules) {
        modules_ = std::move(modules);
        modules_given_ = true;
    }
    // For the rollback of the pending change: the marker goes in the same set.
    void consume_pending() { consume_ = true; }
    // Marks these modules live even when no file changes (apply, recover).
    void mark_always() { mark_always_ = true; }

    // Lands the change with its revision. Returns the revision's number, 0
    // when nothing changed (nothing written). Throws Pending_refused while
    // another change waits for confirmation, Failure on any failure (nothing
    // changed then; a read error fails the change). With into (a restore's
    // stage callback), the files are the restore's: only the record joins
    // its set.
    unsigned commit(cfg_restore_set *into = nullptr);
    // After commit(): the modules to apply, and the files it changed.
    const std::vector<ModuleApply> &modules() const { return modules_; }
    const std::vector<ChangedFile> &changed() const { return changed_; }
    const Context &context() const { return ctx_; }

  private:
    struct Target {
        std::string rel, full;
        std::optional<Version> exact;
        std::string data;
        mode_t new_mode = 0640;
    };
    Context ctx_;
    std::vector<Target> targets_;
    std::vector<ModuleApply> modules_;
    std::vector<ChangedFile> changed_;
    bool modules_given_ = false, make_dirs_ = false, consume_ = false, mark_always_ = false;
};

// Throws Pending_refused when a change waits for confirmation (a look, so
// that a command refuses before it stops a service or writes anything).
void refuse_if_pending();

}  // namespace tool::rev
