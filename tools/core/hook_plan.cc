/*
 * Works out which hooks a module's change calls, and with which instance numbers, without running
 * them. The hook's argument style decides how the set of touched instances becomes a list of
 * calls; in that set -1 stands for no particular instance.
 */
#include "core/hook_plan.h"

namespace tool {

namespace {

// A stop-before-save and start-after-save pair instead of a change hook.
bool restarts(const Module &m) {
    return !m.hook(CFG_HOOK_ON_CHANGE) && m.hook(CFG_HOOK_PRE_CHANGE) &&
           m.hook(CFG_HOOK_POST_CHANGE);
}

}  // namespace

// A change hook wins over the stop and start pair; null when the module has neither.
const cfg_hook *change_hook(const Module &m) {
    if (const cfg_hook *h = m.hook(CFG_HOOK_ON_CHANGE)) return h;
    return restarts(m) ? m.hook(CFG_HOOK_POST_CHANGE) : nullptr;
}

HookPlan plan_hooks(const Module &m, const std::set<int> &instances) {
    HookPlan plan;
    plan.change = change_hook(m);
    if (!plan.change) return plan;
    if (restarts(m)) plan.stop = m.hook(CFG_HOOK_PRE_CHANGE);
    switch (plan.change->args) {
        case CFG_ARGS_VOID:
        case CFG_ARGS_RECORD:
            plan.whole = true;
            plan.calls.push_back(-1);
            break;
        case CFG_ARGS_EXIT_INDEX: {
            // Exactly one call, for the lowest real instance: {-1, 2, 5} gives 2, while {-1} or an
            // empty set gives 0.
            auto first = instances.lower_bound(0);
            plan.calls.push_back(first == instances.end() ? 0 : *first);
            break;
        }
        case CFG_ARGS_INDEX: plan.calls.assign(instances.begin(), instances.end()); break;
        default:
            // A -1 widens the calls to every instance: with three, {-1, 1} gives 0, 1, 2.
            // Otherwise only those touched are called, none for an empty set.
            if (instances.count(-1)) {
                for (unsigned n = 0; n < m.instances(); n++)
                    plan.calls.push_back(static_cast<int>(n));
            } else {
                plan.calls.assign(instances.begin(), instances.end());
            }
            break;
    }
    return plan;
}

std::set<int> kept_instances(const Module &m, std::set<int> touched) {
    const cfg_hook *h = change_hook(m);
    // Dropping -1 leaves the planned call the same, since plan_hooks() skips negative numbers for
    // this style.
    if (h && h->args == CFG_ARGS_EXIT_INDEX) touched.erase(-1);
    return touched;
}

}  // namespace tool
