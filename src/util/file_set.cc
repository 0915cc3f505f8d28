/*
 * Replaces and removes several files as one set, so that after a crash the set can be either
 * finished or undone. Replacements are staged beside their targets at once, while a pending record
 * on disk lists the directories touched and made. commit() writes a journal of the renames and
 * removals, and its appearance under the final name is the point from which the set goes forward
 * instead of back. recover_sets() finishes sets that have a journal and clears away those that
 * have only a pending record or an unrenamed journal. The set's id ties record, journal and
 * temporary names together.
 */
#include "util/file_set.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/number.h"
#include "util/text.h"

namespace kst {

namespace {

// recover_sets() wants this text exactly, so a change to it makes journals already on disk fail as
// unreadable.
constexpr std::string_view kHeader = "kestrel-file-set 1\n";

std::string dir_of(const std::string &p) {
    size_t s = p.rfind('/');
    if (s == std::string::npos) return ".";
    if (s == 0) return "/";
    return p.substr(0, s);
}
std::string base_of(const std::string &p) {
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// Journal fields: tab-separated, one record a line; "\", tab and line feed
// escaped.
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
    // Starts with one empty field, so even an empty line gives f[0], which recover_sets() reads
    // without a check. The escapes of put_field() are undone: a backslash followed by t is a tab,
    // by n a line feed, and by another character that character.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '\t') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            out.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Creates every missing directory of path; the last one gets mode.
int make_dirs(const std::string &path, mode_t mode) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // Starting at 1 skips a leading slash. "/a/b" is made as "/a" with 0755 and then "/a/b" with
    // mode.
    size_t at = 1;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), slash == path.size() ? mode : 0755) != 0 &&
            errno != EEXIST)
            return errno;
        at = slash + 1;
    }
    return 0;
}

