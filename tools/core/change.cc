#include "core/change.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/hooks.h"
#include "core/lock.h"

namespace tool {

bool has_change(const Module &m) {
    return m.hooks && (m.hooks->on_change || (m.hooks->pre_change && m.hooks->post_change));
}

std::vector<std::string> run_change(const Module &m, Record *rec, const std::set<int> &instances) {
    const ModuleHooks *h = m.hooks;
    std::vector<std::string> failed;
    auto report = [&](int arg, int code, bool with_code) {
        std::string what = "the change hook of " + m.name;
        if (arg >= 0 && h->arg != ChangeArg::none && h->arg != ChangeArg::record)
            what += " for instance " + std::to_string(arg);
        what += " failed";
        if (with_code) what += " (exit code " + std::to_string(code) + ")";
        failed.push_back(what);
    };
    if (h->pre_change && h->post_change && !h->on_change) {
        for (int i : instances)
            if (!h->post_change(i)) report(i, 0, false);
        return failed;
    }
    switch (h->arg) {
    case ChangeArg::none:
        if (!h->on_change(nullptr, 0, nullptr)) report(-1, 0, false);
        break;
    case ChangeArg::record:
        if (!h->on_change(rec->data(), 0, nullptr)) report(-1, 0, false);
        break;
    case ChangeArg::index:
        for (int i : instances)
            if (!h->on_change(nullptr, i, nullptr)) report(i, 0, false);
        break;
    case ChangeArg::exit_code: {
        // Every instance of these modules shares one radio script: once.
        int i = instances.empty() ? 0 : std::max(0, *instances.begin());
        int code = 0;
        if (!h->on_change(nullptr, i, &code)) report(i, code, true);
        break;
    }
    case ChangeArg::number:
        for (int i : instances) {
            if (i < 0) continue;
            if (!h->on_change(nullptr, i + 1, nullptr)) report(i, 0, false);
        }
        break;
    }
    return failed;
}

std::vector<std::string> run_stop(const Module &m, const std::set<int> &instances) {
    std::vector<std::string> failed;
    if (!m.hooks || !m.hooks->pre_change) return failed;
    for (int i : instances)
        if (!m.hooks->pre_change(i))
            failed.push_back("stopping " + m.name + " instance " + std::to_string(i) + " failed");
    return failed;
}

std::vector<std::string> apply_module(const Module &m, std::optional<int> index) {
    if (!has_change(m)) throw Failure(m.name + " has no change hook");
    std::set<int> instances;
    const ChangeArg arg = m.hooks->arg;
    if (index) {
        if (arg == ChangeArg::none || arg == ChangeArg::record)
            throw Failure(m.name + " is applied as a whole; it takes no INDEX", kUsage);
        if (*index < -1 || (arg != ChangeArg::index && *index < 0) ||
            *index >= static_cast<int>(m.instances()))
            throw Failure("INDEX of " + m.name + " is from " +
                              std::string(arg == ChangeArg::index ? "-1" : "0") + " to " +
                              std::to_string(m.instances() - 1),
                          kUsage);
        instances.insert(*index);
    } else if (arg == ChangeArg::number) {
        for (unsigned i = 0; i < m.instances(); i++) instances.insert(static_cast<int>(i));
    } else {
        instances.insert(arg == ChangeArg::exit_code ? 0 : -1);
    }
    // The hooks read the module's file: no writer changes it meanwhile.
    Lock lock = Lock::module(m.entry->file);
    std::optional<Record> rec;
    if (arg == ChangeArg::record) {
        rec.emplace(m);
        if (rec->load() == CFG_LOAD_FAILED)
            throw Failure(std::string("cannot read ") + m.entry->file + ": " + strerror(errno));
    }
    std::vector<std::string> failed;
    // A restart: stop, then start.
    if (m.hooks->pre_change && !m.hooks->on_change) failed = run_stop(m, instances);
    for (std::string &f : run_change(m, rec ? &*rec : nullptr, instances))
        failed.push_back(std::move(f));
    return failed;
}

}  // namespace tool
