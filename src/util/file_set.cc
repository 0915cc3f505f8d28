#include "util/file_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/number.h"
#include "util/text.h"
#include "util/sys.h"

namespace kst {

namespace {

// Version 2 records paths relative to the set's root; version 1 (older
// writers) recorded them whole.
constexpr std::string_view kHeader = "kestrel-file-set 2\n";
constexpr std::string_view kHeaderV1 = "kestrel-file-set 1\n";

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


// Creates every missing directory of path; the last one gets mode.
int make_dirs(const std::string &path, mode_t mode) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    size_t at = 1;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(0, slash);
        if (!part.empty() &&
            kst::sys::mkdir(part.c_str(), slash == path.size() ? mode : 0755) != 0 &&
            errno != EEXIST)
            return errno;
        at = slash + 1;
    }
    return 0;
}

// Writes a whole small file (created new); the caller syncs it.
int write_new(int dir, const std::string &name, std::string_view data) {
    unique_fd fd(kst::sys::openat(dir, name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errno;
    if (!write_all(fd.get(), data)) {
        int err = errno;
        kst::sys::unlinkat(dir, name.c_str(), 0);
        return err;
    }
    if (close(fd.release()) != 0) {
        int err = errno;
        kst::sys::unlinkat(dir, name.c_str(), 0);
        return err;
    }
    return 0;
}

// Removes a name (a second try after a failure); 0, or the errno of the
// second try. A name already gone counts as removed.
int remove_name(int dir, const std::string &name) {
    for (int attempt = 0; attempt < 2; attempt++)
        if (kst::sys::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
}

// A path of a record as it lies below root: a relative record ("/etc/x")
// is taken below root; a whole one (version 1) only when it lies below
// root. Every record must be a plain path: no "." or ".." component, so
// that no record reaches outside the tree. False when it would.
bool below_root(const std::string &root, const std::string &rec, bool relative, std::string &out) {
    if (rec.empty() || rec[0] != '/') return false;
    for (size_t at = 0; at < rec.size();) {
        size_t next = rec.find('/', at + 1);
        if (next == std::string::npos) next = rec.size();
        std::string_view part(rec.data() + at + 1, next - at - 1);
        if (part == "." || part == "..") return false;
        at = next;
    }
    if (relative) {
        out = root + rec;
        return true;
    }
    if (root.empty()) {
        out = rec;
        return true;
    }
    if (rec.size() <= root.size() || rec.compare(0, root.size(), root) != 0 ||
        rec[root.size()] != '/')
        return false;
    out = rec;
    return true;
}

// Syncs once each file system that holds one of dirs. 0, or an errno value
// with failed naming the directory whose file system could not be synced.
int sync_file_systems(const std::vector<std::string> &dirs, std::string &failed) {
    std::vector<dev_t> done;
    for (const std::string &d : dirs) {
        unique_fd fd(kst::sys::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        int err = !fd || fstat(fd.get(), &st) != 0 ? errno : 0;
        if (!err && std::find(done.begin(), done.end(), st.st_dev) != done.end()) continue;
        if (!err) err = sync_fs(fd.get());
        if (err) {
            failed = d;
            return err;
        }
        done.push_back(st.st_dev);
    }
    return 0;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// A staged replacement or removal. Neither keeps a descriptor open while
// the set is staged: each directory is opened again, and checked to be the
// same one, when the set lands.
struct file_set::item {
    std::string path;
    bool remove = false;
    staged_file staged;  // replacements
    // Removals: the directory, the name in it, and which directory it was.
    std::string dir_path, name;
    dev_t dev = 0;
    ino_t ino = 0;
};

namespace {

// The directory of a removal, open again (ESTALE when another directory
// took its place).
int open_again(const std::string &path, dev_t dev, ino_t ino, unique_fd &out) {
    out.reset(kst::sys::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out) return errno;
    struct stat st;
    if (fstat(out.get(), &st) != 0) return errno;
    if (st.st_dev != dev || st.st_ino != ino) {
        out.reset();
        return ESTALE;
    }
    return 0;
}

}  // namespace

file_set::file_set(std::string root, bool dry) : root_(std::move(root)), dry_(dry) {
    journal_ = root_ + std::string(kJournalDir);
}

file_set::~file_set() {
    if (!committed_) discard();
}

const file_set::entry *file_set::find(const std::string &path) const {
    auto at = index_.find(path);
    return at == index_.end() ? nullptr : &entries_[at->second];
}

void file_set::forget(const std::string &path) {
    auto at = index_.find(path);
    if (at == index_.end()) return;
    const size_t i = at->second;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    index_.erase(at);
    for (auto &[p, n] : index_)
        if (n > i) n--;
}

void file_set::add(std::unique_ptr<item> it, entry e) {
    index_[e.path] = entries_.size();
    items_.push_back(std::move(it));
    entries_.push_back(std::move(e));
}

bool file_set::relative(const std::string &full, std::string &out) const {
    if (full.empty() || full[0] != '/') return false;
    if (root_.empty()) {
        out = full;
        return true;
    }
    if (full.size() <= root_.size() || full.compare(0, root_.size(), root_) != 0 ||
        full[root_.size()] != '/')
        return false;
    out = full.substr(root_.size());
    return true;
}

int file_set::begin() {
    if (pending_) return 0;
    int err = begin_set();
    if (err) failed_ = pending_path_.empty() ? journal_ : pending_path_;
    return err;
}

int file_set::begin_set() {
    if (int err = make_dirs(journal_, 0700)) return err;
    // A set that an earlier writer committed and did not finish lands
    // before this one is staged.
    if (complete_sets(root_) < 0) return errno ? errno : EIO;
    // The pending record is this set's lock, held until the set is over:
    // the kernel releases it whenever the writer dies, so that recovery
    // knows a set whose writer is gone, whatever its process id has become
    // since. It is made under a hidden name (which recovery passes over),
    // locked, and only then given its name.
    for (int attempt = 0; attempt < 8 && !pending_; attempt++) {
        id_ = temp_tag();
        if (id_.empty()) return EAGAIN;
        const std::string hidden = journal_ + "/." + id_ + ".pending";
        pending_.reset(kst::sys::open(hidden.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
        if (!pending_) {
            if (errno == EEXIST) continue;
            return errno;
        }
        pending_path_ = journal_ + "/" + id_ + ".pending";
        int err = 0;
        if (flock_retry(pending_.get(), LOCK_EX | LOCK_NB) != 0) err = errno;
        if (!err && write_all(pending_.get(), kHeader) == false) err = errno;
        if (!err && kst::sys::rename(hidden.c_str(), pending_path_.c_str()) != 0) err = errno;
        if (err) {
            pending_.reset();
            kst::sys::unlink(hidden.c_str());
            return err;
        }
    }
    // Not synced here: the record and the staged files reach the disk
    // together, before the commit point (commit()).
    return !pending_ ? EEXIST : 0;
}

int file_set::note(std::string_view kind, const std::string &path) {
    if (int err = begin()) return err;
    std::string rel;
    std::string line(kind);
    // A directory outside the root (where a link in the tree leads) is
    // recorded whole.
    if (!relative(path, rel)) {
        line += 'A';
        rel = path;
    }
    line += '\t';
    put_field(line, rel);
    line += '\n';
    if (!write_all(pending_.get(), line)) {
        failed_ = pending_path_;
        return errno;
    }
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
    forget(path);
    auto it = std::make_unique<item>();
    it->path = path;
    entry e;
    e.path = path;
    e.data = std::move(text);
    const std::string_view data = e.data;
    const std::string dir = dir_of(path);
    if (dry_ && std::find(made_.begin(), made_.end(), dir) != made_.end()) {
        e.changed = true;  // its directory would be made first
    } else {
        // The checks first (they also find the directory that a followed
        // link leads to), then the directory is listed before anything is
        // created in it.
        if (int err = it->staged.check(path, data, o)) return err;
        e.changed = !it->staged.unchanged();
        if (!dry_ && e.changed) {
            if (int err = note_dir(it->staged.dir_path())) return err;
            // Synced with the whole set before its commit point.
            replace_options unsynced = o;
            unsynced.sync = false;
            std::string tag = id_ + "." + std::to_string(next_++);
            if (int err = it->staged.write(data, unsynced, tag)) return err;
        }
        it->staged.release_dir();
    }
    add(std::move(it), std::move(e));
    return 0;
}

int file_set::remove(const std::string &path, int dir_fd) {
    if (committed_) return EINVAL;
    auto it = std::make_unique<item>();
    it->path = path;
    it->remove = true;
    it->dir_path = dir_of(path);
    it->name = base_of(path);
    unique_fd dir;
    if (dir_fd >= 0)
        dir.reset(fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    else
        dir.reset(kst::sys::open(it->dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errno;
    struct stat st;
    if (fstat(dir.get(), &st) != 0) return errno;
    it->dev = st.st_dev;
    it->ino = st.st_ino;
    entry e;
    e.path = path;
    e.remove = true;
    if (fstatat(dir.get(), it->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) return S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
        e.changed = true;
    } else if (errno != ENOENT) {
        return errno;
    }
    forget(path);
    add(std::move(it), std::move(e));
    return 0;
}

int file_set::make_dir(const std::string &path, mode_t mode) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    if (dry_) {
        made_.push_back(path);
        return 0;
    }
    // Listed before it exists, so that recovery of a set that never
    // committed removes it again.
    if (int err = note("made", path)) return err;
    if (kst::sys::mkdir(path.c_str(), mode) != 0) return errno;
    (void)kst::sys::chmod(path.c_str(), mode);  // whatever the creation mask
    made_.push_back(path);
    return 0;
}

void file_set::end() {
    if (!pending_) return;
    remove_name(AT_FDCWD, pending_path_);
    pending_.reset();  // the lock goes last
}

void file_set::discard() {
    if (committed_) return;
    items_.clear();  // each staged file removes its temporary file
    entries_.clear();
    index_.clear();
    for (auto d = made_.rbegin(); d != made_.rend(); ++d)
        if (!dry_) kst::sys::rmdir(d->c_str());
    made_.clear();
    end();
    dirs_.clear();
}

int file_set::commit() {
    if (dry_ || committed_) return EINVAL;
    bool any = false;
    for (const entry &e : entries_) any = any || e.changed;
    if (!any) {
        discard();
        return 0;
    }
    // A set of removals only has staged nothing yet: it takes its lock now.
    if (int err = begin()) {
        discard();
        return err;
    }
    // The directories whose names change, for the syncs below.
    std::vector<std::string> dirs;
    auto add_dir = [&dirs](const std::string &d) {
        if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
    };
    add_dir(journal_);
    for (const std::string &d : made_) add_dir(dir_of(d));
    for (const auto &it : items_) add_dir(it->remove ? it->dir_path : it->staged.dir_path());

    // Paths below the root are recorded relative to it; a file outside it
    // (where a link in the tree leads) is recorded whole ("RA", "DA").
    std::string text(kHeader);
    for (const auto &it : items_) {
        std::string a, b;
        if (it->remove) {
            const bool inside = relative(it->path, a);
            text += inside ? "D\t" : "DA\t";
            put_field(text, inside ? a : it->path);
        } else if (it->staged.staged()) {
            const std::string dir = it->staged.dir_path() + "/";
            const bool inside =
                relative(dir + it->staged.temp(), a) && relative(dir + it->staged.target(), b);
            text += inside ? "R\t" : "RA\t";
            put_field(text, inside ? a : dir + it->staged.temp());
            text += '\t';
            put_field(text, inside ? b : dir + it->staged.target());
        } else {
            continue;
        }
        text += '\n';
    }
    unique_fd jd(kst::sys::open(journal_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!jd) {
        int err = errno;
        failed_ = journal_;
        discard();
        return err;
    }
    const std::string tmp = id_ + ".tmp", name = id_ + ".journal";
    if (int err = write_new(jd.get(), tmp, text)) {
        failed_ = journal_ + "/" + tmp;
        discard();
        return err;
    }
    // The staged files, the directories made for them, the pending record
    // and the journal's content reach the disk before the journal gets its
    // name: one sync of each file system the set touches.
    if (int err = sync_file_systems(dirs, failed_)) {
        kst::sys::unlinkat(jd.get(), tmp.c_str(), 0);
        discard();
        return err;
    }
    if (kst::sys::renameat(jd.get(), tmp.c_str(), jd.get(), name.c_str()) != 0) {
        int err = errno;
        failed_ = journal_ + "/" + name;
        kst::sys::unlinkat(jd.get(), tmp.c_str(), 0);
        discard();
        return err;
    }
    sync_dir(jd.get());
    committed_ = true;  // the commit point

    // Past the commit point the set is carried forward: each step is a
    // rename or a removal that can be repeated, so one that fails is tried
    // once more after the others; what still fails stays in the journal for
    // recovery. The renames and removals are synced together afterwards.
    auto step = [](item &it) -> int {
        if (!it.remove) {
            int err = it.staged.put(false);
            it.staged.release_dir();
            return err;
        }
        unique_fd dir;
        if (int err = open_again(it.dir_path, it.dev, it.ino, dir)) return err;
        if (kst::sys::unlinkat(dir.get(), it.name.c_str(), 0) != 0 && errno != ENOENT) return errno;
        return 0;
    };
    std::vector<item *> again;
    for (const auto &it : items_)
        if (step(*it)) again.push_back(it.get());
    int first = 0;
    for (item *it : again) {
        int err = step(*it);
        if (!err) continue;
        if (!first) {
            first = err;
            failed_ = it->path;
        }
        // A staged file of a committed set belongs to the journal.
        if (!it->remove) it->staged.keep();
    }
    // The set must be on disk before its journal goes: a sync that fails is
    // tried once more; failing again, it leaves the journal for recovery.
    if (!first && sync_file_systems(dirs, failed_) != 0) first = sync_file_systems(dirs, failed_);
    if (!first) failed_.clear();
    if (first) {
        // The journal stays: recovery, or the next writer, retries. The
        // lock goes with the record, so that they may.
        pending_.reset();
        return first;
    }
    // A journal that cannot be removed would be carried out again later:
    // say so (recovery removes it once it can).
    if (int err = remove_name(jd.get(), name)) {
        failed_ = journal_ + "/" + name;
        pending_.reset();
        return err;
    }
    sync_dir(jd.get());
    end();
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

namespace {

// The names in the journal directory (hidden ones too when asked), sorted.
bool journal_names(int jd, std::vector<std::string> &names, bool hidden) {
    int copy = fcntl(jd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    std::unique_ptr<DIR, dir_closer> d(fdopendir(copy));
    if (!d) {
        close(copy);
        return false;
    }
    errno = 0;
    while (dirent *e = readdir(d.get())) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        if (n[0] != '.' || hidden) names.emplace_back(n);
    }
    if (errno) return false;
    std::sort(names.begin(), names.end());
    return true;
}

// Takes the lock of set id (its pending record, made when it is gone, so
// that two finishers of one journal never run at once). wait: until its
// holder lets go. An invalid handle when the lock is held (EWOULDBLOCK) or
// cannot be had.
unique_fd take_set_lock(int jd, const std::string &id, bool wait, bool create) {
    const std::string name = id + ".pending";
    unique_fd fd(kst::sys::openat(
        jd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0),
        0600));
    if (!fd) return fd;
    if (flock_retry(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) fd.reset();
    return fd;
}

// Carries out one committed journal (its lock held). 0, or an errno
// value with why saying which file and why.
int carry_out(const std::string &root, const std::string &dir, const std::string &n, int &actions,
              std::string *why) {
    std::string text;
    if (!read_file(dir + "/" + n, text)) {
        if (errno == ENOENT) return 0;  // finished meanwhile
        const int err = errno;
        if (why) *why = "cannot read " + dir + "/" + n + ": " + strerror(err);
        return err;
    }
    bool relative;
    if (text.compare(0, kHeader.size(), kHeader) == 0) {
        relative = true;
    } else if (text.compare(0, kHeaderV1.size(), kHeaderV1) == 0) {
        relative = false;
    } else {
        if (why) *why = dir + "/" + n + " is not a file set's journal";
        return EINVAL;
    }
    // Every record is checked before anything is done: a journal that
    // names a file outside this tree (one made under another root by an
    // older writer) is refused whole and stays.
    struct op {
        bool remove;
        std::string from, to;
    };
    std::vector<op> ops;
    for (std::string_view line : split_lines(std::string_view(text).substr(kHeader.size()))) {
        std::vector<std::string> f = get_fields(line);
        op o;
        bool ok = true;
        // Whole records name a file outside every tree, where a link of
        // the tree leads: they stand as they are.
        const bool whole = f[0] == "RA" || f[0] == "DA";
        if ((f[0] == "R" || f[0] == "RA") && f.size() == 3) {
            o.remove = false;
            ok = below_root(whole ? "" : root, f[1], relative && !whole, o.from) &&
                 below_root(whole ? "" : root, f[2], relative && !whole, o.to);
        } else if ((f[0] == "D" || f[0] == "DA") && f.size() == 2) {
            o.remove = true;
            ok = below_root(whole ? "" : root, f[1], relative && !whole, o.to);
        } else {
            continue;  // "pid" of version 1
        }
        if (!ok) {
            if (why)
                *why = dir + "/" + n + " names " + f[1] +
                       ", outside this tree (a journal of another root); left as it is";
            return EXDEV;
        }
        ops.push_back(std::move(o));
    }
    int fail = 0;
    std::vector<std::string> synced;
    for (const op &o : ops) {
        const std::string &target = o.to;
        if (!o.remove) {
            struct stat st;
            if (lstat(o.from.c_str(), &st) == 0) {
                if (kst::sys::rename(o.from.c_str(), target.c_str()) == 0)
                    actions++;
                else if (errno != ENOENT && !fail) {
                    fail = errno;
                    if (why) *why = "cannot put " + target + " in place: " + strerror(fail);
                }
            }
        } else if (kst::sys::unlink(target.c_str()) == 0) {
            actions++;
        } else if (errno != ENOENT && !fail) {
            fail = errno;
            if (why) *why = "cannot remove " + target + ": " + strerror(fail);
        }
        const std::string d = dir_of(target);
        if (std::find(synced.begin(), synced.end(), d) == synced.end()) synced.push_back(d);
    }
    for (const std::string &d : synced) {
        unique_fd fd(kst::sys::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        sync_dir(fd.get());
    }
    if (fail) return fail;
    if (kst::sys::unlink((dir + "/" + n).c_str()) == 0) {
        actions++;
    } else if (errno != ENOENT) {
        const int err = errno;
        if (why) *why = "cannot remove " + dir + "/" + n + ": " + strerror(err);
        return err;
    }
    return 0;
}

}  // namespace

int complete_sets(const std::string &root, std::string *why) {
    const std::string dir = root + std::string(kJournalDir);
    unique_fd jd(kst::sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!jd) {
        if (errno == ENOENT) return 0;
        const int err = errno;
        if (why) *why = "cannot open " + dir + ": " + strerror(err);
        errno = err;
        return -1;
    }
    std::vector<std::string> names;
    if (!journal_names(jd.get(), names, false)) {
        const int err = errno ? errno : EIO;
        if (why) *why = "cannot read " + dir + ": " + strerror(err);
        errno = err;
        return -1;
    }
    int done = 0, fail = 0;
    for (const std::string &n : names) {
        if (!ends_with(n, ".journal")) continue;
        const std::string id = n.substr(0, n.size() - 8);
        // A writer still carrying its set out holds the lock: wait for it
        // (it only renames and removes), then look again.
        unique_fd lock = take_set_lock(jd.get(), id, true, true);
        // A journal without its record (an older writer's) on a file system
        // with nothing free: no writer can hold a lock on a file that is not
        // there, so it is completed all the same.
        const bool unlockable = !lock && (errno == ENOSPC || errno == EDQUOT || errno == EROFS);
        if (!lock && !unlockable) {
            if (!fail) {
                fail = errno;
                if (why) *why = "cannot lock " + dir + "/" + id + ".pending: " + strerror(fail);
            }
            continue;
        }
        struct stat st;
        if (fstatat(jd.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::string reason;
            if (int err = carry_out(root, dir, n, done, why && !fail ? &reason : nullptr)) {
                if (!fail) {
                    fail = err;
                    if (why) *why = reason;
                }
                continue;  // the journal and its record stay
            }
        }
        // The set is over: its record (the lock) goes.
        (void)kst::sys::unlinkat(jd.get(), (id + ".pending").c_str(), 0);
    }
    if (done) sync_dir(jd.get());
    if (fail) {
        errno = fail;
        return -1;
    }
    return done;
}

int recover_sets(const std::string &root, std::string *why) {
    const std::string dir = root + std::string(kJournalDir);
    // Nothing is created and nothing is written when there is nothing to
    // do: recovery must work on a full file system.
    int actions = complete_sets(root, why);
    if (actions < 0) return -1;
    unique_fd jd(kst::sys::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!jd) return errno == ENOENT ? actions : -1;
    std::vector<std::string> names;
    if (!journal_names(jd.get(), names, true)) return -1;

    // Sets that never committed: their staged files and records, once
    // their writer is gone (its lock is free).
    bool removed = false;
    for (const std::string &n : names) {
        bool pending = ends_with(n, ".pending"), tmp = ends_with(n, ".tmp");
        if (!pending && !tmp) continue;
        const bool hidden = n[0] == '.';
        std::string id = n.substr(hidden ? 1 : 0, n.size() - (pending ? 8 : 4) - (hidden ? 1 : 0));
        struct stat st;
        if (fstatat(jd.get(), (id + ".journal").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;  // committed meanwhile
        unique_fd lock;
        if (hidden) {
            // A record not yet given its name: its writer locks it first.
            lock.reset(kst::sys::openat(jd.get(), n.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            if (!lock || flock_retry(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
        } else {
            lock = take_set_lock(jd.get(), id, false, false);
            if (!lock) {
                if (errno != ENOENT) continue;  // held: its writer still stages
            }
        }
        if (pending && !hidden) {
            std::string text;
            if (read_file(dir + "/" + n, text)) {
                const bool relative = text.compare(0, kHeader.size(), kHeader) == 0;
                const std::string prefix = std::string(kTempPrefix) + id + ".";
                std::vector<std::string> made;
                for (std::string_view line : split_lines(text)) {
                    std::vector<std::string> f = get_fields(line);
                    std::string path;
                    if (f.size() != 2) continue;
                    const bool whole = f[0] == "dirA" || f[0] == "madeA";
                    if (whole) f[0].pop_back();
                    if (!below_root(whole ? "" : root, f[1], relative && !whole, path)) continue;
                    if (f[0] == "made") made.push_back(path);
                    if (f[0] != "dir") continue;
                    unique_fd sd(kst::sys::open(path.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
                        if (kst::sys::unlinkat(sd.get(), t.c_str(), 0) == 0) actions++;
                    if (!doomed.empty()) sync_dir(sd.get());
                }
                // The directories it made, last first, where they are empty.
                for (auto d = made.rbegin(); d != made.rend(); ++d)
                    if (kst::sys::rmdir(d->c_str()) == 0) actions++;
            }
        }
        if (kst::sys::unlinkat(jd.get(), n.c_str(), 0) == 0) {
            actions++;
            removed = true;
        }
    }
    if (removed) sync_dir(jd.get());
    return actions;
}

}  // namespace kst
