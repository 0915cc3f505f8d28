// The change history, revert, and the watchdog that rolls back a change
// nobody confirmed.
#include "core/history.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "core/change.h"
#include "core/error.h"
#include "core/file_set.h"
#include "core/files.h"
#include "core/hooks.h"
#include "core/lock.h"
#include "core/module.h"
#include "core/record.h"
#include "core/report.h"
#include "core/value.h"
#include "kestrel.h"
#include "util/base64.h"

namespace tool::history {
namespace {

using json = nlohmann::json;

std::string root() { return cfg_root_get(); }
// This path and the ones below are composed on each call, so they follow the root the library has
// at that moment.
std::string history_dir() { return root_path("/var/data/kestrel/history"); }
std::string pending_path() { return history_dir() + "/pending"; }
std::string pid_path() { return root_path("/var/run/kestrel-confirm.pid"); }
std::string lock_path() { return root_path("/var/lock/kestrel/history.lock"); }

std::string errtext(const std::string &what, int e) { return what + ": " + strerror(e); }

// The command this process is running, set by begin(). The save functions take the entry's kind,
// its text and the confirmation time from here; until begin() is called the kind is empty and they
// fall back to a default.
Command &running() {
    static Command c;
    return c;
}
// True once this command has left a change waiting for confirmation; begin() clears it.
bool &pending_committed() {
    static bool b = false;
    return b;
}

// The real file behind a path: a module file may be a link, and the link
// stays while its target is replaced.
std::string resolved(const std::string &path) {
    // A missing file and a link whose target cannot be resolved both come back as given.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char *real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r = real;
    free(real);
    return r;
}

// Creates dir and its missing parents; the last one gets mode.
void make_dirs(const std::string &dir, mode_t mode) {
    // Starts behind the root, so the root itself is not created. With an empty root,
    // /var/lock/kestrel makes /var and /var/lock with 0755 and then the full path with mode. A
    // directory that exists is accepted and keeps its own mode.
    for (size_t i = root().size() + 1; i <= dir.size(); i++) {
        if (i != dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), i == dir.size() ? mode : 0755) != 0 && errno != EEXIST)
            throw Failure(errtext("cannot create " + part, errno));
    }
}

// The path below the root, as entries name files.
std::string below_root(const std::string &given) {
    // Runs of slashes become one first, so that the comparison with the root works. With root
    // /srv/r, "/srv/r//etc/settings" gives "/etc/settings", while "/srv/rx/f" stays whole because
    // no slash follows the prefix.
    std::string path;
    for (char c : given)
        if (c != '/' || path.empty() || path.back() != '/') path += c;
    const std::string r = root();
    if (!r.empty() && path.compare(0, r.size(), r) == 0 && path.size() > r.size() &&
        path[r.size()] == '/')
        return path.substr(r.size());
    return path;
}

// Zero padding makes the order of names the order of numbers: 7 becomes 00000007.json.
std::string entry_name(unsigned n) {
    char buf[32];
    snprintf(buf, sizeof buf, "%08u.json", n);
    return buf;
}

