/*
 * Small helpers for paths, text lines, streams and directory listings. They keep no state and
 * throw no failure of their own: a read error comes back as false, and a directory that cannot be
 * opened as an empty list.
 */
#include "core/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "kestrel.h"

namespace tool {

std::string root_path(std::string_view fixed) { return std::string(cfg_root_get()).append(fixed); }

// Changes only the ASCII letters a to z, whatever the locale, so other bytes of a UTF-8 text stay
// as they are.
std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\r\n\nb" gives "a", "" and "b": empty lines in the middle count, and a last line needs no
    // newline.
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    return lines;
}

bool read_stream(FILE *f, std::string &out) {
    out.clear();
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return !ferror(f);
}

// Meant for a mode that has already failed the regular file test; the last text covers whatever is
// left.
const char *file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISFIFO(mode)) return "a FIFO";
    return "not a regular file";
}

std::vector<std::string> entries(const std::string &dir, bool dirs) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // The type is that of the entry itself, so a symbolic link is listed neither as a file nor
        // as a directory.
        if (dirs ? e->d_type != DT_DIR : e->d_type != DT_REG) continue;
        out.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tool
