// A restore's report as data, per file and key, for front ends that lay it
// out themselves (the web page); secrets come masked as in the text report.
#pragma once

#include <string>
#include <vector>

namespace tool {

struct FileReport {
    std::string path;                // relative to the root: "etc/settings.eth"
    std::string note;                // "", "new file", "removed"
    std::vector<std::string> lines;  // "KEY: old -> new", "+ line", ...
};

struct RestoreReport {
    int result = 0;                  // what complete_restore returned
    std::vector<FileReport> files;   // dry run: would change; else: changed
};

// Parses report_changes() output into one entry per file.
std::vector<FileReport> parse_report(const std::string &text);

// Restores the backup whose text is data (password for an encrypted one)
// or, with dry_run, tells
// what it would change. A real restore is compared against a copy of the
// tree taken before, so the files listed are the ones that did change.
// Throws Failure when the backup cannot be decrypted or the restore cannot
// be prepared.
RestoreReport restore_report(const std::string &data, const std::string &password,
                             bool migrate, bool dry_run);

}  // namespace tool