// Entry numbers present, ascending.
std::vector<unsigned> numbers() {
    std::vector<unsigned> out;
    for (const std::string &name : entries(history_dir(), false)) {
        // Eight digits and ".json" make 13 characters. Everything else in the directory, such as
        // the pending marker, is passed over.
        if (name.size() != 13 || name.compare(8, 5, ".json") != 0) continue;
        if (!std::all_of(name.begin(), name.begin() + 8,
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        out.push_back(static_cast<unsigned>(std::stoul(name.substr(0, 8))));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- The lock over the history and the pending marker ----------------------

// Every change, confirm and rollback holds it while it looks at the pending
// marker and commits, so two of them never interleave. Re-entrant within the
// process.
class Lock {
  public:
    Lock() {
        // A nested lock must not open the file again: flock() treats a second open of the same
        // file as another holder, and the process would wait for itself. recover_pending() relies
        // on this when it calls rollback() with the lock held.
        if (depth()++ > 0) return;
        try {
            make_dirs(root_path("/var/lock/kestrel"), 0700);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the count has to be taken back
            // by hand on each failing path.
            depth()--;
            throw;
        }
        fd() = open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd() < 0 || flock(fd(), LOCK_EX) != 0) {
            // Saved first because close() may change errno.
            int e = errno;
            if (fd() >= 0) close(fd());
            fd() = -1;
            depth()--;
            throw Failure(errtext("cannot lock the change history", e));
        }
    }
    ~Lock() {
        if (--depth() > 0) return;
        // Closing the descriptor releases the lock; only the outermost holder gets here.
        close(fd());
        fd() = -1;
    }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    // A forked watchdog starts without the parent's lock.
    static void forget() {
        // The count and the descriptor are copied by fork(). Without this reset a lock taken in
        // the child would look nested and lock nothing.
        depth() = 0;
        fd() = -1;
    }

  private:
    static int &depth() {
        static int d = 0;
        return d;
    }
    static int &fd() {
        static int f = -1;
        return f;
    }
};

// The library's lock over the whole configuration, for the changes of
// several files this layer makes itself (revert, rollback). Taken before
// Lock, as the module lock of a set is.
class ConfigLock {
  public:
    ConfigLock() : lock_(cfg_lock_config(1)) {
        if (!lock_) throw Failure(errtext("cannot lock the configuration", errno));
    }
    ~ConfigLock() { cfg_unlock(lock_); }
    ConfigLock(const ConfigLock &) = delete;
    ConfigLock &operator=(const ConfigLock &) = delete;

  private:
    cfg_lock *lock_;
};

// ---- Files ------------------------------------------------------------------

FileState snapshot(const std::string &path) {
    FileState s;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // A missing file is a state of its own, with exists false. Any other error throws, so that
        // an unreadable file is never recorded as absent.
        if (errno == ENOENT) return s;
        throw Failure(errtext("cannot look at " + path, errno));
    }
    if (!S_ISREG(st.st_mode)) throw Failure(path + " is not a regular file");
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) throw Failure(errtext("cannot read " + path, errno));
    bool ok = read_stream(f, s.data);
    int e = errno;
    fclose(f);
    if (!ok) throw Failure(errtext("cannot read " + path, e));
    s.exists = true;
    // Only the permission bits, with set-id and sticky; the file type bits would spoil the
    // comparison with a stored mode.
    s.mode = st.st_mode & 07777;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    return s;
}

json state_json(const FileState &s) {
    if (!s.exists) return json{{"exists", false}};
    // The content is Base64 because a JSON string has to be UTF-8 while a file may hold any bytes.
    return json{{"exists", true},
                {"data", kst::base64_encode(s.data)},
                {"mode", s.mode},
                {"uid", s.uid},
                {"gid", s.gid}};
}

FileState state_of(const json &j) {
    FileState s;
    s.exists = j.at("exists").get<bool>();
    if (!s.exists) return s;
    // Missing or mistyped fields raise a JSON exception, which read_entry() turns into a Failure;
    // content that does not decode raises the Failure here.
    auto data = base64_decode(j.at("data").get<std::string>());
    if (!data) throw Failure("a history entry is damaged (file content)");
    s.data = std::move(*data);
    s.mode = j.at("mode").get<mode_t>();
    s.uid = j.at("uid").get<uid_t>();
    s.gid = j.at("gid").get<gid_t>();
    return s;
}

// ---- Diffs ------------------------------------------------------------------

bool is_settings_file(const std::string &path) {
    // True for /etc/settings, /etc/settings.x and /opt/x/settings. Such files are compared by key,
    // all others by line.
    std::string base = path.substr(path.rfind('/') + 1);
    if (path.rfind("/etc/", 0) == 0 && (base == "settings" || base.rfind("settings.", 0) == 0))
        return true;
    return path.rfind("/opt/", 0) == 0 && base == "settings";
}

// Keys in file order with the value the settings lookup reads for each: the
// text goes to an unnamed file so the library's own lookup reads it. Where
// no such file can be written (a file size limit, no memory), the value is
// the line's text after "=" without enclosing quotes.
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &text) {
    std::vector<std::pair<std::string, std::string>> out;
    FILE *f = nullptr;
    int fd = memfd_create("kestrel-diff", MFD_CLOEXEC);
    if (fd >= 0) {
        size_t done = 0;
        // write() may take only part of the data, so it is repeated from where it stopped. An
        // incomplete copy is not used: the size test below then leaves f null.
        while (done < text.size()) {
            ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        // After fdopen() the stream owns the descriptor and cfg_close() ends both; the descriptor
        // is closed by itself only when there is no stream.
        if (done == text.size() && lseek(fd, 0, SEEK_SET) == 0) f = fdopen(fd, "r");
        if (!f) close(fd);
    }
    std::set<std::string> seen;
    for (const std::string &line : split_lines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = line.substr(0, eq);
        // Keys are compared without regard to case and a repeated key is listed once, at its first
        // place and with its first spelling.
        if (!seen.insert(upper(key)).second) continue;
        if (f) {
            char *v = cfg_get_str(f, key.c_str());
            out.emplace_back(key, v ? v : "");
            free(v);
            continue;
        }
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        out.emplace_back(key, v);
    }
    if (f) cfg_close(f);
    return out;
}

// The catalogue's flags of a key of module file (its name or file):
// CFG_KEY_SECRET as is_secret_key() decides it (by the name's words for keys
// outside the module's table), CFG_KEY_BASE64 from the catalogue only.
unsigned key_flags(const std::string &file, const std::string &key) {
    // A file the catalogue does not know has no key information, so its values are not decoded,
    // but secrets are still recognised.
    const cfg_catalogue_entry *m = cfg_catalogue_find(file.c_str());
    const cfg_key_info *info = m ? cfg_key_info_find(m, key.c_str()) : nullptr;
    unsigned flags = info ? info->flags & CFG_KEY_BASE64 : 0u;
    if (is_secret_key(file, key)) flags |= CFG_KEY_SECRET;
    return flags;
}

// What a person sees of a value: Base64 fields decoded, secrets masked.
std::string show_value(const std::string &file, const std::string &key, const std::string &value,
                       bool &secret) {
    const unsigned flags = key_flags(file, key);
    secret = flags & CFG_KEY_SECRET;
    std::string v = value;
    if (flags & CFG_KEY_BASE64)
        if (auto plain = base64_decode(value)) v = *plain;
    // An empty secret is shown as empty, so the reader can tell unset from set. This test comes
    // before the shortening below, which would otherwise show the start of a long secret.
    if (secret && !v.empty()) return kMask;
    // Certificates and keys are summed up: the entry holds the whole
    // file anyway, and the bound is small.
    if (v.size() > 200)
        return v.substr(0, 60) + "... (" + std::to_string(v.size()) + " characters)";
    return v;
}

// History paths start with "/" below the root; reports name them without.
std::string mask_line(const std::string &path, const std::string &line) {
    // rfind with position 0 tests only the beginning, so exactly one leading slash is dropped:
    // /etc/settings becomes etc/settings.
    return tool::mask_line(path.substr(path.rfind('/', 0) == 0 ? 1 : 0), line);
}

// Lines removed ("- ") and added ("+ ") by a longest common subsequence;
// very long files are shown as all old lines out, all new lines in.
std::vector<std::string> line_diff(const std::string &path, const std::vector<std::string> &a,
                                   const std::vector<std::string> &b) {
    std::vector<std::string> out;
    const size_t n = a.size(), m = b.size();
    // The table below needs about n times m cells. 1000 by 1000 lines is still compared properly;
    // 1001 by 1000 is listed as all out, all in.
    if (n * m > 1000000) {
        for (const auto &l : a) out.push_back("- " + mask_line(path, l));
        for (const auto &l : b) out.push_back("+ " + mask_line(path, l));
        return out;
    }
    // L[i][j] is the length of the longest common subsequence of a from i on and b from j on. The
    // extra row and column of zeros stand for a used-up side, and the table is filled from the end
    // because each cell needs its right and lower neighbours.
    std::vector<std::vector<unsigned>> L(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    size_t i = 0, j = 0;
    // Walks forward along the longer remainder; on a tie the removal comes first. With a = {x, y}
    // and b = {x, z}, x is passed over, then y is listed as removed and z as added.
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            i++, j++;
        } else if (i < n && (j == m || L[i + 1][j] >= L[i][j + 1])) {
            out.push_back("- " + mask_line(path, a[i++]));
        } else {
            out.push_back("+ " + mask_line(path, b[j++]));
        }
    }
    return out;
}

