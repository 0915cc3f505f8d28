// kestrel: look at and change the router's configuration from a shell,
// through the library's C API, on the router or on a copy of its tree.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/backup.h"
#include "core/change.h"
#include "core/check.h"
#include "core/edit.h"
#include "core/files.h"
#include "core/error.h"
#include "core/input.h"
#include "core/modfile.h"
#include "core/module.h"
#include "core/report.h"
#include "core/tree.h"
#include "core/value.h"
#include "core/view.h"
#include "core/revision/goback.h"
#include "core/revision/live.h"
#include "core/suggest.h"
#include "commands.h"
#include "describe_cmd.h"
#include "fleet_cmd.h"
#include "get_cmd.h"
#include "history_cmd.h"
#include "modules_json.h"
#include "say.h"
#include "kestrel.h"
#ifdef KESTREL_WEB
#include "web_exec.h"
#endif

namespace tool {
namespace {

// ---- modules ------------------------------------------------------------

int cmd_modules() {
    std::vector<Module> mods = all_modules();
    // The starting widths are the lengths of the headings MODULE and FILE, so a column is never
    // narrower than its heading.
    size_t w = 6, fw = 4;
    for (const Module &m : mods) {
        w = std::max(w, m.name.size());
        fw = std::max(fw, strlen(m.entry->file));
    }
    // The width for %-*s must be an int, hence the casts. The rows below need the same widths and
    // gaps as this heading to stay aligned.
    printf("%-*s  %-*s  %5s  %s\n", static_cast<int>(w), "MODULE", static_cast<int>(fw), "FILE",
           "KEYS", "INSTANCES");
    for (const Module &m : mods) {
        // Without a table there are no keys to count, so both columns show a dash, printed with
        // %5s in place of %5zu to keep the column width.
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

// One object per line inside one array, so line-oriented scripts can read it too.
void print_json_lines(const std::vector<nlohmann::ordered_json> &objects) {
    // The loop prints the brackets together with the first and last object, so an empty list needs
    // its own output to be valid JSON.
    if (objects.empty()) printf("[]\n");
    // For objects A and B the lines are "[", "A,", "B" and "]": the opening bracket goes before
    // index 0 and the closing one after the last. The replace handler substitutes bytes that are
    // not valid UTF-8; the default handler would throw in the middle of the array.
    for (size_t i = 0; i < objects.size(); i++)
        printf("%s%s%s\n", i ? "" : "[\n",
               objects[i]
                   .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                   .c_str(),
               i + 1 < objects.size() ? "," : "\n]");
}

int cmd_show(const std::string &name, bool json, bool secrets) {
    Module m = module_or_fail(name);
    if (!m.has_table()) {
        // No schema: the file's settings lines as they stand.
        std::vector<Shown> rows = raw_values(m, secrets);
        std::vector<nlohmann::ordered_json> objects;
        for (const Shown &s : rows) {
            if (json)
                objects.push_back(
                    {{"key", s.key}, {"value", s.value}, {"kind", "str"}, {"label", nullptr}});
            else
                printf("%s  %s\n", s.key.c_str(), one_line(s.value).c_str());
        }
        if (json) print_json_lines(objects);
        return 0;
    }

    std::vector<Shown> rows = shown_values(m, secrets);
    if (json) {
        std::vector<nlohmann::ordered_json> objects;
        for (const Shown &s : rows) {
            nlohmann::ordered_json o = {
                {"key", s.key},
                {"value", s.value},
                {"kind", s.known ? nlohmann::ordered_json(s.kind) : nlohmann::ordered_json()},
                {"label", s.label ? nlohmann::ordered_json(*s.label) : nlohmann::ordered_json()}};
            if (!s.known) o["known"] = false;
            if (!s.problems.empty()) o["problems"] = s.problems;
            if (s.listed) o["valid"] = s.label.has_value();
            if (s.masked) o["masked"] = true;
            if (s.bad_base64) o["valid_base64"] = false;
            if (s.binary) o["binary"] = true, o["bytes"] = s.bytes;
            objects.push_back(std::move(o));
        }
        print_json_lines(objects);
        return 0;
    }
    size_t w = 0;
    for (const Shown &s : rows) w = std::max(w, s.key.size());
    for (const Shown &s : rows) {
        std::string line = s.key + std::string(w - s.key.size() + 2, ' ') + one_line(s.value);
        if (s.listed) {
            if (s.label)
                line += "  (" + *s.label + ")";
            else
                line += "  ! not in its list";
        }
        if (s.bad_base64) line += "  ! not valid Base64";
        if (!s.known) line += "  ! unknown to this version";
        for (const std::string &p : s.problems) line += "  ! " + p;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        printf("%s\n", line.c_str());
    }
    return 0;
}

// ---- apply ----------------------------------------------------------------

int cmd_apply(const rev::Context &ctx, const std::string &name, std::optional<int> index) {
    Module m = module_or_fail(name);
    // The module's services start from its files as they stand: its live
    // mark (and, with --confirm, the rollback to its previous one) lands
    // first; a change waiting for confirmation refuses it.
    if (!has_change(m)) throw Failure(m.name + " has no change hook");
    std::set<int> instances;
    if (index) instances.insert(*index);
    rev::mark_live(ctx, {{m.name, instances}});
    std::vector<std::string> failed = apply_module(m, index);
    say(failed);
    if (ctx.confirm) wait_for_confirmation();
    return failed.empty() ? 0 : kFail;
}

// ---- profile ------------------------------------------------------------

int cmd_profile(const rev::Context &ctx, const std::optional<std::string> &name) {
    if (!name) {
        printf("%s\n", current_profile().c_str());
        return 0;
    }
    rev::refuse_if_pending();
    switch_profile(ctx, *name);
    return 0;
}

// ---- restore --------------------------------------------------------------

int cmd_restore(const rev::Context &ctx, const std::string &backup,
                const std::optional<std::string> &password_file, bool migrate, bool dry_run) {
    if (!dry_run) rev::refuse_if_pending();
    const RestoreOutcome o = restore_input(ctx, backup, password_file, migrate, dry_run);

    // The same per-file view for the dry run and the restore: what each
    // changed file gets, and why a file could not be written.
    // A restore that failed to write changed nothing: only the failures.
    // A file whose content stays and that only gets the restore's
    // permissions or owner (a two-factor secret: 0600, its user's) changes
    // no setting: when nothing else changes, the summary says so.
    int changed = 0, failed = 0, permissions = 0;
    size_t flagged = 0;
    for (const FileReport &f : o.files) {
        if (f.outcome != CFG_RESTORE_FILE_CHANGED || o.result == CFG_RESTORE_WRITE_FAILED) continue;
        // Values the rules refuse land as the backup has them: warned of,
        // as show does, without changing the restore's result.
        std::vector<Flag> flags;
        print_out([&](std::ostream &out) { flags = report_change(f, out); });
        changed++;
        if (f.existed && !f.removed && f.before == f.after) permissions++;
        for (const Flag &w : flags) {
            printf("  ! %s=%s: %s\n", w.key.c_str(), w.value.c_str(), w.rule.c_str());
            flagged++;
        }
    }
    if (changed == permissions) changed = 0;
    const std::string only_permissions =
        permissions == 0
            ? std::string()
            : "; " + std::to_string(permissions) + (permissions == 1 ? " file " : " files ") +
                  (dry_run ? "would only get" : "only got") + " the restore's permissions";
    for (const FileReport &f : o.files) {
        if (f.outcome == CFG_RESTORE_FILE_SKIPPED)
            printf("%s: skipped (its directory does not exist)\n", f.rel.c_str());
        if (f.outcome == CFG_RESTORE_FILE_FAILED) {
            failed++;
            say((dry_run ? "would not be able to write " : "cannot write ") + f.rel + ": " +
                strerror(f.error));
        }
    }
    const char *files = changed == 1 ? "file" : "files";
    if (flagged)
        say("warning: " + std::to_string(flagged) +
            (flagged == 1 ? " restored value breaks its rule"
                          : " restored values break their rules") +
            " (marked ! above)" + (dry_run ? "; the restore would write " : "; written ") +
            (flagged == 1 ? "it" : "them") + " as the backup has " +
            (flagged == 1 ? "it" : "them"));
    if (o.result == CFG_RESTORE_WRITE_FAILED) {
        say(std::string(dry_run ? "the restore would fail" : "restore failed") +
            "; nothing was changed");
        return kFail;
    }
    if (failed && !dry_run) {
        printf("restored: %d %s changed\n", changed, files);
        say("restored, but " + std::to_string(failed) + " file" + (failed == 1 ? "" : "s") +
            " could not be written (see above)");
        return kFail;
    }
    if (dry_run) {
        if (o.result == CFG_RESTORE_FAILED)
            printf("dry run: the two-factor secrets could not be restored; the rest would be\n");
        else if (changed == 0)
            printf("dry run: nothing would change%s\n", only_permissions.c_str());
        else
            printf("dry run: %d %s would change; nothing was touched\n", changed, files);
        return o.result == CFG_RESTORE_FAILED ? kFail : 0;
    }
    if (o.result == CFG_RESTORE_FAILED) {
        say("restored, but the two-factor secrets could not be restored "
            "(a TFA line is malformed or a file could not be written)");
        return kFail;
    }
    if (changed == 0) {
        printf("restored: nothing changed%s\n", only_permissions.c_str());
        return 0;
    }
    if (!ctx.apply) {
        printf(
            "restored: %d %s changed; apply the changed modules (kestrel apply MODULE) or "
            "restart the router\n",
            changed, files);
        return 0;
    }
    printf("restored: %d %s changed\n", changed, files);
    // Applied whole: every module the restore changed.
    std::vector<rev::ModuleApply> mods;
    if (o.revision) {
        std::vector<std::string> paths;
        for (const rev::ChangedFile &f : rev::read_header(o.revision).files) paths.push_back(f.path);
        mods = rev::modules_of(paths);
    }
    std::vector<std::string> hook_failed = rev::apply_all(mods);
    say(hook_failed);
    printf("applied: %s\n", mods.empty() ? "(no module)" : rev::module_names(mods).c_str());
    if (ctx.confirm) wait_for_confirmation();
    return hook_failed.empty() ? 0 : kFail;
}

// ---- check ----------------------------------------------------------------

// Every stored value that fails its check: of the tree, or of a plain
// backup (its module keys, grouped by the module whose table has them).
int cmd_check(const std::optional<std::string> &backup) {
    const std::vector<ModuleProblem> found = check_input(backup);
    for (const ModuleProblem &mp : found) {
        const Problem &p = mp.problem;
        bool secret = is_secret_key(mp.module->file, p.key);
        printf("%s  %s=%s  ! %s\n", mp.module->name, p.key.c_str(),
               (secret && !p.value.empty()) ? kMask : one_line(p.value).c_str(), p.rule.c_str());
    }
    if (found.empty()) {
        printf("check: every stored value passes its check\n");
        return 0;
    }
    return kFail;
}

// ---- recover --------------------------------------------------------------

int cmd_recover() {
    int n = cfg_recover();
    if (n < 0) throw Failure(std::string("recovery failed: ") + strerror(errno));
    if (n > 0) printf("recover: %d action%s taken\n", n, n == 1 ? "" : "s");
    // Then a change that waited for a confirmation nobody can give any more
    // (its watchdog is gone) goes back, and every module is live as its
    // files stand (recover runs at boot, before the services start).
    std::vector<std::string> done;
    try {
        done = rev::recover_live();
    } catch (const Failure &e) {
        // With no change waiting, a file system too full for the store's
        // lock or live marks fails no boot: the services start from the
        // files as they stand, and the next recover marks them.
        if (rev::read_pending()) throw;
        say(std::string("recover: the modules are not marked live: ") + e.what());
    }
    for (const std::string &s : done) printf("recover: %s\n", s.c_str());
    return 0;
}

// ---- backup ---------------------------------------------------------------

int cmd_backup(const std::optional<std::string> &output,
               const std::optional<std::string> &password_file, std::optional<unsigned> at) {
    std::string password;
    if (password_file) password = read_password(*password_file);
    std::vector<std::string> warnings;
    std::string text = at ? rev::backup_at(*at, warnings) : backup_text(warnings);
    for (const std::string &w : warnings) say("warning: " + w);
    if (password_file) {
        std::string plain = std::move(text);
        text = encrypt_backup(plain, password);
        wipe(plain);
        wipe(password);
    }
    if (!output || *output == "-") {
        errno = 0;
        size_t n = fwrite(text.data(), 1, text.size(), stdout);
        bool ok = n == text.size() && fflush(stdout) == 0;
        int e = errno;
        wipe(text);
        if (!ok)
            throw Failure(std::string("cannot write the backup to standard output") +
                          (e ? std::string(": ") + strerror(e) : std::string()));
        return 0;
    }
    try {
        write_backup(*output, text);
    } catch (...) {
        wipe(text);
        throw;
    }
    wipe(text);
    return 0;
}

}  // namespace
}  // namespace tool

int main(int argc, char **argv) {
    using namespace tool;
    const cli::Program &program = kestrel_program();
    const cli::Outcome parsed = cli::parse(program, argc, argv);
    if (parsed.kind == cli::Outcome::help) {
        fputs(parsed.text.c_str(), stdout);
        return 0;
    }
    if (parsed.kind == cli::Outcome::usage) {
        fputs(cli::usage_message(program, parsed).c_str(), stderr);
        return kUsage;
    }
    const cli::Parsed &args = parsed.parsed;
    const std::string command = args.command->name;
    const std::optional<std::string> root = args.value("root");

    try {
        if (root && !root->empty()) {
            use_root(*root);
        }
        rev::Context ctx;
        ctx.text = command_text(argc, argv);
        // ctx.who stays empty: a revision's recording names the user, and
        // only then is the password database asked.
        if (std::optional<int> st = run_history_command(args, ctx)) return *st;
        ctx.confirm = confirm_seconds(args);
        if (std::optional<int> r = run_fleet_commands(args, ctx)) return *r;
        if (command == "modules") return args.has("json") ? cmd_modules_json() : cmd_modules();
        if (command == "show")
            return cmd_show(*args.word("MODULE"), args.has("json"), args.has("secrets"));
        if (command == "get")
            return cmd_get(*args.word("MODULE"), args.words("KEY"), args.has("stored"),
                           args.has("secrets"), args.has("json"));
        if (command == "describe") return cmd_describe(args.words("KEY"), args.has("json"));
        if (command == "apply") {
            ctx.kind = "apply";
            ctx.apply = true;
            std::optional<int> index;
            if (std::optional<std::string> i = args.word("INDEX")) index = std::stoi(*i);
            return cmd_apply(ctx, *args.word("MODULE"), index);
        }
        if (command == "profile") {
            ctx.kind = "profile";
            return cmd_profile(ctx, args.word("NAME"));
        }
        if (command == "restore") {
            const bool dry_run = args.has("dry-run");
            ctx.kind = "restore";
            if (dry_run) ctx.confirm = 0;
            ctx.apply = ctx.confirm > 0;
            return cmd_restore(ctx, *args.word("BACKUP"), args.value("password-file"),
                               args.has("migrate"), dry_run);
        }
        if (command == "backup") {
            std::optional<unsigned> at;
            if (std::optional<std::string> n = args.value("at"))
                at = static_cast<unsigned>(std::stoul(*n));
            return cmd_backup(args.value("output"), args.value("password-file"), at);
        }
        if (command == "check") return cmd_check(args.word("BACKUP"));
        if (command == "recover") return cmd_recover();
#ifdef KESTREL_WEB
        if (command == "serve") exec_web(root.value_or(""), args.rest);
#endif
    } catch (const Failure &e) {
        say(e.what());
        return e.status;
    } catch (const std::exception &e) {
        say(e.what());
        return kFail;
    }
    return kUsage;
}
