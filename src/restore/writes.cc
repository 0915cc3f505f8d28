// What the file restorers share: the writes of a restore with their
// outcomes, the reading of backup lines and fields, and the store
// directories reached without following links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "restore/restore.h"
#include "store/internal.h"
#include "util/sys.h"

namespace kst {

// Changes go through a file set, whose error numbers become one outcome per path; errors that are
// not about the path itself also raise a shared failure flag. Backup lines are cut at their end
// and then split from the front, each step leaving the rest for the next. Store directories are
// created on demand through the same writes, so a dry run reports one it would make instead of
// opening it.
std::string restore_writes::sys_root() { return sys_path(""); }

// Errors that describe the path are listed by name; an unlisted one, such as ENOSPC, counts as an
// I/O error.
bool restore_writes::is_io_error(int error) {
    switch (error) {
        case ENOENT:  // a missing directory
        case ENOTDIR:
        case ELOOP:  // a link in the place of a file or directory
        case EISDIR:
        case EINVAL:  // not a regular file, a malformed name
        case ENAMETOOLONG: return false;
        default: return true;
    }
}

void restore_writes::note(const std::string &path, int kind, int error) {
    auto at = noted_.find(path);
    if (at != noted_.end()) {
        outcomes_[at->second].kind = kind;
        outcomes_[at->second].error = error;
        return;
    }
    noted_[path] = outcomes_.size();
    outcomes_.push_back({path, kind, error});
}

void restore_writes::unnote(const std::string &path) {
    auto at = noted_.find(path);
    if (at == noted_.end()) return;
    const size_t i = at->second;
    outcomes_.erase(outcomes_.begin() + static_cast<std::ptrdiff_t>(i));
    noted_.erase(at);
    for (auto &[p, n] : noted_)
        if (n > i) n--;
}

void restore_writes::failed(const std::string &path, int error) {
    note(path, CFG_RESTORE_FILE_FAILED, error);
}

bool restore_writes::stage(const std::string &path, std::string data, const replace_options &o,
                           bool skip_missing_dir) {
    int err = set_.replace(path, std::move(data), o);
    if (err == 0) {
        const file_set::entry *e = set_.find(path);
        if (e && e->changed) {
            note(path, CFG_RESTORE_FILE_CHANGED, 0);
        } else {
            // Already so: nothing to report (an earlier change of the same
            // file is taken back).
            unnote(path);
        }
        return true;
    }
    if (skip_missing_dir && err == ENOENT) {
        note(path, CFG_RESTORE_FILE_SKIPPED, err);
        return true;
    }
    failed(path, err);
    if (is_io_error(err)) io_failed_ = true;
    return false;
}

bool restore_writes::remove(const std::string &path, int dir) {
    int err = set_.remove(path, dir);
    if (err == 0) {
        note(path, CFG_RESTORE_FILE_CHANGED, 0);
        return true;
    }
    failed(path, err);
    if (is_io_error(err)) io_failed_ = true;
    return false;
}

// Each search covers only what the previous one left, so the earliest of line feed, carriage
// return and NUL wins: "A=1\rB\n" is cut to 5, then to 3 characters.
std::string_view cut_line(std::string_view line) {
    const char *d = line.data();
    size_t n = line.size();
    if (const void *p = memchr(d, '\n', n))
        n = static_cast<size_t>(static_cast<const char *>(p) - d);
    if (const void *p = memchr(d, '\r', n))
        n = static_cast<size_t>(static_cast<const char *>(p) - d);
    n = strnlen(d, n);
    return line.substr(0, n);
}

bool safe_component(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos;
}

// Runs of colons count as one, so empty fields vanish. The colon after the field stays in rest,
// where take_text() expects it: "::a:b" gives "a" and leaves ":b".
bool next_field(std::string_view &rest, std::string_view &field) {
    size_t s = rest.find_first_not_of(':');
    if (s == std::string_view::npos) return false;
    rest.remove_prefix(s);
    size_t e = rest.find(':');
    field = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
    return true;
}

// Drops a single colon and keeps later ones as text: ":x:y" gives "x:y".
bool take_text(std::string_view rest, std::string_view &text) {
    if (rest.empty() || rest[0] != ':') return false;
    text = rest.substr(1);
    return !text.empty();
}

int open_store_dir(const std::string &path, restore_writes &writes, bool &would_make, int parent,
                   const std::string &name) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    auto open_it = [&] {
        return parent >= 0 ? kst::sys::openat(parent, name.c_str(), flags)
                           : kst::sys::open(path.c_str(), flags);
    };
    would_make = false;
    int fd = open_it();
    if (fd >= 0 || errno != ENOENT) return fd;
    if (int err = writes.make_dir(path, 0755)) {
        errno = err;
        return -1;
    }
    if (writes.set().dry()) {
        would_make = true;
        errno = ENOENT;
        return -1;
    }
    return open_it();
}

}  // namespace kst
