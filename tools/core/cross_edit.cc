#include "core/cross_edit.h"

#include <map>

#include "core/change.h"
#include "core/error.h"
#include "core/value.h"

namespace tool {

std::vector<const cfg_catalogue_entry *> modules_of_key(const std::string &key) {
    std::vector<const cfg_catalogue_entry *> out;
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
        if (e->table && cfg_key_info_find(e, key.c_str())) out.push_back(e);
    return out;
}

CrossEdit::CrossEdit(const std::vector<Assignment> &values, const std::string &module) {
    // Values grouped by module, the modules in catalogue order: every
    // change across modules takes their locks in the same order.
    std::map<const cfg_catalogue_entry *, std::vector<Assignment>> groups;
    const cfg_catalogue_entry *named = nullptr;
    if (!module.empty()) {
        named = cfg_catalogue_find(module.c_str());
        if (!named) throw Failure("no module " + module + " (see kestrel modules)", kUsage);
    }
    for (const Assignment &a : values) {
        if (named) {
            groups[named].push_back(a);
            continue;
        }
        std::vector<const cfg_catalogue_entry *> found = modules_of_key(a.key);
        if (found.empty()) {
            refusals_.push_back({"", {a.key, a.value, "not a key of any module",
                                      a.key + " is not a key of any module (see kestrel modules)"}});
            continue;
        }
        if (found.size() > 1) {
            std::string names;
            for (const cfg_catalogue_entry *e : found) names += (names.empty() ? "" : ", ") + std::string(e->name);
            refusals_.push_back({"", {a.key, a.value, "a key of several modules: " + names,
                                      a.key + " is a key of several modules (" + names +
                                          "); name one: kestrel set MODULE KEY=VALUE"}});
            continue;
        }
        groups[found.front()].push_back(a);
    }
    // Secret values of refusals of keys of no module are masked by name.
    for (ModuleRefusal &r : refusals_)
        if (secret_by_name(r.refusal.key) && !r.refusal.value.empty()) r.refusal.value = kMask;
    for (auto &[e, assignments] : groups) {
        modules_.push_back(std::make_unique<Module>(make_module(*e)));
        PreparedEdit p = prepare_edit(*modules_.back(), assignments);
        for (const Refusal &r : p.refused) refusals_.push_back({e->name, r});
        edits_.push_back(std::move(p));
    }
    // Nothing stays locked for a change that is refused.
    if (!refusals_.empty())
        for (PreparedEdit &p : edits_) p.lock.reset();
}

std::vector<const PreparedEdit *> CrossEdit::changed() const {
    std::vector<const PreparedEdit *> out;
    for (const PreparedEdit &p : edits_)
        if (p.refused.empty() && p.after && (!p.existed || *p.after != p.before))
            out.push_back(&p);
    return out;
}

EditResult CrossEdit::commit(const rev::Context &ctx, const std::function<void()> &written) {
    if (!refusals_.empty()) throw Failure("a refused change cannot be written");
    // The one place a change across modules is recorded: every changed
    // file lands in one revision, applied once and confirmed once.
    std::vector<PreparedEdit *> todo;
    for (PreparedEdit &p : edits_)
        if (p.refused.empty() && p.after && (!p.existed || *p.after != p.before)) todo.push_back(&p);
    EditResult out = commit_prepared(ctx, todo, written);
    for (PreparedEdit &p : edits_) p.lock.reset();
    return out;
}

}  // namespace tool
