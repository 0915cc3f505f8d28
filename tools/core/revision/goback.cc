/*
 * Works out how to go back in the revisions and carries it out. A rollback plan makes the files
 * match a whole revision; a revert plan undoes only what one revision changed and compares the
 * versions before it, after it and now, so that later changes are noticed. Both plans list
 * versions to put, with their diffs and modules, and carry_out() lands them as one Change unless
 * the plan holds conflicts. The remaining functions show revisions as diffs or turn one into a
 * backup text, for which the library's root points at a scratch tree for a while.
 */
#include "core/revision/goback.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/backup.h"
#include "core/error.h"
#include "core/files.h"
#include "core/revision/objects.h"
#include "kestrel.h"

namespace tool::rev {
namespace {

// A missing file, or a path through something that is no directory, counts as absent. Other errors
// throw, so that a file that cannot be looked at is not taken for a removed one.
Version current(const std::string &rel) {
    Version v;
    const std::string full = full_path(rel);
    struct stat st;
    if (stat(full.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return v;
        throw Failure("cannot look at " + full + ": " + strerror(errno));
    }
    // Anything but a regular file, such as a directory, counts as absent too.
    if (!S_ISREG(st.st_mode)) return v;
    if (!tool::read_file(full, v.data))
        throw Failure("cannot read " + full + ": " + strerror(errno ? errno : EIO));
    v.exists = true;
    v.mode = st.st_mode & 07777;
    v.uid = st.st_uid;
    v.gid = st.st_gid;
    return v;
}

// Two absent versions are equal whatever their other fields hold.
bool same(const Version &a, const Version &b) {
    return a.exists == b.exists && (!a.exists || (a.data == b.data && a.mode == b.mode &&
                                                  a.uid == b.uid && a.gid == b.gid));
}

// The first line of each key of a settings text, in file order.
std::vector<std::pair<std::string, std::string>> settings_lines(const std::string &text) {
    // Keys are told apart ignoring case, but each is returned as its first line spells it.
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> seen;
    for (const std::string &line : split_lines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = line.substr(0, eq);
        if (seen.insert(upper(key)).second) out.emplace_back(key, line);
    }
    return out;
}

// The raw line of key in a settings text (the first), or nullopt.
std::optional<std::string> line_of(const std::string &text, const std::string &key) {
    const std::string k = upper(key);
    for (const std::string &line : split_lines(text)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0 && upper(line.substr(0, eq)) == k) return line;
    }
    return std::nullopt;
}

// text with key's line replaced by line, removed (nullopt) or added.
std::string with_line(const std::string &text, const std::string &key,
                      const std::optional<std::string> &line) {
    // Works on the raw text so that the other lines, with their line ends, stay as they are. Only
    // the first line of the key is replaced or removed.
    const std::string k = upper(key);
    std::string out;
    bool done = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string l = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        std::string bare = !l.empty() && l.back() == '\r' ? l.substr(0, l.size() - 1) : l;
        size_t eq = bare.find('=');
        if (!done && eq != std::string::npos && eq > 0 && upper(bare.substr(0, eq)) == k) {
            done = true;
            if (line) out += *line + "\n";
            continue;
        }
        out += l + (end == std::string::npos ? "" : "\n");
    }
    // An added line goes to the end. A last line without a newline gets one first: C=3 added to
    // "A=1" gives A=1 and C=3 on two lines, not "A=1C=3".
    if (!done && line) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += *line + "\n";
    }
    return out;
}

// The first revision after n whose header names key (or the file) of rel.
std::optional<unsigned> changed_again(unsigned n, const std::string &rel,
                                      const std::optional<std::string> &key) {
    for (unsigned m : numbers()) {
        if (m <= n) continue;
        std::optional<Header> h = find_header(m);
        // A revision whose header is not found is passed over, not treated as an error.
        if (!h) continue;
        for (const ChangedFile &f : h->files) {
            if (f.path != rel) continue;
            if (!key) return m;
            if (f.keys.size() < f.key_count) return m;  // not all named: taken as changed
            for (const std::string &k : f.keys)
                if (upper(k) == upper(*key)) return m;
        }
    }
    return std::nullopt;
}

