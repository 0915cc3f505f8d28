#include "core/cross_edit.h"

#include <map>

#include "core/change.h"
#include "core/error.h"
#include "core/history.h"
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

CrossEdit::Outcome CrossEdit::commit(bool apply, const std::function<void()> &written) {
    if (!refusals_.empty()) throw Failure("a refused change cannot be written");
    Outcome out;
    std::vector<const PreparedEdit *> todo = changed();
    if (apply)
        for (const PreparedEdit *p : todo)
            for (std::string &f : run_stop(*p->m, p->touched)) out.failed.push_back(std::move(f));
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<history::ModuleApply> mods;
    for (const PreparedEdit *p : todo) {
        files.emplace_back(p->path, *p->after);
        if (has_change(*p->m)) mods.push_back({p->m->name, p->instances});
    }
    // The one place a change across modules is recorded: every file and
    // its history entry land together.
    if (!files.empty()) out.entry = history::save_files(files, mods);
    for (PreparedEdit &p : edits_) p.lock.reset();
    if (written) written();
    if (!apply) return out;
    for (const PreparedEdit *p : todo) {
        const Module &m = *p->m;
        if (!has_change(m)) {
            out.notes.push_back(m.name + " has no change hook; saved only");
            continue;
        }
        for (std::string &f : run_change(m, p->rec.get(), p->instances))
            out.failed.push_back("saved " + std::string(m.entry->file) + ", but " + f);
    }
    return out;
}

}  // namespace tool
