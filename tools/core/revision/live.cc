// Live marks, the pending change and its watchdog.
#include "core/revision/live.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/change.h"
#include "core/file_set.h"
#include "core/files.h"
#include "core/hooks.h"
#include "core/lock.h"
#include "core/modfile.h"
#include "core/module.h"
#include "core/record.h"
#include "core/revision/objects.h"
#include "core/text.h"

namespace tool::rev {
namespace {

using json = nlohmann::json;

std::string errtext(const std::string &what, int e) { return what + ": " + strerror(e); }

// A file that does not exist becomes JSON null, which state_from turns back into a State with
// exists false. The mode goes out as a plain decimal number here, not in octal as in the lines of
// live_text.
json state_json(const State &s) {
    if (!s.exists) return json();
    return json{
        {"hash", s.hash}, {"stored", s.stored}, {"mode", s.mode}, {"uid", s.uid}, {"gid", s.gid}};
}

// A missing or mistyped field throws from at() or get(). The readers of whole files catch that and
// report their file as damaged, so no half-filled State gets out.
State state_from(const json &j) {
    State s;
    if (j.is_null()) return s;
    s.exists = true;
    s.hash = j.at("hash").get<std::string>();
    s.stored = j.at("stored").get<size_t>();
    s.mode = j.at("mode").get<mode_t>();
    s.uid = j.at("uid").get<uid_t>();
    s.gid = j.at("gid").get<gid_t>();
    return s;
}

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

// The text goes through "%s" because it can hold paths and error messages, in which a percent sign
// must not act as a format. The log is opened and closed per message, so no descriptor has to
// outlive the watchdog's closing of inherited ones.
void log(int level, const std::string &text) {
    openlog("kestrel", LOG_PID, LOG_USER);
    syslog(level, "%s", text.c_str());
    closelog();
}

// The watchdog's pid, deadline and token from its pid file: the pid only
// while the watchdog holds the file's lock.
struct Watchdog {
    // 0 when no other process holds the lock, even if the file still names a pid.
    pid_t pid = 0;
    int64_t deadline = 0;
    // Ties a watchdog to one pending change. It is filled from a stale file too, so a match alone
    // does not prove that the watchdog lives; pid must be nonzero as well.
    std::string token;
};
// F_GETLK names the process whose lock stands in the way, so a pid left behind by a dead watchdog
// does not count. Not for use inside the watchdog: record locks belong to the process, so it would
// not see its own lock, and the close here would drop it.
Watchdog watchdog_state() {
    Watchdog w;
    int fd = cfg_io_open(pid_path().c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return w;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) w.pid = fl.l_pid;
    char buf[128] = {};
    // One byte less than the buffer, so the text stays zero-terminated for sscanf.
    ssize_t got = cfg_io_read(fd, buf, sizeof buf - 1);
    close(fd);
    long long p = 0, deadline = 0;
    char tok[40] = {};
    // A partly written line leaves deadline and token at their defaults. A token must have no
    // blanks and at most 39 characters, or it reads back cut and equals no marker's token.
    if (got > 0 && sscanf(buf, "%lld %lld %39s", &p, &deadline, tok) == 3) {
        w.deadline = deadline;
        w.token = tok;
    }
    return w;
}

// Removes the pid file when no watchdog holds it.
void drop_stale_pid_file() {
    if (!watchdog_state().pid) cfg_io_unlink(pid_path().c_str());
}

// 6000 waits of 10 ms make about 60 s. It returns without a word when that time runs out, so a
// caller that needs the outcome must look at the marker again, as rollback_now does.
void wait_watchdog_gone(pid_t pid) {
    // Bounded: a watchdog that rolls back runs hooks, which may take a while.
    for (int i = 0; i < 6000 && watchdog_state().pid == pid; i++) usleep(10000);
}

}  // namespace

std::string pending_path() { return store_dir() + "/pending"; }
std::string rollback_dir() { return store_dir() + "/rollback"; }
std::string pid_path() { return root_path("/var/run/kestrel-confirm.pid"); }

// A name that is not in the catalogue gives an empty list rather than an error.
std::vector<std::string> module_files(const std::string &name) {
    const cfg_catalogue_entry *e = cfg_catalogue_find(name.c_str());
    if (!e) return {};
    return {below_root(module_path(Module{e, name, {}}))};
}

namespace {

// The live marks as stored: a line per module ("module NAME REVISION"),
// each followed by a line per file ("  HASH STORED MODE UID GID PATH", or
// "  - PATH" for a file that did not exist), and a line per revision that
// modules were started from ("mark N MODULE..."). Read on every change, so
// plain lines rather than JSON (which older stores hold, and which is read
// too).
constexpr std::string_view kLiveHeader = "kestrel-live 1\n";

// The next space-separated word of line from pos (pos moves past it).
std::string_view word(std::string_view line, size_t &pos) {
    // At the end of the line this yields an empty word and leaves pos at line.size(), which is how
    // the caller notices missing fields. From "module lan 7" at pos 0 it returns "module" and sets
    // pos to 7.
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view w = line.substr(pos, end - pos);
    pos = end < line.size() ? end + 1 : end;
    return w;
}

// The number brings its own leading space, so calls in a row build a line that word() can split
// again.
void put_number(std::string &out, unsigned long long v, unsigned base) {
    out += ' ';
    tool::append_digits(out, v, base);
}

// False when the text is damaged.
bool live_from_lines(std::string_view text, LiveMarks &l) {
    // The module that the file lines now being read belong to; a file line before any module line
    // is damage.
    LivePoint *at = nullptr;
    // The caller has already compared the header; without that check this would cut into other
    // text.
    text.remove_prefix(kLiveHeader.size());
    while (!text.empty()) {
        size_t nl = text.find('\n');
        // Every line is written with its newline, so a last line without one means that the text
        // was cut short.
        if (nl == std::string_view::npos) return false;
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        size_t pos = 0;
        unsigned long long n[5];
        if (line.compare(0, 2, "  ") == 0) {
            if (!at) return false;
            pos = 2;
            std::string_view hash = word(line, pos);
            State st;
            if (hash != "-") {
                // The order is stored size, mode, uid, gid, and only index 1, the mode, is octal.
                // "120 644 0 0" gives n = {120, 420, 0, 0}, 420 being octal 644.
                for (int i = 0; i < 4; i++)
                    if (!tool::parse_digits(word(line, pos), i == 1 ? 8 : 10, n[i])) return false;
                st = {true,
                      std::string(hash),
                      static_cast<size_t>(n[0]),
                      static_cast<mode_t>(n[1]),
                      static_cast<uid_t>(n[2]),
                      static_cast<gid_t>(n[3])};
            }
            // The path is the whole rest of the line, so it may contain spaces. Nothing left after
            // the numbers, or after "-", means that the path is missing.
            if (pos >= line.size() || hash.empty()) return false;
            at->files[std::string(line.substr(pos))] = std::move(st);
            continue;
        }
        std::string_view kind = word(line, pos);
        if (kind == "module") {
            std::string name(word(line, pos));
            // After the revision the line must end; further words are taken as damage rather than
            // skipped.
            if (name.empty() || !tool::parse_digits(word(line, pos), 10, n[0]) || pos != line.size())
                return false;
            at = &l.modules[name];
            at->revision = static_cast<unsigned>(n[0]);
        } else if (kind == "mark") {
            if (!tool::parse_digits(word(line, pos), 10, n[0])) return false;
            // A second line for the same revision adds its modules to the first one's list.
            auto &mods = l.marks[static_cast<unsigned>(n[0])];
            while (pos < line.size()) mods.emplace_back(word(line, pos));
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// With no file the marks come back empty and found stays false, so a caller can tell a store
// without marks from one whose marks are empty. A file that cannot be read or parsed throws
// instead, as taking it for an empty one would lose what was live.
LiveMarks read_live() {
    LiveMarks l;
    const std::string path = store_dir() + "/live";
    std::string text;
    if (!tool::read_file(path, text)) {
        if (errno == ENOENT) return l;
        throw Failure(errtext("cannot read " + path, errno));
    }
    if (text.compare(0, kLiveHeader.size(), kLiveHeader) == 0) {
        if (!live_from_lines(text, l)) throw Failure(path + " is damaged");
        l.found = true;
        return l;
    }
    // The JSON form. Parse errors, missing fields and a mark key that std::stoul rejects all
    // derive from std::exception and end in the same Failure.
    try {
        json j = json::parse(text);
        for (auto &[name, v] : j.at("modules").items()) {
            LivePoint lp;
            lp.revision = v.at("revision").get<unsigned>();
            for (auto &[f, s] : v.at("files").items()) lp.files[f] = state_from(s);
            l.modules[name] = lp;
        }
        // JSON object keys are strings, so the revision number has to be converted back.
        for (auto &[n, mods] : j.at("marks").items())
            l.marks[static_cast<unsigned>(std::stoul(n))] = mods.get<std::vector<std::string>>();
    } catch (const std::exception &) {
        throw Failure(path + " is damaged");
    }
    l.found = true;
    return l;
}

// The inverse of live_from_lines; the two must change together. Module names must hold no space
// and paths no newline, or the text reads back differently. The path comes last on its line
// because it alone may contain spaces.
std::string live_text(const LiveMarks &l) {
    std::string out(kLiveHeader);
    for (const auto &[name, lp] : l.modules) {
        out += "module ";
        out += name;
        put_number(out, lp.revision, 10);
        out += '\n';
        for (const auto &[f, st] : lp.files) {
            if (st.exists) {
                out += "  ";
                out += st.hash;
                put_number(out, st.stored, 10);
                // Octal, as the reader expects: mode 0644 is written as 644.
                put_number(out, st.mode, 8);
                put_number(out, st.uid, 10);
                put_number(out, st.gid, 10);
            } else {
                out += "  -";
            }
            out += ' ';
            out += f;
            out += '\n';
        }
    }
    for (const auto &[n, mods] : l.marks) {
        out += "mark";
        put_number(out, n, 10);
        for (const std::string &m : mods) out += ' ' + m;
        out += '\n';
    }
    return out;
}

// Only a missing marker gives nullopt. One that is unreadable or damaged throws, so that no caller
// goes on as if nothing were waiting for confirmation.
std::optional<Pending> read_pending() {
    std::string text;
    if (!tool::read_file(pending_path(), text)) {
        if (errno == ENOENT) return std::nullopt;
        throw Failure(errtext("cannot read " + pending_path(), errno));
    }
    try {
        json j = json::parse(text);
        Pending p;
        p.revision = j.at("revision").get<unsigned>();
        p.seconds = j.at("seconds").get<unsigned>();
        p.deadline = j.at("deadline").get<int64_t>();
        p.token = j.at("token").get<std::string>();
        p.command = j.at("command").get<std::string>();
        p.modules = modules_from(j.at("modules"));
        for (const json &f : j.at("plan"))
            p.plan.push_back({f.at("path").get<std::string>(), state_from(f.at("state"))});
        // Present only after a failed rollback attempt, when the watchdog writes its message into
        // the marker.
        if (j.contains("error")) p.error = j.at("error").get<std::string>();
        return p;
    } catch (const std::exception &) {
        throw Failure("the pending change marker " + pending_path() + " is damaged");
    }
}

std::string pending_text(const Pending &p) {
    json plan = json::array();
    for (const PlanFile &f : p.plan)
        plan.push_back({{"path", f.path}, {"state", state_json(f.state)}});
    json j = {{"revision", p.revision},
              {"seconds", p.seconds},
              {"deadline", p.deadline},
              {"token", p.token},
              {"command", p.command},
              {"modules", modules_json(p.modules)},
              {"plan", plan}};
    if (!p.error.empty()) j["error"] = p.error;
    // One line of JSON. The command and the error can hold bytes that are not valid UTF-8, on
    // which dump would throw by default; with replace they become replacement characters and the
    // marker can still be written.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Takes up disk space in advance, so that a rollback does not fail later on a full disk. Contents
// are looked up by hash in known first and read from the store otherwise. rollback_pending deletes
// these files just before it writes its own.
void stage_rollback(const std::vector<PlanFile> &plan,
                    const std::map<std::string, std::string> &known) {
    drop_staged_rollback();
    const std::string dir = rollback_dir();
    if (cfg_io_mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Failure(errtext("cannot stage the rollback: cannot create " + dir, errno) +
                      "; nothing changed");
    // Each file the rollback writes, and room for its record and journal.
    std::vector<std::string> texts;
    size_t total = 0;
    for (const PlanFile &f : plan) {
        // A file that the rollback leaves absent needs no room.
        if (!f.state.exists) continue;
        auto k = known.find(f.state.hash);
        texts.push_back(k != known.end() ? k->second : read_object(f.state.hash));
        total += texts.back().size() + f.state.stored;
    }
    // A filler of zero bytes, staged after the contents: with a total of 80000 it is 16384 + 10000
    // = 26384 bytes.
    texts.push_back(std::string(16384 + total / 8, '\0'));
    for (size_t i = 0; i < texts.size(); i++) {
        std::string path = dir + "/" + std::to_string(i);
        if (int e = cfg_file_replace(path.c_str(), texts[i].data(), texts[i].size(), 0600, 0)) {
            // A half-staged set is no use, so it goes before the Failure, whose error code was
            // already kept in e.
            drop_staged_rollback();
            throw Failure(errtext("cannot stage the rollback (" + path + ")", e) +
                          "; nothing changed");
        }
    }
}

// Errors are ignored. What stays behind is tried again by the next stage_rollback or by
// recover_live.
void drop_staged_rollback() {
    const std::string dir = rollback_dir();
    for (const std::string &name : entries(dir, false)) cfg_io_unlink((dir + "/" + name).c_str());
    cfg_io_rmdir(dir.c_str());
}

std::string waiting_text(const Pending &p) {
    Watchdog w = watchdog_state();
    std::string t = "a change waits for confirmation (revision " + std::to_string(p.revision);
    if (w.pid) {
        // Past the deadline the marker can still be there while the rollback runs or is retried,
        // so the time left is held at 0 instead of going negative.
        int64_t left = p.deadline - static_cast<int64_t>(time(nullptr));
        t += ", rolled back in " + std::to_string(std::max<int64_t>(left, 0)) + " s";
    }
    t += "): run kestrel confirm to keep it";
    t += w.pid ? " or kestrel confirm --rollback to roll it back now"
               : ", or kestrel recover to roll it back (its watchdog is gone)";
    t += "; nothing changed";
    return t;
}

std::optional<PendingInfo> pending() {
    std::optional<Pending> p = read_pending();
    if (!p) return std::nullopt;
    PendingInfo i;
    i.revision = p->revision;
    i.seconds = p->seconds;
    i.deadline = p->deadline;
    i.left = std::max<int64_t>(0, p->deadline - static_cast<int64_t>(time(nullptr)));
    Watchdog w = watchdog_state();
    // A pid file with another token belongs to another change's watchdog, so this change is shown
    // as having none.
    i.watchdog = w.token == p->token ? w.pid : 0;
    i.command = p->command;
    i.error = p->error;
    i.modules = p->modules;
    return i;
}

// Failures are collected, not thrown, so one module that fails does not keep the later ones from
// being applied. Modules that are not found or have no change are passed over.
std::vector<std::string> apply_all(const std::vector<ModuleApply> &modules) {
    std::vector<std::string> failed;
    for (const ModuleApply &a : modules) {
        std::optional<Module> m = find_module(a.module);
        if (!m || !has_change(*m)) continue;
        try {
            for (std::string &x : apply_instances(*m, a.instances)) failed.push_back(std::move(x));
        } catch (const std::exception &e) {
            failed.push_back(a.module + ": " + e.what());
        }
    }
    return failed;
}

// Returns nullopt when nothing is pending, otherwise the number from the commit, where 0 means
// that the files were already as before. ConfigLock is held to the end, hooks included; StoreLock
// covers only the marker and the commit. As confirm removes the marker under the same StoreLock,
// whichever comes first wins and the other finds nothing.
std::optional<unsigned> rollback_pending(const std::string &reason) {
    ConfigLock config;
    std::optional<Pending> p;
    unsigned number = 0;
    {
        StoreLock lock;
        p = read_pending();
        if (!p) return std::nullopt;
        const std::string what =
            "rollback of revision " + std::to_string(p->revision) + ": " + reason;
        Change c(Context{"rollback", what, user_name(), 0, true});
        // The staged files hold the contents; they are freed as the
        // rollback's own files take their room.
        std::vector<std::pair<std::string, Version>> puts;
        // All versions are built before the staged files are dropped, so an exception here leaves
        // both the marker and the reserved room for the next attempt.
        for (const PlanFile &f : p->plan) {
            Version v;
            if (f.state.exists) {
                v = version_of(f.state);
                v.exists = true;
            }
            puts.emplace_back(f.path, std::move(v));
        }
        drop_staged_rollback();
        for (auto &[path, v] : puts) c.put(path, std::move(v));
        c.apply(p->modules);
        // The marker has to be gone once the commit is done: rollback_now takes one that is still
        // there as a rollback that did not happen.
        c.consume_pending();
        c.mark_always();
        number = c.commit();
        log(LOG_WARNING,
            what + "; the previous files are back" + (number ? "" : " (they already were)"));
    }
    // The files are back by now, so a failing hook is only logged. Throwing would make the
    // watchdog report the whole rollback as failed and try again.
    for (const std::string &f : apply_all(p->modules))
        log(LOG_ERR, "after the rollback of revision " + std::to_string(p->revision) + ": " + f);
    return number;
}

// The marker must be written first, as the watchdog takes its deadline and token from it. Returns
// only once the watchdog holds the pid file's lock and has written its line, so watchdog_state
// finds it from then on. On failure the marker stays.
void start_watchdog() {
    std::optional<Pending> m = read_pending();
    if (!m) throw Failure("no change waits for confirmation");
    const std::string run = root_path("/var/run");
    if (cfg_io_mkdir(run.c_str(), 0755) != 0 && errno != EEXIST)
        throw Failure(errtext("cannot start the watchdog: cannot create " + run, errno));
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw Failure(errtext("cannot start the watchdog", errno));
    // Output still buffered would be copied by fork and could be written twice.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        close(ready[0]);
        close(ready[1]);
        throw Failure(errtext("cannot start the watchdog", e));
    }
    if (child == 0) {
        // A new session, then the watchdog as its child: no terminal, no
        // parent waiting. Signal handlers and masks as a new program has
        // them (a page's server has its own), so confirm's SIGTERM ends it.
        close(ready[0]);
        for (int s = 1; s < NSIG; s++)
            if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setsid();
        pid_t w = fork();
        // The middle process exits at once and is reaped by the caller's waitpid. The watchdog is
        // then not a session leader, so opening a terminal cannot give it a controlling one.
        if (w != 0) _exit(w < 0 ? 1 : 0);
        StoreLock::forget();
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, SIGUSR1);
        // Blocked before the pid is published: a request that comes early stays pending for
        // sigtimedwait, whereas the default action of SIGUSR1 would kill the process.
        sigprocmask(SIG_BLOCK, &wake, nullptr);
        int fd = cfg_io_open(pid_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // Taken here and not before the forks, since record locks are not inherited. If another
        // watchdog holds the lock this one exits, and the caller learns it from the pipe closing
        // without a byte.
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
        std::string line =
            std::to_string(getpid()) + " " + std::to_string(m->deadline) + " " + m->token + "\n";
        // Emptied only after the lock is held, so a process that loses the race cannot wipe the
        // line of the running watchdog.
        if (ftruncate(fd, 0) != 0 ||
            cfg_io_pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
            _exit(1);
        int null = cfg_io_open("/dev/null", O_RDWR, 0);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2) close(null);
        }
        // Files, pipes and sockets of the caller would otherwise stay open as long as the watchdog
        // runs. fd must stay open, because closing it would release the lock.
        for (int i = 3; i < 1024; i++)
            if (i != fd && i != ready[1]) close(i);
        char ok = 1;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        close(ready[1]);
        // The timeout, or SIGUSR1 (kestrel confirm --rollback) sooner.
        std::string reason = "not confirmed within " + std::to_string(m->seconds) + " s";
        for (;;) {
            // Computed anew on each round, as sigtimedwait can return early. The deadline is wall
            // clock time; if it has already passed, the rollback starts without waiting.
            int64_t left = m->deadline - static_cast<int64_t>(time(nullptr));
            if (left <= 0) break;
            struct timespec ts {
                static_cast<time_t>(left), 0
            };
            int s = sigtimedwait(&wake, nullptr, &ts);
            if (s == SIGUSR1) {
                reason = "rolled back on request";
                break;
            }
        }
        // The rollback runs to its end; confirm meanwhile finds nothing.
        sigset_t block;
        sigemptyset(&block);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&block, s);
        // Each attempt runs with the ending signals blocked, and they are let through only between
        // attempts. A SIGTERM from confirm during an attempt therefore takes effect at the
        // unblocking, if the loop has not ended by then.
        for (unsigned attempt = 1;; attempt++) {
            sigprocmask(SIG_BLOCK, &block, nullptr);
            std::string failed;
            try {
                std::optional<Pending> now = read_pending();
                if (!now || now->token != m->token) break;  // confirmed, or another change's
                rollback_pending(reason);
                break;
            } catch (const std::exception &e) {
                failed = e.what();
            }
            // Said in the marker (history shows it) and the system log; tried again.
            log(LOG_ERR, "rollback of revision " + std::to_string(m->revision) +
                             " failed (attempt " + std::to_string(attempt) +
                             "), retrying: " + failed);
            try {
                StoreLock lock;
                // Read again under the lock: the change may have been confirmed since the attempt
                // failed, and writing then would bring its marker back. If this write fails too,
                // the retry goes on regardless.
                if (std::optional<Pending> now = read_pending(); now && now->token == m->token) {
                    now->error = failed;
                    const std::string text = pending_text(*now);
                    cfg_file_replace(pending_path().c_str(), text.data(), text.size(), 0600, 0);
                }
            } catch (const std::exception &) {
            }
            sigprocmask(SIG_UNBLOCK, &block, nullptr);
            struct timespec ts {
                5, 0
            };
            // Up to 5 s before the next attempt; a SIGUSR1 cuts the wait short.
            sigtimedwait(&wake, nullptr, &ts);
        }
        cfg_io_unlink(pid_path().c_str());
        _exit(0);
    }
    // The caller's own write end must be closed, or the read below would never see the end of the
    // pipe when the watchdog dies before it is ready.
    close(ready[1]);
    int status = 0;
    waitpid(child, &status, 0);
    char ok = 0;
    ssize_t got;
    do got = read(ready[0], &ok, 1);
    while (got < 0 && errno == EINTR);
    close(ready[0]);
    if (got != 1)
        throw Failure("the watchdog did not start; kestrel recover rolls the change back");
}

// Removing the marker is what confirms the change; ending the watchdog is cleaning up after it.
// Returns false when nothing is pending, which includes a rollback that got there first.
bool confirm() {
    pid_t pid = 0;
    {
        StoreLock lock;
        std::optional<Pending> p = read_pending();
        if (!p) return false;
        FileSet set;
        set.remove(pending_path());
        set.commit();
        drop_staged_rollback();
        Watchdog w = watchdog_state();
        if (w.token == p->token) pid = w.pid;
    }
    if (pid > 0) {
        // Sent after StoreLock is released: a watchdog already in its rollback has SIGTERM blocked
        // and may be waiting for that lock. It then finds no marker and exits by itself.
        kill(pid, SIGTERM);
        wait_watchdog_gone(pid);
    }
    // A watchdog ended by SIGTERM does not remove its pid file.
    drop_stale_pid_file();
    return true;
}

// A living watchdog is asked to do the rollback, so that two processes do not attempt it at once;
// reason is used only when there is none and the work is done here.
std::optional<unsigned> rollback_now(const std::string &reason) {
    std::optional<Pending> p = read_pending();
    if (!p) return std::nullopt;
    Watchdog w = watchdog_state();
    if (w.pid && w.token == p->token) {
        const std::vector<unsigned> before = numbers();
        kill(w.pid, SIGUSR1);
        wait_watchdog_gone(w.pid);
        drop_stale_pid_file();
        // Still there after the wait: the attempt failed, or it is not finished yet.
        if (read_pending())
            throw Failure("the watchdog could not roll the change back yet (see kestrel history)");
        const std::vector<unsigned> after = numbers();
        // The watchdog cannot hand back its revision number, so the lists are compared: {5, 6}
        // turning into {5, 6, 7} gives 7, and an unchanged list gives 0.
        return after != before && !after.empty() ? after.back() : 0;
    }
    std::optional<unsigned> n = rollback_pending(reason);
    drop_stale_pid_file();
    return n;
}

// Puts no file: the commit only records the given modules as applied from the files as they stand.
// 0 means that there was nothing to record.
unsigned mark_live(const Context &ctx, const std::vector<ModuleApply> &modules) {
    Change c(ctx);
    c.apply(modules);
    c.mark_always();
    return c.commit();
}

// Rolls back a change left without its watchdog, clears leftovers, then records the present files
// as live. rollback_pending takes both locks again while they are held here, so they must allow
// nesting, and the order, ConfigLock before StoreLock, must be the same in both.
std::vector<std::string> recover_live() {
    std::vector<std::string> said;
    {
        ConfigLock config;
        StoreLock lock;
        std::optional<Pending> p = read_pending();
        Watchdog w = watchdog_state();
        if (p && !(w.pid && w.token == p->token)) {
            std::optional<unsigned> n = rollback_pending("its watchdog is gone (restart or crash)");
            // A rollback that made no revision returns 0, which is left out of the message.
            said.push_back("rolled back revision " + std::to_string(p->revision) +
                           ", which waited for confirmation without a watchdog" +
                           (n && *n ? " (as revision " + std::to_string(*n) + ")" : ""));
        }
        if (!w.pid || (p && w.token != p->token)) cfg_io_unlink(pid_path().c_str());
        if (read_pending()) return said;  // its watchdog lives: nothing is final yet
        // Staged rollback files nothing waits for (a removal that failed).
        drop_staged_rollback();
        std::vector<ModuleApply> all;
        // The catalogue ends with an entry whose file is null.
        for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
            all.push_back({e->name, {}});
        unsigned n = mark_live(Context{"recover", "recover", user_name(), 0, true}, all);
        if (n) said.push_back("recorded the files as they stand as revision " + std::to_string(n));
    }
    return said;
}

}  // namespace tool::rev