// Words a conflict: when no later header accounts for the change, it is put down to something
// outside the tool.
std::string again_text(unsigned n, const std::string &rel, const std::optional<std::string> &key) {
    std::optional<unsigned> m = changed_again(n, rel, key);
    std::string what = key ? *key + " of " + rel : rel;
    return m ? what + " was changed again by revision " + std::to_string(*m)
             : what + " was changed since outside the tool";
}

// Last step of both plans. The diffs run from the file as it is now to the version to put, so they
// show what carrying out the plan would do.
void finish(Plan &p) {
    std::vector<std::string> paths;
    for (const auto &[rel, v] : p.puts) {
        Version now = current(rel);
        p.diffs.push_back(diff_file(rel, now, v));
        paths.push_back(rel);
    }
    p.modules = modules_of(paths);
}

// Called by nftw() with FTW_DEPTH, so a directory is already empty when its turn comes. A nonzero
// result stops the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return ::remove(path);
}

}  // namespace

Plan plan_rollback(unsigned n) {
    read_header(n);  // names a revision the store holds
    Plan p;
    p.target = n;
    for (unsigned m : numbers())
        if (m > n) p.undone.push_back(m);
    // Paths from both sides are needed: a file that exists now but not in revision n differs from
    // the default State and is put as absent, which removes it.
    Manifest want = read_manifest(n);
    Snapshot now = snapshot();
    std::set<std::string> paths;
    for (const auto &[rel, s] : want) paths.insert(rel);
    for (const auto &[rel, s] : now.files) paths.insert(rel);
    for (const std::string &rel : paths) {
        auto w = want.find(rel);
        auto c = now.files.find(rel);
        State ws = w == want.end() ? State{} : w->second;
        State cs = c == now.files.end() ? State{} : c->second;
        if (ws == cs) continue;
        // The content is loaded while planning, so a lost object fails the plan before any file is
        // touched.
        p.puts.emplace_back(rel, version_of(ws));
    }
    finish(p);
    return p;
}

Plan plan_revert(unsigned n, bool force) {
    Header h = read_header(n);
    Plan p;
    p.target = n;
    for (const ChangedFile &f : h.files) {
        Version before = version_of(f.before), after = version_of(f.after), now = current(f.path);
        // Already as it was before revision n: nothing to put, and no conflict either.
        if (same(now, before)) continue;
        // Going key by key needs the file in all three versions. One that revision n created or
        // removed, or that is gone now, is handled whole further down.
        if (is_settings_file(f.path) && before.exists && after.exists && now.exists) {
            // Key by key: each key of revision n goes back to its line before n.
            std::string text = now.data;
            // Every key revision n changed (the header names only the first).
            std::vector<std::string> keys;
            // Starts with the keys before n and loses those still present after it; what is left
            // are the keys n removed. Before A=1, B=2 and after A=5, C=3 give A (changed), C
            // (added) and B (removed).
            std::set<std::string> seen;
            for (const auto &[k, v] : settings_lines(before.data)) seen.insert(upper(k));
            for (const auto &[k, l] : settings_lines(after.data)) {
                auto was = line_of(before.data, k);
                if (!was || *was != l) keys.push_back(k);
                seen.erase(upper(k));
            }
            for (const auto &[k, v] : settings_lines(before.data))
                if (seen.count(upper(k))) keys.push_back(k);
            for (const std::string &key : keys) {
                std::optional<std::string> was = line_of(before.data, key);
                std::optional<std::string> became = line_of(after.data, key);
                std::optional<std::string> is = line_of(now.data, key);
                // The key no longer has the line revision n left. The loop goes on, so that the
                // plan names every such key and not just the first.
                if (is != became && !force) {
                    p.conflicts.push_back(again_text(n, f.path, key));
                    continue;
                }
                // With the keys above and a present text of A=5, C=3, D=9, the result is A=1, D=9,
                // B=2: A goes back, C goes, B returns at the end and the later D stays.
                text = with_line(text, key, was);
            }
            Version v = now;
            v.data = text;
            // Mode and owner go back only when all three are still as revision n left them;
            // otherwise the present ones are kept, without a conflict.
            if (now.mode == after.mode && now.uid == after.uid && now.gid == after.gid) {
                v.mode = before.mode, v.uid = before.uid, v.gid = before.gid;
            }
            if (!same(v, now)) p.puts.emplace_back(f.path, v);
            continue;
        }
        if (!same(now, after) && !force) {
            p.conflicts.push_back(again_text(n, f.path, std::nullopt));
            continue;
        }
        // When the file did not exist before revision n, this put removes it.
        p.puts.emplace_back(f.path, before);
    }
    finish(p);
    return p;
}

