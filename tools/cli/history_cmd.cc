// kestrel history, diff, revert and confirm, and --confirm on the commands
// that change and apply the configuration.
#include "history_cmd.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/history.h"
#include "core/module.h"
#include "core/view.h"
#include "kestrel.h"

namespace tool {
namespace {

namespace h = history;

// Parsed command line shared by the two halves of this code. add_history_commands binds the
// subcommands and their options to these fields, parsing fills them in, and HistoryRun reads them
// to choose what to run. The pointers are borrowed from the CLI::App that owns the subcommands.
struct Options {
    CLI::App *history = nullptr, *diff = nullptr, *revert = nullptr, *confirm = nullptr;
    CLI::App *set = nullptr, *apply = nullptr, *restore = nullptr, *profile = nullptr;
    // One field serves both diff and revert, since each binds its required N here.
    unsigned entry = 0;
    bool json = false, apply_after = false;
    // 0 means that --confirm was not given. The option's range starts at 1, so a parsed value
    // cannot be mistaken for that.
    unsigned confirm_seconds = 0;
};

// A function-local static keeps the fields alive for the whole run. The parser writes into them
// through references long after add_history_commands has returned.
Options &opts() {
    static Options o;
    return o;
}

// Joins the paths with a comma and a space: two records "a" and "b" give "a, b", and an entry
// without files gives an empty string.
std::string files_of(const h::Entry &e) {
    std::string out;
    for (const h::FileRecord &f : e.files) out += (out.empty() ? "" : ", ") + f.path;
    return out;
}

// Pads to at least four digits, so decimal 420 prints as 0644. Sixteen bytes hold even a full
// 32-bit value, which needs 11 octal digits and the terminator.
std::string octal(mode_t m) {
    char buf[16];
    snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m));
    return buf;
}

std::string apply_hint(const std::vector<h::ModuleApply> &mods) {
    std::string out;
    for (const h::ModuleApply &m : mods) out += (out.empty() ? "" : ", ") + m.module;
    return out;
}

