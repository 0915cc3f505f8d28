#include "core/edit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/change.h"
#include "core/error.h"
#include "core/hooks.h"
#include "core/record.h"
#include "core/value.h"

namespace tool {

EditResult edit_module(const Module &m, const std::vector<Assignment> &assignments, bool apply) {
    if (!m.has_table())
        throw Failure(std::string(m.entry->file) + " has no schema; kestrel cannot change it");
    EditResult result;

    // Check everything before anything is written.
    std::vector<std::pair<const Key *, std::string>> values;
    for (const Assignment &a : assignments) {
        const Key *k = m.find(a.key);
        if (!k) {
            result.refused.push_back(a.key + " is not a key of " + m.entry->file);
            continue;
        }
        if (is_encoded(m, *k)) {
            // Stored as Base64: any text of one or more lines will do.
            values.emplace_back(k, a.value);
            continue;
        }
        std::string why;
        auto v = parse_value(*k, a.value, why);
        if (!v) {
            result.refused.push_back(k->name + "=" + (is_secret(k->name) ? kMask : a.value) +
                                     ": " + why);
            continue;
        }
        values.emplace_back(k, *v);
    }
    if (!result.refused.empty()) return result;

    Record rec(m);
    rec.load();
    const ModuleHooks *h = m.hooks;

    std::set<int> touched;
    std::vector<std::string> set_keys;
    for (auto &[k, v] : values) {
        touched.insert(k->instance);
        set_keys.push_back(k->name);
    }

    // The pre-save hook turns the edited form of an instance into the stored
    // one; the encoded fields of those instances are decoded first.
    if (h && h->pre_save && h->per_instance) {
        for (const Key &k : m.keys) {
            if (!touched.count(k.instance) || !is_encoded(m, k)) continue;
            if (std::find(set_keys.begin(), set_keys.end(), k.name) != set_keys.end()) continue;
            auto plain = base64_decode(rec.str(k));
            if (!plain)
                throw Failure("the stored " + k.name + " is not valid Base64; set it as well. "
                              "Nothing written");
            rec.put_text(k, *plain);
        }
    }
    for (auto &[k, v] : values) {
        if (k->row->type == CFG_STR)
            rec.put_text(*k, v);
        else
            rec.put(*k, v);
    }
    if (h && h->edit_form) h->edit_form(rec.data(), set_keys);
    if (h && h->pre_save) {
        rec.remember();
        if (h->per_instance) {
            for (int i : touched)
                if (i >= 0) h->pre_save(rec.data(), i);
        } else {
            h->pre_save(rec.data(), 0);
        }
    }

    if (apply && h && h->pre_change) result.failed = run_stop(m, touched);
    errno = 0;
    if (!rec.save()) {
        int e = errno;
        throw Failure(std::string("cannot write ") + m.entry->file + ": " +
                      (e ? strerror(e) : "reason unknown") + "; nothing written");
    }
    result.saved = true;
    if (apply) {
        if (!has_change(m)) {
            result.notes.push_back(m.name + " has no change hook; saved only");
        } else {
            std::set<int> instances = touched;
            if (h->arg == ChangeArg::exit_code) instances.erase(-1);
            // The values are in the file: say so with each failure.
            for (std::string &f : run_change(m, &rec, instances))
                result.failed.push_back("saved " + std::string(m.entry->file) + ", but " + f);
        }
    }
    return result;
}

}  // namespace tool