unsigned carry_out(const Plan &p, const Context &ctx) {
    // All conflicts go into one message, and the check comes before the lock and the Change, so a
    // refused plan writes nothing.
    if (!p.conflicts.empty()) {
        std::string t;
        for (const std::string &c : p.conflicts) t += (t.empty() ? "" : "; ") + c;
        throw Failure(t + " (--force reverts it all the same); nothing changed");
    }
    // Held until commit() has returned, so that the whole set of files lands under one lock.
    ConfigLock config;
    Change c(ctx);
    for (const auto &[rel, v] : p.puts) c.put(rel, v);
    c.apply(p.modules);
    return c.commit();
}

// Uses the stored states only; what the files hold now plays no part.
std::vector<FileDiff> diff_revision(unsigned n) {
    Header h = read_header(n);
    std::vector<FileDiff> out;
    for (const ChangedFile &f : h.files)
        out.push_back(diff_file(f.path, version_of(f.before), version_of(f.after)));
    return out;
}

std::vector<FileDiff> diff_between(unsigned n, std::optional<unsigned> m) {
    read_header(n);
    Manifest a = read_manifest(n);
    if (m) {
        read_header(*m);
        return diff_manifests(a, read_manifest(*m));
    }
    Snapshot now = snapshot();
    std::set<std::string> paths;
    for (const auto &[rel, s] : a) paths.insert(rel);
    for (const auto &[rel, s] : now.files) paths.insert(rel);
    std::vector<FileDiff> out;
    for (const std::string &rel : paths) {
        auto x = a.find(rel);
        auto y = now.files.find(rel);
        State sa = x == a.end() ? State{} : x->second;
        State sb = y == now.files.end() ? State{} : y->second;
        if (sa == sb) continue;
        // The old side comes from the store, the new side from the file itself, read again here.
        out.push_back(diff_file(rel, version_of(sa), current(rel)));
    }
    return out;
}

std::string backup_at(unsigned n, std::vector<std::string> &warnings) {
    read_header(n);
    Manifest m = read_manifest(n);
    const char *tmp = getenv("TMPDIR");
    // mkdtemp() writes the final name over the X's in place, so dir holds the real path
    // afterwards. An empty TMPDIR counts as unset.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-at-XXXXXX";
    if (!mkdtemp(dir.data()))
        throw Failure(std::string("cannot make a scratch tree: ") + strerror(errno));
    // Copied before the root changes, so that it can be set back on both ways out.
    const std::string root = cfg_root_get();
    std::string text;
    try {
        for (const auto &[rel, s] : m) {
            std::string full = dir + rel;
            // Makes each parent in turn: for "/etc/a/settings" first etc, then etc/a. The results
            // are not looked at; a directory that could not be made shows up when the file is
            // written.
            for (size_t i = dir.size() + 1; i < full.size(); i++)
                if (full[i] == '/') cfg_io_mkdir(full.substr(0, i).c_str(), 0700);
            const std::string data = read_object(s.hash);
            if (int e = cfg_file_replace(full.c_str(), data.data(), data.size(), 0600, 0))
                throw Failure("cannot write " + full + ": " + strerror(e));
        }
        // From here until the root is set back, the library works on the scratch tree, so
        // backup_text() sees the files of revision n.
        cfg_root_set(dir.c_str());
        text = backup_text(warnings);
    } catch (...) {
        // The root goes back first, also when the failure came before it was changed, and then the
        // scratch tree is removed. FTW_PHYS keeps the walk from following links out of it.
        cfg_root_set(root.c_str());
        nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
        throw;
    }
    cfg_root_set(root.c_str());
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return text;
}

}  // namespace tool::rev
