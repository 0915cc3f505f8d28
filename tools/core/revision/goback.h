// Going back: the configuration as at a revision (rollback), the undoing
// of one revision's own changes key by key (revert), the diffs between
// revisions and the files, and a revision as a backup.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/revision/commit.h"
#include "core/revision/diff.h"

namespace tool::rev {

struct Plan {
    unsigned target = 0;
    std::vector<FileDiff> diffs;    // what changes, file by file (now -> after)
    std::vector<unsigned> undone;   // later revisions whose changes go (rollback)
    std::vector<std::string> conflicts;  // revert: keys a later revision changed again
    std::vector<std::pair<std::string, Version>> puts;  // below the root
    std::vector<ModuleApply> modules;
};

// The configuration as at revision n.
Plan plan_rollback(unsigned n);
// Revision n's own changes undone; with force, keys changed again later too.
Plan plan_revert(unsigned n, bool force);
// Lands a plan as one revision of ctx; throws Failure listing the conflicts
// of a revert. Returns the revision (0: nothing changed).
unsigned carry_out(const Plan &p, const Context &ctx);

// What revision n changed.
std::vector<FileDiff> diff_revision(unsigned n);
// Revision n against revision m, or against the files now (m nullopt).
std::vector<FileDiff> diff_between(unsigned n, std::optional<unsigned> m);

// The plain backup of the configuration as at revision n.
std::string backup_at(unsigned n, std::vector<std::string> &warnings);

}  // namespace tool::rev