FileDiff diff_of(const std::string &path, const FileState &before, const FileState &after) {
    FileDiff d;
    d.created = !before.exists && after.exists;
    d.removed = before.exists && !after.exists;
    // Mode and owner are compared only when the file exists on both sides; for a created or
    // removed file the other flags say enough.
    d.attributes =
        before.exists && after.exists &&
        (before.mode != after.mode || before.uid != after.uid || before.gid != after.gid);
    d.settings = is_settings_file(path);
    if (!d.settings) {
        d.lines =
            line_diff(path, before.exists ? split_lines(before.data) : std::vector<std::string>{},
                      after.exists ? split_lines(after.data) : std::vector<std::string>{});
        return d;
    }
    const std::string file = path.substr(path.rfind('/') + 1);
    auto old_values = before.exists ? settings_of(before.data) : decltype(settings_of("")){};
    auto new_values = after.exists ? settings_of(after.data) : decltype(settings_of("")){};
    std::map<std::string, std::string> old_by_key;
    for (auto &[k, v] : old_values) old_by_key[upper(k)] = v;
    std::set<std::string> now;
    for (auto &[k, v] : new_values) {
        now.insert(upper(k));
        auto it = old_by_key.find(upper(k));
        // The real values are compared, before masking: a changed secret is listed although both
        // of its sides show the same mask.
        if (it != old_by_key.end() && it->second == v) continue;
        KeyChange c;
        c.key = k;
        // For a key that was not there before is left unset, which differs from an empty value.
        if (it != old_by_key.end()) c.before = show_value(file, k, it->second, c.secret);
        c.after = show_value(file, k, v, c.secret);
        d.keys.push_back(std::move(c));
    }
    // Keys that are gone come after the changed and new ones, in the order of the old file, and
    // have no after value.
    for (auto &[k, v] : old_values) {
        if (now.count(upper(k))) continue;
        KeyChange c;
        c.key = k;
        c.before = show_value(file, k, v, c.secret);
        d.keys.push_back(std::move(c));
    }
    return d;
}

json diff_json(const FileDiff &d) {
    json keys = json::array();
    // An unset side is written as null and an empty value as "", so that diff_from() can tell them
    // apart when it reads the entry back.
    for (const KeyChange &c : d.keys)
        keys.push_back({{"key", c.key},
                        {"before", c.before ? json(*c.before) : json()},
                        {"after", c.after ? json(*c.after) : json()},
                        {"secret", c.secret}});
    return json{{"created", d.created},       {"removed", d.removed}, {"settings", d.settings},
                {"attributes", d.attributes}, {"keys", keys},         {"lines", d.lines}};
}

FileDiff diff_from(const json &j) {
    FileDiff d;
    d.created = j.at("created").get<bool>();
    d.removed = j.at("removed").get<bool>();
    d.settings = j.at("settings").get<bool>();
    d.attributes = j.at("attributes").get<bool>();
    for (const json &k : j.at("keys")) {
        KeyChange c;
        c.key = k.at("key").get<std::string>();
        if (!k.at("before").is_null()) c.before = k.at("before").get<std::string>();
        if (!k.at("after").is_null()) c.after = k.at("after").get<std::string>();
        c.secret = k.at("secret").get<bool>();
        d.keys.push_back(std::move(c));
    }
    d.lines = j.at("lines").get<std::vector<std::string>>();
    return d;
}

// ---- Entries ----------------------------------------------------------------

json modules_json(const std::vector<ModuleApply> &mods) {
    json out = json::array();
    for (const ModuleApply &m : mods)
        out.push_back({{"module", m.module}, {"instances", m.instances}});
    return out;
}

std::vector<ModuleApply> modules_from(const json &j) {
    std::vector<ModuleApply> out;
    for (const json &m : j)
        out.push_back({m.at("module").get<std::string>(), m.at("instances").get<std::set<int>>()});
    return out;
}