// Both output forms read the same two sources: the recorded entries and the one change, if there
// is one, that waits for confirmation. An empty history prints [] with --json and a sentence
// without it.
int cmd_history(bool json) {
    std::vector<h::Entry> entries = h::list();
    std::optional<h::PendingInfo> p = h::pending();
    if (json) {
        nlohmann::ordered_json arr = nlohmann::ordered_json::array();
        for (const h::Entry &e : entries) {
            nlohmann::ordered_json files = nlohmann::ordered_json::array();
            for (const h::FileRecord &f : e.files) files.push_back(f.path);
            arr.push_back({{"number", e.number},
                           {"time", e.time},
                           {"kind", e.kind},
                           {"command", e.command},
                           {"files", files},
                           {"pending", p && p->entry == e.number}});
        }
        // The replace handler puts U+FFFD in place of bytes that are not valid UTF-8. With the
        // default handler, dump would throw on a path or command holding such bytes.
        printf("%s\n",
               arr.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        return 0;
    }
    if (entries.empty()) {
        printf("no changes recorded\n");
        return 0;
    }
    for (const h::Entry &e : entries) {
        std::string mark;
        if (p && p->entry == e.number)
            mark = p->watchdog ? "  [waiting for confirmation]"
                               : "  [waiting for confirmation; watchdog gone]";
        printf("%4u  %s  %s%s\n      files: %s\n", e.number, h::time_text(e.time).c_str(),
               one_line(e.command).c_str(), mark.c_str(), files_of(e).c_str());
    }
    return 0;
}

// Keeps a missing value apart from an empty one: no value gives (absent), an empty value gives a
// pair of quotes. Other text goes through one_line.
std::string shown(const std::optional<std::string> &v) {
    if (!v) return "(absent)";
    if (v->empty()) return "\"\"";
    return one_line(*v);
}

int cmd_diff(unsigned n) {
    std::optional<h::Entry> e = h::load(n);
    if (!e) throw Failure("no history entry " + std::to_string(n) + " (see kestrel history)");
    printf("entry %u  %s  %s\n", e->number, h::time_text(e->time).c_str(),
           one_line(e->command).c_str());
    for (const h::FileRecord &f : e->files) {
        const h::FileDiff &d = f.diff;
        printf("%s%s\n", f.path.c_str(), d.created ? " (new file)" : d.removed ? " (removed)" : "");
        if (d.attributes)
            printf("  mode and owner: %s %u:%u -> %s %u:%u\n", octal(f.before.mode).c_str(),
                   f.before.uid, f.before.gid, octal(f.after_mode).c_str(), f.after_uid,
                   f.after_gid);
        // Files recorded as settings are compared by key, others by line. Both forms can follow a
        // mode and owner line, as attributes are reported separately.
        if (d.settings) {
            for (const h::KeyChange &k : d.keys) {
                if (!k.before)
                    printf("  %s: added %s\n", k.key.c_str(), shown(k.after).c_str());
                else if (!k.after)
                    printf("  %s: removed (was %s)\n", k.key.c_str(), shown(k.before).c_str());
                else if (k.secret)
                    printf("  %s: (secret changed)\n", k.key.c_str());
                else
                    printf("  %s: %s -> %s\n", k.key.c_str(), shown(k.before).c_str(),
                           shown(k.after).c_str());
            }
            // Without this line a file whose keys all kept their values would show a bare path and
            // no reason for being listed.
            if (d.keys.empty() && !d.attributes && !d.created && !d.removed)
                printf("  (no setting changed: other lines or their order)\n");
        } else {
            for (const std::string &l : d.lines) printf("  %s\n", one_line(l).c_str());
            if (d.lines.empty() && !d.attributes) printf("  (line ends changed)\n");
        }
    }
    return 0;
}

// Restores the files through h::revert, which records that as a new entry m, then applies or only
// names the modules of m. The exit status is kFail only when an apply step reports a failure; the
// reverted files are not put back in that case.
int cmd_revert(unsigned n, bool apply, const std::string &command) {
    unsigned m = h::revert(n, command);
    // Entry number 0 is the sign that nothing had to be written, so there is no new entry to load.
    if (m == 0) {
        printf("the files are already as before entry %u; nothing changed\n", n);
        return 0;
    }
    std::optional<h::Entry> e = h::load(m);
    printf("reverted entry %u as entry %u: %s\n", n, m, e ? files_of(*e).c_str() : "");
    if (!e || e->modules.empty()) {
        printf("no module to apply\n");
        return 0;
    }
    if (!apply) {
        printf(
            "apply the modules to make it take effect: %s (kestrel apply MODULE, or revert "
            "with --apply)\n",
            apply_hint(e->modules).c_str());
        return 0;
    }
    std::vector<std::string> failed = h::apply_all(e->modules);
    for (const std::string &f : failed) std::cerr << "kestrel: " << f << "\n";
    if (failed.empty()) printf("applied: %s\n", apply_hint(e->modules).c_str());
    return failed.empty() ? 0 : kFail;
}

int cmd_confirm() {
    // Read before confirm() so that the entry number is at hand for the message once the change no
    // longer waits.
    std::optional<h::PendingInfo> p = h::pending();
    if (!h::confirm()) {
        std::cerr << "kestrel: no change waits for confirmation\n";
        return kFail;
    }
    printf("confirmed: entry %u stays\n", p ? p->entry : 0);
    return 0;
}

}  // namespace

void add_history_commands(CLI::App &app) {
    Options &o = opts();
    o.history = app.add_subcommand("history",
                                   "List the recorded changes, newest first: number, "
                                   "time, command, files");
    o.history->add_flag("--json", o.json, "The entries as a JSON array");
    o.diff = app.add_subcommand("diff",
                                "Show per file and key what a recorded change changed "
                                "(secrets masked, Base64 fields decoded)");
    o.diff->add_option("N", o.entry, "Entry number (see kestrel history)")->required();
    o.revert = app.add_subcommand("revert",
                                  "Put back the files as they were before a recorded "
                                  "change, as one new change");
    o.revert->add_option("N", o.entry, "Entry number (see kestrel history)")->required();
    o.revert->add_flag("--apply", o.apply_after,
                       "Also run the change hooks of the modules involved");
    o.confirm = app.add_subcommand("confirm", "Keep the change that waits for confirmation");

    const char *help = "Roll the change back unless kestrel confirm follows within SECONDS";
    // get_subcommand throws when the name is unknown, so these four commands must be registered
    // before this function is called.
    o.set = app.get_subcommand("set");
    o.apply = app.get_subcommand("apply");
    o.restore = app.get_subcommand("restore");
    o.profile = app.get_subcommand("profile");
    // The three commands can share one variable and one range, 1 second to 86400, which is a day.
    // The profile command gets no --confirm.
    for (CLI::App *c : {o.set, o.apply, o.restore})
        c->add_option("--confirm", o.confirm_seconds, help)
            ->check(CLI::Range(1u, 86400u))
            ->option_text("SECONDS");
}

