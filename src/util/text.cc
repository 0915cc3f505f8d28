/*
 * Splits text into lines, adjusts its case and line ends, and escapes fields so that a tab can
 * separate them and a newline can end their record.
 */
#include "util/text.h"

#include <string>

namespace kst {

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
    return out;
}

// The views point into text, so its buffer must outlive them.
std::vector<std::string_view> split_lines(std::string_view text, bool drop_cr) {
    std::vector<std::string_view> out;
    // Room for lines of 32 bytes on average, so that the usual text needs
    // no reallocation (each would copy every view so far).
    out.reserve(text.size() / 32 + 1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        if (drop_cr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        // Stepping past the newline means a final one adds no empty line: "a\n" gives one line,
        // "a\n\nb" three.
        pos = nl + 1;
    }
    return out;
}

void cr_to_lf(std::string &text) {
    for (char &c : text)
        if (c == '\r') c = '\n';
}

// The backslash is escaped too; otherwise a literal backslash followed by t would read back as a
// tab.
void put_field(std::string &o, std::string_view f) {
    size_t from = 0;
    for (size_t i = 0; i < f.size(); i++) {
        const char c = f[i];
        if (c != '\\' && c != '\t' && c != '\n') continue;
        o.append(f.data() + from, i - from);
        o += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : "\\n";
        from = i + 1;
    }
    o.append(f.data() + from, f.size() - from);
}
std::vector<std::string> get_fields(std::string_view line) {
    // Starting with one field makes an empty line yield one empty field, and "a" plus a tab yield
    // two.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '\t') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            out.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            // A lone backslash at the end of the line also lands here and is kept.
            out.back() += c;
        }
    }
    return out;
}

}  // namespace kst