Entry entry_from(const json &j) {
    Entry e;
    e.number = j.at("number").get<unsigned>();
    e.time = j.at("time").get<int64_t>();
    e.kind = j.at("kind").get<std::string>();
    e.command = j.at("command").get<std::string>();
    for (const json &f : j.at("files")) {
        FileRecord r;
        r.path = f.at("path").get<std::string>();
        r.before = state_of(f.at("before"));
        // Of the new state only existence, mode and owner are kept. The old state is kept with its
        // content, because revert and rollback put it back.
        const json &after = f.at("after");
        r.after_exists = after.at("exists").get<bool>();
        if (r.after_exists) {
            r.after_mode = after.at("mode").get<mode_t>();
            r.after_uid = after.at("uid").get<uid_t>();
            r.after_gid = after.at("gid").get<gid_t>();
        }
        r.diff = diff_from(f.at("diff"));
        e.files.push_back(std::move(r));
    }
    e.modules = modules_from(j.at("modules"));
    return e;
}

std::optional<Entry> read_entry(unsigned n) {
    std::string text;
    std::string path = history_dir() + "/" + entry_name(n);
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        // An absent entry is not an error: the history drops old entries, so one may vanish
        // between listing the numbers and reading it.
        if (errno == ENOENT) return std::nullopt;
        throw Failure(errtext("cannot read " + path, errno));
    }
    bool ok = read_stream(f, text);
    fclose(f);
    if (!ok) throw Failure(errtext("cannot read " + path, errno));
    try {
        return entry_from(json::parse(text));
    } catch (const json::exception &) {
        throw Failure("the history entry " + path + " is damaged");
    }
}

struct Marker {
    unsigned entry = 0, seconds = 0;
};

// No value means that nothing is pending. A marker that is unreadable or damaged throws instead,
// so that callers do not take it for none and commit over a waiting change.
std::optional<Marker> read_marker() {
    std::string text;
    FILE *f = fopen(pending_path().c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return std::nullopt;
        throw Failure(errtext("cannot read " + pending_path(), errno));
    }
    bool ok = read_stream(f, text);
    fclose(f);
    if (!ok) throw Failure(errtext("cannot read " + pending_path(), errno));
    try {
        json j = json::parse(text);
        return Marker{j.at("entry").get<unsigned>(), j.at("seconds").get<unsigned>()};
    } catch (const json::exception &) {
        throw Failure("the pending change marker " + pending_path() + " is damaged");
    }
}

