/*
 * Runs a restore or its dry run with the report going to a string, then parses that text: an
 * unindented line opens a file's entry, and lines indented by two spaces belong to the entry
 * opened last.
 */
#include "core/restore_view.h"

#include <sstream>

#include "core/files.h"
#include "core/report.h"
#include "kestrel.h"

namespace tool {

std::vector<FileReport> parse_report(const std::string &text) {
    std::vector<FileReport> out;
    for (const std::string &line : split_lines(text)) {
        if (line.rfind("  ", 0) == 0) {
            if (!out.empty()) out.back().lines.push_back(line.substr(2));
            continue;
        }
        FileReport f;
        f.path = line;
        // The last " (" is taken, so a path may contain one itself. In "etc/settings.eth (new
        // file)" it is at 16 of 27 characters, leaving 27 - 16 - 3 = 8 for "new file".
        size_t paren = line.rfind(" (");
        if (paren != std::string::npos && line.back() == ')') {
            f.path = line.substr(0, paren);
            f.note = line.substr(paren + 2, line.size() - paren - 3);
        }
        out.push_back(std::move(f));
    }
    return out;
}

RestoreReport restore_report(const std::string &data, const std::string &password,
                             bool migrate, bool dry_run) {
    RestoreReport r;
    std::ostringstream text;
    if (dry_run) {
        r.result = restore_backup(data, password, migrate, true, text).result;
    } else {
        std::string root = cfg_root_get();
        if (root.empty()) root = "/";
        Scratch before;
        before.copy_of(root);
        r.result = restore_backup(data, password, migrate, false, text).result;
        // Drops the restore's own report, so that only the comparison with the earlier copy is
        // parsed.
        text.str("");
        report_changes(before.path(), root, text);
    }
    r.files = parse_report(text.str());
    return r;
}

}  // namespace tool
