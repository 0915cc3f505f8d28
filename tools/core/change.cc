/*
 * Runs a module's hooks for a set of instance indexes and turns each failed hook into one text.
 * There are two kinds of module: those with an on-change hook, and those without one that pair a
 * pre-change stop with a post-change start. run_change calls the on-change hook or the start, but
 * not the stop, so whoever saves or applies such a pair calls run_stop first. apply_module does
 * both under the module's lock, after checking the index against what the hook's argument type
 * allows.
 */
#include "core/change.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/hooks.h"
#include "core/lock.h"

namespace tool {
namespace {

// A stop-before-save and start-after-save pair instead of a change hook.
bool restarts(const Module &m) {
    return !m.hook(CFG_HOOK_ON_CHANGE) && m.hook(CFG_HOOK_PRE_CHANGE) &&
           m.hook(CFG_HOOK_POST_CHANGE);
}

// A negative index leaves out the instance part, as does with_index false. With index 2 and code 7
// the text ends " for instance 2 failed (exit code 7)" and then the hook's name in brackets.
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

bool has_change(const Module &m) { return m.hook(CFG_HOOK_ON_CHANGE) || restarts(m); }

std::vector<std::string> run_change(const Module &m, Record *rec, const std::set<int> &instances) {
    std::vector<std::string> failed;
    if (restarts(m)) {
        // The stop has to come before the file is written, so it is not run here; this is only the
        // start half.
        const cfg_hook &h = *m.hook(CFG_HOOK_POST_CHANGE);
        for (int i : instances)
            if (!call_change(h, rec, i, nullptr)) failed.push_back(failure(m, h, i, true, nullptr));
        return failed;
    }
    const cfg_hook *h = m.hook(CFG_HOOK_ON_CHANGE);
    if (!h) return failed;
    switch (h->args) {
        case CFG_ARGS_VOID:
        case CFG_ARGS_RECORD:
            if (!call_change(*h, rec, -1, nullptr))
                failed.push_back(failure(m, *h, -1, false, nullptr));
            break;
        case CFG_ARGS_EXIT_INDEX: {
            // Every instance of these modules shares one radio script: once.
            int i = instances.empty() ? 0 : std::max(0, *instances.begin());
            // The set is ordered, so its first element is the smallest index: {-1, 2} gives max(0,
            // -1) = 0, {2, 3} gives 2, and an empty set gives 0.
            int code = 0;
            if (!call_change(*h, rec, i, &code)) failed.push_back(failure(m, *h, i, true, &code));
            break;
        }
        case CFG_ARGS_NUMBER:
            // Numbered services have no module-wide script.
            for (int i : instances)
                if (i >= 0 && !call_change(*h, rec, i, nullptr))
                    failed.push_back(failure(m, *h, i, true, nullptr));
            break;
        default:
            for (int i : instances)
                if (!call_change(*h, rec, i, nullptr))
                    failed.push_back(failure(m, *h, i, true, nullptr));
            break;
    }
    return failed;
}

std::vector<std::string> run_stop(const Module &m, const std::set<int> &instances) {
    std::vector<std::string> failed;
    const cfg_hook *h = m.hook(CFG_HOOK_PRE_CHANGE);
    if (!h) return failed;
    for (int i : instances)
        if (!call_change(*h, nullptr, i, nullptr))
            failed.push_back(failure(m, *h, i, true, nullptr));
    return failed;
}

std::vector<std::string> apply_module(const Module &m, std::optional<int> index) {
    if (!has_change(m)) throw Failure(m.name + " has no change hook");
    // has_change() held above, so the hook dereferenced here exists in either branch.
    const cfg_hook &h = restarts(m) ? *m.hook(CFG_HOOK_POST_CHANGE) : *m.hook(CFG_HOOK_ON_CHANGE);
    std::set<int> instances;
    if (index) {
        if (h.args == CFG_ARGS_VOID || h.args == CFG_ARGS_RECORD)
            throw Failure(m.name + " is applied as a whole; it takes no INDEX", kUsage);
        // Only hooks that take an index have a module-wide script (-1).
        const bool wide = h.args == CFG_ARGS_INDEX;
        // With 4 instances a hook of type CFG_ARGS_INDEX takes -1 to 3, every other type that gets
        // here 0 to 3.
        if (*index < -1 || (!wide && *index < 0) || *index >= static_cast<int>(m.instances()))
            throw Failure("INDEX of " + m.name + " is from " + std::string(wide ? "-1" : "0") +
                              " to " + std::to_string(m.instances() - 1),
                          kUsage);
        instances.insert(*index);
    } else if (h.args == CFG_ARGS_NUMBER) {
        for (unsigned i = 0; i < m.instances(); i++) instances.insert(static_cast<int>(i));
    } else {
        instances.insert(h.args == CFG_ARGS_EXIT_INDEX ? 0 : -1);
    }
    // The hooks read the module's file: no writer changes it meanwhile.
    Lock lock = Lock::module(m.entry->file);
    // Loaded after the lock is taken, so the record handed to the hook matches the file for as
    // long as the hook runs.
    std::optional<Record> rec;
    if (h.args == CFG_ARGS_RECORD) {
        rec.emplace(m);
        if (rec->load() == CFG_LOAD_FAILED)
            throw Failure(std::string("cannot read ") + m.entry->file + ": " + strerror(errno));
    }
    // A failed stop does not keep the start from running; both failures end up in the same list,
    // stops first.
    std::vector<std::string> failed;
    // A restart: stop, then start.
    if (restarts(m)) failed = run_stop(m, instances);
    for (std::string &f : run_change(m, rec ? &*rec : nullptr, instances))
        failed.push_back(std::move(f));
    return failed;
}

}  // namespace tool
