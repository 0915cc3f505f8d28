// Restoring a backup through the library and reporting per file what it
// changes: the dry run and the real restore give the same view.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/revision/commit.h"

namespace tool {

// One file of a restore's report.
struct FileReport {
    std::string path;      // as the library names it
    std::string rel;       // below the root, for the user
    int outcome = 0;       // cfg_restore_outcome
    int error = 0;         // errno of a file that could not be written
    bool removed = false;  // a changed file that the restore removes
    bool existed = false;  // the file was there before
    std::string before;    // its content before
    std::string after;     // its new content
};

struct RestoreOutcome {
    int result = 0;                 // what complete_restore_report() returned
    std::vector<FileReport> files;  // in the library's order
    unsigned revision = 0;          // the restore's revision (0: nothing landed)
};

// A line of the file rel (below the root) as reports and diffs show it:
// two-factor secrets and password hashes of the shadow file masked.
std::string mask_line(const std::string &rel, const std::string &line);

// Restores the backup whose text is data (as read_backup_input() gives it;
// password: for an encrypted one, ignored otherwise), or with dry_run
// reports what it would do and changes nothing. Holds the configuration
// lock throughout. Throws Failure when the backup cannot be decrypted or
// read.
// The restore is one revision of ctx (with ctx.apply its modules are
// marked live, with ctx.confirm it waits for confirmation; the caller
// applies them and starts the watchdog).
RestoreOutcome restore_backup(const rev::Context &ctx, const std::string &data,
                              const std::string &password, bool migrate, bool dry_run);

// restore_backup() of the backup read from a path ("-": standard input),
// with the password of an encrypted one read from password_file (standard
// input when none is given; refused when the backup comes from there). The
// backup's text and the password are wiped on every path.
RestoreOutcome restore_input(const rev::Context &ctx, const std::string &backup,
                             const std::optional<std::string> &password_file, bool migrate,
                             bool dry_run);

// The keys (settings files) or lines (other files) that a changed file's
// new content changes, secrets masked.
void print_change(const FileReport &f, std::ostream &out);

// A value of a restored module file that breaks its rule: the restore
// writes it all the same, and the report warns of it.
struct Flag {
    std::string key;
    std::string value;  // as reports show it: secrets masked, long ones shortened
    std::string rule;
};

// What the library's checks say of the values a changed module file gets
// (each value by its meaning, then the rules over several values); empty
// for other files and for removed ones.
std::vector<Flag> flags_of(const FileReport &f);

// print_change() and then flags_of() of one file, each of its texts read
// once for both: what a restore's report shows of a changed file.
std::vector<Flag> report_change(const FileReport &f, std::ostream &out);

}  // namespace tool
