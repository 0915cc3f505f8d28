// The kestrel tool's command table: every command, its options and
// positionals with their help texts. Static data only: nothing is built
// when the tool starts.
#include "commands.h"

namespace tool {
namespace {

using cli::Check;
using cli::Command;
using cli::Option;
using cli::Positional;

constexpr const char *kConfirmHelp =
    "Roll the change back unless kestrel confirm follows within SECONDS";

// Shared by set, batch, apply, restore, rollback and revert, so that name, range and help text
// agree everywhere. Check::seconds starts at 1, which leaves 0 free to mean "not given" where the
// number is kept as a plain unsigned.
constexpr Option kConfirm{"confirm", 0, "SECONDS", kConfirmHelp, Check::seconds};

// Parsed keeps these in the same list as the command's own options and looks them up by long name
// alone, so no command should have an option called root.
constexpr Option kGlobal[] = {
    {"root", 0, "DIR",
     "Directory holding the configuration tree (etc/, var/, opt/); default: the router's own "
     "paths"},
};

constexpr Option kModulesOptions[] = {
    {"json", 0, nullptr, "A JSON array: module, file, title, area, keys, instances"},
};

// MODULE may be left out because of --all. The table cannot say "one or the other", so
// run_fleet_commands refuses both together and neither.
constexpr Positional kShowWords[] = {
    {"MODULE", "Module name (eth) or file (settings.eth)", 0, 1},
};
constexpr Option kShowOptions[] = {
    {"json", 0, nullptr, "One JSON object per key: key, value, kind, label"},
    {"secrets", 0, nullptr, "Show passwords, keys, PINs and community strings"},
    {"all", 0, nullptr,
     "Every module's values; with --json one object: profile, modules, the newest revision, "
     "the change waiting for confirmation"},
};

// MODULE takes one word by default and KEY takes the rest, as max 0 sets no upper limit: "get eth
// A B" gives MODULE {eth} and KEY {A, B}.
constexpr Positional kGetWords[] = {
    {"MODULE", "Module name"},
    {"KEY", "Keys of the module", 1, 0},
};
constexpr Option kGetOptions[] = {
    {"stored", 0, nullptr, "Print the values as the file stores them (Base64)"},
    {"secrets", 0, nullptr, "Print passwords, keys, PINs and community strings"},
    {"json", 0, nullptr, "A JSON array: key, value, secret, and masked or binary"},
};

// One positional of one or two words, since the optional word comes first: cmd_describe takes the
// last word as the key and, when there are two, the first as the module.
constexpr Positional kDescribeWords[] = {
    {"KEY", "[MODULE] KEY", 1, 2},
};
constexpr Option kDescribeOptions[] = {
    {"json", 0, nullptr, "One JSON object"},
};

// Module and assignments share one list, because only the words themselves tell them apart:
// run_fleet_commands takes the first word as the module when it has no "=".
constexpr Positional kSetWords[] = {
    {"ARGS",
     "[MODULE] KEY=VALUE...: without MODULE each key names its module (Base64 fields in plain "
     "text; a choice by value or label)",
     1, 0},
};
// Serves batch as well as set. options_of reads these by their long names, so a renamed option
// must be renamed there too. That --confirm needs --apply is checked where the command runs, as a
// table row cannot express it.
constexpr Option kSetOptions[] = {
    {"apply", 0, nullptr, "Run the change hooks of the modules for the instances touched"},
    {"dry-run", 0, nullptr, "Check everything and print what would change; writes nothing"},
    {"json", 0, nullptr, "What changed (or would) as JSON, or the refusals"},
    kConfirm,
};

constexpr Positional kBatchWords[] = {
    {"FILE", "The lines (\"-\": standard input, the default)", 0, 1},
};

// INDEX is an integer and not a count because -1 is a valid choice. The parser takes a word that
// looks like a negative number as a value, so -1 needs no "--" before it.
constexpr Positional kApplyWords[] = {
    {"MODULE", "Module name"},
    {"INDEX", "Instance index from 0 (1st); -1 for the module-wide script of tunnels and VLANs",
     0, 1, Check::integer},
};
constexpr Option kApplyOptions[] = {kConfirm};

constexpr Positional kProfileWords[] = {
    {"NAME", "default, alt1, alt2 or alt3", 0, 1},
};

// Exactly one word, by the defaults of min and max. restore_json relies on this when it reads
// BACKUP without testing for it.
constexpr Positional kRestoreWords[] = {
    {"BACKUP", "Backup file, plain or encrypted (\"-\": standard input)"},
};
// Unlike set, restore accepts --confirm without --apply: restore_json treats a confirmation time
// as a request to run the hooks too.
constexpr Option kRestoreOptions[] = {
    {"password-file", 0, "FILE",
     "File whose first line is the password (\"-\": standard input, the default for an "
     "encrypted backup)"},
    {"migrate", 0, nullptr, "Also convert the settings of older firmware"},
    {"dry-run", 0, nullptr,
     "Restore into a scratch copy and print what would change; touches nothing"},
    {"json", 0, nullptr, "What the restore changed (or would) as JSON"},
    {"apply", 0, nullptr, "Then run the change hooks of every module it changed"},
    kConfirm,
};

constexpr Positional kCheckWords[] = {
    {"BACKUP", "A plain backup to check instead of the tree (\"-\": standard input)", 0, 1},
};
constexpr Option kCheckOptions[] = {
    {"json", 0, nullptr, "The values as a JSON array: module, key, value, rule"},
};

// Only --output has a short form, so -o FILE and -oFILE work. A negative revision for --at does
// not pass Check::count.
constexpr Option kBackupOptions[] = {
    {"output", 'o', "FILE", "Output file (default: standard output)"},
    {"at", 0, "N", "The configuration as at revision N (see kestrel history)", Check::count},
    {"password-file", 0, "FILE",
     "Encrypt with the password on the first line of this file (\"-\": standard input)"},
};

constexpr Option kHistoryOptions[] = {
    {"json", 0, nullptr, "The revisions as a JSON array"},
};

// The words stay plain text because the second may be "now"; whether the others are numbers is
// left to the command.
constexpr Positional kDiffWords[] = {
    {"N", "N, N M or N now", 1, 2},
};
constexpr Option kDiffOptions[] = {
    {"json", 0, nullptr, "The diff as JSON"},
};

// Shared by rollback and revert. The 1, 1 repeats the defaults only because the check comes after
// them in the struct.
constexpr Positional kRevisionWords[] = {
    {"N", "Revision number (see kestrel history)", 1, 1, Check::count},
};
constexpr Option kRollbackOptions[] = {
    {"dry-run", 0, nullptr, "Show per file and key what would change; touch nothing"},
    {"json", 0, nullptr, "The changes (or with --dry-run, what would change) as JSON"},
    {"apply", 0, nullptr, "Also run the change hooks of the modules involved"},
    kConfirm,
};
// The first three rows are copied from kRollbackOptions by position. Inserting or reordering rows
// there changes what revert offers, so keep dry-run, json and apply at 0, 1 and 2.
constexpr Option kRevertOptions[] = {
    kRollbackOptions[0],
    kRollbackOptions[1],
    kRollbackOptions[2],
    kConfirm,
    {"force", 0, nullptr, "Revert keys a later revision changed again too"},
};

// A flag of the confirm command itself, not to be mixed up with kConfirm, the --confirm SECONDS of
// the commands that make a change.
constexpr Option kConfirmOptions[] = {
    {"rollback", 0, nullptr, "Roll it back now instead"},
};

// Each row gives name, help, options, positionals, in that order. A command with words but no
// options, such as profile, therefore needs {} in the options' place; spans left out at the end
// are empty.
constexpr Command kCommands[] = {
    {"modules", "List the modules: file, number of keys, instances", kModulesOptions},
    {"show",
     "Show every key of a module with its value; choice labels beside, values outside their "
     "list flagged",
     kShowOptions, kShowWords},
    {"get",
     "Print the values of keys, one per line, in the form set takes them (Base64 fields "
     "decoded, secrets masked)",
     kGetOptions, kGetWords},
    {"describe",
     "What a key means: module, label, help, section, kind, unit, allowed values, condition, "
     "current value",
     kDescribeOptions, kDescribeWords},
    {"set",
     "Set keys of one module, or of several as one change; nothing is written when any value "
     "is refused",
     kSetOptions, kSetWords},
    {"batch",
     "Set the KEY=VALUE lines of a file (keys of any module; blank lines and # comments "
     "allowed) as one change",
     kSetOptions, kBatchWords},
    {"apply", "Run a module's change hook (restart its service)", kApplyOptions, kApplyWords},
    {"profile", "Show or set the active profile", {}, kProfileWords},
    {"restore", "Restore a backup and say what the result means", kRestoreOptions,
     kRestoreWords},
    {"check", "Report every stored value that fails its check (of the tree, or of a plain backup)",
     kCheckOptions, kCheckWords},
    {"recover",
     "Finish or discard what an interrupted write left (run at boot, before the services "
     "start)"},
    {"backup", "Write the configuration as a backup file", kBackupOptions},
#ifdef KESTREL_WEB
    // kestrel-web parses serve's options and answers its --help.
    {"serve",
     "Serve the configuration page; prints the address to open (with a one-time sign-in "
     "token) and runs until Ctrl-C or SIGTERM",
     {}, {}, true},
#endif
    {"history",
     "List the revisions, newest first: number, time, who, command, files, modules live from "
     "it",
     kHistoryOptions},
    {"diff",
     "What revision N changed; N M: revision N against M; N now: against the files now "
     "(secrets masked, Base64 decoded)",
     kDiffOptions, kDiffWords},
    {"rollback", "Bring the configuration to its state at revision N, as one new revision",
     kRollbackOptions, kRevisionWords},
    {"revert",
     "Undo revision N's own changes key by key, as one new revision (refused where a later "
     "one changed a key again)",
     kRevertOptions, kRevisionWords},
    {"confirm", "Keep the change that waits for confirmation", kConfirmOptions},
};

// The arrays turn into spans that carry their own length, so a new row in kGlobal or kCommands
// needs no count changed here.
constexpr cli::Program kProgram{
    "kestrel",
    "kestrel: look at and change the router's configuration.\n"
    "Works on the router's own files, or on a copy of its tree with --root.",
    "Exit status: 0 on success, 1 when a command fails or refuses a value, 2 for a usage error.",
    kGlobal,
    kCommands,
};

}  // namespace

// Parsed and Outcome keep pointers to the Command and Option rows, so the table must outlive them;
// as static data it does.
const cli::Program &kestrel_program() { return kProgram; }

}  // namespace tool