// Must run after parsing and before the command's own work: the history commands run here and
// leave their result in status_, while the changing commands only get their recording opened with
// h::begin. The destructor finishes the job after the command.
HistoryRun::HistoryRun(CLI::App &app, int argc, char **argv) {
    Options &o = opts();
    const std::string text = h::command_text(argc, argv);
    if (app.got_subcommand(o.history)) {
        status_ = cmd_history(o.json);
    } else if (app.got_subcommand(o.diff)) {
        status_ = cmd_diff(o.entry);
    } else if (app.got_subcommand(o.revert)) {
        status_ = cmd_revert(o.entry, o.apply_after, text);
    } else if (app.got_subcommand(o.confirm)) {
        status_ = cmd_confirm();
    } else if (app.got_subcommand(o.set)) {
        if (o.confirm_seconds && !o.set->get_option("--apply")->as<bool>())
            throw Failure("--confirm needs --apply: only an applied change can be rolled back",
                          kUsage);
        // Checked before begin, so a second change cannot start while an earlier one still waits
        // for confirmation.
        h::refuse_if_pending();
        h::begin({"set", text, o.confirm_seconds});
    } else if (app.got_subcommand(o.profile)) {
        // Only a call that names a profile is held back by a waiting change; without NAME the
        // check is skipped.
        if (o.profile->count("NAME")) h::refuse_if_pending();
        h::begin({"profile", text, 0});
    } else if (app.got_subcommand(o.restore)) {
        bool dry = o.restore->get_option("--dry-run")->as<bool>();
        if (!dry) h::refuse_if_pending();
        // A dry run passes 0 seconds, so it asks for no confirmation even when --confirm was
        // given.
        h::begin({"restore", text, dry ? 0 : o.confirm_seconds});
        // Tells the destructor to apply the restored modules itself.
        restore_ = !dry && o.confirm_seconds;
    } else if (app.got_subcommand(o.apply) && o.confirm_seconds) {
        h::refuse_if_pending();
        // The change being applied is the module's newest recorded one: a
        // rollback takes that back.
        if (std::optional<Module> m = find_module(o.apply->get_option("MODULE")->as<std::string>()))
            h::hold_module(*m, o.confirm_seconds, text);
    }
}

// Runs after the command and acts only if a change was committed that waits for confirmation. It
// applies a restore, then starts the watchdog and tells the user how long there is to confirm.
HistoryRun::~HistoryRun() {
    if (!h::committed_pending()) return;
    try {
        std::optional<h::PendingInfo> p = h::pending();
        if (!p) return;
        if (restore_) {
            // A restore waiting for confirmation is applied whole.
            if (std::optional<h::Entry> e = h::load(p->entry)) {
                // A module that fails is reported but does not stop the watchdog from starting, so
                // the rollback still covers a partly applied restore.
                for (const std::string &f : h::apply_all(e->modules))
                    std::cerr << "kestrel: " << f << "\n";
                printf("applied: %s\n",
                       e->modules.empty() ? "(no module)" : apply_hint(e->modules).c_str());
            }
        }
        h::start_watchdog();
        printf(
            "waiting for confirmation: run kestrel confirm within %u s, or entry %u is "
            "rolled back\n",
            p->seconds, p->entry);
        // Pushes the notice out at once, as stdout is buffered when it is not a terminal.
        fflush(stdout);
    } catch (const std::exception &e) {
        std::cerr << "kestrel: " << e.what() << "\n";
    }
}

}  // namespace tool
