/*
 * Reads files and streams whole, splits text into lines, lists directories and names file kinds
 * for messages. Failures are reported by return value, not by exceptions of its own, so callers
 * have to check them.
 */
#include "core/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/owners.h"
#include "kestrel.h"

namespace tool {

std::string root_path(std::string_view fixed) { return std::string(cfg_root_get()).append(fixed); }

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    for (std::string_view line : tool::line_views(text, true)) lines.emplace_back(line);
    return lines;
}

void StreamCloser::operator()(FILE *f) const { cfg_close(f); }

bool read_stream(FILE *f, std::string &out) {
    out.clear();
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread() returns 0 at the end and on an error alike; only ferror() tells them apart. After an
    // error, out holds what was read so far.
    return !ferror(f);
}

bool read_file(const std::string &path, std::string &out) {
    char *data = nullptr;
    size_t len = 0;
    if (int e = cfg_file_read(path.c_str(), &data, &len)) {
        // The library returns the error as a value; it is stored in errno for the caller, and out
        // keeps its old content.
        errno = e;
        return false;
    }
    const Malloced<char> held(data);
    out.assign(data, len);
    return true;
}

const char *file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISFIFO(mode)) return "a FIFO";
    return "not a regular file";
}

// A directory that cannot be opened gives an empty list, just like an empty one. Names starting
// with a dot are skipped, and symbolic links match neither type.
std::vector<std::string> entries(const std::string &dir, bool dirs) {
    std::vector<std::string> out;
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d) return out;
    while (dirent *e = readdir(d.get())) {
        if (e->d_name[0] == '.') continue;
        if (dirs ? e->d_type != DT_DIR : e->d_type != DT_REG) continue;
        out.emplace_back(e->d_name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tool
