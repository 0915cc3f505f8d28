// Restoring whole files from a backup: the user scripts, the account
// database, the two-factor secrets and the SSH authorized keys.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "heron.h"
#include "restore/restore.h"
#include "store/internal.h"

namespace {

using kst::ascii_ieq;

// Rebuilds files from KEY=value backup lines, choosing lines by their key and writing what follows
// the "=". Plain sections are compared with the current file and rewritten only when their lines
// differ. Two-factor and authorized-key lines share one staging sequence around a key_file:
// stage_open() creates a temporary file, stage_write() adds lines, and a closing function flushes
// it, sets its permissions and lets stage_finish() rename it into place. Consecutive lines for the
// same file form one block. Parsed lines are views into the backup text, so that text must outlive
// the run.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A backup line as its readers see it: up to the first NUL, carriage
// return or line feed.
std::string_view cut_line(std::string_view line) {
    const char *d = line.data();
    size_t n = line.size();
    // Each search covers only what the one before it left, so the result ends at the earliest of
    // the three: "ab\rcd\nef" shrinks to 5 characters, then to 2.
    if (const void *p = memchr(d, '\n', n)) n = static_cast<size_t>(static_cast<const char *>(p) - d);
    if (const void *p = memchr(d, '\r', n)) n = static_cast<size_t>(static_cast<const char *>(p) - d);
    n = strnlen(d, n);
    return line.substr(0, n);
}

// A field that names one path component inside a store directory.
bool safe_component(std::string_view s) {
    // These names are handed to openat() and renameat() as they stand, so a "/" or ".." would
    // reach outside the store directory, and an empty name or "." would name no file in it.
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos;
}

// While this is null, restore_log() sends its messages to syslog().
kst::log_hook log_hook_fn = nullptr;

// ---- Section restore ---------------------------------------------------------

// The section's lines in backup order.
std::vector<std::string_view> section_lines(std::string_view backup,
                                            std::string_view key) {
    std::vector<std::string_view> out;
    for (std::string_view raw : kst::split_lines(backup)) {
        std::string_view line = cut_line(raw);
        size_t eq = line.find('=');
        // The whole name before the first "=" must match, ignoring case. Later "=" characters
        // belong to the value, so KEY=a=b yields "a=b", and KEY= yields an empty line that is
        // kept.
        if (eq == std::string_view::npos || !ascii_ieq(line.substr(0, eq), key)) continue;
        out.push_back(line.substr(eq + 1));
    }
    return out;
}

// ---- Store directories reached without following links ------------------------

int open_dir(const std::string &path) {
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}
int open_dir_at(int dir, const std::string &name) {
    return openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the directory, creating it with 0755 when it is missing. -1 when it
// cannot be made or is not a real directory (a symbolic link, say).
int ensure_dir(const std::string &path) {
    int fd = open_dir(path);
    // Only a missing directory is created. Any other failure, such as a link refused by
    // O_NOFOLLOW, goes back as -1, and an existing directory keeps its mode.
    if (fd >= 0 || errno != ENOENT) return fd;
    // EEXIST means something else created the name since the first open; the second open then
    // decides whether it is a real directory.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    fd = open_dir(path);
    // mkdir() masks its mode with the umask, so 0755 is set again on the open descriptor.
    if (fd >= 0) (void)fchmod(fd, 0755);
    return fd;
}
// Works like ensure_dir(), but relative to an open parent, so the parent's path is not resolved a
// second time. The caller keeps ownership of dir.
int ensure_dir_at(int dir, const std::string &name) {
    int fd = open_dir_at(dir, name);
    if (fd >= 0 || errno != ENOENT) return fd;
    if (mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    fd = open_dir_at(dir, name);
    if (fd >= 0) (void)fchmod(fd, 0755);
    return fd;
}

// Starts the file name in directory dir (which the staged file then owns):
// refuses anything but a regular file in the target's place, and creates a
// fresh temporary file beside it.
bool stage_open(kst::key_file &f, int dir, const std::string &name,
                const std::string &path) {
    f = kst::key_file{};
    // Ownership of dir passes here, before anything can fail. After a false return the caller
    // still has to call stage_finish(), which closes it.
    f.dir = dir;
    f.name = name;
    f.path = path;
    struct stat st;
    // The link itself is examined, not what it points to, so a symbolic link in the target's place
    // is refused. A missing target is fine.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    for (int attempt = 0; attempt < 64; attempt++) {
        unsigned char rnd[6];
        if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) return false;
        static const char kChars[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string tmp = ".kst-";
        // Each random byte selects one of 62 characters, for example 63 % 62 = 1 gives "b", so the
        // name is ".kst-" plus six characters.
        for (unsigned char c : rnd) tmp += kChars[c % 62];
        // O_EXCL makes an existing name fail rather than be reused, and only that case draws a new
        // name. Mode 0600 keeps the contents private until the closing function sets the final
        // mode.
        int fd = openat(dir, tmp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        f.stream = fdopen(fd, "w");
        if (!f.stream) {
            close(fd);
            unlinkat(dir, tmp.c_str(), 0);
            return false;
        }
        // The name is recorded only once the stream exists; the failure path above has already
        // removed its own temporary file.
        f.tmp = tmp;
        return true;
    }
    return false;
}

// Adds one line and its line feed. A failed write marks the file for good, so later writes are
// refused and stage_finish() discards the temporary file instead of renaming it.
bool stage_write(kst::key_file &f, std::string_view text) {
    if (!f.stream || f.failed) return false;
    if (fwrite(text.data(), 1, text.size(), f.stream) != text.size() ||
        fputc('\n', f.stream) == EOF)
        f.failed = true;
    // The same bytes are also kept in memory, because same_as_target() compares the target with
    // them instead of reading the write-only temporary file back.
    f.data += text;
    f.data += '\n';
    return !f.failed;
}

// Flushes and syncs the temporary file; false (and marked failed) when the
// data did not all reach it.
bool stage_flush(kst::key_file &f) {
    if (!f.stream) return false;
    // Syncing before the rename keeps the new name from reaching the disk ahead of the data it
    // stands for.
    if (fflush(f.stream) != 0 || fsync(fileno(f.stream)) != 0) f.failed = true;
    return !f.failed;
}

// True when the target already is a regular file with the temporary
// file's bytes, permissions and owner, so replacing it would change nothing.
bool same_as_target(const kst::key_file &f) {
    struct stat tmp, cur;
    if (fstat(fileno(f.stream), &tmp) != 0) return false;
    // O_NONBLOCK keeps the open from waiting if the name has become a FIFO; the S_ISREG test then
    // rejects it.
    int fd = openat(f.dir, f.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The cheap metadata tests come first, so the contents are read only when size, mode and owner
    // already match. The closing functions must therefore set mode and owner on the temporary file
    // before this runs.
    bool same = fstat(fd, &cur) == 0 && S_ISREG(cur.st_mode) &&
                (cur.st_mode & 07777) == (tmp.st_mode & 07777) && cur.st_uid == tmp.st_uid &&
                cur.st_gid == tmp.st_gid &&
                static_cast<uintmax_t>(cur.st_size) == f.data.size();
    if (same) {
        std::string have(f.data.size(), '\0');
        size_t got = 0;
        // read() may return fewer bytes than asked for, so it is repeated. An error or early end
        // leaves got short, which counts as different.
        while (got < have.size()) {
            ssize_t n = read(fd, have.data() + got, have.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        same = got == have.size() && have == f.data;
    }
    close(fd);
    return same;
}

// Closes the temporary file and, unless a write failed, puts it in the
// target's place (an equal target is left as it is). Releases everything
// the staged file holds.
bool stage_finish(kst::key_file &f) {
    bool ok = false;
    if (f.stream) {
        // The comparison needs the open stream for fstat(), so it comes before fclose().
        bool same = !f.failed && same_as_target(f);
        // Closing can still report a failed write, so its result is checked before the rename.
        if (fclose(f.stream) != 0) f.failed = true;
        f.stream = nullptr;
        if (same && !f.failed) {
            ok = true;
            unlinkat(f.dir, f.tmp.c_str(), 0);
        } else if (!f.failed && renameat(f.dir, f.tmp.c_str(), f.dir, f.name.c_str()) == 0) {
            // Success is settled by the rename. The directory sync that follows makes the new
            // entry durable, and its result does not change ok.
            ok = true;
            (void)fsync(f.dir);
        } else {
            unlinkat(f.dir, f.tmp.c_str(), 0);
        }
    }
    if (f.dir >= 0) close(f.dir);
    // With the descriptor reset, a second call closes nothing twice.
    f.dir = -1;
    return ok;
}

// An open stream means a block is in progress; stage_finish() clears it, so this turns false after
// a close.
bool stage_open_p(const kst::key_file &f) { return f.stream != nullptr; }

// ---- Limits of the two-factor and authorized-keys stores ---------------------

constexpr size_t kMaxTfaDirPath = 255;  // "/var/data/tfa/" and the field
// The directory field meets the tighter path limit first: "/var/data/tfa/" takes 14 characters,
// which leaves 241 of the 255.
constexpr size_t kMaxTfaField = 255;
constexpr size_t kMaxFilePath = 4095;  // fewer than 4096
constexpr size_t kMaxPubkeyUser = 4095;

// Splits "a:b:text" after the line's tag the way the fields are read:
// ":" before a field are skipped, and the text is everything after the
// single ":" that ends the last field.
bool next_field(std::string_view &rest, std::string_view &field) {
    // With "alice:bob:key", the first call gives "alice" and leaves ":bob:key", the second gives
    // "bob" and leaves ":key", and take_text() then returns "key". Colons inside the text are
    // kept.
    size_t s = rest.find_first_not_of(':');
    if (s == std::string_view::npos) return false;
    rest.remove_prefix(s);
    size_t e = rest.find(':');
    field = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
    return true;
}
// The text after the ":" that ended the last field; false when missing or
// empty.
bool take_text(std::string_view rest, std::string_view &text) {
    if (rest.empty() || rest[0] != ':') return false;
    text = rest.substr(1);
    return !text.empty();
}

// ---- Two-factor secrets --------------------------------------------------------

int tfa_run(const std::vector<std::string_view> &backup_lines) {
    kst::key_file file;
    std::string cur_dir, cur_user;
    int result = 0;
    for (std::string_view raw : backup_lines) {
        if (!starts_with(raw, "TFA=")) continue;
        std::string_view rest = cut_line(raw).substr(4), dir, user, text;
        // A malformed line ends the whole run with -1 instead of being skipped.
        if (!next_field(rest, dir) || !next_field(rest, user) || !take_text(rest, text) ||
            !safe_component(dir) || !safe_component(user) || dir.size() > kMaxTfaField ||
            user.size() > kMaxTfaField) {
            result = -1;
            break;
        }
        std::string dir_rel = "/var/data/tfa/" + std::string(dir);
        if (dir_rel.size() > kMaxTfaDirPath || dir_rel.size() + 1 + user.size() > kMaxFilePath) {
            result = -1;
            break;
        }
        // Only neighbouring lines with the same directory and user extend the open file. If the
        // pair returns after another block, a new file is staged that replaces the earlier one.
        if (stage_open_p(file) && dir == cur_dir && user == cur_user) {
            if (!stage_write(file, text)) {
                result = -1;
                break;
            }
            continue;
        }
        if (stage_open_p(file) && !tfa_file_close(file)) {
            result = -1;  // the finished block could not be written
            break;
        }
        int store = ensure_dir(kst::sys_path("/var/data/tfa"));
        if (store < 0) {
            result = -1;
            break;
        }
        int d = ensure_dir_at(store, std::string(dir));
        // The store is needed only to reach the subdirectory. The descriptor d stays open, since
        // the staged file takes it over.
        close(store);
        if (d < 0) {
            result = -1;
            break;
        }
        // tfa_file_close() takes the account name from the last component of this path, so it has
        // to end in the user.
        std::string path = kst::sys_path(dir_rel) + "/" + std::string(user);
        if (!stage_open(file, d, std::string(user), path)) {
            stage_finish(file);
            result = -1;
            break;
        }
        cur_dir = dir;
        cur_user = user;
        if (!stage_write(file, text)) {
            result = -1;
            break;
        }
    }
    // This closes the last block after a normal end, and also the block still open when a bad line
    // stopped the loop. If a write failed, the file is marked and gets discarded.
    if (stage_open_p(file) && !tfa_file_close(file)) result = -1;
    return result;
}

// ---- SSH authorized keys ----------------------------------------------------------

// Removes every regular file of the store (or creates the store). 1 when a
// file was removed.
int pubkey_clear(const std::string &store) {
    int fd = open_dir(store);
    if (fd < 0) {
        if (mkdir(store.c_str(), 0755) == 0) {
            int made = open_dir(store);
            if (made >= 0) {
                (void)fchmod(made, 0755);
                close(made);
            }
        }
        return 0;
    }
    int r = 0;
    // On success the stream owns fd and closedir() closes it; fd is closed by hand only if
    // fdopendir() fails.
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    while (dirent *e = readdir(d)) {
        unsigned char type = e->d_type;
        // Some file systems do not report the entry type, so it is looked up without following
        // links. Links and subdirectories stay in place.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode))
                type = DT_REG;
        }
        if (type == DT_REG && unlinkat(dirfd(d), e->d_name, 0) == 0) r = 1;
    }
    closedir(d);
    return r;
}

// Mode 0644 is set before stage_finish() so that the comparison sees the final mode. Unlike in
// tfa_file_close(), a failed fchmod() discards the file.
bool pubkey_close(kst::key_file &f) {
    if (!stage_open_p(f)) return false;
    stage_flush(f);
    if (fchmod(fileno(f.stream), 0644) != 0) f.failed = true;
    return stage_finish(f);
}

int pubkey_run(const std::vector<std::string_view> &backup_lines) {
    const std::string store = kst::sys_path("/var/data/authorized_keys");
    kst::key_file file;
    std::string cur_user;
    bool cleared = false;
    int r = 0;
    for (std::string_view raw : backup_lines) {
        if (!starts_with(raw, "PUBKEY=")) continue;
        // Clearing waits for the first PUBKEY= line and happens once, so a backup without such
        // lines leaves the store untouched and later blocks do not remove earlier ones.
        if (!cleared) {
            r |= pubkey_clear(store);
            cleared = true;
        }
        std::string_view rest = cut_line(raw).substr(7), user, text;
        if (!next_field(rest, user) || !take_text(rest, text) || !safe_component(user) ||
            user.size() > kMaxPubkeyUser ||
            std::string_view("/var/data/authorized_keys/").size() + user.size() > kMaxFilePath)
            break;
        if (stage_open_p(file) && user == cur_user) {
            if (!stage_write(file, text)) break;
            continue;
        }
        if (stage_open_p(file) && !pubkey_close(file)) break;
        // The store is opened anew for each block because stage_finish() closes the descriptor
        // given to the staged file.
        int d = open_dir(store);
        if (d < 0) break;
        if (!stage_open(file, d, std::string(user), store + "/" + std::string(user))) {
            stage_finish(file);
            break;
        }
        cur_user = user;
        r = 1;
        if (!stage_write(file, text)) break;
    }
    if (stage_open_p(file)) pubkey_close(file);
    return r;
}

// ---- Accounts ------------------------------------------------------------------------

int accounts_run(const std::vector<std::string_view> &text_lines) {
    size_t passwd = 0, shadow = 0;
    for (std::string_view line : text_lines) {
        if (starts_with(line, "PASSWD=")) passwd++;
        if (starts_with(line, "SHADOW=")) shadow++;
    }
    if (passwd == 0) return 0;
    // The two sections are restored as a pair: with 12 PASSWD lines and 11 SHADOW lines neither
    // file is touched.
    if (passwd != shadow) {
        kst::restore_log(LOG_WARNING,
                         "cannot restore database of user accounts due to incompatible format");
        return 0;
    }
    static const char *const keys[] = {"PASSWD", "SHADOW"};
    auto sections = kst::collect_sections(text_lines, keys, 2);
    // The "|" does not short-circuit, so the shadow section is restored even when the passwd
    // section already returned 1.
    int r = kst::section_restore_lines("passwd", "", sections[0]) |
            kst::section_restore_lines("shadow", "", sections[1]);

    const std::string grep = kst::sys_path("/bin/grep");
    const std::string adduser = kst::sys_path("/usr/sbin/adduser");
    const std::string deluser = kst::sys_path("/usr/sbin/deluser");
    const std::string passwd_path = kst::sys_path("/etc/passwd");
    // These checks run after the sections are written, so they see the restored accounts and add
    // root if its expected entry is absent. Their outcome does not affect the returned value.
    if (process_exec(grep.c_str(), "-q", "root:x:0:0:root", passwd_path.c_str(),
                     static_cast<char *>(nullptr)) != 0)
        process_exec(adduser.c_str(), "-S", "-u", "0", "-H", "-h", "/root", "-s",
                     "/bin/sh", "-G", "root", "root", static_cast<char *>(nullptr));
    if (process_exec(grep.c_str(), "-q", "daemon:x:999:999:daemon",
                     passwd_path.c_str(), static_cast<char *>(nullptr)) != 0) {
        // An existing daemon entry with other ids would stand in the way of adduser, so it is
        // removed first.
        process_exec(deluser.c_str(), "daemon", static_cast<char *>(nullptr));
        process_exec(adduser.c_str(), "-S", "-u", "999", "-H", "-h", "/var/empty", "-s",
                     "/bin/false", "-G", "daemons", "daemon", static_cast<char *>(nullptr));
    }
    return r;
}

bool parse_id(std::string_view s, uint32_t &out) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum. The range test
    // afterwards rejects 4294967296.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

namespace kst {

void set_log_hook(log_hook hook) { log_hook_fn = hook; }

void restore_log(int priority, const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::string msg;
    // A result of 512 or more means buf was too small. The argument list is spent by then, so it
    // is started again for the second pass, with one extra byte for the NUL that is trimmed
    // afterwards.
    if (n >= 0 && static_cast<size_t>(n) >= sizeof buf) {
        msg.resize(static_cast<size_t>(n) + 1);
        va_start(ap, format);
        vsnprintf(msg.data(), msg.size(), format, ap);
        va_end(ap);
        msg.resize(static_cast<size_t>(n));
    } else {
        msg = n >= 0 ? buf : "";
    }
    if (log_hook_fn)
        log_hook_fn(priority, msg.c_str());
    else
        syslog(priority, "%s", msg.c_str());
}

// Takes the first line whose name matches and whose ids both parse; out is written only on
// success. For "bob:x:1000:100::/home/bob:/bin/sh" it gives uid 1000, gid 100 and home
// "/home/bob".
bool account_lookup(std::string_view user, account &out) {
    std::string text;
    if (!read_file(sys_path("/etc/passwd"), text)) return false;
    for (std::string_view line : split_lines(text)) {
        std::string_view f[7];
        size_t n = 0;
        while (n < 7) {
            size_t c = line.find(':');
            f[n++] = line.substr(0, c);
            if (c == std::string_view::npos) break;
            line.remove_prefix(c + 1);
        }
        // Four fields are needed to reach the group id; a line too short to hold a home directory
        // still counts and gives an empty one.
        if (n < 4 || f[0] != user) continue;
        uint32_t uid, gid;
        if (!parse_id(f[2], uid) || !parse_id(f[3], gid)) continue;
        out.uid = static_cast<uid_t>(uid);
        out.gid = static_cast<gid_t>(gid);
        out.home = n > 5 ? std::string(f[5]) : std::string();
        return true;
    }
    return false;
}

bool tfa_file_close(key_file &f) {
    if (!f.stream) {
        stage_finish(f);
        return false;
    }
    // Mode and owner are set on the descriptor before stage_finish(), so the file has them when it
    // appears under its real name. Failures to set them are logged but do not stop the
    // replacement.
    stage_flush(f);
    int fd = fileno(f.stream);
    // The new file takes the old one's place: it starts with the old one's
    // owner, so that a file whose owner cannot be set keeps it.
    struct stat old;
    if (fstatat(f.dir, f.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        (void)fchown(fd, old.st_uid, old.st_gid);
    if (fchmod(fd, 0600) != 0) restore_log(LOG_ERR, "TFA: cannot restore access rights");
    size_t slash = f.path.rfind('/');
    if (slash != std::string::npos) {
        std::string user = f.path.substr(slash + 1);
        account a;
        if (!account_lookup(user, a))
            restore_log(LOG_WARNING, "TFA: unknown user '%s'", user.c_str());
        else if (fchown(fd, a.uid, a.gid) != 0)
            restore_log(LOG_ERR, "TFA: cannot restore user/group");
    }
    return stage_finish(f);
}

}  // namespace kst

int section_restore(const char *name, const char *profile, const char *backup,
                    const char *key) {
    if (!name || !backup || !key) return 0;
    std::string text;
    if (!kst::read_file(backup, text)) return 0;
    // The selected lines point into text, which stays alive until this call returns.
    return kst::section_restore_lines(name, profile, section_lines(text, key));
}

namespace kst {

std::vector<std::vector<std::string_view>> collect_sections(
    const std::vector<std::string_view> &backup_lines, const char *const *keys, size_t count) {
    std::vector<std::vector<std::string_view>> out(count);
    size_t longest = 0;
    // The longest key bounds the search for "=": with PASSWD and SHADOW it is 6, so only the first
    // 7 characters are searched and long unrelated lines cost little.
    for (size_t i = 0; i < count; i++) longest = std::max(longest, strlen(keys[i]));
    for (std::string_view raw : backup_lines) {
        // Only a line whose "=" comes early enough can name a section.
        size_t eq = raw.substr(0, longest + 1).find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view line = cut_line(raw);
        // The "=" was found in the uncut line, so it may lie beyond a NUL or carriage return that
        // ends the line.
        if (eq >= line.size()) continue;
        std::string_view k = line.substr(0, eq);
        for (size_t i = 0; i < count; i++) {
            if (ascii_ieq(k, keys[i])) {
                out[i].push_back(line.substr(eq + 1));
                break;
            }
        }
    }
    return out;
}

int section_restore_lines(const char *name, const char *profile,
                          const std::vector<std::string_view> &lines) {
    // An empty section means the backup has nothing for this file, so the current one is kept
    // rather than emptied.
    if (lines.empty()) return 0;
    std::string path;
    bool have_path;
    if (name[0] == '/') {
        path = name;
        have_path = true;
    } else {
        std::string prof = profile ? profile : profile_get();
        have_path = kst::module_path(name, prof.c_str(), path);
    }
    if (!have_path) return 1;  // cannot be opened, so it differs

    std::string cur;
    // Matching lines return 0 without a write. A file that cannot be read falls through and is
    // written from the backup.
    if (kst::read_file(path, cur)) {
        std::vector<std::string_view> have = kst::split_lines(cur);
        if (have == lines) return 0;
    }
    std::string out;
    for (std::string_view l : lines) {
        out += l;
        out += '\n';
    }
    kst::replace_file(path, out, 0640);
    return 1;
}

int accounts_restore_lines(const std::vector<std::string_view> &lines) {
    return accounts_run(lines);
}
int tfa_restore_lines(const std::vector<std::string_view> &lines) { return tfa_run(lines); }
int pubkey_restore_lines(const std::vector<std::string_view> &lines) {
    return pubkey_run(lines);
}

}  // namespace kst

int accounts_restore(const char *backup) {
    std::string text;
    // A null or unreadable backup returns 0 before any account file is touched.
    if (!backup || !kst::read_file(backup, text)) return 0;
    return accounts_run(kst::split_lines(text));
}

int tfa_restore(const char *backup) {
    std::string text;
    if (!backup || !kst::read_file(backup, text)) return 0;
    return tfa_run(kst::split_lines(text));
}

int pubkey_restore(const char *backup) {
    std::string text;
    if (!backup || !kst::read_file(backup, text)) return 0;
    return pubkey_run(kst::split_lines(text));
}
