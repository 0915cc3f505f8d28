// Changing keys of a module: every value checked before anything is
// written, the module's preparation hooks run, the file saved, and on
// request the change hooks of the instances touched.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/lock.h"
#include "core/module.h"
#include "core/record.h"
#include "core/revision/commit.h"

namespace tool {

struct Assignment {
    std::string key, value;  // value as the user gives it (plain form, choice by value or label)
    // value is a Base64 field's stored form, one line: a replacement of
    // binary data (a DER certificate), which has no plain form to give. It
    // is written exactly; one that decodes to a text is set as that text.
    bool stored = false;
};

struct EditResult {
    std::vector<std::string> refused;  // one text per refused value; nothing was written
    std::vector<std::string> notes;    // said on standard error, not failures
    std::vector<std::string> failed;   // hooks that failed around a save that happened
    bool saved = false;
    unsigned revision = 0;                  // the change's revision (0: nothing changed)
    std::vector<rev::ModuleApply> applied;  // the modules applied (ctx.apply)
};

// A refused value: the key as given or as the table spells it, the value
// as given (secrets masked), the rule it breaks; text as the tool says it.
struct Refusal {
    std::string key, value, rule, text;
};

// A module's change worked out and not yet written: the module file stays
// locked from the read until the prepared edit goes away, so that a
// concurrent writer's change is neither lost nor overwritten.
struct PreparedEdit {
    const Module *m = nullptr;
    std::vector<Refusal> refused;  // non-empty: nothing else below is set
    std::string path;              // the module file under the root, with the profile
    bool existed = false;
    std::string before;                // its text now
    std::optional<std::string> after;  // its new text; nullopt: nothing to write
    std::set<int> touched;             // instances of the keys set
    std::set<int> instances;           // instances its change hooks run for
    std::unique_ptr<Record> rec;       // the saved record, for hooks that take it
    std::optional<Lock> lock;
};

// Checks the values (each by the library's value check, then the module's
// rules over several values: refused are the failures the change brings)
// and works out the file's new text, running the module's edit-form and
// pre-save hooks; writes nothing. m must outlive the result. Throws as
// edit_module().
PreparedEdit prepare_edit(const Module &m, const std::vector<Assignment> &assignments);

// Writes prepared edits (none refused) as one revision of ctx: with
// ctx.apply the services stopped before a save are stopped first, and after
// the write the change hooks of every module given run once for the
// instances touched (with ctx.confirm the change then waits for
// confirmation; the caller starts the watchdog). written is called once the
// files landed, before any hook runs (hooks may print). The edits' locks
// are released after the write. Throws Failure when a file cannot be
// written (nothing changed then), rev::Pending_refused while a change waits.
EditResult commit_prepared(const rev::Context &ctx, const std::vector<PreparedEdit *> &edits,
                           const std::function<void()> &written = {});

// One module's change: prepare_edit() then commit_prepared(). Throws
// Failure for a module without a table, for a stored Base64 field that
// cannot be decoded, and when the file cannot be written.
EditResult edit_module(const rev::Context &ctx, const Module &m,
                       const std::vector<Assignment> &assignments);

}  // namespace tool
