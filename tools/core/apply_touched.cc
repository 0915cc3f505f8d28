#include "core/apply_touched.h"

#include <algorithm>
#include <optional>

#include "core/change.h"
#include "core/error.h"

namespace tool {

std::string instance_label(const Module &m, int instance) {
    if (instance < 0) return "module-wide";
    if (m.entry->ids && static_cast<unsigned>(instance) < m.entry->id_count)
        return m.entry->ids[instance];
    return "instance " + std::to_string(instance + 1);
}

std::vector<HookOutcome> apply_touched(const Module &m, const std::set<int> &touched) {
    std::vector<HookOutcome> out;
    if (!has_change(m)) return out;
    // A module restarted by a stop and start pair is called like its start.
    const cfg_hook *h = m.hook(CFG_HOOK_ON_CHANGE);
    if (!h) h = m.hook(CFG_HOOK_POST_CHANGE);
    std::vector<std::optional<int>> calls;
    if (h->args == CFG_ARGS_VOID || h->args == CFG_ARGS_RECORD) {
        calls.push_back(std::nullopt);
    } else if (h->args == CFG_ARGS_EXIT_INDEX) {
        // One radio script serves every instance.
        calls.push_back(touched.empty() ? 0 : std::max(0, *touched.rbegin()));
    } else {
        for (int i : touched) {
            // Only index hooks have a module-wide script; for the others a
            // module-wide key concerns every instance.
            if (i < 0 && h->args != CFG_ARGS_INDEX) {
                for (unsigned n = 0; n < m.instances(); n++)
                    if (!touched.count(static_cast<int>(n))) calls.push_back(static_cast<int>(n));
                continue;
            }
            calls.push_back(i);
        }
    }
    for (const std::optional<int> &i : calls) {
        HookOutcome o;
        o.what = m.name;
        if (i && h->args != CFG_ARGS_EXIT_INDEX) o.what += " " + instance_label(m, *i);
        try {
            o.failures = apply_module(m, i);
        } catch (const Failure &e) {
            o.failures.push_back(e.what());
        }
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace tool
