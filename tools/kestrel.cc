// kestrel: look at and change the router's configuration from a shell,
// through the library's C API, on the router or on a copy of its tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup.h"
#include "hooks.h"
#include "kestrel.h"
#include "schema.h"

namespace tool {
namespace {

constexpr int kFail = 1;
// Also the status main() returns when the command line cannot be parsed.
constexpr int kUsage = 2;

// A failure reported on standard error with its exit status.
struct Failure : std::runtime_error {
    int status;
    // Without a status the failure counts as kFail; main() prints the text after "kestrel: " and
    // exits with the status.
    Failure(const std::string &what, int s = kFail) : std::runtime_error(what), status(s) {}
};

Module module_or_fail(const std::string &name) {
    auto m = find_module(name);
    // An unknown module is the caller's mistake, hence the usage status rather than kFail.
    if (!m) throw Failure("no module " + name + " (see kestrel modules)", kUsage);
    return *m;
}

// Control characters shown as escapes, so one value stays on one line.
std::string one_line(const std::string &s) {
    std::string out;
    // Reading the bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8
    // text passes through unchanged.
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            // Room for the longest escape, four characters such as \x1b, and the closing zero.
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

// True for fields that hold Base64 in the file and are plain text to the user. The hooks table
// lists them by full key name, so a module without hooks has none.
bool is_encoded(const Module &m, const Key &k) {
    if (!m.hooks) return false;
    const auto &e = m.hooks->encoded;
    return std::find(e.begin(), e.end(), k.name) != e.end();
}

// ---- modules ------------------------------------------------------------

int cmd_modules() {
    std::vector<Module> mods = all_modules();
    // The starting widths are the lengths of the headings MODULE and FILE; a longer name or file
    // widens its column.
    size_t w = 6, fw = 4;
    for (const Module &m : mods) {
        w = std::max(w, m.name.size());
        fw = std::max(fw, strlen(m.entry->file));
    }
    printf("%-*s  %-*s  %5s  %s\n", static_cast<int>(w), "MODULE", static_cast<int>(fw), "FILE",
           "KEYS", "INSTANCES");
    // A module without a table has no known keys or instances, so both columns show a dash.
    for (const Module &m : mods) {
        if (m.has_table())
            printf("%-*s  %-*s  %5zu  %u\n", static_cast<int>(w), m.name.c_str(),
                   static_cast<int>(fw), m.entry->file, m.keys.size(), m.instances());
        else
            printf("%-*s  %-*s  %5s  %s\n", static_cast<int>(w), m.name.c_str(),
                   static_cast<int>(fw), m.entry->file, "-", "-");
    }
    return 0;
}

// ---- show ---------------------------------------------------------------

struct Shown {
    std::string key, value, kind;
    // With listed set, an empty label means the stored value is outside the list; with listed
    // unset it says nothing about validity.
    std::optional<std::string> label;
    bool listed = false;   // a choice list serves the key
    bool masked = false;
    bool bad_base64 = false;
};

// Builds the rows for a module with a table, in the order of its keys. Each value is decoded
// first, then checked against its list, and masked last, so the flags describe the real value even
// when the mask hides it.
std::vector<Shown> shown_values(const Module &m, bool secrets) {
    Record rec(m);
    rec.load();
    std::vector<Shown> out;
    for (const Key &k : m.keys) {
        Shown s;
        s.key = k.name;
        s.kind = kind_name(k.row->type);
        s.value = rec.text(k);
        if (is_encoded(m, k)) {
            // When decoding fails the stored text stays in place and is shown as it is, with the
            // flag beside it.
            if (auto plain = base64_decode(s.value)) s.value = *plain;
            else s.bad_base64 = true;
        }
        // An empty value is unset rather than a value outside the list.
        if (k.serve && !(s.value.empty() && !label_of(k, rec))) {
            s.listed = true;
            // The label comes from the record and not from s.value, which may already hold decoded
            // text.
            s.label = label_of(k, rec);
        }
        if (!secrets && is_secret(k.name) && !s.value.empty()) {
            s.value = kMask;
            s.masked = true;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Prints one module as aligned text or as JSON. A module with a table goes through shown_values();
// for one without, the keys are found by scanning the file's own text.
int cmd_show(const std::string &name, bool json, bool secrets) {
    Module m = module_or_fail(name);
    if (!m.has_table()) {
        // No schema: the file's settings lines as they stand.
        FILE *f = cfg_open(m.entry->file, nullptr, "r");
        if (!f) throw Failure(std::string("cannot read ") + m.entry->file);
        std::string text = content_load(f);
        nlohmann::ordered_json arr = nlohmann::ordered_json::array();
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            // A last line without a newline runs to the end of the text.
            if (nl == std::string::npos) nl = text.size();
            std::string line = text.substr(start, nl - start);
            start = nl + 1;
            size_t eq = line.find('=');
            // Lines without "=" or with nothing before it carry no setting and are skipped.
            if (eq == std::string::npos || eq == 0) continue;
            std::string key = line.substr(0, eq);
            // The scan only finds the key names; the value is read through the library. The string
            // it returns belongs to this function and is freed once copied.
            char *v = cfg_get_str(f, key.c_str());
            std::string value = v ? v : "";
            free(v);
            if (!secrets && is_secret(key) && !value.empty()) value = kMask;
            if (json)
                arr.push_back({{"key", key}, {"value", value}, {"kind", "str"}, {"label", nullptr}});
            else
                printf("%s  %s\n", key.c_str(), one_line(value).c_str());
        }
        cfg_close(f);
        if (json) {
            // The array is printed by hand to give one object per line: the first row opens the
            // bracket, the last one closes it, and the others end in a comma. The replace handler
            // puts a substitute character for bytes that are not UTF-8, where dump() would
            // otherwise throw.
            for (size_t i = 0; i < arr.size(); i++)
                printf("%s%s%s\n", i ? "" : "[\n", arr[i].dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str(), i + 1 < arr.size() ? "," : "\n]");
            // The brackets come from the first and last rows, so an empty array needs its own
            // line.
            if (arr.empty()) printf("[]\n");
        }
        return 0;
    }

    std::vector<Shown> rows = shown_values(m, secrets);
    if (json) {
        if (rows.empty()) printf("[]\n");
        for (size_t i = 0; i < rows.size(); i++) {
            const Shown &s = rows[i];
            // The ordered type keeps the fields in the order written here. A row without a label
            // gets null, so the field is always present.
            nlohmann::ordered_json o = {{"key", s.key}, {"value", s.value}, {"kind", s.kind},
                                {"label", s.label ? nlohmann::ordered_json(*s.label) : nlohmann::ordered_json()}};
            // The flags below appear only when they apply: "valid" is there just for keys with a
            // list, and is false when the value is not in it.
            if (s.listed) o["valid"] = s.label.has_value();
            if (s.masked) o["masked"] = true;
            if (s.bad_base64) o["valid_base64"] = false;
            printf("%s%s%s\n", i ? "" : "[\n", o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str(), i + 1 < rows.size() ? "," : "\n]");
        }
        return 0;
    }
    size_t w = 0;
    for (const Shown &s : rows) w = std::max(w, s.key.size());
    for (const Shown &s : rows) {
        // Pads the key to the widest one plus two blanks: with w = 9, a key of 4 characters gets 9
        // - 4 + 2 = 7. Blanks at the end of the finished line are trimmed, so an unset value
        // leaves no padding behind.
        std::string line = s.key + std::string(w - s.key.size() + 2, ' ') + one_line(s.value);
        if (s.listed) {
            if (s.label)
                line += "  (" + *s.label + ")";
            else
                line += "  ! not in its list";
        }
        if (s.bad_base64) line += "  ! not valid Base64";
        while (!line.empty() && line.back() == ' ') line.pop_back();
        printf("%s\n", line.c_str());
    }
    return 0;
}

// ---- get ----------------------------------------------------------------

int cmd_get(const std::string &name, const std::vector<std::string> &keys) {
    Module m = module_or_fail(name);
    FILE *f = cfg_open(m.entry->file, nullptr, "r");
    // A bad key is reported and the remaining ones are still printed; the status remembers that
    // one failed.
    int status = 0;
    for (const std::string &key : keys) {
        std::string spelled = key;
        if (m.has_table()) {
            const Key *k = m.find(key);
            if (!k) {
                std::cerr << "kestrel: " << key << " is not a key of " << m.entry->file << "\n";
                status = kFail;
                continue;
            }
            // The file is asked for the table's spelling of the key, not the one typed.
            spelled = k->name;
        }
        char *v = f ? cfg_get_str_null(f, spelled.c_str()) : nullptr;
        // A missing key is an error only when no table vouches for it. A key the table knows but
        // the file lacks prints as an empty line, so each known key still yields its line.
        if (!v && !m.has_table()) {
            std::cerr << "kestrel: " << key << " is not in " << m.entry->file << "\n";
            status = kFail;
            continue;
        }
        printf("%s\n", v ? v : "");
        free(v);
    }
    cfg_close(f);
    return status;
}

// ---- change hooks ---------------------------------------------------------

// Runs the module's change hook for the given instance indexes (-1: the
// module-wide script); false when one failed, with what on standard error.
bool run_change(const Module &m, Record *rec, std::set<int> instances) {
    // The hooks must exist: callers check has_change() first. What the hook receives depends on
    // h->arg, and a failure for one instance does not stop the others.
    const ModuleHooks *h = m.hooks;
    bool ok = true;
    auto report = [&](int arg, int code, bool with_code) {
        // Only hooks that act on an instance name it in the message; for the others the index
        // means nothing.
        std::string what = "kestrel: the change hook of " + m.name;
        if (arg >= 0 && h->arg != ChangeArg::none && h->arg != ChangeArg::record)
            what += " for instance " + std::to_string(arg);
        what += " failed";
        if (with_code) what += " (exit code " + std::to_string(code) + ")";
        std::cerr << what << "\n";
        ok = false;
    };
    // A module with only a stop and start pair has no on_change to call. The caller has already
    // run pre_change, so only the start half is left to do here.
    if (h->pre_change && h->post_change && !h->on_change) {
        for (int i : instances)
            if (!h->post_change(i)) report(i, 0, false);
        return ok;
    }
    switch (h->arg) {
    case ChangeArg::none:
        if (!h->on_change(nullptr, 0, nullptr)) report(-1, 0, false);
        break;
    case ChangeArg::record:
        // The record must be given for this kind: cmd_apply() loads one for it and cmd_set()
        // passes the one it saved.
        if (!h->on_change(rec->data(), 0, nullptr)) report(-1, 0, false);
        break;
    case ChangeArg::index:
        // An index of -1 goes to the hook unchanged and selects the module-wide script.
        for (int i : instances)
            if (!h->on_change(nullptr, i, nullptr)) report(i, 0, false);
        break;
    case ChangeArg::exit_code: {
        // Every instance of these modules shares one radio script: once.
        int i = instances.empty() ? 0 : std::max(0, *instances.begin());
        // The set is sorted, so the lowest index was chosen: {1, 2} gives 1, while {-1} and an
        // empty set both give 0.
        int code = 0;
        if (!h->on_change(nullptr, i, &code)) report(i, code, true);
        break;
    }
    case ChangeArg::number:
        for (int i : instances) {
            // These hooks count from 1, so index 0 is passed as 1, and -1 has no number to pass.
            // Failures are still reported by index.
            if (i < 0) continue;
            if (!h->on_change(nullptr, i + 1, nullptr)) report(i, 0, false);
        }
        break;
    }
    return ok;
}

// Tells whether run_change() has something to run: an on_change hook, or both halves of a stop and
// start pair. One half alone does not count.
bool has_change(const Module &m) {
    return m.hooks && (m.hooks->on_change || (m.hooks->pre_change && m.hooks->post_change));
}

// Runs the change hook on the configuration as it stands in the file, without writing any setting.
// The kind of hook decides whether an INDEX is allowed and which instances are meant when none is
// given.
int cmd_apply(const std::string &name, std::optional<int> index) {
    Module m = module_or_fail(name);
    if (!has_change(m)) throw Failure(m.name + " has no change hook");
    std::set<int> instances;
    const ChangeArg arg = m.hooks->arg;
    if (index) {
        if (arg == ChangeArg::none || arg == ChangeArg::record)
            throw Failure(m.name + " is applied as a whole; it takes no INDEX", kUsage);
        // With 4 instances the range is 0 to 3; -1 is accepted only by hooks of the index kind,
        // which have a module-wide script.
        if (*index < -1 || (arg != ChangeArg::index && *index < 0) ||
            *index >= static_cast<int>(m.instances()))
            throw Failure("INDEX of " + m.name + " is from " +
                              std::string(arg == ChangeArg::index ? "-1" : "0") + " to " +
                              std::to_string(m.instances() - 1),
                          kUsage);
        instances.insert(*index);
    } else if (arg == ChangeArg::number) {
        // Without an INDEX, a hook that takes a number is run once for each instance.
        for (unsigned i = 0; i < m.instances(); i++) instances.insert(static_cast<int>(i));
    } else {
        // For hooks that take no index this entry only fills the set; for the index kind it
        // selects the module-wide script.
        instances.insert(arg == ChangeArg::exit_code ? 0 : -1);
    }
    // Only hooks of the record kind read the settings from memory, so only they pay for loading
    // the file.
    std::optional<Record> rec;
    if (arg == ChangeArg::record) {
        rec.emplace(m);
        rec->load();
    }
    if (m.hooks->pre_change && !m.hooks->on_change) {
        // A restart: stop, then start.
        bool ok = true;
        for (int i : instances)
            if (!m.hooks->pre_change(i)) {
                // The start is still attempted after a failed stop, so the other instances come
                // back up; the command then ends with kFail.
                std::cerr << "kestrel: stopping " << m.name << " instance " << i << " failed\n";
                ok = false;
            }
        if (!run_change(m, nullptr, instances)) ok = false;
        return ok ? 0 : kFail;
    }
    // A hook that does not take the record gets a null pointer in its place.
    return run_change(m, rec ? &*rec : nullptr, instances) ? 0 : kFail;
}

// ---- set ----------------------------------------------------------------

int cmd_set(const std::string &name, const std::vector<std::string> &assignments, bool apply) {
    // Works in stages: check all assignments, load the record, put the values in, let the module's
    // hooks convert them, save, and run the change hooks if asked. A refusal in the checks ends
    // the command before the record is even loaded.
    Module m = module_or_fail(name);
    if (!m.has_table())
        throw Failure(std::string(m.entry->file) + " has no schema; kestrel cannot change it");

    // Check everything before anything is written.
    std::vector<std::pair<const Key *, std::string>> values;
    // Refusals are collected rather than thrown, so one run names each bad key and value.
    std::vector<std::string> refused;
    for (const std::string &a : assignments) {
        size_t eq = a.find('=');
        if (eq == std::string::npos || eq == 0)
            throw Failure("expected KEY=VALUE, got " + a, kUsage);
        // Only the first "=" separates, so A=b=c sets A to "b=c". An empty value after it is
        // allowed through to the checks.
        std::string key = a.substr(0, eq), value = a.substr(eq + 1);
        const Key *k = m.find(key);
        if (!k) {
            refused.push_back(key + " is not a key of " + m.entry->file);
            continue;
        }
        std::string why;
        if (is_encoded(m, *k)) {
            // Stored as Base64: any text of one or more lines will do.
            values.emplace_back(k, value);
            continue;
        }
        auto v = parse_value(*k, value, why);
        if (!v) {
            // The refused value of a secret key is masked, as the message may end up in a log or
            // on a shared screen.
            refused.push_back(k->name + "=" + (is_secret(k->name) ? kMask : value) + ": " + why);
            continue;
        }
        values.emplace_back(k, *v);
    }
    if (!refused.empty()) {
        for (const std::string &r : refused) std::cerr << "kestrel: " << r << "\n";
        std::cerr << "kestrel: nothing written\n";
        return kFail;
    }

    // The record starts from the stored settings, so keys that were not given keep their values
    // when it is saved.
    Record rec(m);
    rec.load();
    const ModuleHooks *h = m.hooks;

    std::set<int> touched;
    std::vector<std::string> set_keys;
    // A key given twice stays in the list twice; the values are put in order, so the last one
    // holds.
    for (auto &[k, v] : values) {
        touched.insert(k->instance);
        set_keys.push_back(k->name);
    }

    // The pre-save hook turns the edited form of an instance into the stored
    // one; the encoded fields of those instances are decoded first.
    if (h && h->pre_save && h->per_instance) {
        // Only the touched instances are decoded, because pre_save runs for those alone. Fields of
        // the others must stay in stored form, or they would be saved as plain text.
        for (const Key &k : m.keys) {
            if (!touched.count(k.instance) || !is_encoded(m, k)) continue;
            // A field given on the command line is about to be replaced, so its stored text need
            // not decode. This is how a malformed field can be repaired.
            if (std::find(set_keys.begin(), set_keys.end(), k.name) != set_keys.end()) continue;
            auto plain = base64_decode(rec.str(k));
            // The save comes later, so stopping here leaves the file as it was.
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
    // Runs once the new values are in the record and before pre_save converts it, and learns which
    // keys the user named.
    if (h && h->edit_form) h->edit_form(rec.data(), set_keys);
    if (h && h->pre_save) {
        rec.remember();
        if (h->per_instance) {
            // Keys outside any instance carry a negative index, for which there is no instance to
            // convert.
            for (int i : touched)
                if (i >= 0) h->pre_save(rec.data(), i);
        } else {
            // A hook that is not per instance converts the whole record in one call; its index is
            // just 0.
            h->pre_save(rec.data(), 0);
        }
    }

    // The order is stop, save, start, so the stop half runs while the file still holds the old
    // settings. A failed stop does not prevent the save; it only turns the exit status into kFail.
    bool ok = true;
    if (apply && h && h->pre_change)
        for (int i : touched)
            if (!h->pre_change(i)) {
                std::cerr << "kestrel: stopping " << m.name << " instance " << i << " failed\n";
                ok = false;
            }
    if (!rec.save()) throw Failure(std::string("cannot write ") + m.entry->file);
    if (apply) {
        // The values are already saved here, so a missing hook is only a notice and the command
        // still succeeds.
        if (!has_change(m)) {
            std::cerr << "kestrel: " << m.name << " has no change hook; saved only\n";
        } else {
            std::set<int> instances = touched;
            // Without this, {-1, 2} would make run_change() take the lowest entry, -1, and raise
            // it to 0 instead of using 2. If nothing is left, it falls back to 0.
            if (h->arg == ChangeArg::exit_code) instances.erase(-1);
            if (!run_change(m, &rec, instances)) ok = false;
        }
    }
    return ok ? 0 : kFail;
}

// ---- profile ------------------------------------------------------------

int cmd_profile(const std::optional<std::string> &name) {
    if (!name) {
        const char *p = profile_get();
        // The library names the default profile by an empty string, which is printed as a word.
        printf("%s\n", *p ? p : "default");
        return 0;
    }
    std::string want = *name == "default" ? "" : *name;
    bool known = false;
    // The list of profiles ends at a null pointer, not at an empty name, since an empty name is
    // itself an entry.
    for (const char *const *p = CFG_PROFILES; *p; p++)
        if (want == *p) known = true;
    if (!known) {
        std::string list = "default";
        // The empty entry is left out because the list already begins with "default".
        for (const char *const *p = CFG_PROFILES; *p; p++)
            if (**p) list += std::string(", ") + *p;
        throw Failure("no profile " + *name + " (profiles: " + list + ")", kUsage);
    }
    if (!want.empty()) {
        // Any other profile keeps its files in a directory of its own below etc/, which must exist
        // before the switch; it is not created here.
        struct stat st;
        std::string dir = std::string(cfg_root_get()) + "/etc/" + want;
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw Failure("the directory of profile " + want + ", " + dir + ", does not exist");
    }
    profile_set(want.c_str());
    // Reading the profile back shows whether the change took effect.
    if (profile_get() != want) throw Failure("cannot write " + std::string(cfg_root_get()) + "/etc/settings");
    return 0;
}

// ---- restore --------------------------------------------------------------

int cmd_restore(const std::string &backup, const std::optional<std::string> &password_file,
                bool migrate, bool dry_run) {
    // Checked first so that an unreadable file is reported before a password is asked for.
    if (access(backup.c_str(), R_OK) != 0)
        throw Failure("cannot read the backup " + backup + ": " + strerror(errno));
    bool encrypted = is_encrypted(backup);
    std::string password;
    if (encrypted) {
        // With no password file named, "-" makes the password come from standard input.
        password = read_password(password_file.value_or("-"));
        struct stat st;
        std::string tmp = std::string(cfg_root_get()) + "/tmp";
        // Only a real run needs this directory in the live tree. The password is wiped before each
        // throw, as nothing later would do it.
        if (!dry_run && (stat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            wipe(password);
            throw Failure(tmp + " does not exist; the decrypted copy of the backup goes there");
        }
    }

    // Keeps the real root, because a dry run points the library at another one and must put it
    // back.
    std::string root = cfg_root_get();
    // Declared outside the branch so that the copy is still there when the changes are reported.
    Scratch scratch;
    if (dry_run) {
        try {
            scratch.copy_of(root);
        } catch (...) {
            wipe(password);
            throw;
        }
        // From here on the library reads and writes in the copy, so the same restore code serves
        // both modes.
        cfg_root_set(scratch.path().c_str());
    }
    // The password goes only with an encrypted backup: a plain one is read
    // as it is.
    int r = complete_restore(backup.c_str(), encrypted ? password.c_str() : nullptr,
                             migrate ? 1 : 0);
    wipe(password);
    // Put back before the result is looked at, so that every way out below leaves the library on
    // the real root.
    if (dry_run) cfg_root_set(root.c_str());

    // This result means that nothing was restored, so it is an error in both modes and there are
    // no changes to list.
    if (r == -2) throw Failure("cannot decrypt the backup: wrong password or damaged file; nothing changed");
    if (dry_run) {
        // Compares the real tree with the restored copy and prints the differences; the count it
        // returns picks the closing line. An empty root stands for the router's own tree and is
        // compared as "/".
        int files = report_changes(root.empty() ? "/" : root, scratch.path(), std::cout);
        if (r == -1)
            printf("dry run: the two-factor secrets could not be restored; the rest would be\n");
        else if (files == 0)
            printf("dry run: nothing would change\n");
        else
            printf("dry run: %d file%s would change; nothing was touched\n", files, files == 1 ? "" : "s");
        // A partial restore ends with kFail in a dry run too, matching the status of the real one.
        return r == -1 ? kFail : 0;
    }
    if (r == -1) {
        std::cerr << "kestrel: restored, but the two-factor secrets could not be restored "
                     "(a TFA line is malformed or a file could not be written)\n";
        return kFail;
    }
    // Zero means the files already matched the backup; the negative results were handled above.
    if (r == 0)
        printf("restored: nothing changed\n");
    else
        printf("restored: at least one file was written (module files, scripts, accounts "
               "or keys); apply the changed modules (kestrel apply MODULE) or restart the "
               "router\n");
    return 0;
}

// ---- backup ---------------------------------------------------------------

int cmd_backup(const std::optional<std::string> &output, const std::optional<std::string> &password_file) {
    std::string password;
    // Read before the backup is built, so a password that cannot be read ends the command early.
    if (password_file) password = read_password(*password_file);
    std::vector<std::string> warnings;
    std::string text = backup_text(warnings);
    // Warnings go to standard error because standard output may carry the backup itself.
    for (const std::string &w : warnings) std::cerr << "kestrel: warning: " << w << "\n";
    if (password_file) {
        // The clear text is moved aside so that it can be wiped once text holds the encrypted
        // form.
        std::string plain = std::move(text);
        text = encrypt_backup(plain, password);
        wipe(plain);
        wipe(password);
    }
    if (!output || *output == "-") {
        fwrite(text.data(), 1, text.size(), stdout);
        // Output is buffered, so a full disk or closed pipe may only show when it is flushed.
        if (fflush(stdout) != 0) throw Failure("cannot write the backup to standard output");
        wipe(text);
        return 0;
    }
    // The backup holds secrets: readable by its owner only.
    std::string tmp = *output + ".tmp-XXXXXX";
    // The name is filled in place of the X's. The temporary file sits beside the target, so the
    // rename stays on one file system and replaces an existing backup in one step.
    int fd = mkstemp(tmp.data());
    if (fd < 0) throw Failure("cannot write " + *output + ": " + strerror(errno));
    // A step runs only if the one before it worked, and a short write counts as a failure. The
    // sync puts the data on disk before the rename makes it visible.
    bool ok = fchmod(fd, 0600) == 0 &&
              write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              fsync(fd) == 0;
    // close() stands first so that it runs even after a failure, and its own error counts as well.
    ok = close(fd) == 0 && ok;
    wipe(text);
    if (!ok || rename(tmp.c_str(), output->c_str()) != 0) {
        // Saved first because unlink() may set errno itself.
        int e = errno;
        unlink(tmp.c_str());
        throw Failure("cannot write " + *output + ": " + strerror(e));
    }
    return 0;
}

}  // namespace
}  // namespace tool

// Declares the commands, parses the line into the local variables below, sets the root and runs
// the one command chosen. Failures thrown by a command end here as a message and an exit status.
int main(int argc, char **argv) {
    using namespace tool;
    CLI::App app{"kestrel: look at and change the router's configuration.\n"
                 "Works on the router's own files, or on a copy of its tree with --root."};
    app.name("kestrel");
    app.footer("Exit status: 0 on success, 1 when a command fails or refuses a value, 2 for a "
               "usage error.");
    // Exactly one command per run, which is why several of them can share variables such as module
    // and password_file.
    app.require_subcommand(1);
    std::string root;
    app.add_option("--root", root, "Directory holding the configuration tree (etc/, var/, opt/); "
                                   "default: the router's own paths");

    app.add_subcommand("modules", "List the modules: file, number of keys, instances");

    auto *show = app.add_subcommand("show", "Show every key of a module with its value; choice "
                                            "labels beside, values outside their list flagged");
    std::string module;
    bool json = false, secrets = false;
    show->add_option("MODULE", module, "Module name (eth) or file (settings.eth)")->required();
    show->add_flag("--json", json, "One JSON object per key: key, value, kind, label");
    show->add_flag("--secrets", secrets, "Show passwords, keys, PINs and community strings");

    auto *get = app.add_subcommand("get", "Print the stored values of keys, one per line");
    std::vector<std::string> keys;
    get->add_option("MODULE", module, "Module name")->required();
    get->add_option("KEY", keys, "Keys of the module")->required();

    auto *set = app.add_subcommand("set", "Set keys of a module; nothing is written when any "
                                          "value is refused");
    std::vector<std::string> assignments;
    bool apply = false;
    set->add_option("MODULE", module, "Module name")->required();
    set->add_option("KEY=VALUE", assignments, "Values (Base64 fields in plain text; a choice by "
                                              "value or label)")
        ->required();
    set->add_flag("--apply", apply, "Run the module's change hooks for the instances touched");

    auto *apply_cmd = app.add_subcommand("apply", "Run a module's change hook (restart its service)");
    // Optional so that a missing INDEX differs from 0: cmd_apply() then picks the instances
    // itself.
    std::optional<int> index;
    apply_cmd->add_option("MODULE", module, "Module name")->required();
    apply_cmd->add_option("INDEX", index, "Instance index from 0 (1st); -1 for the module-wide "
                                          "script of tunnels and VLANs");

    auto *profile = app.add_subcommand("profile", "Show or set the active profile");
    std::optional<std::string> profile_name;
    profile->add_option("NAME", profile_name, "default, alt1, alt2 or alt3");

    auto *restore = app.add_subcommand("restore", "Restore a backup and say what the result means");
    std::string backup;
    std::optional<std::string> password_file, output;
    bool migrate = false, dry_run = false;
    restore->add_option("BACKUP", backup, "Backup file, plain or encrypted")->required();
    restore->add_option("--password-file", password_file,
                        "File whose first line is the password (\"-\": standard input, the "
                        "default for an encrypted backup)");
    restore->add_flag("--migrate", migrate, "Also convert the settings of older firmware");
    restore->add_flag("--dry-run", dry_run, "Restore into a scratch copy and print what would "
                                            "change; touches nothing");

    auto *backup_cmd = app.add_subcommand("backup", "Write the configuration as a backup file");
    backup_cmd->add_option("-o,--output", output, "Output file (default: standard output)");
    backup_cmd->add_option("--password-file", password_file,
                           "Encrypt with the password on the first line of this file "
                           "(\"-\": standard input)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        // Help requests are parse errors by type, so they must be caught before the general case,
        // or asking for help would return the usage status.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Prints the message; its own return value is dropped in favour of kUsage, so that bad
        // usage has a single status.
        app.exit(e);
        return kUsage;
    }

    try {
        // Set before any command runs, because the library resolves the configuration files below
        // this root.
        if (!root.empty()) {
            struct stat st;
            if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                throw Failure("--root " + root + " is not a directory", kUsage);
            cfg_root_set(root.c_str());
        }
        if (app.got_subcommand("modules")) return cmd_modules();
        if (app.got_subcommand(show)) return cmd_show(module, json, secrets);
        if (app.got_subcommand(get)) return cmd_get(module, keys);
        if (app.got_subcommand(set)) return cmd_set(module, assignments, apply);
        if (app.got_subcommand(apply_cmd)) return cmd_apply(module, index);
        if (app.got_subcommand(profile)) return cmd_profile(profile_name);
        if (app.got_subcommand(restore)) return cmd_restore(backup, password_file, migrate, dry_run);
        if (app.got_subcommand(backup_cmd)) return cmd_backup(output, password_file);
    } catch (const Failure &e) {
        // Failure is itself a std::exception, so it has to be caught first to keep its status;
        // anything else becomes kFail below.
        std::cerr << "kestrel: " << e.what() << "\n";
        return e.status;
    } catch (const std::exception &e) {
        std::cerr << "kestrel: " << e.what() << "\n";
        return kFail;
    }
    return kUsage;
}
