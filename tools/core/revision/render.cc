/*
 * Turns file diffs into output for the command line, as text on a stream or as one JSON object.
 * print_diff writes the path, then a change of mode and owner, then either the changed settings or
 * the changed lines, never both. files_json takes the same diffs but carries only settings, so a
 * change of lines or owner appears there as a status with no keys.
 */
#include "core/revision/render.h"

#include <cstdio>

#include "core/view.h"

namespace tool::rev {
namespace {

// An absent value and an empty one must look different: the first gives (absent), the second a
// pair of quotes.
std::string shown(const std::optional<std::string> &v) {
    if (!v) return "(absent)";
    if (v->empty()) return "\"\"";
    return one_line(*v);
}

// Pads to four digits, so that 0644 and 4755 take the same width.
std::string octal(mode_t m) {
    char buf[16];
    snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m));
    return buf;
}

}  // namespace

void print_diff(const FileDiff &d, std::ostream &out) {
    out << d.path
        << (d.status == FileDiff::created   ? " (new file)"
            : d.status == FileDiff::removed ? " (removed)"
                                            : "")
        << "\n";
    if (d.attributes)
        out << "  mode and owner: " << octal(d.mode_before) << " " << d.uid_before << ":"
            << d.gid_before << " -> " << octal(d.mode_after) << " " << d.uid_after << ":"
            << d.gid_after << "\n";
    if (d.settings) {
        for (const KeyChange &k : d.keys) {
            if (!k.before)
                out << "  " << k.key << ": added " << shown(k.after) << "\n";
            else if (!k.after)
                out << "  " << k.key << ": removed (was " << shown(k.before) << ")\n";
            else if (k.secret)
                out << "  " << k.key << ": (secret changed)\n";
            else
                out << "  " << k.key << ": " << shown(k.before) << " -> " << shown(k.after) << "\n";
        }
        if (d.empty()) out << "  (no setting changed: other lines or their order)\n";
        return;
    }
    for (const std::string &l : d.lines) out << "  " << one_line(l) << "\n";
    // Without this, a file with no lines to show would print its path alone; new and removed files
    // already say so in their heading.
    if (d.lines.empty() && !d.attributes && d.status == FileDiff::changed)
        out << "  (line ends changed)\n";
}

nlohmann::ordered_json files_json(const std::vector<FileDiff> &diffs) {
    using oj = nlohmann::ordered_json;
    oj files = oj::array();
    for (const FileDiff &d : diffs) {
        // Made an array at once, so that a file without changed settings gives [] and not null.
        oj keys = oj::array();
        for (const KeyChange &k : d.keys)
            keys.push_back({{"key", k.key},
                            {"before", k.before ? oj(*k.before) : oj()},
                            {"after", k.after ? oj(*k.after) : oj()},
                            {"secret", k.secret}});
        files.push_back({{"path", d.path},
                         {"module", d.module.empty() ? oj() : oj(d.module)},
                         {"status", d.status == FileDiff::created   ? "created"
                                    : d.status == FileDiff::removed ? "removed"
                                                                    : "changed"},
                         {"keys", keys}});
    }
    return oj{{"files", files}};
}

}  // namespace tool::rev
