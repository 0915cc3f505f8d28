// Which of a module's hooks run, and for which instances: the one plan that
// a save, apply, a restore, a rollback and the page all follow.
#pragma once

#include <set>
#include <vector>

#include "core/module.h"

namespace tool {

struct HookPlan {
    // The stop hook of a module restarted by a stop and start pair: called
    // for every index of calls before the files change. nullptr otherwise.
    const cfg_hook *stop = nullptr;
    // The change hook (the start hook of a pair); nullptr: the module has
    // none, and nothing runs.
    const cfg_hook *change = nullptr;
    // The index each call gets, in order; -1 is the module-wide script of a
    // hook that takes an index, or no index at all for a whole module.
    std::vector<int> calls;
    // Applied as a whole: one call, which names no instance.
    bool whole = false;
};

// The module's change hook (or the start hook of its stop and start pair),
// or nullptr.
const cfg_hook *change_hook(const Module &m);

// The plan for the instances concerned (-1: a module-wide key, or the
// module as a whole):
//  - a hook without an index (or taking the record) runs once, whole;
//  - the radio script (exit code and index) runs once, for the lowest
//    instance concerned (0 for a module-wide key), as one script serves all;
//  - a hook taking an index runs for each instance, -1 being its
//    module-wide script;
//  - any other (numbered services) runs for each instance, a module-wide
//    key concerning every instance of the module.
HookPlan plan_hooks(const Module &m, const std::set<int> &instances);

// The instances a change keeps for its hooks (to run them after a confirm,
// a restore or a rollback): those touched, without the module-wide -1 where
// the plan would never call it (the radio script).
std::set<int> kept_instances(const Module &m, std::set<int> touched);

}  // namespace tool
