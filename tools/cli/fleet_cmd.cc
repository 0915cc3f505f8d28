// kestrel set (one module or keys of several), batch, and the JSON outputs
// that fleet tools read: one line of JSON on standard output, the texts for
// people on standard error.
#include "fleet_cmd.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/backup.h"
#include "core/change_json.h"
#include "core/check.h"
#include "core/cross_edit.h"
#include "core/edit.h"
#include "core/error.h"
#include "core/files.h"
#include "core/revision/commit.h"
#include "core/revision/live.h"
#include "core/revision/store.h"
#include "history_cmd.h"
#include "core/input.h"
#include "core/module.h"
#include "core/report.h"
#include "core/tree.h"
#include "core/value.h"
#include "core/view.h"
#include "kestrel.h"
#include "say.h"

namespace tool {
namespace {

using json = nlohmann::ordered_json;

// The options of set and batch.
struct Options {
    bool apply = false, dry_run = false, json = false;
    // Seconds to wait for the confirmation; 0 means that --confirm was not given.
    unsigned confirm = 0;
};

// stoul would throw on a word that is no number, but Check::seconds in the option table stands
// before it, and its upper bound of 86400 fits an unsigned.
Options options_of(const cli::Parsed &args) {
    Options o;
    o.apply = args.has("apply");
    o.dry_run = args.has("dry-run");
    o.json = args.has("json");
    if (std::optional<std::string> s = args.value("confirm"))
        o.confirm = static_cast<unsigned>(std::stoul(*s));
    return o;
}

// The indent of -1 keeps the object on one line, and bytes that are not UTF-8 are replaced instead
// of making dump throw. The flush matters when the output is a pipe: the reader gets the line at
// once, even if the command then goes on to wait for a confirmation.
void print_json(const json &j) {
    printf("%s\n", j.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    fflush(stdout);
}

Assignment assignment(const std::string &a, const std::string &where) {
    size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0)
        throw Failure(where + "expected KEY=VALUE, got " + a, kUsage);
    return {a.substr(0, eq), a.substr(eq + 1)};
}

// Strips blanks and tabs only. A string of nothing else must be caught here, as substr would throw
// on npos.
std::string trimmed(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// KEY=VALUE lines; blank lines and lines whose first character (after
// blanks) is "#" are left out. The value is everything after the "=".
std::vector<Assignment> batch_lines(const std::string &text) {
    std::vector<Assignment> out;
    std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); i++) {
        // t only decides whether the line counts and serves the error text. The value is cut from
        // the untrimmed line, so its blanks survive: "  A = x " gives the key "A" and the value "
        // x ".
        std::string t = trimmed(lines[i]);
        if (t.empty() || t[0] == '#') continue;
        size_t eq = lines[i].find('=');
        // Counts from 1 and includes blank and comment lines, so the number matches what an editor
        // shows.
        std::string where = "line " + std::to_string(i + 1) + ": ";
        // Tested before the line is cut, since substr cannot start at npos.
        if (eq == std::string::npos) throw Failure(where + "expected KEY=VALUE, got " + t, kUsage);
        Assignment a = assignment(trimmed(lines[i].substr(0, eq)) + lines[i].substr(eq), where);
        out.push_back(std::move(a));
    }
    return out;
}

// Whether a value given for key is a secret: by the catalogue for the
// module named or the module of the key, by the key's name otherwise.
bool secret_value(const std::string &module, const std::string &key) {
    // With no module named, the first module that has the key decides. A key of no module still
    // needs an answer, so its name is judged instead.
    if (!module.empty()) return is_secret_key(module, key);
    std::vector<const cfg_catalogue_entry *> found = modules_of_key(key);
    return found.empty() ? secret_by_name(key) : is_secret_key(found.front()->file, key);
}

// The command as the history records it: secrets masked by the module of
// their key, values on one line.
std::string recorded(const std::string &kind, const std::string &module,
                     const std::vector<Assignment> &values, const Options &o) {
    // Builds the text in command-line form, for example "batch A=1 B=2 --apply --confirm 60".
    std::string out = kind;
    if (!module.empty()) out += " " + module;
    for (const Assignment &a : values) {
        // An empty secret is not masked, so the record shows that it was cleared.
        std::string v = secret_value(module, a.key) && !a.value.empty() ? kMask : a.value;
        for (char &ch : v)
            if (ch == '\n' || ch == '\r') ch = ' ';
        out += " " + a.key + "=" + v;
    }
    if (o.apply) out += " --apply";
    if (o.confirm) out += " --confirm " + std::to_string(o.confirm);
    return out;
}

// Tells a missing key, "(absent)", from one that is present but empty, "\"\"". v must be null or a
// string; get throws on other types.
std::string shown(const json &v) {
    if (v.is_null()) return "(absent)";
    std::string s = v.get<std::string>();
    return s.empty() ? "\"\"" : one_line(s);
}

// The per-key view for people of one file of the change JSON.
void print_file(const json &f) {
    // Reads the objects that file_change_json builds, so the names path, status, keys, before,
    // after and secret have to stay in step with it.
    std::string status = f["status"];
    printf("%s%s\n", f["path"].get<std::string>().c_str(),
           status == "created"   ? " (new file)"
           : status == "removed" ? " (removed)"
                                 : "");
    for (const json &k : f["keys"]) {
        const std::string key = k["key"];
        // The tests for null come first, so the secret branch is reached only when the key existed
        // before and after; it prints neither value.
        if (k["before"].is_null())
            printf("  %s: added %s\n", key.c_str(), shown(k["after"]).c_str());
        else if (k["after"].is_null())
            printf("  %s: removed\n", key.c_str());
        else if (k["secret"].get<bool>())
            printf("  %s: (secret changed)\n", key.c_str());
        else
            printf("  %s: %s -> %s\n", key.c_str(), shown(k["before"]).c_str(),
                   shown(k["after"]).c_str());
    }
}

// set and batch: one change of every value given, across modules.
int run_change(const rev::Context &base, const std::string &kind, const std::string &module,
               const std::vector<Assignment> &values, const Options &o) {
    // Both conflicts between options are refused before any value is looked at. The one-module
    // path of set does not come through here and repeats the first test itself.
    if (o.confirm && !o.apply)
        throw Failure("--confirm needs --apply: only an applied change can be rolled back", kUsage);
    if (o.dry_run && o.confirm) throw Failure("--dry-run writes nothing to confirm", kUsage);
    // base stays as the caller made it; this copy carries what belongs to this one change.
    rev::Context ctx = base;
    ctx.kind = kind;
    // A batch's values are not on its command line: the revision records
    // them, secrets masked.
    if (kind == "batch") ctx.text = recorded(kind, module, values, o);
    ctx.apply = o.apply;
    ctx.confirm = o.confirm;
    // A dry run writes nothing, so it may go ahead while another change is waiting.
    if (!o.dry_run) rev::refuse_if_pending();
    // Takes in all the values before anything is committed, so a single refusal stops the whole
    // change. An empty module means that each key names its own.
    CrossEdit edit(values, module);
    if (!edit.refusals().empty()) {
        if (o.json) {
            json r = json::array();
            // module is null in the JSON when a refusal belongs to no module, as the key alone did
            // not lead to one.
            for (const ModuleRefusal &m : edit.refusals())
                r.push_back({{"module", m.module.empty() ? json() : json(m.module)},
                             {"key", m.refusal.key},
                             {"value", m.refusal.value},
                             {"rule", m.refusal.rule}});
            print_json({{"refusals", r}});
        }
        for (const ModuleRefusal &m : edit.refusals())
            say((module.empty() && !m.module.empty() ? m.module + ": " : "") + m.refusal.text);
        say("nothing written");
        return kFail;
    }
    // Built from the prepared edits before the commit, so a dry run and a real run describe a
    // change in the same form. A file that did not exist has no "before", which is not the same as
    // an empty one.
    json files = json::array();
    for (const PreparedEdit *p : edit.changed())
        files.push_back(file_change_json(
            rel_path(p->path), p->existed ? std::optional<std::string>(p->before) : std::nullopt,
            p->after));
    if (o.dry_run) {
        if (o.json) {
            print_json({{"files", files}});
            return 0;
        }
        for (const json &f : files) print_file(f);
        if (files.empty())
            printf("dry run: nothing would change\n");
        else
            printf("dry run: %zu file%s would change; nothing was touched\n", files.size(),
                   files.size() == 1 ? "" : "s");
        return 0;
    }
    // The JSON line is printed from the callback, so commit decides when it appears, and the notes
    // and failures follow it.
    EditResult out = edit.commit(ctx, [&] {
        if (o.json) print_json({{"files", files}});
    });
    say(out.notes);
    say(out.failed);
    // The wait comes after the failures are told and does not depend on them: a change with a
    // failed hook still waits. The exit status looks at out.failed alone.
    if (ctx.confirm) wait_for_confirmation();
    return out.failed.empty() ? 0 : kFail;
}

// ---- show --all -------------------------------------------------------------

// The newest revision of the store.
json newest_revision() {
    // The newest is the last entry, which relies on numbers() being in ascending order. Without
    // revisions the result is null.
    std::vector<unsigned> nums = rev::numbers();
    return nums.empty() ? json() : json(nums.back());
}

json pending_json() {
    std::optional<rev::PendingInfo> p = rev::pending();
    if (!p) return nullptr;
    json left = nullptr;
    // Without a deadline seconds_left stays null. A deadline that has passed gives 0 and not a
    // negative number: 1000 at time 940 gives 60, at time 1010 it gives 0.
    if (p->deadline) {
        int64_t s = p->deadline - static_cast<int64_t>(time(nullptr));
        left = s < 0 ? 0 : s;
    }
    return {{"revision", p->revision}, {"seconds_left", left}};
}

int show_all(bool as_json, bool secrets) {
    json modules = json::object();
    for (const Module &m : all_modules()) {
        // A module without a table of its keys is shown from its raw values. The plain output is
        // printed module by module, while the JSON is collected and printed as one object at the
        // end.
        std::vector<Shown> rows = m.has_table() ? shown_values(m, secrets) : raw_values(m, secrets);
        json values = json::object();
        // Assigning by key means that a key listed twice appears once in the JSON, with its later
        // value; the plain output prints both rows.
        for (const Shown &s : rows) values[s.key] = s.value;
        if (!as_json)
            for (const Shown &s : rows)
                printf("%s  %s  %s\n", m.name.c_str(), s.key.c_str(), one_line(s.value).c_str());
        modules[m.name] = std::move(values);
    }
    if (!as_json) return 0;
    print_json({{"profile", current_profile()},
                {"modules", modules},
                {"revision", newest_revision()},
                {"pending", pending_json()}});
    return 0;
}

// ---- check --json -----------------------------------------------------------

int check_json(const std::optional<std::string> &backup) {
    // Without a backup the tree itself is checked.
    const std::vector<ModuleProblem> found = check_input(backup);
    json out = json::array();
    for (const ModuleProblem &mp : found) {
        const Problem &p = mp.problem;
        // The refused value is repeated in the output, so a secret is masked here too; an empty
        // one stays visible as empty.
        bool secret = is_secret_key(mp.module->file, p.key) && !p.value.empty();
        out.push_back({{"module", mp.module->name},
                       {"key", p.key},
                       {"value", secret ? std::string(kMask) : p.value},
                       {"rule", p.rule}});
    }
    print_json(out);
    // The array is printed in either case, empty when all is well; the exit status alone also
    // tells whether there were problems.
    return found.empty() ? 0 : kFail;
}

// ---- restore --json -----------------------------------------------------------

int restore_json(const rev::Context &base, const cli::Parsed &args, bool as_json, bool apply) {
    // Read without a test because the command table demands exactly one BACKUP word.
    const std::string backup = *args.word("BACKUP");
    const std::optional<std::string> password_file = args.value("password-file");
    const bool migrate = args.has("migrate");
    const bool dry_run = args.has("dry-run");
    rev::Context ctx = base;
    ctx.kind = "restore";
    // A dry run leaves nothing to confirm, so the time is dropped from ctx. base keeps it, which
    // is why the later steps that read base.confirm also test dry_run.
    if (dry_run) ctx.confirm = 0;
    // A confirmation time implies applying, even without --apply.
    ctx.apply = apply || ctx.confirm > 0;
    const RestoreOutcome o = restore_input(ctx, backup, password_file, migrate, dry_run);
    json files = json::array();
    std::vector<std::string> paths;
    int failed = 0;
    for (const FileReport &f : o.files) {
        // Failures are counted rather than returned at once, so every file that could not be
        // written is named.
        if (f.outcome == CFG_RESTORE_FILE_FAILED) {
            failed++;
            say((dry_run ? "would not be able to write " : "cannot write ") + f.rel + ": " +
                strerror(f.error));
        }
        // When the restore as a whole failed to write, nothing was changed, so no file is listed
        // even if its own outcome says changed.
        if (f.outcome != CFG_RESTORE_FILE_CHANGED || o.result == CFG_RESTORE_WRITE_FAILED) continue;
        files.push_back(file_change_json(
            "/" + f.rel, f.existed ? std::optional<std::string>(f.before) : std::nullopt,
            f.removed ? std::nullopt : std::optional<std::string>(f.after)));
        paths.push_back("/" + f.rel);
    }
    if (as_json)
        print_json({{"files", files}});
    else
        for (const json &f : files) print_file(f);
    // Checked only after the output above, so a reader of the JSON gets its line for a failed
    // restore too, with an empty list of files.
    if (o.result == CFG_RESTORE_WRITE_FAILED) {
        say(std::string(dry_run ? "the restore would fail" : "restore failed") +
            "; nothing was changed");
        return kFail;
    }
    if (o.result == CFG_RESTORE_FAILED) {
        say("the two-factor secrets could not be restored");
        return kFail;
    }
    // Stops before the hooks, so no service is restarted on a partly written restore. In a dry run
    // the failures were only predicted and do not change the exit status.
    if (failed && !dry_run) return kFail;
    // Applied whole: every module the restore changed, once it landed.
    if ((apply || base.confirm) && !dry_run) {
        // The changed paths are turned into their modules and the hooks run for those. A result
        // that is not empty means failure, but the wait for confirmation still comes before that
        // is returned.
        std::vector<std::string> hooks = rev::apply_all(rev::modules_of(paths));
        say(hooks);
        if (base.confirm) wait_for_confirmation();
        if (!hooks.empty()) return kFail;
    }
    return 0;
}

}  // namespace