// The watchdog's process and deadline from its pid file: the pid only when
// the watchdog still holds the file's lock (a pid file left by a dead
// watchdog, or one from before a reboot, names nobody).
std::pair<pid_t, int64_t> watchdog_state() {
    int fd = open(pid_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {0, 0};
    // F_GETLK takes no lock; it reports who would stand in the way of this one. F_UNLCK means
    // nobody, and then the pid stays 0. The watchdog must not call this function itself: closing
    // any descriptor of the file drops a process's own fcntl locks on it.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    pid_t pid = 0;
    if (fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) pid = fl.l_pid;
    char buf[64] = {};
    ssize_t got = read(fd, buf, sizeof buf - 1);
    close(fd);
    long long deadline = 0;
    if (got > 0) {
        long long p = 0;
        // The line is "pid deadline". The pid read here is dropped in favour of the lock holder's;
        // a line that does not parse gives deadline 0.
        if (sscanf(buf, "%lld %lld", &p, &deadline) != 2) deadline = 0;
    }
    return {pid, static_cast<int64_t>(deadline)};
}

std::string waiting_text(const Marker &m) {
    auto [pid, deadline] = watchdog_state();
    std::string t = "a change waits for confirmation (history entry " + std::to_string(m.entry);
    if (pid) {
        // Once the deadline has passed, while the rollback is running, the difference is negative;
        // it is shown as 0.
        int64_t left = deadline - static_cast<int64_t>(time(nullptr));
        t += ", rolled back in " + std::to_string(std::max<int64_t>(left, 0)) + " s";
    }
    t += "): run kestrel confirm to keep it";
    t += pid ? " or wait for the rollback"
             : ", or kestrel recover to roll it back (its watchdog is gone)";
    t += "; nothing changed";
    return t;
}

// Commits the change; with consume the pending marker goes in the same set.
unsigned commit_change(const std::string &kind, const std::string &command,
                       const std::vector<FileRecord> &files,
                       const std::vector<std::pair<std::string, FileState>> &new_states,
                       const std::vector<ModuleApply> &modules, unsigned confirm_seconds,
                       bool consume_pending, bool new_dirs, cfg_restore_set *into = nullptr) {
    // The caller holds the history lock, so no other process takes the same number between this
    // look and the commit. Numbers go on from the highest present: 3, 4 and 7 give 8.
    const std::vector<unsigned> have = numbers();
    const unsigned number = have.empty() ? 1 : have.back() + 1;
    json files_json = json::array();
    for (const FileRecord &r : files) {
        json after = r.after_exists ? json{{"exists", true},
                                           {"mode", r.after_mode},
                                           {"uid", r.after_uid},
                                           {"gid", r.after_gid}}
                                    : json{{"exists", false}};
        files_json.push_back({{"path", r.path},
                              {"before", state_json(r.before)},
                              {"after", after},
                              {"diff", diff_json(r.diff)}});
    }
    json entry = {{"number", number},    {"time", static_cast<int64_t>(time(nullptr))},
                  {"kind", kind},        {"command", command},
                  {"files", files_json}, {"modules", modules_json(modules)}};
    // The replace handler substitutes invalid UTF-8, for example in a changed line, where dump()
    // would otherwise throw. The stored contents are Base64 and are not affected.
    const std::string text = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";

    FileSet set;
    set.make_parents(new_dirs);
    // Into a restore's set, only the record goes: the restore stages the
    // files themselves.
    for (const auto &[path, st] : into ? decltype(new_states){} : new_states) {
        if (st.exists)
            set.write(path, st.data, st.mode, st.uid, st.gid);
        else
            set.remove(path);
    }
    make_dirs(history_dir(), 0700);
    // make_dirs() leaves an existing directory's mode alone, so it is set here as well: the
    // entries hold whole files, secrets included.
    chmod(history_dir().c_str(), 0700);
    // In the same set as the files, so that no change lands without its record and no record
    // without its change.
    set.write_new(history_dir() + "/" + entry_name(number), text, 0600);

    // The bound: the newest entry always stays.
    size_t total = text.size(), count = 1;
    std::vector<std::pair<unsigned, size_t>> sizes;
    for (unsigned n : have) {
        struct stat st;
        std::string p = history_dir() + "/" + entry_name(n);
        // An entry whose size cannot be read counts as 0 bytes, but still as one entry.
        sizes.emplace_back(n, stat(p.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0);
    }
    bool dropping = false;
    // From newest to oldest. If entries 3 to 5 exist, 6 is being written and 4 no longer fits, 3
    // goes too, even if it is small enough.
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
        // Once one entry goes, every older one goes too: no gaps.
        dropping = dropping || count + 1 > kMaxEntries || total + it->second > kMaxBytes;
        if (dropping) {
            set.remove(history_dir() + "/" + entry_name(it->first));
            continue;
        }
        count++;
        total += it->second;
    }
    // The marker lands together with the change it guards, so a crash cannot leave an unconfirmed
    // change without one.
    if (confirm_seconds)
        set.write_new(pending_path(),
                      json{{"entry", number}, {"seconds", confirm_seconds}}.dump() + "\n", 0600);
    else if (consume_pending)
        set.remove(pending_path());
    if (into)
        set.stage_into(into);
    else
        set.commit();
    return number;
}

// Builds and commits a change from its targets' new states.
unsigned commit_states(const std::string &kind, const std::string &command,
                       const std::vector<std::pair<std::string, FileState>> &wanted,
                       const std::vector<ModuleApply> &modules, unsigned confirm_seconds,
                       bool consume_pending, bool make_dirs = false,
                       cfg_restore_set *into = nullptr) {
    // The caller holds the history lock, so the states read here are still the current ones when
    // the set is committed. Targets already in the wanted state drop out; if none is left, no
    // entry is written and 0 is returned.
    std::vector<FileRecord> files;
    std::vector<std::pair<std::string, FileState>> changed;
    for (const auto &[given, want] : wanted) {
        const std::string path = resolved(given);
        FileState now = snapshot(path);
        // Two absent files are equal; otherwise content, mode, uid and gid must all match, so a
        // change of mode alone is recorded too.
        bool same = now.exists == want.exists &&
                    (!now.exists || (now.data == want.data && now.mode == want.mode &&
                                     now.uid == want.uid && now.gid == want.gid));
        if (same) continue;
        FileRecord r;
        // The entry names the path below the root, the set needs the full path of the resolved
        // file. A link given by the caller is therefore recorded under its target.
        r.path = below_root(path);
        r.before = now;
        r.after_exists = want.exists;
        r.after_mode = want.mode;
        r.after_uid = want.uid;
        r.after_gid = want.gid;
        r.diff = diff_of(r.path, now, want);
        files.push_back(std::move(r));
        changed.emplace_back(path, want);
    }
    if (files.empty()) {
        // A rollback that finds the old files already in place still has to take the marker away,
        // or the change would stay pending.
        if (consume_pending) {
            FileSet set;
            set.remove(pending_path());
            set.commit();
        }
        return 0;
    }
    return commit_change(kind, command, files, changed, modules, confirm_seconds, consume_pending,
                         make_dirs, into);
}

}  // namespace

// ---- Public ---------------------------------------------------------------------

