// kestrel history, diff, rollback, revert and confirm, and --confirm on the
// commands that apply.
#include "history_cmd.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/module.h"
#include "core/revision/goback.h"
#include "core/revision/live.h"
#include "core/revision/render.h"
#include "core/revision/store.h"
#include "core/value.h"
#include "core/view.h"
#include "kestrel.h"
#include "say.h"

namespace tool {
namespace {

using oj = nlohmann::ordered_json;

// Values longer than this are recorded in a command by their start.
constexpr size_t kLongArgument = 64;

// The options of rollback and revert.
struct Options {
    bool json = false, dry_run = false, force = false;
};

// Local time, such as 2024-05-01 13:45:00; a time that cannot be converted is given as its plain
// number of seconds.
std::string time_text(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    char buf[32];
    if (!localtime_r(&tt, &tm) || strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return std::to_string(t);
    return buf;
}

std::string files_of(const rev::Header &h) {
    std::string out;
    for (const rev::ChangedFile &f : h.files) out += (out.empty() ? "" : ", ") + f.path;
    return out;
}

// Indented output for history, diff and the dry runs. Bytes that are not valid UTF-8 are replaced,
// since dump would otherwise throw on them.
void print_json(const oj &j) {
    printf("%s\n", j.dump(1, ' ', false, oj::error_handler_t::replace).c_str());
}

// Walks the revision numbers from the last to the first and joins each header with two states read
// once beforehand: the change waiting for confirmation and the modules' live marks.
int cmd_history(bool json) {
    std::vector<unsigned> nums = rev::numbers();
    std::optional<rev::PendingInfo> p = rev::pending();
    rev::LiveMarks live = rev::read_live();
    if (json) {
        oj arr = oj::array();
        for (auto it = nums.rbegin(); it != nums.rend(); ++it) {
            std::optional<rev::Header> h = rev::find_header(*it);
            // A number whose header is not found is left out, so one such revision does not end
            // the listing.
            if (!h) continue;
            oj files = oj::array();
            for (const rev::ChangedFile &f : h->files) files.push_back(f.path);
            auto mk = live.marks.find(h->number);
            arr.push_back({{"number", h->number},
                           {"time", h->time},
                           {"who", h->who},
                           {"kind", h->kind},
                           {"command", h->command},
                           {"files", files},
                           {"live", mk == live.marks.end() ? oj::array() : oj(mk->second)},
                           {"pending", p && p->revision == h->number}});
        }
        print_json(arr);
        return 0;
    }
    if (nums.empty()) {
        printf("no changes recorded\n");
        return 0;
    }
    for (auto it = nums.rbegin(); it != nums.rend(); ++it) {
        std::optional<rev::Header> h = rev::find_header(*it);
        if (!h) continue;
        std::string mark;
        if (p && p->revision == h->number) {
            mark = p->watchdog ? "  [waiting for confirmation]"
                               : "  [waiting for confirmation; watchdog gone]";
            if (!p->error.empty()) mark += "  [rollback failed, retrying: " + one_line(p->error) + "]";
        }
        printf("%4u  %s  %s  %s%s\n      files: %s\n", h->number, time_text(h->time).c_str(),
               h->who.c_str(), one_line(h->command).c_str(), mark.c_str(), files_of(*h).c_str());
        auto mk = live.marks.find(h->number);
        if (mk != live.marks.end()) {
            std::string names;
            for (const std::string &m : mk->second) names += (names.empty() ? "" : ", ") + m;
            printf("      live: %s\n", names.c_str());
        }
    }
    return 0;
}

// Reads a decimal revision number from 1 to 4294967295 and throws a usage failure for anything
// else, such as 0, 12x or an empty argument.
unsigned number_arg(const std::string &s) {
    char *end = nullptr;
    // strtoul reports overflow only through errno and does not clear it, so an older error would
    // be taken for one of this number.
    errno = 0;
    unsigned long n = strtoul(s.c_str(), &end, 10);
    // The signs are tested by hand because strtoul takes them: it would turn -1 into a huge number
    // instead of failing.
    if (s.empty() || *end || errno || n == 0 || n > 0xffffffffUL || s[0] == '-' || s[0] == '+')
        throw Failure("a revision number, not " + s + " (see kestrel history)", kUsage);
    return static_cast<unsigned>(n);
}

// One argument shows what revision N itself changed; two compare the state at N with that at M, or
// with the present files when the second is the word now.
int cmd_diff(const std::vector<std::string> &args, bool json) {
    if (args.empty() || args.size() > 2) throw Failure("diff takes N, N M or N now", kUsage);
    unsigned n = number_arg(args[0]);
    std::vector<rev::FileDiff> diffs;
    std::string title;
    if (args.size() == 1) {
        rev::Header h = rev::read_header(n);
        diffs = rev::diff_revision(n);
        title = "revision " + std::to_string(n) + "  " + time_text(h.time) + "  " + h.who + "  " +
                one_line(h.command);
    } else if (args[1] == "now") {
        // An absent second revision stands for the files as they are now.
        diffs = rev::diff_between(n, std::nullopt);
        title = "revision " + std::to_string(n) + " -> the files now";
    } else {
        unsigned m = number_arg(args[1]);
        diffs = rev::diff_between(n, m);
        title = "revision " + std::to_string(n) + " -> revision " + std::to_string(m);
    }
    if (json) {
        print_json(rev::files_json(diffs));
        return 0;
    }
    printf("%s\n", title.c_str());
    print_out([&](std::ostream &out) {
        for (const rev::FileDiff &d : diffs) rev::print_diff(d, out);
    });
    if (diffs.empty()) printf("(no file differs)\n");
    return 0;
}

// Applies the modules of a landed change and, with --confirm, starts the
// watchdog.
int applied(const std::vector<rev::ModuleApply> &mods, const rev::Context &ctx) {
    if (mods.empty()) {
        printf("no module to apply\n");
        return 0;
    }
    // Without --apply the change stays in the files and the user is told which modules still need
    // applying; this counts as success.
    if (!ctx.apply) {
        printf("apply the modules to make it take effect: %s (kestrel apply MODULE, or with --apply)\n",
               rev::module_names(mods).c_str());
        return 0;
    }
    std::vector<std::string> failed = rev::apply_all(mods);
    say(failed);
    if (failed.empty()) printf("applied: %s\n", rev::module_names(mods).c_str());
    // The wait starts even when a hook failed, so that a change that applied badly still goes back
    // unless it is confirmed. The status tells of the failed hook all the same.
    if (ctx.confirm) wait_for_confirmation();
    return failed.empty() ? 0 : kFail;
}

// Rollback and revert share this path and differ in the plan and the wording. The plan is made
// first; a dry run prints it and stops, a real run carries it out as a new revision and then
// applies the plan's modules.
int cmd_goback(bool rollback, unsigned n, const rev::Context &ctx, const Options &o) {
    // A dry run only shows the plan, so it is allowed while another change waits for confirmation.
    if (!o.dry_run) rev::refuse_if_pending();
    rev::Plan plan = rollback ? rev::plan_rollback(n) : rev::plan_revert(n, o.force);
    if (o.dry_run) {
        if (o.json) {
            oj j = rev::files_json(plan.diffs);
            if (rollback) j["undoes"] = plan.undone;
            else j["conflicts"] = plan.conflicts;
            print_json(j);
            // Conflicts make a dry run fail too, so a script can test a revert by its status
            // before running it.
            return plan.conflicts.empty() ? 0 : kFail;
        }
        if (rollback) {
            std::string undone;
            for (unsigned m : plan.undone) undone += (undone.empty() ? "" : ", ") + std::to_string(m);
            printf("rollback to revision %u undoes %s\n", n,
                   undone.empty() ? "no later revision" : ("revisions " + undone).c_str());
        }
        print_out([&](std::ostream &out) {
            for (const rev::FileDiff &d : plan.diffs) rev::print_diff(d, out);
        });
        say(plan.conflicts);
        if (plan.diffs.empty()) printf("dry run: nothing would change\n");
        else printf("dry run: nothing was touched\n");
        return plan.conflicts.empty() ? 0 : kFail;
    }
    // carry_out gives the number of the new revision, or 0 when the files already matched the plan
    // and nothing was recorded.
    unsigned m = rev::carry_out(plan, ctx);
    // With --json: what changed, on one line, before any hook prints.
    if (o.json) {
        // With m == 0 the list of diffs is empty and "revision" is null, so a script gets its JSON
        // line in both cases.
        oj j = rev::files_json(m ? plan.diffs : std::vector<rev::FileDiff>{});
        j["revision"] = m ? oj(m) : oj();
        printf("%s\n", j.dump(-1, ' ', false, oj::error_handler_t::replace).c_str());
        // stdout may be buffered: without the flush, output written by a hook process could come
        // before this line.
        fflush(stdout);
    }
    if (m == 0) {
        printf("the files already are %s revision %u; nothing changed\n",
               rollback ? "as at" : "without the changes of", n);
        return 0;
    }
    // The new revision's own header names the files, so the message lists what was recorded.
    rev::Header h = rev::read_header(m);
    if (rollback)
        printf("rolled back to revision %u as revision %u: %s\n", n, m, files_of(h).c_str());
    else
        printf("reverted revision %u as revision %u: %s\n", n, m, files_of(h).c_str());
    return applied(plan.modules, ctx);
}

int cmd_confirm(bool now) {
    // Read before confirming or rolling back, because both end the pending state and the messages
    // below still need its revision number.
    std::optional<rev::PendingInfo> p = rev::pending();
    if (now) {
        std::optional<unsigned> n = rev::rollback_now("rolled back on request");
        // Two different empty results: no value means that nothing was waiting, while 0 means that
        // the change was taken back without a new revision, the files being back already.
        if (!n) {
            say("no change waits for confirmation");
            return kFail;
        }
        printf("rolled back revision %u%s\n", p ? p->revision : 0,
               *n ? (" as revision " + std::to_string(*n)).c_str() : " (the files already were back)");
        return 0;
    }
    if (!rev::confirm()) {
        say("no change waits for confirmation");
        return kFail;
    }
    printf("confirmed: revision %u stays\n", p ? p->revision : 0);
    return 0;
}

// Decides whether a KEY=VALUE argument is masked in the recorded command. The module named on the
// command line decides if it exists; otherwise the first module whose table has the key does, and
// a key in no table is judged by its name.
bool secret_anywhere(const std::string &module, const std::string &key) {
    if (!module.empty() && find_module(module)) return is_secret_key(module, key);
    for (const Module &m : all_modules())
        if (m.find(key)) return is_secret_key(m.entry->file, key);
    return secret_by_name(key);
}

}  // namespace

unsigned confirm_seconds(const cli::Parsed &args) {
    std::optional<std::string> s = args.value("confirm");
    return s ? static_cast<unsigned>(std::stoul(*s)) : 0;
}

// Returns the exit status, or nullopt for a command that is not handled here, which main then
// offers to its other handlers.
std::optional<int> run_history_command(const cli::Parsed &args, const rev::Context &base) {
    const std::string command = args.command->name;
    if (command == "history") return cmd_history(args.has("json"));
    if (command == "diff") return cmd_diff(args.words("N"), args.has("json"));
    if (command == "confirm") return cmd_confirm(args.has("rollback"));
    const bool rollback = command == "rollback";
    if (rollback || command == "revert") {
        Options o;
        o.json = args.has("json");
        o.dry_run = args.has("dry-run");
        o.force = args.has("force");
        rev::Context ctx = base;
        ctx.kind = rollback ? "rollback" : "revert";
        ctx.confirm = confirm_seconds(args);
        // --confirm implies --apply: with --confirm 60 alone, confirm is 60 and apply is true.
        ctx.apply = args.has("apply") || ctx.confirm > 0;
        const unsigned n = static_cast<unsigned>(std::stoul(*args.word("N")));
        return cmd_goback(rollback, n, ctx, o);
    }
    return std::nullopt;
}

// Runs on the raw arguments, before any command does, and its result becomes the text of the run's
// context. It starts at 1 to leave out the program name.
std::string command_text(int argc, char **argv) {
    std::string out, module;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // The word right after set, if it has no =, is taken as the module, so that the keys after
        // it are looked up in that module's table first.
        if (i > 1 && std::string(argv[i - 1]) == "set" && a.find('=') == std::string::npos)
            module = a;
        // --root and its directory are left out of the record, in both spellings; the two-word
        // form skips one argument more.
        if (a == "--root" && i + 1 < argc) {
            i++;
            continue;
        }
        if (a.rfind("--root=", 0) == 0) continue;
        size_t eq = a.find('=');
        // Only arguments with a key before the = count as KEY=VALUE; options such as --confirm=60
        // are recorded as typed.
        if (eq != std::string::npos && eq > 0 && a[0] != '-') {
            // The secret test comes before the length test, so that a long secret is masked whole
            // and not recorded by its first characters.
            if (secret_anywhere(module, a.substr(0, eq)))
                a = a.substr(0, eq + 1) + kMask;
            else if (a.size() - eq - 1 > kLongArgument)
                // Certificates and keys are summed up: the revision holds them.
                a = a.substr(0, eq + 1 + 40) + "... (" + std::to_string(a.size() - eq - 1) +
                    " characters)";
        }
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

void wait_for_confirmation() {
    std::optional<rev::PendingInfo> p = rev::pending();
    // Nothing is pending, so there is no watchdog to start and nothing to announce.
    if (!p) return;
    rev::start_watchdog();
    printf(
        "waiting for confirmation: run kestrel confirm within %u s, or revision %u is rolled "
        "back (kestrel confirm --rollback: now)\n",
        p->seconds, p->revision);
    // Shows the deadline at once even when stdout is a pipe or a file, where it would otherwise
    // sit in the buffer.
    fflush(stdout);
}

}  // namespace tool
