#include "core/edit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "core/change.h"
#include "core/check.h"
#include "core/error.h"
#include "core/files.h"
#include "core/file_set.h"
#include "core/hook_plan.h"
#include "core/hooks.h"
#include "core/lock.h"
#include "core/modfile.h"
#include "core/plain_form.h"
#include "core/record.h"
#include "core/suggest.h"
#include "core/value.h"
#include "core/text.h"

namespace tool {
namespace {

std::string shown(const Module &m, const std::string &key, const std::string &value) {
    const Key *k = m.find(key);
    return (k ? k->secret() : secret_by_name(key)) && !value.empty() ? kMask : value;
}

}  // namespace

PreparedEdit prepare_edit(const Module &m, const std::vector<Assignment> &assignments) {
    if (!m.has_table())
        throw Failure(std::string(m.entry->file) + " has no schema; kestrel cannot change it");
    PreparedEdit result;
    result.m = &m;
    auto refuse = [&](const std::string &key, const std::string &value, const std::string &rule,
                      std::string text) {
        result.refused.push_back({key, shown(m, key, value), rule, std::move(text)});
    };

    // Every value is checked, by the library's value check, before anything
    // is written. Values are given in their plain form (Base64 fields) and
    // choices by value or label.
    std::vector<std::pair<const Key *, std::string>> values;
    std::vector<std::pair<const Key *, std::string>> replaced;  // binary, in the stored form
    for (Assignment a : assignments) {
        const Key *k = m.find(a.key);
        if (!k) {
            std::string rule = std::string("not a key of ") + m.entry->file;
            refuse(a.key, a.value, rule, a.key + " is " + rule + did_you_mean(a.key, key_names(m)));
            continue;
        }
        if (k->derived()) {
            std::string rule = "derived by " + m.name + " from its other keys when it is saved";
            refuse(k->name, a.value, rule, k->name + " is " + rule + "; set those instead");
            continue;
        }
        if (a.stored) {
            PlainForm plain = plain_form(a.value);
            if (!k->base64() || plain.kind == PlainForm::kInvalid) {
                std::string rule =
                    k->base64() ? "not valid Base64 on one line" : "not a Base64 field";
                refuse(k->name, a.value, rule, k->name + ": " + rule);
                continue;
            }
            // Binary data has no text for the value checks, as in check.
            if (plain.kind == PlainForm::kBinary) {
                replaced.emplace_back(k, a.value);
                continue;
            }
            a.value = plain.text;
        }
        std::string why;
        auto v = stored_form(*k, a.value, why);
        const char *rule = v ? cfg_value_check(m.entry, k->name.c_str(), v->c_str()) : nullptr;
        if (!v || rule) {
            std::string r = v ? std::string(rule) : why;
            refuse(k->name, a.value, r, k->name + "=" + shown(m, k->name, a.value) + ": " + r);
            continue;
        }
        values.emplace_back(k, *v);
    }
    if (!result.refused.empty()) return result;

    // The module stays locked from the read to the write.
    result.lock.emplace(Lock::module(m.entry->file));
    ModuleText file(m);
    Record before(m);
    result.rec = std::make_unique<Record>(m);
    Record &rec = *result.rec;
    for (Record *r : {&before, &rec})
        if (r->load() == CFG_LOAD_FAILED)
            throw Failure(std::string("cannot read ") + m.entry->file + ": " + strerror(errno) +
                          "; nothing written");

    // Rules over several values (a pool inside its subnet, ...): refused are
    // the failures this change brings, not those the file already has.
    Values old_values = stored_values(m, file);
    Values new_values = old_values;
    for (auto &[k, v] : values) new_values[tool::upper(k->name)] = v;
    for (auto &[k, v] : replaced) new_values.erase(tool::upper(k->name));
    // The file's own failures are looked up only when there are failures.
    const std::vector<Problem> now = check_values(m, new_values);
    const std::vector<Problem> was = now.empty() ? now : check_values(m, old_values);
    for (const Problem &p : now) {
        bool old = std::any_of(was.begin(), was.end(), [&](const Problem &q) {
            return q.key == p.key && q.rule == p.rule && q.value == p.value;
        });
        if (!old)
            refuse(p.key, p.value, p.rule, p.key + "=" + shown(m, p.key, p.value) + ": " + p.rule);
    }
    if (!result.refused.empty()) {
        result.lock.reset();
        return result;
    }

    std::set<int> &touched = result.touched;
    std::vector<std::string> set_keys;
    for (auto *list : {&values, &replaced})
        for (auto &[k, v] : *list) {
            touched.insert(k->instance);
            set_keys.push_back(k->name);
        }

    // The edited form: the module's edit-form hook, and the plain form of
    // the Base64 fields of every instance the pre-save hook encodes again.
    call_edit_form(m, rec);
    // A field holding binary data has no plain form the record can carry:
    // it is kept exactly as stored.
    const cfg_hook *pre_save = m.hook(CFG_HOOK_PRE_SAVE);
    std::vector<std::pair<const Key *, std::string>> kept;
    for (const Key &k : m.keys) {
        if (!pre_save || !k.base64()) continue;
        if (pre_save->args == CFG_ARGS_RECORD_INDEX && !touched.count(k.instance)) continue;
        if (std::find(set_keys.begin(), set_keys.end(), k.name) != set_keys.end()) continue;
        std::string stored = rec.str(k);
        PlainForm plain = plain_form(stored);
        if (plain.kind == PlainForm::kInvalid)
            throw Failure("the stored " + k.name +
                          " is not valid Base64; set it as well. "
                          "Nothing written");
        if (plain.kind == PlainForm::kBinary)
            kept.emplace_back(&k, std::move(stored));
        else
            rec.put_text(k, plain.text);
    }
    rec.put(values);
    call_pre_save(m, rec, touched);
    for (auto *list : {&kept, &replaced})
        for (auto &[k, stored] : *list) rec.put_text(*k, stored);

    // Only the lines of the keys set and of keys whose saved form the
    // module's hooks changed are written; every other line of the file
    // (keys this version does not know, comments, values the table would
    // read differently) stays as it is. A missing file is written whole,
    // as the library's save would.
    const std::string old_text = before.save_text(), new_text = rec.save_text();
    const std::vector<std::string_view> old_lines = tool::line_views(old_text, true);
    const std::vector<std::string_view> new_lines = tool::line_views(new_text, true);
    std::vector<std::string> changed;
    for (size_t i = 0; i < new_lines.size(); i++) {
        const std::string_view line = new_lines[i];
        std::string key(line.substr(0, line.find('=')));
        bool set = std::any_of(set_keys.begin(), set_keys.end(),
                               [&](const std::string &s) { return tool::ieq(s, key); });
        if (set || i >= old_lines.size() || line != old_lines[i]) changed.emplace_back(line);
    }
    result.path = module_path(m);
    result.existed = file.exists();
    result.before = file.text();
    if (!changed.empty())
        result.after = file.exists() ? replace_lines(file.text(), changed) : new_text;
    result.instances = kept_instances(m, touched);
    return result;
}

EditResult commit_prepared(const rev::Context &ctx, const std::vector<PreparedEdit *> &edits,
                           const std::function<void()> &written) {
    EditResult result;
    // Nothing is stopped or written while another change waits.
    rev::refuse_if_pending();
    std::vector<rev::ModuleApply> mods;
    for (const PreparedEdit *p : edits)
        if (has_change(*p->m)) mods.push_back({p->m->name, p->instances});
    if (ctx.apply)
        for (const PreparedEdit *p : edits)
            for (std::string &f : run_stop(*p->m, p->instances))
                result.failed.push_back(std::move(f));

    // Every file lands with the change's revision, as one file set.
    rev::Change change(ctx);
    for (const PreparedEdit *p : edits)
        if (p->after) change.write(p->path, *p->after);
    change.apply(mods);
    if (ctx.apply) change.mark_always();
    try {
        result.revision = change.commit();
    } catch (const SetFailure &f) {
        for (const PreparedEdit *p : edits)
            if (f.path == p->path || f.path.substr(f.path.rfind('/') + 1) == p->m->entry->file)
                throw Failure(std::string("cannot write ") + p->m->entry->file + ": " +
                              strerror(f.error) + "; nothing written");
        throw;
    }
    for (PreparedEdit *p : edits) p->lock.reset();
    result.saved = true;
    if (written) written();
    if (!ctx.apply) return result;
    result.applied = mods;
    for (const PreparedEdit *p : edits) {
        const Module &m = *p->m;
        if (!has_change(m)) {
            result.notes.push_back(m.name + " has no change hook; saved only");
            continue;
        }
        // The values are in the file: say so with each failure.
        for (std::string &f : run_change(m, p->rec.get(), p->instances))
            result.failed.push_back("saved " + std::string(m.entry->file) + ", but " + f);
    }
    return result;
}

EditResult edit_module(const rev::Context &ctx, const Module &m,
                       const std::vector<Assignment> &assignments) {
    // Refused before any file is read while another change waits.
    rev::refuse_if_pending();
    PreparedEdit p = prepare_edit(m, assignments);
    if (!p.refused.empty()) {
        EditResult result;
        for (const Refusal &r : p.refused) result.refused.push_back(r.text);
        return result;
    }
    return commit_prepared(ctx, {&p});
}

}  // namespace tool
