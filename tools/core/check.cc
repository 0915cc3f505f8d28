/*
 * Gathers configuration values in plain form, keyed by upper-case name, and hands them to the
 * library's module check, collecting what it reports. The values come either from the module files
 * under the root or from the text of a backup. Both routes end in check_values(), which works on
 * one module's values at a time, so its rules can compare several keys of that module.
 */
#include "core/check.h"
#include "core/owners.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/input.h"
#include "core/plain_form.h"
#include "core/value.h"

namespace tool {

Values stored_values(const Module &m, const ModuleText &file) {
    Values out;
    for (const Key &k : m.keys) {
        std::string stored;
        // A key the file does not set stays out of the map, which the check sees as null rather
        // than as an empty string.
        if (!file.value(k.name, stored)) continue;
        if (k.base64()) {
            // Binary data and a value that is not Base64 have no text to check.
            PlainForm plain = plain_form(stored);
            if (plain.kind != PlainForm::kText) continue;
            stored = plain.text;
        }
        out[tool::upper(k.name)] = stored;
    }
    return out;
}

std::vector<Problem> check_values(const Module &m, const Values &values) {
    // The library takes plain function pointers, so the lambdas capture nothing and reach their
    // state through the void pointer, which must be this Ctx.
    struct Ctx {
        const Module *m;
        const Values *values;
        std::vector<Problem> problems;
    } ctx{&m, &values, {}};
    cfg_module_check(
        m.entry,
        [](void *c, const char *key) -> const char * {
            const Values &v = *static_cast<Ctx *>(c)->values;
            auto it = v.find(tool::upper(key));
            // The pointer handed out belongs to the caller's map, which stays unchanged during the
            // check.
            return it == v.end() ? nullptr : it->second.c_str();
        },
        [](void *c, const char *key, const char *value, const char *rule) {
            auto *x = static_cast<Ctx *>(c);
            // The key is reported in the table's spelling when the module knows it, otherwise as
            // the library gave it.
            const Key *k = x->m->find(key);
            x->problems.push_back({k ? k->name : key, value ? value : "", rule ? rule : "?"});
        },
        &ctx);
    return ctx.problems;
}

std::vector<ModuleProblem> check_tree() {
    std::vector<ModuleProblem> out;
    for (const Module &m : all_modules()) {
        if (!m.has_table()) continue;
        // A module that stores no values is still checked here, whereas check_backup() passes over
        // modules with no key in the backup.
        ModuleText file(m);
        for (Problem &p : check_values(m, stored_values(m, file))) out.push_back({m.entry, p});
    }
    return out;
}

std::vector<ModuleProblem> check_backup(const std::string &text) {
    std::vector<ModuleProblem> out;
    // The map below is keyed by the addresses of these elements, so the vector must not grow or be
    // reordered after this.
    std::vector<Module> mods = all_modules();
    std::map<const Module *, Values> values;
    // The values as the library's lookup reads them from the backup.
    PrivateCopy copy(text);
    Stream hold(cfg_open_file(copy.path().c_str(), "r"));
    FILE *f = hold.get();
    if (!f) throw Failure(std::string("cannot read the backup: ") + strerror(errno));
    // A key on several lines is the one value the lookup reads: checked once.
    std::set<std::string> seen;
    for (std::string_view line : tool::line_views(text, true)) {
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string key(line.substr(0, eq));
        for (const Module &m : mods) {
            const Key *k = m.find(key);
            if (!k) continue;
            // The first module in the list whose table has the key takes it; later lines with the
            // same key, in any case find() accepts, are skipped.
            if (!seen.insert(k->name).second) break;
            Malloced<char> v(cfg_get_str(f, k->name.c_str()));
            std::string value = v ? v.get() : "";
            if (k->base64()) {
                PlainForm plain = plain_form(value);
                if (plain.kind == PlainForm::kInvalid)
                    out.push_back({m.entry, {k->name, value, "Base64: not valid Base64"}});
                // Invalid Base64, just reported, and binary data both stop here, so the module's
                // rules see such a key as not set.
                if (plain.kind != PlainForm::kText) break;
                value = plain.text;
            }
            values[&m].emplace(tool::upper(k->name), value);
            break;
        }
    }
    // Base64 failures are already in the result in line order; the failures of the checks follow,
    // module by module.
    for (const Module &m : mods) {
        auto it = values.find(&m);
        if (it == values.end()) continue;
        for (Problem &p : check_values(m, it->second)) out.push_back({m.entry, p});
    }
    return out;
}

std::vector<ModuleProblem> check_input(const std::optional<std::string> &backup) {
    if (!backup) return check_tree();
    // The encryption test runs on the data as read, before any line ends are rewritten.
    std::string data = read_backup_input(*backup);
    if (looks_encrypted(data))
        throw Failure("kestrel check reads plain backups; " + *backup + " is encrypted");
    // Lines ended by carriage returns alone are lines, as for the restore.
    if (tool::cr_line_ends(data)) tool::cr_to_lf(data);
    return check_backup(data);
}

}  // namespace tool