// Returns the exit status of a command handled here, or nullopt to leave it to the caller: show
// MODULE, check without --json, restore with neither --json nor --apply, and every command not
// named below.
std::optional<int> run_fleet_commands(const cli::Parsed &parsed, const rev::Context &base) {
    const std::string command = parsed.command->name;
    const Options o = options_of(parsed);
    if (command == "set") {
        std::string module;
        std::vector<std::string> args = parsed.words("ARGS");
        // A first word without "=" is the module: "set eth A=1" has one, "set A=1 B=2" has none.
        if (!args.empty() && args.front().find('=') == std::string::npos) {
            module = args.front();
            args.erase(args.begin());
            // The plain form for one module goes through edit_module. With --dry-run or --json it
            // goes on to run_change, which can list the changes without writing and print them as
            // JSON.
            if (!args.empty() && !o.dry_run && !o.json) {
                // One module: the module's own edit, as it always was.
                Module m = [&] {
                    auto found = find_module(module);
                    if (!found)
                        throw Failure("no module " + module + " (see kestrel modules)", kUsage);
                    return *found;
                }();
                std::vector<Assignment> values;
                for (const std::string &a : args) values.push_back(assignment(a, ""));
                rev::Context ctx = base;
                ctx.kind = "set";
                ctx.apply = o.apply;
                ctx.confirm = o.confirm;
                // This path bypasses run_change, so the rule is enforced here as well, before the
                // edit.
                if (ctx.confirm && !ctx.apply)
                    throw Failure(
                        "--confirm needs --apply: only an applied change can be rolled back",
                        kUsage);
                EditResult r = edit_module(ctx, m, values);
                if (!r.refused.empty()) {
                    say(r.refused);
                    say("nothing written");
                    return kFail;
                }
                say(r.notes);
                say(r.failed);
                if (ctx.confirm) wait_for_confirmation();
                return r.failed.empty() ? 0 : kFail;
            }
        }
        // Also reached by "set eth", where the only word was taken as the module and no assignment
        // is left.
        if (args.empty()) throw Failure("set needs KEY=VALUE (see kestrel set --help)", kUsage);
        std::vector<Assignment> values;
        for (const std::string &a : args) values.push_back(assignment(a, ""));
        return run_change(base, "set", module, values, o);
    }
    if (command == "batch") {
        // No FILE means standard input, the same as "-".
        const std::string file = parsed.word("FILE").value_or("-");
        std::string text;
        if (file == "-") {
            if (!read_stream(stdin, text))
                throw Failure(std::string("cannot read standard input: ") + strerror(errno));
        } else {
            FILE *f = cfg_io_fopen(file.c_str(), "r");
            if (!f) throw Failure("cannot read " + file + ": " + strerror(errno));
            bool ok = read_stream(f, text);
            // errno is saved at once because fclose may change it before the message is built.
            int e = errno;
            fclose(f);
            if (!ok) throw Failure("cannot read " + file + ": " + strerror(e));
        }
        std::vector<Assignment> values = batch_lines(text);
        // The text may hold passwords, and nothing reads it after the lines are split.
        wipe(text);
        if (values.empty()) throw Failure("batch: no KEY=VALUE line", kUsage);
        // The empty module makes each key of the batch find its own, so one file can touch several
        // modules.
        return run_change(base, "batch", "", values, o);
    }
    if (command == "show") {
        const bool has_module = parsed.word("MODULE").has_value();
        const bool all = parsed.has("all");
        // The table allows MODULE and --all side by side, so the choice between them is enforced
        // here, also for the plain "show MODULE" that is handed back to the caller.
        if (all && has_module) throw Failure("show takes MODULE or --all, not both", kUsage);
        if (all) return show_all(parsed.has("json"), parsed.has("secrets"));
        if (!has_module) throw Failure("show needs MODULE or --all (see kestrel show --help)", kUsage);
        return std::nullopt;
    }
    if (command == "check" && o.json) return check_json(parsed.word("BACKUP"));
    // --confirm alone does not lead here; it takes --json or --apply.
    if (command == "restore" && (o.json || o.apply))
        return restore_json(base, parsed, o.json, o.apply);
    return std::nullopt;
}

}  // namespace tool
