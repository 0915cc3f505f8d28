#include "core/modfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "kestrel.h"
#include "core/owners.h"
#include "core/text.h"

namespace tool {
namespace {

std::string key_of(std::string_view line) {
    size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(line.substr(0, eq));
}

}  // namespace

std::string module_path(const Module &m) {
    return root_path(tool::single_slashes(tool::module_file_path(profile_get(), m.entry->file)));
}

ModuleText::ModuleText(const Module &m) : m_(m) {
    // One read of the file, through the library: its text and the lookups
    // of its values come from the same stream.
    errno = 0;
    f_.reset(cfg_open(m.entry->file, nullptr, "r"));
    if (!f_) {
        if (errno == ENOENT) return;
        throw Failure("cannot read " + std::string(m.entry->file) + ": " +
                      strerror(errno ? errno : EIO));
    }
    exists_ = true;
    errno = 0;
    const char *t = content_load(f_.get());
    int e = errno;
    // A size that could not be read gives an empty text and no read error:
    // the text must be as long as the file.
    struct stat st;
    bool whole =
        fstat(fileno(f_.get()), &st) == 0 && static_cast<uintmax_t>(st.st_size) == strlen(t);
    if (!whole && !e) e = errno;
    if (ferror(f_.get()) || !whole) {
        f_.reset();
        throw Failure("cannot read " + std::string(m.entry->file) + ": " + strerror(e ? e : EIO));
    }
    text_ = t;
}

bool ModuleText::value(const std::string &key, std::string &out) const {
    Malloced<char> v(f_ ? cfg_get_str_null(f_.get(), key.c_str()) : nullptr);
    if (!v) return false;
    out = v.get();
    return true;
}

std::vector<std::string> ModuleText::unknown_keys() const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (std::string_view line : tool::line_views(text_)) {
        std::string key = key_of(line);
        if (key.empty() || m_.find(key)) continue;
        if (seen.insert(tool::upper(key)).second) out.push_back(key);
    }
    return out;
}

std::string replace_lines(const std::string &text, const std::vector<std::string> &changed) {
    std::vector<bool> done(changed.size(), false);
    std::string out;
    for (std::string_view line : tool::line_views(text)) {
        std::string key = key_of(line);
        bool replaced = false;
        for (size_t i = 0; i < changed.size() && !key.empty(); i++) {
            if (done[i] || !tool::ieq(key, key_of(changed[i]))) continue;
            out += changed[i];
            done[i] = replaced = true;
            break;
        }
        if (!replaced) out += line;
        out += '\n';
    }
    // A last line without its line feed gained one above; it is kept
    // without when nothing follows.
    if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
    for (size_t i = 0; i < changed.size(); i++) {
        if (done[i]) continue;
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += changed[i];
        out += '\n';
    }
    return out;
}

}  // namespace tool
