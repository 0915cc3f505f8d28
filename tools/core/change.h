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

// Runs the module's change hook for the given instance indexes (-1: the
// module-wide script). Returns one text per hook that failed.
std::vector<std::string> run_change(const Module &m, Record *rec, const std::set<int> &instances);

// Stops the given instances of a module whose service is stopped before a
// save (IPsec). Returns one text per stop that failed.
std::vector<std::string> run_stop(const Module &m, const std::set<int> &instances);

// What apply does: the module's change hook for one instance index, or for
// all of them. Throws Failure for a module without a hook or an index out
// of range; returns one text per hook that failed.
std::vector<std::string> apply_module(const Module &m, std::optional<int> index);

}  // namespace tool
