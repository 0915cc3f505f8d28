#include "core/apply_touched.h"

#include "core/change.h"
#include "core/error.h"
#include "core/hook_plan.h"

namespace tool {

std::string instance_label(const Module &m, int instance) {
    if (instance < 0) return "module-wide";
    if (m.entry->ids && static_cast<unsigned>(instance) < m.entry->id_count)
        return m.entry->ids[instance];
    return "instance " + std::to_string(instance + 1);
}

std::vector<HookOutcome> apply_touched(const Module &m, const std::set<int> &touched) {
    std::vector<HookOutcome> out;
    const HookPlan plan = plan_hooks(m, touched);
    if (!plan.change) return out;
    // The radio script serves every instance: its one call is the module's.
    const bool named = !plan.whole && plan.change->args != CFG_ARGS_EXIT_INDEX;
    for (int i : plan.calls) {
        HookOutcome o;
        o.what = m.name;
        if (named) o.what += " " + instance_label(m, i);
        try {
            o.failures = apply_instances(m, {i});
        } catch (const Failure &e) {
            o.failures.push_back(e.what());
        }
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace tool
