// Changing keys of a module: every value checked before anything is
// written, the module's preparation hooks run, the file saved, and on
// request the change hooks of the instances touched.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/revision/commit.h"

namespace tool {

struct Assignment {
    std::string key, value;  // value as the user gives it (plain form, choice by value or label)
};

struct EditResult {
    std::vector<std::string> refused;  // one text per refused value; nothing was written
    std::vector<std::string> notes;    // said on standard error, not failures
    std::vector<std::string> failed;   // hooks that failed around a save that happened
    bool saved = false;
    unsigned revision = 0;                  // the change's revision (0: nothing changed)
    std::vector<rev::ModuleApply> applied;  // the modules applied (ctx.apply)
};

// The keys of one module that a change sets.
struct ModuleEdit {
    const Module *module;
    std::vector<Assignment> assignments;
};

// One change across modules (set, batch, a commit from the page): every
// value checked, rules over several values included, before anything is
// written; then every file saved as one revision of ctx and, with
// ctx.apply, every touched module applied once (with ctx.confirm the
// change then waits for confirmation; the caller starts the watchdog).
// Throws Failure for a module without a table, for a stored Base64 field
// that cannot be decoded, and when a file cannot be written (nothing
// changed then); rev::Pending_refused while a change waits.
EditResult edit_modules(const rev::Context &ctx, const std::vector<ModuleEdit> &edits);
EditResult edit_module(const rev::Context &ctx, const Module &m,
                       const std::vector<Assignment> &assignments);

}  // namespace tool
