// Landing a change together with its revision, the live marks and the
// pending marker, and keeping the store within its bound.
#include "core/revision/commit.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>

#include "core/change.h"
#include "core/file_set.h"
#include "core/files.h"
#include "core/module.h"
#include "core/revision/keys.h"
#include "core/revision/live.h"
#include "core/revision/objects.h"

namespace tool::rev {
namespace {

std::string errtext(const std::string &what, int e) { return what + ": " + strerror(e); }

// How many StoreLock objects the process holds nested; the lock file is opened when this leaves
// zero and closed when it returns there.
int &lock_depth() {
    static int d = 0;
    return d;
}
int &lock_fd() {
    static int f = -1;
    return f;
}

// Creates each missing directory below the root, parents with 0755 and the last one with mode. For
// root "/r" and dir "/r/var/lock" it makes "/r/var", then "/r/var/lock". A directory that exists
// already (EEXIST) is accepted with the mode it has.
void make_dir(const std::string &dir, mode_t mode) {
    const std::string root = cfg_root_get();
    // Runs up to and including dir.size(), since the last part has no slash after it to trigger
    // its creation.
    for (size_t i = root.size() + 1; i <= dir.size(); i++) {
        if (i != dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (cfg_io_mkdir(part.c_str(), i == dir.size() ? mode : 0755) != 0 && errno != EEXIST)
            throw Failure(errtext("cannot create " + part, errno));
    }
}

// The real file behind a path: a module file may be a link, which stays.
std::string resolved(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char *real = realpath(path.c_str(), nullptr);
    // A dangling link has no real file, so the link's own path is used.
    if (!real) return path;
    std::string r = real;
    free(real);
    return r;
}

// The file's content, mode and owner now. A missing file, or a path through something that is no
// directory, is a normal result with exists unset; other failures throw, which happens before
// commit() has staged anything.
Version read_now(const std::string &full) {
    Version v;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return v;
        throw Failure(errtext("cannot look at " + full, errno) + "; nothing changed");
    }
    if (!S_ISREG(st.st_mode))
        throw Failure(full + " is " + file_kind(st.st_mode) + "; nothing changed");
    // EIO stands in when the failed read left errno at zero, so that the message does not end in
    // "Success".
    if (!tool::read_file(full, v.data))
        throw Failure(errtext("cannot read " + full, errno ? errno : EIO) + "; nothing changed");
    v.exists = true;
    // Drops the file type bits but keeps setuid, setgid and sticky, so modes can be compared and
    // written back as they are.
    v.mode = st.st_mode & 07777;
    v.uid = st.st_uid;
    v.gid = st.st_gid;
    return v;
}

// Zero-padded to eight digits so that names sort by number: 42 with "h" gives "00000042.h".
std::string number_name(unsigned n, const char *ext) {
    char buf[32];
    snprintf(buf, sizeof buf, "%08u.%s", n, ext);
    return buf;
}

// Two draws of 32 random bits each, written as 16 hex digits.
std::string token() {
    std::random_device rd;
    char buf[32];
    snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
    return buf;
}

}  // namespace

// The effective user's name, or the uid in digits when there is no passwd entry or the entry does
// not fit the buffer.
std::string user_name() {
    uid_t u = geteuid();
    struct passwd pw, *found = nullptr;
    char buf[1024];
    if (getpwuid_r(u, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
    return std::to_string(u);
}

// Maps paths below the root to the modules that have a change hook, each module once and in the
// order its first file appears. Paths that belong to no module, or to one without such a hook, are
// left out.
std::vector<ModuleApply> modules_of(const std::vector<std::string> &paths) {
    std::vector<ModuleApply> out;
    for (const std::string &p : paths) {
        std::string name = module_of(p);
        if (name.empty()) continue;
        const cfg_catalogue_entry *e = cfg_catalogue_find(name.c_str());
        Module m{e, name, {}};  // its hooks only: no keys needed
        // The entry is tested first, so has_change() does not see a module without one.
        if (!e || !has_change(m)) continue;
        ModuleApply a{name, {}};
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
    return out;
}

std::string module_names(const std::vector<ModuleApply> &mods) {
    std::string out;
    for (const ModuleApply &m : mods) out += (out.empty() ? "" : ", ") + m.module;
    return out;
}

// Nested locks in one process just count: commit() may run while its caller holds a StoreLock. The
// count goes up before the work is done, so each failure path has to take it back, or the next
// StoreLock would believe the file was locked.
StoreLock::StoreLock() {
    if (lock_depth()++ > 0) return;
    try {
        make_dir(root_path("/var/lock/kestrel"), 0700);
    } catch (...) {
        lock_depth()--;
        throw;
    }
    const std::string path = root_path("/var/lock/kestrel/history.lock");
    lock_fd() = cfg_io_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // cfg_io_lock() gives its error as the return value, unlike the open, which leaves it in
    // errno; e holds either one, zero meaning locked.
    int e = lock_fd() < 0 ? errno : cfg_io_lock(lock_fd(), LOCK_EX);
    if (e) {
        if (lock_fd() >= 0) close(lock_fd());
        lock_fd() = -1;
        lock_depth()--;
        throw Failure(errtext("cannot lock the revision store", e));
    }
}

// The outermost object closes the descriptor; there is no separate unlock, the lock goes with it.
StoreLock::~StoreLock() {
    if (--lock_depth() > 0) return;
    close(lock_fd());
    lock_fd() = -1;
}

// Resets the bookkeeping without closing the descriptor, so the next StoreLock opens the file
// anew. StoreLock objects made before the call must not be destroyed after it, as they would take
// the count below zero.
void StoreLock::forget() {
    lock_depth() = 0;
    lock_fd() = -1;
}

// When this throws, the destructor does not run, so cfg_unlock() gets a handle that was really
// obtained.
ConfigLock::ConfigLock() : lock_(cfg_lock_config(1)) {
    if (!lock_) throw Failure(errtext("cannot lock the configuration", errno));
}
ConfigLock::~ConfigLock() { cfg_unlock(lock_); }

// Queues new content for a file; nothing is read or written until commit(). A file that exists
// keeps its mode and owner, and new_mode serves one that is created. The revision names the path
// as given, while the write goes to the file behind a link.
void Change::write(const std::string &path, std::string data, mode_t new_mode) {
    Target t;
    t.full = resolved(path);
    t.rel = below_root(path);
    t.data = std::move(data);
    t.new_mode = new_mode;
    targets_.push_back(std::move(t));
}

// Queues an exact state, mode and owner included. A Version that does not exist removes the file,
// which is how a restore records removals.
void Change::put(const std::string &rel, Version v) {
    Target t;
    t.rel = rel;
    t.full = resolved(full_path(rel));
    t.exact = std::move(v);
    targets_.push_back(std::move(t));
}

// An early refusal, before a caller does its work; commit() makes the same check again under the
// store lock.
void refuse_if_pending() {
    if (auto p = read_pending()) throw Pending_refused(waiting_text(*p));
}

// Compares the targets with the files as they are, then gathers file writes, objects, header,
// manifest, index, live marks, usage and marker in one FileSet, so that they land together. With
// into, the caller's set already carries the files themselves: only the store's part is added to
// it, and the caller commits. Returns the new revision's number, or 0 when none was recorded.
unsigned Change::commit(cfg_restore_set *into) {
    StoreLock lock;
    std::optional<Pending> pending = read_pending();
    if (pending && !consume_) throw Pending_refused(waiting_text(*pending));
    // A store's first change makes its key, written with it.
    const std::optional<std::string> new_key = begin_naming();

    // Ascending: the last one is taken as the newest, and the bound below drops from the front.
    const std::vector<unsigned> have = numbers();
    const unsigned newest = have.empty() ? 0 : have.back();
    std::vector<std::string> extra;
    for (const Target &t : targets_) extra.push_back(t.rel);
    Snapshot snap = snapshot(extra);
    const Manifest &found = snap.files;
    std::map<std::string, size_t> prev_uses;  // the newest revision's objects, for the bound
    Manifest prev = newest ? read_manifest(newest, &prev_uses) : Manifest{};

    // What each target becomes, and what it is now (read under the lock).
    struct Write {
        std::string full;
        Version want;
    };
    std::vector<Write> writes;
    // Both are keyed by object name: fresh holds plain contents that the store lacks, packed their
    // deflated form. They are moved out of snap, so use these from here on; snap.files, content
    // and seen stay valid.
    std::map<std::string, std::string> fresh = std::move(snap.fresh);
    std::map<std::string, std::string> packed = std::move(snap.packed);
    changed_.clear();
    for (const Target &t : targets_) {
        Version now = read_now(t.full);
        Version want;
        if (t.exact) {
            want = *t.exact;
        } else {
            want.exists = true;
            want.data = t.data;
            want.mode = now.exists ? now.mode : t.new_mode;
            want.uid = now.exists ? now.uid : geteuid();
            want.gid = now.exists ? now.gid : getegid();
        }
        // Two missing files are equal whatever else the versions say. A difference in mode or
        // owner alone counts as a change: the same text going from 0644 to 0600 is recorded.
        const bool same = now.exists == want.exists &&
                          (!now.exists || (now.data == want.data && now.mode == want.mode &&
                                           now.uid == want.uid && now.gid == want.gid));
        if (same) continue;
        ChangedFile c;
        c.path = t.rel;
        // A content read moments ago under the same lock, or the content
        // it replaces, is not hashed again.
        const std::string *known_hash = nullptr;
        if (auto c = snap.content.find(t.rel);
            c != snap.content.end() && now.exists && c->second == now.data)
            known_hash = &snap.files.at(t.rel).hash;
        std::string now_hash;
        // Turns a version into its manifest state and puts content the store lacks into fresh. It
        // tells now from want by address and must be called for now first: when only the mode
        // changes, the second call reuses now_hash.
        auto state_of = [&](const Version &v) {
            State s;
            if (!v.exists) return s;
            s.exists = true;
            if (&v != &now && now.exists && !now_hash.empty() && v.data == now.data)
                s.hash = now_hash;
            else
                s.hash = &v == &now && known_hash ? *known_hash : object_name(v.data);
            if (&v == &now) now_hash = s.hash;
            s.mode = v.mode, s.uid = v.uid, s.gid = v.gid;
            // Applies to the replaced content too, so the old state can be brought back even if no
            // revision had stored it.
            if (!fresh.count(s.hash) && !have_object(s.hash)) fresh.emplace(s.hash, v.data);
            return s;
        };
        c.before = state_of(now);
        c.after = state_of(want);
        // Needs want whole, so it comes before want is moved into writes.
        if (is_settings_file(t.rel)) c.keys = changed_keys(now, want, c.key_count);
        changed_.push_back(std::move(c));
        writes.push_back({t.full, std::move(want)});
    }
    // Stored sizes of new objects.
    for (const auto &[h, data] : fresh)
        if (!packed.count(h)) packed[h] = deflate(data);
    // Fills in a state's stored size: from packed for an object written by this commit, else the
    // size it carries already, else from the store.
    auto sized = [&](State s) {
        if (!s.exists) return s;
        if (auto p = packed.find(s.hash); p != packed.end()) {
            s.stored = p->second.size();
        } else if (s.stored == 0) {
            s.stored = stored_size(s.hash);
        }
        return s;
    };
    Manifest after = found;
    for (ChangedFile &c : changed_) {
        c.before = sized(c.before);
        c.after = sized(c.after);
        if (c.after.exists)
            after[c.path] = c.after;
        else
            after.erase(c.path);
    }
    // The state before the change as the manifest records files: "found"
    // holds what the snapshot saw, the targets as read now.
    // (Made when needed: the first revision's live marks, a confirm.)
    std::optional<Manifest> before_memo;
    // The reference stays valid to the end of commit(). Call it only once changed_ has its stored
    // sizes, as they are copied into the memo.
    auto before_all = [&]() -> const Manifest & {
        if (!before_memo) {
            before_memo = found;
            for (const ChangedFile &c : changed_)
                if (c.before.exists)
                    (*before_memo)[c.path] = c.before;
                else
                    before_memo->erase(c.path);
        }
        return *before_memo;
    };

    // Modules given by the caller win, even an empty list; otherwise they follow from the files
    // that really changed.
    if (!modules_given_) {
        std::vector<std::string> paths;
        for (const ChangedFile &c : changed_) paths.push_back(c.path);
        modules_ = modules_of(paths);
    }
    const bool marking = ctx_.apply && !modules_.empty();
    // Matters when no target changed: after is then just the snapshot, so a difference from prev
    // means files were altered without a revision. An empty store has nothing to differ from.
    const bool outside = newest && after != prev;
    const bool record = !changed_.empty() || (mark_always_ && outside);
    // Both returns come before any directory is made or anything is staged. The second also stops
    // an apply or a confirm whose targets all hold their values already, unless mark_always_ or
    // consume_ is set.
    if (!record && !marking && !consume_ && !ctx_.confirm) return 0;
    if (changed_.empty() && !mark_always_ && !consume_) return 0;

    // With 5 as the newest, a recorded change becomes 6; without a record, the marks and the
    // marker refer to 5.
    const unsigned number = record ? newest + 1 : newest;
    const std::string store = store_dir();
    make_dir(store, 0700);
    // make_dir() leaves the mode of an existing directory alone, so it is set here each time.
    cfg_io_chmod(store.c_str(), 0700);
    make_dir(objects_dir(), 0700);

    FileSet set;
    set.make_parents(make_dirs_);
    // With into, these writes belong to the caller's set and are not staged twice.
    if (!into)
        for (const Write &w : writes) {
            if (w.want.exists)
                set.write(w.full, w.want.data, w.want.mode, w.want.uid, w.want.gid);
            else
                set.remove(w.full);
        }
    for (const auto &[h, p] : packed) set.write_new(object_path(h), p, 0600);
    if (new_key) set.write_new(store + "/key", *new_key, 0600);

    Header header;
    std::string head_text, man_packed;
    if (record) {
        header.number = number;
        header.time = static_cast<int64_t>(time(nullptr));
        header.who = ctx_.who.empty() ? user_name() : ctx_.who;
        header.kind = ctx_.kind.empty() ? "change" : ctx_.kind;
        header.command = ctx_.text;
        header.files = changed_;
        head_text = header_text(header);
        // The replaced states go into the manifest beside the new ones, so that their objects
        // count as used by this revision.
        std::vector<State> keep;
        for (const ChangedFile &c : changed_) keep.push_back(c.before);
        man_packed = deflate(manifest_text(after, keep));
        set.write_new(store + "/" + number_name(number, "h"), head_text, 0600);
        set.write_new(store + "/" + number_name(number, "m"), man_packed, 0600);
        // The history of the old format is not carried over.
        if (!newest)
            for (const std::string &name : entries(root_path("/var/data/kestrel/history"), false))
                set.remove(root_path("/var/data/kestrel/history/" + name));
    }
    // The next snapshot reads only what changed since: the files written
    // now have new times, so they are read again. Also without a revision
    // (recover, apply) when this one had to read files the index did not
    // vouch for.
    if (record || !snap.content.empty()) {
        std::map<std::string, Seen> index;
        for (const auto &[p, s] : after) {
            Seen seen;
            auto it = snap.seen.find(p);
            if (it != snap.seen.end() && it->second.state == s) seen = it->second;
            seen.state = s;
            index[p] = seen;
        }
        set.write_new(store + "/index", index_text(index), 0600);
    }

    // Live marks: the first revision marks every module as found.
    LiveMarks live = read_live();
    bool live_changed = false;
    if (!live.found) {
        for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++) {
            LivePoint lp;
            for (const std::string &f : module_files(e->name)) {
                auto it = before_all().find(f);
                // A file missing from the manifest is recorded as absent, so that going back to
                // this point removes it.
                lp.files[f] = it == before_all().end() ? State{} : it->second;
            }
            live.modules[e->name] = lp;
        }
        live.found = live_changed = true;
    }
    // Copied after the first-time setup but before this change marks its modules; taken later, the
    // rollback would lead to the very state it should undo.
    const LiveMarks live_prev = live;  // the previous live points, for a rollback
    if (marking) {
        for (const ModuleApply &a : modules_) {
            LivePoint lp;
            lp.revision = number;
            for (const std::string &f : module_files(a.module)) {
                auto it = after.find(f);
                lp.files[f] = it == after.end() ? State{} : it->second;
            }
            live.modules[a.module] = lp;
            auto &mk = live.marks[number];
            // Applying again without a new revision meets the same number, hence the test for a
            // module listed already.
            if (std::find(mk.begin(), mk.end(), a.module) == mk.end()) mk.push_back(a.module);
        }
        live_changed = true;
    }

    // The rollback of a change that waits for confirmation: the applied
    // modules' files as at their previous live point, the other files it
    // changed as they were.
    std::optional<Pending> marker;
    if (ctx_.confirm) {
        Pending p;
        p.revision = number;  // the newest when the apply records none
        p.seconds = ctx_.confirm;
        // Absolute time: 60 seconds confirmed from time 1000 gives 1060.
        p.deadline = static_cast<int64_t>(time(nullptr)) + ctx_.confirm;
        p.token = token();
        p.command = ctx_.text;
        p.modules = modules_;
        std::set<std::string> planned;
        const LiveMarks &from = live_prev;
        for (const ModuleApply &a : modules_) {
            auto lp = from.modules.find(a.module);
            for (const std::string &f : module_files(a.module)) {
                State s;
                // The live point can be older than this change: edits saved earlier but not
                // applied are rolled back too. A file that neither the live point nor the earlier
                // state knows keeps the empty State, meaning absent.
                if (lp != from.modules.end() && lp->second.files.count(f))
                    s = lp->second.files.at(f);
                else if (auto it = before_all().find(f); it != before_all().end())
                    s = it->second;
                p.plan.push_back({f, s});
                planned.insert(f);
            }
        }
        // Files that a module's plan covers are skipped, so each has one state to return to.
        for (const ChangedFile &c : changed_)
            if (!planned.count(c.path)) p.plan.push_back({c.path, c.before});
        marker = p;
    }

    // The bound, oldest first; the newest always stays.
    std::vector<unsigned> kept = have;
    if (record) kept.push_back(number);
    const Bounds b = bounds();
    // What each revision takes: from the usage summary when it covers
    // exactly the revisions there are, else from their manifests.
    Usage use;
    std::optional<Usage> saved = read_usage();
    // The sizes are compared first because std::equal() reads as many entries of saved as have
    // holds. Revisions 3, 4, 5 against a summary of 3, 4 are not covered, and the summary is
    // rebuilt.
    const bool covered = saved && saved->own.size() == have.size() &&
                         std::equal(have.begin(), have.end(), saved->own.begin(),
                                    [](unsigned n, const auto &o) { return n == o.first; });
    if (covered) {
        use = std::move(*saved);
    } else {
        // Builds, per object, its stored size and the newest revision using it: one used by 3 and
        // 5 gets 5.
        for (unsigned n : have) {
            std::map<std::string, size_t> refs;
            if (n == newest)
                refs = prev_uses;
            else
                read_manifest(n, &refs);
            for (const auto &[h, stored] : refs) {
                auto &o = use.objects[h];
                o.first = stored;
                o.second = std::max(o.second, n);
            }
        }
    }
    // Header and manifest bytes as they are (the header's size depends on
    // who and when, so the summary does not keep it).
    for (unsigned n : have) {
        struct stat st;
        size_t bytes = 0;
        for (const char *ext : {"h", "m"}) {
            const std::string p = store + "/" + number_name(n, ext);
            if (stat(p.c_str(), &st) != 0) throw Failure(errtext("cannot look at " + p, errno));
            bytes += static_cast<size_t>(st.st_size);
        }
        use.own[n] = bytes;
    }
    // The new revision uses its files and the states its change replaced.
    if (record) {
        // number is higher than every earlier revision, so plain assignment keeps the newest user.
        for (const auto &[p, s] : after) use.objects[s.hash] = {s.stored, number};
        for (const ChangedFile &c : changed_)
            if (c.before.exists) use.objects[c.before.hash] = {c.before.stored, number};
        use.own[number] = head_text.size() + man_packed.size();
    }
    // Objects the live marks and the marker need stay whatever goes.
    std::map<std::string, size_t> pinned;
    for (const auto &[m, lp] : live.modules)
        for (const auto &[f, s] : lp.files)
            if (s.exists) pinned[s.hash] = s.stored;
    if (marker)
        for (const PlanFile &f : marker->plan)
            if (f.state.exists) pinned[f.state.hash] = f.state.stored;
    if (pending && !consume_)
        for (const PlanFile &f : pending->plan)
            if (f.state.exists) pinned[f.state.hash] = f.state.stored;
    // Bytes the store would take if kept began at from_index, with the objects needed then left in
    // objs. Keying by hash counts a shared object once, and pinned ones count in any case. With 3,
    // 4, 5 kept, an object last used by 4 counts from index 0 or 1, but not from 2.
    auto used_bytes = [&](size_t from_index, std::map<std::string, size_t> &objs) {
        objs = pinned;
        size_t total = 0;
        for (size_t i = from_index; i < kept.size(); i++) total += use.own[kept[i]];
        if (from_index < kept.size())
            for (const auto &[h, o] : use.objects)
                if (o.second >= kept[from_index]) objs[h] = o.first;
        for (const auto &[h, n] : objs) total += n;
        return total;
    };
    size_t first = 0;
    std::map<std::string, size_t> objs;
    // Count is tested before size: with max_count 3 and five revisions, first reaches 2 before any
    // bytes are added up. One revision stays even if it alone exceeds max_bytes.
    while (kept.size() - first > 1 &&
           (kept.size() - first > b.max_count || used_bytes(first, objs) > b.max_bytes))
        first++;
    // The loop can end without having filled objs for the final first, for example with a single
    // revision, where objs is still empty; the sweep below would then remove objects in use.
    used_bytes(first, objs);
    for (size_t i = 0; i < first; i++) {
        set.remove(store + "/" + number_name(kept[i], "h"));
        set.remove(store + "/" + number_name(kept[i], "m"));
        live.marks.erase(kept[i]);
        live_changed = true;
    }
    // Sweeps whatever no kept revision, live point or marker needs. Objects in packed are spared
    // because this same set writes them.
    for (const std::string &name : entries(objects_dir(), false))
        if (!objs.count(name) && !packed.count(name)) set.remove(object_path(name));
    if (first > 0 || record || (!covered && !kept.empty())) {
        for (size_t i = 0; i < first; i++) use.own.erase(kept[i]);
        // Objects whose newest user was dropped leave the summary even when pinned; the pins are
        // worked out afresh on each commit.
        for (auto it = use.objects.begin(); it != use.objects.end();)
            if (first < kept.size() && it->second.second >= kept[first])
                ++it;
            else
                it = use.objects.erase(it);
        set.write_new(store + "/usage", usage_text(use), 0600);
    }
    if (live_changed) set.write_new(store + "/live", live_text(live), 0600);

    if (marker) {
        // Takes fresh along because contents from this change are not in the store before the set
        // lands. It is prepared ahead of the commit, so the marker does not land without its
        // rollback.
        stage_rollback(marker->plan, fresh);
        set.write_new(pending_path(), pending_text(*marker), 0600);
    } else if (consume_) {
        // The marker goes in the same set as the change that settles it.
        set.remove(pending_path());
    }
    try {
        if (into)
            set.stage_into(into);
        else
            set.commit();
    } catch (...) {
        // The staged rollback lies outside the set, so a failure has to drop it here.
        if (marker) drop_staged_rollback();
        throw;
    }
    return record ? number : 0;
}

}  // namespace tool::rev
