#include "core/apply_touched.h"

#include <algorithm>
#include <optional>

#include "core/change.h"
#include "core/error.h"
#include "core/hooks.h"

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
    const ChangeArg arg = m.hooks->arg;
    std::vector<std::optional<int>> calls;
    if (arg == ChangeArg::none || arg == ChangeArg::record) {
        calls.push_back(std::nullopt);
    } else if (arg == ChangeArg::exit_code) {
        // One radio script serves every instance.
        calls.push_back(touched.empty() ? 0 : std::max(0, *touched.rbegin()));
    } else {
        for (int i : touched) {
            // Module-wide keys of per-number hooks belong to every instance.
            if (i < 0 && arg == ChangeArg::number) {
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
        if (i && arg != ChangeArg::exit_code) o.what += " " + instance_label(m, *i);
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