std::string time_text(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    char buf[32];
    // A time that cannot be converted or formatted is shown as its plain number.
    if (!localtime_r(&tt, &tm) || strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return std::to_string(t);
    return buf;
}

std::vector<Entry> list() {
    std::vector<Entry> out;
    std::vector<unsigned> have = numbers();
    // Newest first; hold_module() depends on this order to find the latest change of a module.
    for (auto it = have.rbegin(); it != have.rend(); ++it)
        if (auto e = read_entry(*it)) out.push_back(std::move(*e));
    return out;
}

std::optional<Entry> load(unsigned n) { return read_entry(n); }

std::vector<ModuleApply> modules_of(const std::vector<std::string> &paths) {
    std::vector<ModuleApply> out;
    for (const std::string &p : paths) {
        std::string base = p.substr(p.rfind('/') + 1);
        // Only per-module files below /etc take part: /etc/settings.x does, /etc/settings and an
        // application's file do not.
        if (p.rfind("/etc/", 0) != 0 || base.rfind("settings.", 0) != 0) continue;
        std::optional<Module> m = find_module(base);
        if (!m || !has_change(*m)) continue;
        // An empty instance set means the module as a whole; apply_all() then calls apply_module()
        // without an index.
        ModuleApply a{m->name, {}};
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
    return out;
}

std::string command_text(int argc, char **argv) {
    std::string out, module;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // The argument after "set" names the module, which the masking further down needs to look
        // up each key.
        if (i > 1 && std::string(argv[i - 1]) == "set") module = a;
        // The root is left out of the recorded command in both spellings, "--root DIR" and
        // "--root=DIR".
        if (a == "--root" && i + 1 < argc) {
            i++;
            continue;
        }
        if (a.rfind("--root=", 0) == 0) continue;
        size_t eq = a.find('=');
        // Only KEY=VALUE arguments are masked. An argument starting with "-" or with "=" is
        // recorded as given.
        if (eq != std::string::npos && eq > 0 && a[0] != '-' &&
            (key_flags(module, a.substr(0, eq)) & CFG_KEY_SECRET))
            a = a.substr(0, eq + 1) + kMask;
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

std::string assignments_text(const std::string &module,
                             const std::vector<std::pair<std::string, std::string>> &values) {
    std::string out;
    for (const auto &[k, v] : values) {
        std::string shown = (key_flags(module, k) & CFG_KEY_SECRET) ? kMask : v;
        // Line breaks become spaces, so that the text stays on one line.
        for (char &ch : shown)
            if (ch == '\n' || ch == '\r') ch = ' ';
        out += (out.empty() ? "" : " ") + k + "=" + shown;
    }
    return out;
}

Change::Change(std::string kind, std::string command)
    : kind_(std::move(kind)), command_(std::move(command)) {}

void Change::write(const std::string &path, std::string data, mode_t new_mode) {
    Target t;
    t.path = path;
    t.data = std::move(data);
    // Used only when the file does not exist yet; commit() otherwise keeps the mode it finds.
    t.new_mode = new_mode;
    targets_.push_back(std::move(t));
}

void Change::restore(const std::string &path, const FileState &state) {
    Target t;
    t.path = path;
    // An exact state fixes content, mode and owner. One with exists false removes the file.
    t.exact = state;
    targets_.push_back(std::move(t));
}

void Change::apply(std::vector<ModuleApply> modules) { modules_ = std::move(modules); }

unsigned Change::commit(cfg_restore_set *into) {
    // Held from the marker check to the end of the commit; otherwise another process could leave a
    // pending change between the two and this one would land on top of it.
    Lock lock;
    if (auto m = read_marker()) throw Pending_refused(waiting_text(*m));
    std::vector<std::pair<std::string, FileState>> wanted;
    for (const Target &t : targets_) {
        if (t.exact) {
            wanted.emplace_back(t.path, *t.exact);
            continue;
        }
        // A plain write keeps an existing file's mode and owner.
        FileState now = snapshot(resolved(t.path));
        FileState want;
        want.exists = true;
        want.data = t.data;
        want.mode = now.exists ? now.mode : t.new_mode;
        // A new file belongs to the effective user and group of this process.
        want.uid = now.exists ? now.uid : geteuid();
        want.gid = now.exists ? now.gid : getegid();
        wanted.emplace_back(t.path, std::move(want));
    }
    return commit_states(kind_, command_, wanted, modules_, confirm_seconds_, false, make_dirs_,
                         into);
}

unsigned revert(unsigned n, const std::string &command) {
    std::optional<Entry> e = load(n);
    if (!e) throw Failure("no history entry " + std::to_string(n) + " (see kestrel history)");
    refuse_if_pending();
    // The configuration lock comes before the history lock that commit() takes. Two processes
    // taking them in opposite orders could block each other.
    ConfigLock config;
    Change c("revert", command);
    std::vector<std::string> paths;
    for (const FileRecord &f : e->files) {
        // Each file goes back whole to its state before entry n, so later changes to the same
        // files are undone as well. A file that entry created is removed. The revert gets its own
        // entry and can itself be reverted.
        c.restore(root() + f.path, f.before);
        paths.push_back(f.path);
    }
    // Entries that name no modules get them worked out from the paths of their files.
    c.apply(e->modules.empty() ? modules_of(paths) : e->modules);
    return c.commit();
}

std::vector<std::string> apply_all(const std::vector<ModuleApply> &modules) {
    std::vector<std::string> failed;
    for (const ModuleApply &a : modules) {
        std::optional<Module> m = find_module(a.module);
        // A module that is no longer known or has no hook is skipped without a failure.
        if (!m || !has_change(*m)) continue;
        try {
            std::vector<std::string> f;
            if (a.instances.empty()) {
                f = apply_module(*m, std::nullopt);
            } else {
                // The instances the change touched, as set --apply runs them.
                tool::Lock lock = tool::Lock::module(m->entry->file);
                const cfg_hook *on_change = m->hook(CFG_HOOK_ON_CHANGE);
                std::optional<Record> rec;
                if (on_change && on_change->args == CFG_ARGS_RECORD) {
                    rec.emplace(*m);
                    if (rec->load() == CFG_LOAD_FAILED)
                        throw Failure(errtext(std::string("cannot read ") + m->entry->file, errno));
                }
                // has_change() held, so a module without an on-change hook is a stop and start
                // pair. run_change() only starts, so the stop goes first.
                if (!on_change) f = run_stop(*m, a.instances);
                for (std::string &x : run_change(*m, rec ? &*rec : nullptr, a.instances))
                    f.push_back(std::move(x));
            }
            for (std::string &x : f) failed.push_back(std::move(x));
        } catch (const std::exception &e) {
            // An exception becomes one more failure text, so the remaining modules are still
            // applied.
            failed.push_back(a.module + ": " + e.what());
        }
    }
    return failed;
}

// Has to run before the command's saves, because they read the kind, the text and the confirmation
// time set here.
void begin(Command c) {
    running() = std::move(c);
    pending_committed() = false;
}

void refuse_if_pending() {
    // A look only (commit() asks again under the lock): a command that ends
    // up changing nothing leaves no file behind.
    if (auto m = read_marker()) throw Pending_refused(waiting_text(*m));
}

unsigned save_files(const std::vector<std::pair<std::string, std::string>> &files,
                    std::vector<ModuleApply> modules) {
    const Command &c = running();
    Change change(c.kind.empty() ? "change" : c.kind, c.text);
    for (const auto &[path, text] : files) change.write(path, text);
    change.apply(std::move(modules));
    if (c.confirm) change.wait_for_confirm(c.confirm);
    unsigned n = change.commit();
    // 0 means that nothing differed. No marker was written then, and no watchdog is needed.
    if (n && c.confirm) pending_committed() = true;
    return n;
}

unsigned save_file(const std::string &path, const std::string &text,
                   std::vector<ModuleApply> modules) {
    return save_files({{path, text}}, std::move(modules));
}

bool committed_pending() { return pending_committed(); }

unsigned save_module(const Module &m, const std::string &path, const std::string &text,
                     const std::set<int> &instances) {
    std::vector<ModuleApply> mods;
    // The instances are stored in the entry, so that a later revert or rollback runs the hooks for
    // just these.
    if (has_change(m)) mods.push_back({m.name, instances});
    try {
        return save_file(path, text, std::move(mods));
    } catch (const SetFailure &f) {
        // The set reports the resolved path, so the link is followed here too. A failure on
        // another file of the set, such as the history entry, keeps its own message.
        if (resolved(path) != f.path) throw;
        throw Failure(std::string("cannot write ") + m.entry->file + ": " + strerror(f.error) +
                      "; nothing written");
    }
}

unsigned save_restore(const std::vector<std::pair<std::string, std::optional<std::string>>> &files,
                      cfg_restore_set *into) {
    const Command &c = running();
    Change change(c.kind.empty() ? "restore" : c.kind, c.text);
    std::vector<std::string> paths;
    for (const auto &[path, data] : files) {
        if (data)
            change.write(path, *data);
        else
            change.restore(path, FileState{});
        paths.push_back(below_root(path));
    }
    change.apply(modules_of(paths));
    change.make_dirs();
    if (c.confirm) change.wait_for_confirm(c.confirm);
    // With a restore's set the change is only staged at this point, so the pending flag waits for
    // restore_landed().
    return change.commit(into);
}

void restore_landed(unsigned entry) {
    if (entry && running().confirm) pending_committed() = true;
}

std::optional<PendingInfo> pending() {
    std::optional<Marker> m = read_marker();
    if (!m) return std::nullopt;
    PendingInfo p;
    p.entry = m->entry;
    p.seconds = m->seconds;
    auto [pid, deadline] = watchdog_state();
    p.watchdog = pid;
    // A deadline left in the file by a dead watchdog is not passed on.
    p.deadline = pid ? deadline : 0;
    // If the entry is gone, the command stays empty and the pending change is still reported.
    if (auto e = load(m->entry)) p.command = e->command;
    return p;
}

std::optional<unsigned> rollback(const std::string &reason) {
    // Taken before the history lock, and kept until the hooks at the end have run.
    ConfigLock config;
    std::optional<Entry> e;
    unsigned number = 0;
    {
        // The inner block ends this lock before the hooks run, unless a caller such as
        // recover_pending() holds it as well.
        Lock lock;
        std::optional<Marker> m = read_marker();
        // A confirm that got the lock first has removed the marker, so there is nothing left to
        // roll back.
        if (!m) return std::nullopt;
        e = load(m->entry);
        std::vector<std::pair<std::string, FileState>> wanted;
        if (e)
            for (const FileRecord &f : e->files) wanted.emplace_back(root() + f.path, f.before);
        const std::string what = "rollback of entry " + std::to_string(m->entry) + ": " + reason;
        // No confirmation time, as a rollback does not wait for one itself, and the marker is
        // consumed in the same set that puts the files back. If the entry is gone the list is
        // empty and only the marker is removed.
        number = commit_states("rollback", what, wanted,
                               e ? e->modules : std::vector<ModuleApply>{}, 0, true);
        openlog("kestrel", LOG_PID, LOG_USER);
        syslog(LOG_WARNING, "%s; the previous files are back%s", what.c_str(),
               number ? "" : " (they already were)");
        closelog();
    }
    // The services still run with the rolled-back values; their hooks make them read the restored
    // files. A failing hook is logged and does not undo the rollback.
    if (e)
        for (const std::string &f : apply_all(e->modules)) {
            openlog("kestrel", LOG_PID, LOG_USER);
            syslog(LOG_ERR, "after the rollback of entry %u: %s", e->number, f.c_str());
            closelog();
        }
    return number;
}

void hold(unsigned n, unsigned seconds, const std::string &command) {
    Lock lock;
    if (auto m = read_marker()) throw Pending_refused(waiting_text(*m));
    // The rollback takes the old files from the entry, so a marker for an entry that does not
    // exist could restore nothing.
    if (!load(n)) throw Failure("no history entry " + std::to_string(n));
    make_dirs(history_dir(), 0700);
    FileSet set;
    set.write_new(pending_path(),
                  json{{"entry", n}, {"seconds", seconds}, {"command", command}}.dump() + "\n",
                  0600);
    set.commit();
    pending_committed() = true;
}

unsigned hold_module(const Module &m, unsigned seconds, const std::string &command) {
    // The first match is the newest entry that touched the module's file, found by its base name.
    for (const Entry &e : list())
        for (const FileRecord &f : e.files)
            if (f.path.substr(f.path.rfind('/') + 1) == m.entry->file) {
                hold(e.number, seconds, command);
                return e.number;
            }
    throw Failure("no recorded change of " + m.name +
                  " to roll back (see kestrel history); nothing applied");
}

void start_watchdog() {
    std::optional<Marker> m = read_marker();
    if (!m) throw Failure("no change waits for confirmation");
    make_dirs(root_path("/var/run"), 0755);
    // Tells the parent whether the watchdog came up: one byte when it is ready, end of file when
    // it died before that.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw Failure(errtext("cannot start the watchdog", errno));
    // Buffered output would otherwise be copied by fork() and could appear twice.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        close(ready[0]);
        close(ready[1]);
        throw Failure(errtext("cannot start the watchdog", e));
    }
    if (child == 0) {
        // The middle process: a new session, then the watchdog as its child,
        // so the watchdog has no terminal and no parent waiting for it.
        close(ready[0]);
        setsid();
        pid_t w = fork();
        // Exits at once, so the parent's waitpid() returns without waiting for the confirmation
        // time. _exit() runs no exit handlers or static destructors of the command, here and at
        // the ends below.
        if (w != 0) _exit(w < 0 ? 1 : 0);
        Lock::forget();
        int fd = open(pid_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // fcntl locks are not inherited through fork(), so the lock is taken in the final process.
        // F_SETLK does not wait: if another watchdog holds the file, this one gives up.
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        // The deadline is wall-clock time, for messages only. The sleep below runs on the
        // monotonic clock, so setting the system time neither shortens nor stretches it.
        const int64_t deadline = static_cast<int64_t>(time(nullptr)) + m->seconds;
        std::string line = std::to_string(getpid()) + " " + std::to_string(deadline) + "\n";
        if (ftruncate(fd, 0) != 0 ||
            pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
            _exit(1);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2) close(null);
        }
        // Nothing of the command's descriptors stays open but the pid
        // file's and the pipe's write end (closed right below).
        for (int i = 3; i < 1024; i++)
            if (i != fd && i != ready[1]) close(i);
        // Sent only after the pid file is locked and written, so when start_watchdog() returns,
        // watchdog_state() can already find this process.
        char ok = 1;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        close(ready[1]);
        struct timespec until = start;
        until.tv_sec += m->seconds;
        // The end time is absolute, so a sleep resumed after a signal does not start over.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        // The rollback runs to its end even when confirm arrives now: confirm
        // then finds nothing pending.
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGHUP);
        sigprocmask(SIG_BLOCK, &block, nullptr);
        try {
            // The marker is read again because it may have changed during the sleep. If entry 12
            // was confirmed and 13 is waiting now, the watchdog of 12 must leave 13 alone.
            std::optional<Marker> now = read_marker();
            if (now && now->entry == m->entry)
                rollback("not confirmed within " + std::to_string(m->seconds) + " s");
        } catch (const std::exception &e) {
            openlog("kestrel", LOG_PID, LOG_USER);
            syslog(LOG_ERR, "rollback of entry %u failed: %s", m->entry, e.what());
            closelog();
            _exit(1);
        }
        unlink(pid_path().c_str());
        _exit(0);
    }
    // While the parent held its own copy of the write end, read() would never see end of file from
    // a watchdog that died.
    close(ready[1]);
    int status = 0;
    waitpid(child, &status, 0);
    char ok = 0;
    ssize_t got;
    do got = read(ready[0], &ok, 1);
    while (got < 0 && errno == EINTR);
    close(ready[0]);
    // No byte means that the watchdog ended early. The change and its marker stay in place, so
    // recovery can still roll it back.
    if (got != 1)
        throw Failure("the watchdog did not start; kestrel recover rolls the change back");
}

bool confirm() {
    pid_t pid = 0;
    {
        Lock lock;
        if (!read_marker()) return false;
        FileSet set;
        set.remove(pending_path());
        // Removing the marker is what confirms the change. Done under the lock and before the
        // signal, it makes a watchdog that wakes up now find nothing to roll back.
        set.commit();
        pid = watchdog_state().first;
    }
    if (pid > 0) {
        // The signal only cuts the sleep short. The wait that follows lasts at most 200 times 10
        // ms, about 2 seconds.
        kill(pid, SIGTERM);
        // Wait until it is gone, so the caller sees no watchdog afterwards.
        for (int i = 0; i < 200 && watchdog_state().first; i++) usleep(10000);
    }
    unlink(pid_path().c_str());
    return true;
}

bool recover_pending() {
    // Same order as in rollback(): configuration first, then history.
    ConfigLock config;
    Lock lock;
    if (!read_marker()) return false;
    // A living watchdog does the rollback at its own deadline, so the change is left to it.
    if (watchdog_state().first) return false;
    rollback("its watchdog is gone (restart or crash)");
    unlink(pid_path().c_str());
    return true;
}

}  // namespace tool::history