// Writes a whole small file (created new) and syncs it.
int write_new(int dir, const std::string &name, std::string_view data) {
    unique_fd fd(
        openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errno;
    if (!write_all(fd.get(), data) || fsync(fd.get()) != 0) {
        int err = errno;
        unlinkat(dir, name.c_str(), 0);
        return err;
    }
    if (close(fd.release()) != 0) {
        int err = errno;
        unlinkat(dir, name.c_str(), 0);
        return err;
    }
    return 0;
}

// Removes a name (a second try after a failure); 0, or the errno of the
// second try. A name already gone counts as removed.
int remove_name(int dir, const std::string &name) {
    for (int attempt = 0; attempt < 2; attempt++)
        if (unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
}

pid_t id_owner(std::string_view id) {
    std::string name(kTempPrefix);
    name += id;
    return temp_owner(name);
}

bool running(pid_t pid) {
    // An id without a readable owner gives 0, which must not reach kill(): there it means the
    // caller's process group.
    return pid > 0 && (pid == getpid() || kill(pid, 0) == 0 || errno == EPERM);
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// A staged replacement or removal, with the handles it holds.
struct file_set::item {
    std::string path;
    bool remove = false;
    staged_file staged;  // replacements
    unique_fd dir;       // removals: the directory
};

file_set::file_set(std::string root, bool dry) : root_(std::move(root)), dry_(dry) {
    journal_ = root_ + std::string(kJournalDir);
}

file_set::~file_set() {
    if (!committed_) discard();
}

const file_set::entry *file_set::find(const std::string &path) const {
    for (const entry &e : entries_)
        if (e.path == path) return &e;
    return nullptr;
}

int file_set::note(std::string_view kind, const std::string &path) {
    // The record is created by the first note, and with it the set's id. Returning 0 means that
    // the line is on disk, which lets the caller create what it names.
    if (!pending_) {
        if (int err = make_dirs(journal_, 0700)) return err;
        for (int attempt = 0; attempt < 8 && !pending_; attempt++) {
            id_ = temp_tag();
            if (id_.empty()) return EAGAIN;
            pending_path_ = journal_ + "/" + id_ + ".pending";
            pending_.reset(open(pending_path_.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
            if (!pending_ && errno != EEXIST) return errno;
        }
        if (!pending_) return EEXIST;
        unique_fd jd(open(journal_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        sync_dir(jd.get());
    }
    std::string line(kind);
    line += '\t';
    put_field(line, path);
    line += '\n';
    if (!write_all(pending_.get(), line) || fdatasync(pending_.get()) != 0) return errno;
    return 0;
}

int file_set::note_dir(const std::string &dir) {
    // One record for each directory is enough, as recovery searches it for all the set's temporary
    // names.
    if (std::find(dirs_.begin(), dirs_.end(), dir) != dirs_.end()) return 0;
    if (int err = note("dir", dir)) return err;
    dirs_.push_back(dir);
    return 0;
}

int file_set::replace(const std::string &path, std::string text, const replace_options &o) {
    if (committed_) return EINVAL;
    // A later replacement of the same file takes the earlier one's place.
    for (size_t i = 0; i < items_.size(); i++) {
        // items_ and entries_ run in parallel, so both lose the same index. Erasing the item also
        // removes its temporary file.
        if (items_[i]->path == path) {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    auto it = std::make_unique<item>();
    it->path = path;
    entry e;
    e.path = path;
    e.data = std::move(text);
    // This view points into e.data and must not be used once e has been moved at the end.
    const std::string_view data = e.data;
    const std::string dir = dir_of(path);
    // In a dry run the directory does not exist, so check() would fail on it with ENOENT.
    if (dry_ && std::find(made_.begin(), made_.end(), dir) != made_.end()) {
        e.changed = true;  // its directory would be made first
    } else {
        // The checks first (they also find the directory that a followed
        // link leads to), then the directory is listed before anything is
        // created in it.
        if (int err = it->staged.check(path, data, o)) return err;
        e.changed = !it->staged.unchanged();
        if (!dry_ && e.changed) {
            // Comes before write(): it sets id_ when this is the set's first note, and recovery
            // finds temporary files only through the directories noted.
            if (int err = note_dir(it->staged.dir_path())) return err;
            // The number keeps the names of one set apart: with id 1234-abcdefgh and number 3 the
            // file is ".kst-1234-abcdefgh.3".
            std::string tag = id_ + "." + std::to_string(next_++);
            if (int err = it->staged.write(data, o, tag)) return err;
        }
    }
    items_.push_back(std::move(it));
    entries_.push_back(std::move(e));
    return 0;
}

int file_set::remove(const std::string &path, int dir_fd) {
    if (committed_) return EINVAL;
    auto it = std::make_unique<item>();
    it->path = path;
    it->remove = true;
    // Nothing is removed yet; the open directory is held so that commit() acts in the same one
    // that is checked here.
    if (dir_fd >= 0)
        it->dir.reset(fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    else
        it->dir.reset(open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!it->dir) return errno;
    struct stat st;
    entry e;
    e.path = path;
    e.remove = true;
    if (fstatat(it->dir.get(), base_of(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) return S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
        e.changed = true;
    } else if (errno != ENOENT) {
        return errno;
    }
    // An earlier entry for the path is given up only after the checks above, so a refused removal
    // leaves it in place.
    for (size_t i = 0; i < items_.size(); i++) {
        if (items_[i]->path == path) {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    items_.push_back(std::move(it));
    entries_.push_back(std::move(e));
    return 0;
}

int file_set::make_dir(const std::string &path, mode_t mode) {
    struct stat st;
    // lstat() does not follow links, so a link is refused even when it leads to a directory.
    if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    if (dry_) {
        made_.push_back(path);
        return 0;
    }
    // Listed before it exists, so that recovery of a set that never
    // committed removes it again.
    if (int err = note("made", path)) return err;
    if (mkdir(path.c_str(), mode) != 0) return errno;
    (void)chmod(path.c_str(), mode);  // whatever the creation mask
    // A directory that already existed returned above, so discard() removes only those that this
    // set made.
    made_.push_back(path);
    return 0;
}

void file_set::discard() {
    if (committed_) return;
    // The order matters: temporary files go first so that directories can become empty, then the
    // directories, last made first, and the pending record at the end, so that a crash on the way
    // still leaves recovery its list.
    items_.clear();  // each staged file removes its temporary file
    entries_.clear();
    for (auto d = made_.rbegin(); d != made_.rend(); ++d)
        if (!dry_) rmdir(d->c_str());
    made_.clear();
    if (pending_) {
        pending_.reset();
        unlink(pending_path_.c_str());
    }
    dirs_.clear();
}

int file_set::commit() {
    if (dry_ || committed_) return EINVAL;
    bool any = false;
    for (const entry &e : entries_) any = any || e.changed;
    // A set in which nothing changes writes no journal, and the directories made for it are
    // removed again.
    if (!any) {
        discard();
        return 0;
    }
    // The staged files' names, and the directories made for them, must be
    // on disk before the journal names them.
    for (const std::string &d : made_) {
        unique_fd parent(open(dir_of(d).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        sync_dir(parent.get());
    }
    for (const auto &it : items_)
        if (it->staged.staged()) sync_dir(it->staged.dir());

    std::string text(kHeader);
    text += "pid\t" + std::to_string(getpid()) + "\n";
    // Unchanged files get no line. A replacement becomes R, the temporary path and the target
    // path, both in the directory found by check(), so recovery need not follow a link again; a
    // removal becomes D and its path.
    for (const auto &it : items_) {
        if (it->remove) {
            text += "D\t";
            put_field(text, it->path);
        } else if (it->staged.staged()) {
            text += "R\t";
            std::string dir = it->staged.dir_path();
            put_field(text, dir + "/" + it->staged.temp());
            text += '\t';
            put_field(text, dir + "/" + it->staged.target());
        } else {
            continue;
        }
        text += '\n';
    }
    // A set with removals alone has made no note, so the journal directory and the id may both be
    // missing still.
    unique_fd jd(open(journal_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!jd) {
        if (int err = make_dirs(journal_, 0700)) {
            discard();
            return err;
        }
        jd.reset(open(journal_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!jd) {
            int err = errno;
            discard();
            return err;
        }
    }
    if (id_.empty()) id_ = temp_tag();
    const std::string tmp = id_ + ".tmp", name = id_ + ".journal";
    // The text is written and synced under another name first, so that the rename shows recovery a
    // complete journal or none.
    if (int err = write_new(jd.get(), tmp, text)) {
        discard();
        return err;
    }
    if (renameat(jd.get(), tmp.c_str(), jd.get(), name.c_str()) != 0) {
        int err = errno;
        unlinkat(jd.get(), tmp.c_str(), 0);
        discard();
        return err;
    }
    sync_dir(jd.get());
    // From here discard() does nothing. An error returned later means unfinished work, not a set
    // that was undone.
    committed_ = true;  // the commit point
    // Goes before the journal does: a pending record without its journal is taken for a set that
    // never committed.
    if (pending_) {
        pending_.reset();
        remove_name(AT_FDCWD, pending_path_);
    }

    // Past the commit point the set is carried forward: each step is a
    // rename or a removal that can be repeated, so one that fails is tried
    // once more after the others; what still fails stays in the journal for
    // recovery.
    auto step = [](item &it) -> int {
        if (!it.remove) return it.staged.put();
        if (unlinkat(it.dir.get(), base_of(it.path).c_str(), 0) != 0 && errno != ENOENT)
            return errno;
        sync_dir(it.dir.get());
        return 0;
    };
    std::vector<item *> again;
    for (const auto &it : items_)
        if (step(*it)) again.push_back(it.get());
    int first = 0;
    for (item *it : again) {
        int err = step(*it);
        if (!err) continue;
        if (!first) first = err;
        // A staged file of a committed set belongs to the journal.
        if (!it->remove) it->staged.keep();
    }
    if (first) return first;  // the journal stays: recovery retries
    // A journal that cannot be removed would be carried out again later:
    // say so (recovery removes it once it can).
    if (int err = remove_name(jd.get(), name)) return err;
    sync_dir(jd.get());
    return 0;
}

bool set_outstanding(const std::string &root, std::string_view temp_name) {
    if (temp_name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
    // ".kst-1234-abcdefgh.3" leads to "1234-abcdefgh.journal". A name without a dot is not from a
    // set, as sets number their files.
    std::string_view id = temp_name.substr(kTempPrefix.size());
    size_t dot = id.find('.');
    if (dot == std::string_view::npos) return false;
    std::string j =
        root + std::string(kJournalDir) + "/" + std::string(id.substr(0, dot)) + ".journal";
    struct stat st;
    return lstat(j.c_str(), &st) == 0;
}

int recover_sets(const std::string &root) {
    const std::string dir = root + std::string(kJournalDir);
    unique_fd jd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!jd) return errno == ENOENT ? 0 : -1;
    std::vector<std::string> names;
    {
        // The names are gathered first, as the loops below remove entries from the directory that
        // is being read.
        int copy = fcntl(jd.get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return -1;
        std::unique_ptr<DIR, dir_closer> d(fdopendir(copy));
        if (!d) {
            close(copy);
            return -1;
        }
        while (dirent *e = readdir(d.get()))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end());
    int actions = 0;
    bool failed = false;
    int fail_errno = 0;

    // Committed sets first: their staged files must not be taken for debris.
    for (const std::string &n : names) {
        if (!ends_with(n, ".journal")) continue;
        std::string id = n.substr(0, n.size() - 8);
        pid_t owner = id_owner(id);
        // This process's own journals are carried out too, as commit() leaves one behind on
        // failure; so this must not run while the same process is inside commit().
        if (owner != getpid() && running(owner)) continue;  // still being carried out
        std::string text;
        // A journal that cannot be read or has another header is left in place and reported.
        if (!read_file(dir + "/" + n, text) || text.substr(0, kHeader.size()) != kHeader) {
            failed = true;
            fail_errno = errno ? errno : EINVAL;
            continue;
        }
        bool ok = true;
        std::vector<std::string> synced;
        for (std::string_view line : split_lines(std::string_view(text).substr(kHeader.size()))) {
            std::vector<std::string> f = get_fields(line);
            if (f[0] == "R" && f.size() == 3) {
                struct stat st;
                // A missing temporary file means that the rename was done earlier; the directory
                // is still synced, since the run that did it may have stopped before that.
                if (lstat(f[1].c_str(), &st) == 0) {
                    if (rename(f[1].c_str(), f[2].c_str()) != 0) {
                        ok = false;
                        fail_errno = errno;
                        continue;
                    }
                    actions++;
                }
                synced.push_back(dir_of(f[2]));
            } else if (f[0] == "D" && f.size() == 2) {
                if (unlink(f[1].c_str()) == 0)
                    actions++;
                else if (errno != ENOENT) {
                    ok = false;
                    fail_errno = errno;
                }
                synced.push_back(dir_of(f[1]));
            }
        }
        // The renames and removals must be on disk before the journal goes, or a power cut could
        // undo them with nothing left to repeat them.
        for (const std::string &d : synced) {
            unique_fd fd(open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            sync_dir(fd.get());
        }
        if (!ok) {
            failed = true;
            continue;
        }
        unlinkat(jd.get(), n.c_str(), 0);
        actions++;
    }
    // Sets that never committed: their staged files and records.
    for (const std::string &n : names) {
        bool pending = ends_with(n, ".pending"), tmp = ends_with(n, ".tmp");
        if (!pending && !tmp) continue;
        std::string id = n.substr(0, n.size() - (pending ? 8 : 4));
        pid_t owner = id_owner(id);
        // Unlike a journal, a record of this process is left alone, as its set may still be in
        // preparation.
        if (owner == getpid() || running(owner)) continue;
        struct stat st;
        // With a journal the set is committed, and its temporary files are still needed.
        if (lstat((dir + "/" + id + ".journal").c_str(), &st) == 0) continue;  // not finished yet
        if (pending) {
            std::string text;
            if (read_file(dir + "/" + n, text)) {
                // The closing dot ends the id, so the names of another set cannot match.
                const std::string prefix = std::string(kTempPrefix) + id + ".";
                std::vector<std::string> made;
                for (std::string_view line : split_lines(text)) {
                    std::vector<std::string> f = get_fields(line);
                    if (f.size() == 2 && f[0] == "made") made.push_back(f[1]);
                    if (f.size() != 2 || f[0] != "dir") continue;
                    unique_fd sd(
                        open(f[1].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (!sd) continue;
                    int copy = fcntl(sd.get(), F_DUPFD_CLOEXEC, 0);
                    if (copy < 0) continue;
                    std::unique_ptr<DIR, dir_closer> d(fdopendir(copy));
                    if (!d) {
                        close(copy);
                        continue;
                    }
                    std::vector<std::string> doomed;
                    while (dirent *e = readdir(d.get()))
                        if (std::string_view(e->d_name).substr(0, prefix.size()) == prefix)
                            doomed.emplace_back(e->d_name);
                    for (const std::string &t : doomed)
                        if (unlinkat(sd.get(), t.c_str(), 0) == 0) actions++;
                    if (!doomed.empty()) sync_dir(sd.get());
                }
                // The directories it made, last first, where they are empty.
                for (auto d = made.rbegin(); d != made.rend(); ++d)
                    if (rmdir(d->c_str()) == 0) actions++;
            }
        }
        // The record goes last, so a recovery cut short before this finds it again next time.
        if (unlinkat(jd.get(), n.c_str(), 0) == 0) actions++;
    }
    sync_dir(jd.get());
    // One failed set makes the result -1 even when others were finished. errno is set here because
    // the calls above may have changed it since.
    if (failed) {
        errno = fail_errno ? fail_errno : EIO;
        return -1;
    }
    return actions;
}

}  // namespace kst
