// Applying the instances a save touched, one result per hook call, for
// front ends that show each hook's outcome (the web page).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/module.h"

namespace tool {

struct HookOutcome {
    std::string what;                   // "eth 2nd", "ipsec" (applied as a whole)
    std::vector<std::string> failures;  // empty: the hook succeeded
};

// Runs the module's hooks for the touched instances (index -1: a
// module-wide key), one outcome per call of the hook plan. A module
// without a change hook gives no outcome.
std::vector<HookOutcome> apply_touched(const Module &m, const std::set<int> &touched);

// The label users know an instance by: the instance label list's entry,
// else "instance N"; "module-wide" for -1.
std::string instance_label(const Module &m, int instance);

}  // namespace tool
