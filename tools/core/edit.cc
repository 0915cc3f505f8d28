#include "core/edit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/change.h"
#include "core/error.h"
#include "core/files.h"
#include "core/history.h"
#include "core/hooks.h"
#include "core/lock.h"
#include "core/modfile.h"
#include "core/record.h"
#include "core/value.h"
#include "util/file.h"
#include "util/text.h"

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

    // Nothing is stopped or written while another change waits for its
    // confirmation.
    history::refuse_if_pending();
    // The module stays locked from the read to the write, so that a
    // concurrent writer's change is neither lost nor overwritten.
    Lock lock = Lock::module(m.entry->file);
    ModuleText file(m);
    Record before(m), rec(m);
    for (Record *r : {&before, &rec})
        if (r->load() == CFG_LOAD_FAILED)
            throw Failure(std::string("cannot read ") + m.entry->file + ": " + strerror(errno) +
                          "; nothing written");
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
        if (h->per_instance) {
            for (int i : touched)
                if (i >= 0) h->pre_save(rec.data(), i);
        } else {
            h->pre_save(rec.data(), 0);
        }
    }

    // Only the lines of the keys set and of keys whose saved form the
    // module's hooks changed are written; every other line of the file
    // (keys this version does not know, comments, values the table would
    // read differently) stays as it is. A missing file is written whole,
    // as the library's save would.
    std::vector<std::string> old_lines = split_lines(before.save_text());
    std::vector<std::string> new_lines = split_lines(rec.save_text());
    std::vector<std::string> changed;
    for (size_t i = 0; i < new_lines.size(); i++) {
        const std::string &line = new_lines[i];
        std::string key = line.substr(0, line.find('='));
        bool set = std::any_of(set_keys.begin(), set_keys.end(),
                               [&](const std::string &s) { return kst::ascii_ieq(s, key); });
        if (set || i >= old_lines.size() || line != old_lines[i]) changed.push_back(line);
    }
    if (apply && h && h->pre_change) result.failed = run_stop(m, touched);
    if (!changed.empty()) {
        std::string text = file.exists() ? replace_lines(file.text(), changed) : rec.save_text();
        // Written with its history entry as one change.
        std::set<int> instances = touched;
        if (h && h->arg == ChangeArg::exit_code) instances.erase(-1);
        history::save_module(m, module_path(m), text, instances);
    }
    lock.release();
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
