// Running a module's change hooks: after a save (set --apply) or on
// request (apply), for the instances concerned.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/record.h"

namespace tool {

// True when the module has a change hook (or a stop and start pair).
bool has_change(const Module &m);

// Runs the module's change hook as the hook plan gives it for the
// instances (-1: a module-wide key). Returns one text per hook that failed.
std::vector<std::string> run_change(const Module &m, Record *rec, const std::set<int> &instances);

// Stops the instances of a module whose service is stopped before a save
// and started after it (the plan's stop hook; nothing for other modules).
// Returns one text per stop that failed.
std::vector<std::string> run_stop(const Module &m, const std::set<int> &instances);

// Runs the module's hooks for the instances (empty: the module as a
// whole) as the hook plan says, under the module's lock: the stops of a
// restart, then the change hook. Throws Failure for a module without a
// hook or a file the hook's record cannot be read from; returns one text
// per hook that failed.
std::vector<std::string> apply_instances(const Module &m, const std::set<int> &instances);

// What apply does: the module's change hook for one instance index, or for
// all of them. Throws Failure for a module without a hook or an index out
// of range; returns one text per hook that failed.
std::vector<std::string> apply_module(const Module &m, std::optional<int> index);

}  // namespace tool
