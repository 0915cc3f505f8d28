#include "core/edit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "core/change.h"
#include "core/check.h"
#include "core/error.h"
#include "core/file_set.h"
#include "core/files.h"
#include "core/hooks.h"
#include "core/lock.h"
#include "core/modfile.h"
#include "core/record.h"
#include "core/value.h"
#include "util/file.h"
#include "util/text.h"

namespace tool {
namespace {

std::string shown(const Module &m, const std::string &key, const std::string &value) {
    const Key *k = m.find(key);
    return (k ? k->secret() : secret_by_name(key)) && !value.empty() ? kMask : value;
}

// One module's part of a change, from its read to its new text.
struct Part {
    const Module &m;
    std::vector<std::pair<const Key *, std::string>> values;
    Record before, rec;
    std::set<int> touched, instances;
    std::optional<std::string> text;  // the new file, when a line changes
    explicit Part(const Module &mod) : m(mod), before(mod), rec(mod) {}
};

// Checks the values of one module (nothing read yet); refusals into out.
void check_given(Part &p, const std::vector<Assignment> &assignments,
                 std::vector<std::string> &out) {
    const Module &m = p.m;
    if (!m.has_table())
        throw Failure(std::string(m.entry->file) + " has no schema; kestrel cannot change it");
    for (const Assignment &a : assignments) {
        const Key *k = m.find(a.key);
        if (!k) {
            out.push_back(a.key + " is not a key of " + m.entry->file);
            continue;
        }
        if (k->derived()) {
            out.push_back(k->name + " is derived by " + m.name +
                          " from its other keys when it is saved; set those instead");
            continue;
        }
        std::string why;
        auto v = stored_form(*k, a.value, why);
        const char *rule = v ? cfg_value_check(m.entry, k->name.c_str(), v->c_str()) : nullptr;
        if (!v || rule) {
            out.push_back(k->name + "=" + shown(m, k->name, a.value) + ": " +
                          (v ? std::string(rule) : why));
            continue;
        }
        p.values.emplace_back(k, *v);
    }
}

// Reads the module's file, checks the rules over several values and makes
// the new text. Refusals into out.
void prepare(Part &p, std::vector<std::string> &out) {
    const Module &m = p.m;
    ModuleText file(m);
    for (Record *r : {&p.before, &p.rec})
        if (r->load() == CFG_LOAD_FAILED)
            throw Failure(std::string("cannot read ") + m.entry->file + ": " + strerror(errno) +
                          "; nothing written");

    // Refused are the failures this change brings, not those the file
    // already has.
    Values old_values = stored_values(m, file);
    Values new_values = old_values;
    for (auto &[k, v] : p.values) new_values[upper_key(k->name)] = v;
    std::vector<Problem> was = check_values(m, old_values);
    for (const Problem &q : check_values(m, new_values)) {
        bool old = std::any_of(was.begin(), was.end(), [&](const Problem &o) {
            return o.key == q.key && o.rule == q.rule && o.value == q.value;
        });
        if (!old) out.push_back(q.key + "=" + shown(m, q.key, q.value) + ": " + q.rule);
    }
    if (!out.empty()) return;

    std::vector<std::string> set_keys;
    for (auto &[k, v] : p.values) {
        p.touched.insert(k->instance);
        set_keys.push_back(k->name);
    }
    // The edited form: the module's edit-form hook, and the plain form of
    // the Base64 fields of every instance the pre-save hook encodes again.
    call_edit_form(m, p.rec);
    const cfg_hook *pre_save = m.hook(CFG_HOOK_PRE_SAVE);
    for (const Key &k : m.keys) {
        if (!pre_save || !k.base64()) continue;
        if (pre_save->args == CFG_ARGS_RECORD_INDEX && !p.touched.count(k.instance)) continue;
        if (std::find(set_keys.begin(), set_keys.end(), k.name) != set_keys.end()) continue;
        auto plain = base64_decode(p.rec.str(k));
        if (!plain)
            throw Failure("the stored " + k.name +
                          " is not valid Base64; set it as well. "
                          "Nothing written");
        p.rec.put_text(k, *plain);
    }
    p.rec.put(p.values);
    call_pre_save(m, p.rec, p.touched);

    // Only the lines of the keys set and of keys whose saved form the
    // module's hooks changed are written; every other line of the file
    // stays as it is. A missing file is written whole, as the library's
    // save would.
    std::vector<std::string> old_lines = split_lines(p.before.save_text());
    std::vector<std::string> new_lines = split_lines(p.rec.save_text());
    std::vector<std::string> changed;
    for (size_t i = 0; i < new_lines.size(); i++) {
        const std::string &line = new_lines[i];
        std::string key = line.substr(0, line.find('='));
        bool set = std::any_of(set_keys.begin(), set_keys.end(),
                               [&](const std::string &s) { return kst::ascii_ieq(s, key); });
        if (set || i >= old_lines.size() || line != old_lines[i]) changed.push_back(line);
    }
    if (!changed.empty())
        p.text = file.exists() ? replace_lines(file.text(), changed) : p.rec.save_text();
    p.instances = p.touched;
    if (m.hook(CFG_HOOK_ON_CHANGE) && m.hook(CFG_HOOK_ON_CHANGE)->args == CFG_ARGS_EXIT_INDEX)
        p.instances.erase(-1);
}

}  // namespace

EditResult edit_modules(const rev::Context &ctx, const std::vector<ModuleEdit> &edits) {
    EditResult result;
    std::vector<std::unique_ptr<Part>> parts;
    for (const ModuleEdit &e : edits) {
        auto it = std::find_if(parts.begin(), parts.end(),
                               [&](const auto &p) { return p->m.entry == e.module->entry; });
        if (it == parts.end()) {
            parts.push_back(std::make_unique<Part>(*e.module));
            it = parts.end() - 1;
        }
        check_given(**it, e.assignments, result.refused);
    }
    if (!result.refused.empty()) return result;

    // Nothing is stopped or written while another change waits.
    rev::refuse_if_pending();
    // The files stay locked from the read to the write, so that a
    // concurrent writer's change is neither lost nor overwritten: one
    // module by its own lock, several by the configuration's.
    std::vector<Lock> locks;
    if (parts.size() == 1)
        locks.push_back(Lock::module(parts[0]->m.entry->file));
    else
        locks.push_back(Lock::config());
    for (auto &p : parts) prepare(*p, result.refused);
    if (!result.refused.empty()) return result;

    std::vector<rev::ModuleApply> mods;
    for (auto &p : parts)
        if (has_change(p->m)) mods.push_back({p->m.name, p->instances});
    if (ctx.apply)
        for (auto &p : parts)
            for (std::string &f : run_stop(p->m, p->touched)) result.failed.push_back(std::move(f));

    rev::Change change(ctx);
    for (auto &p : parts)
        if (p->text) change.write(module_path(p->m), *p->text);
    change.apply(mods);
    if (ctx.apply) change.mark_always();
    try {
        result.revision = change.commit();
    } catch (const SetFailure &f) {
        for (auto &p : parts)
            if (f.path == module_path(p->m) ||
                f.path.substr(f.path.rfind('/') + 1) == p->m.entry->file)
                throw Failure(std::string("cannot write ") + p->m.entry->file + ": " +
                              strerror(f.error) + "; nothing written");
        throw;
    }
    locks.clear();
    result.saved = true;
    if (!ctx.apply) return result;
    result.applied = mods;
    for (auto &p : parts) {
        if (!has_change(p->m)) {
            result.notes.push_back(p->m.name + " has no change hook; saved only");
            continue;
        }
        // The values are in the file: say so with each failure.
        for (std::string &f : run_change(p->m, &p->rec, p->instances))
            result.failed.push_back("saved " + std::string(p->m.entry->file) + ", but " + f);
    }
    return result;
}

EditResult edit_module(const rev::Context &ctx, const Module &m,
                       const std::vector<Assignment> &assignments) {
    return edit_modules(ctx, {{&m, assignments}});
}

}  // namespace tool
