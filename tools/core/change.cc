/*
 * Runs the hooks that put a module's saved settings into effect and collects one text per failed
 * call instead of stopping at the first. Validation of an index comes first, then the module's
 * lock, then an optional load of the record, the stop calls and the change calls. The stop and
 * change steps each ask plan_hooks() which instances to call, so both follow the same plan for the
 * same set.
 */
#include "core/change.h"

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/hook_plan.h"
#include "core/hooks.h"
#include "core/lock.h"

namespace tool {
namespace {

// An index of -1 is never named in the text. With index 2, with_index set and a code of 3 it ends
// "for instance 2 failed (exit code 3)", followed by the hook's name in brackets.
std::string failure(const Module &m, const cfg_hook &h, int index, bool with_index,
                    const int *code) {
    std::string what =
        (h.kind == CFG_HOOK_PRE_CHANGE ? "stopping " + m.name : "the change hook of " + m.name);
    if (with_index && index >= 0) what += " for instance " + std::to_string(index);
    what += " failed";
    if (code) what += " (exit code " + std::to_string(*code) + ")";
    return what + " [" + h.name + "]";
}

}  // namespace

bool has_change(const Module &m) { return change_hook(m) != nullptr; }

std::vector<std::string> run_change(const Module &m, Record *rec, const std::set<int> &instances) {
    std::vector<std::string> failed;
    const HookPlan plan = plan_hooks(m, instances);
    if (!plan.change) return failed;
    const cfg_hook &h = *plan.change;
    for (int i : plan.calls) {
        int code = 0;
        // Only hooks of this kind are given a place for an exit code; for the others the null
        // pointer also keeps the code out of the failure text.
        int *exit_code = h.args == CFG_ARGS_EXIT_INDEX ? &code : nullptr;
        if (!call_change(h, rec, i, exit_code))
            failed.push_back(failure(m, h, i, !plan.whole, exit_code));
    }
    return failed;
}

std::vector<std::string> run_stop(const Module &m, const std::set<int> &instances) {
    std::vector<std::string> failed;
    const HookPlan plan = plan_hooks(m, instances);
    if (!plan.stop) return failed;
    for (int i : plan.calls)
        if (!call_change(*plan.stop, nullptr, i, nullptr))
            failed.push_back(failure(m, *plan.stop, i, true, nullptr));
    return failed;
}

std::vector<std::string> apply_instances(const Module &m, const std::set<int> &instances) {
    if (!has_change(m)) throw Failure(m.name + " has no change hook");
    // The plan needs at least one instance to work from, so an empty set becomes the module-wide
    // -1.
    const std::set<int> concerned = instances.empty() ? std::set<int>{-1} : instances;
    // The hooks read the module's file: no writer changes it meanwhile.
    Lock lock = Lock::module(m.entry->file);
    std::optional<Record> rec;
    if (change_hook(m)->args == CFG_ARGS_RECORD) {
        rec.emplace(m);
        if (rec->load() == CFG_LOAD_FAILED)
            throw Failure(std::string("cannot read ") + m.entry->file + ": " + strerror(errno));
    }
    // A restart: stop, then start.
    std::vector<std::string> failed = run_stop(m, concerned);
    // The change hook runs even when a stop failed; stop failures come first in the result.
    for (std::string &f : run_change(m, rec ? &*rec : nullptr, concerned))
        failed.push_back(std::move(f));
    return failed;
}

std::vector<std::string> apply_module(const Module &m, std::optional<int> index) {
    if (!has_change(m)) throw Failure(m.name + " has no change hook");
    const cfg_hook &h = *change_hook(m);
    if (index) {
        if (h.args == CFG_ARGS_VOID || h.args == CFG_ARGS_RECORD)
            throw Failure(m.name + " is applied as a whole; it takes no INDEX", kUsage);
        // Only hooks that take an index have a module-wide script (-1).
        const bool wide = h.args == CFG_ARGS_INDEX;
        // With 4 instances the range is -1 to 3 for a hook with a module-wide script and 0 to 3
        // otherwise.
        if (*index < -1 || (!wide && *index < 0) || *index >= static_cast<int>(m.instances()))
            throw Failure("INDEX of " + m.name + " is from " + std::string(wide ? "-1" : "0") +
                              " to " + std::to_string(m.instances() - 1),
                          kUsage);
        return apply_instances(m, {*index});
    }
    return apply_instances(m, {});
}

}  // namespace tool
