#include "core/report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/backup.h"
#include "core/error.h"
#include "core/files.h"
#include "core/input.h"
#include "core/value.h"
#include "kestrel.h"

namespace tool {

namespace {

void fail(const std::string &what) {
    throw std::runtime_error(what + ": " + strerror(errno));
}

void make_dirs(const std::string &path) {
    std::string cur;
    std::stringstream ss(path);
    std::string part;
    if (!path.empty() && path[0] == '/') cur = "/";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        cur += part + "/";
        if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + cur);
    }
}

void copy_file(const std::string &from, const std::string &to, mode_t mode) {
    std::string data;
    FILE *f = fopen(from.c_str(), "rb");
    if (!f) fail("cannot read " + from);
    bool ok = read_stream(f, data);
    fclose(f);
    if (!ok) fail("cannot read " + from);
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create " + to);
    ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = fchmod(fd, mode & 07777) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok) fail("cannot write " + to);
}

// Copies what path names (following links) to dest; directories whole,
// device nodes, sockets and pipes not at all. seen stops link loops.
void copy_any(const std::string &from, const std::string &to, std::set<std::pair<dev_t, ino_t>> &seen) {
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return;  // a dangling link
    if (S_ISREG(st.st_mode)) {
        copy_file(from, to, st.st_mode);
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    if (!seen.insert({st.st_dev, st.st_ino}).second) return;
    if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + to);
    DIR *d = opendir(from.c_str());
    if (!d) fail("cannot read " + from);
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) copy_any(from + "/" + n, to + "/" + n, seen);
    chmod(to.c_str(), (st.st_mode & 07777) | 0700);
    seen.erase({st.st_dev, st.st_ino});
}

void remove_all(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR *d = opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
            closedir(d);
            for (const std::string &n : names) remove_all(path + "/" + n);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

Scratch::~Scratch() {
    if (!dir_.empty()) remove_all(dir_);
}

void Scratch::copy_of(const std::string &root) {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-dry-run-XXXXXX";
    if (!mkdtemp(tmpl.data())) fail("cannot create a scratch directory in " + tmpl);
    dir_ = tmpl;
    std::set<std::pair<dev_t, ino_t>> seen;
    copy_any(root + "/etc", dir_ + "/etc", seen);
    for (const std::string &app : entries(root + "/opt", true)) {
        std::string rel = "/opt/" + app + "/etc/settings";
        struct stat st;
        if (stat((root + rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        make_dirs(dir_ + "/opt/" + app + "/etc");
        copy_file(root + rel, dir_ + rel, st.st_mode);
    }
    for (const char *store : {"/var/data/authorized_keys", "/var/data/tfa"}) {
        struct stat st;
        if (stat((root + store).c_str(), &st) != 0) continue;
        make_dirs(dir_ + "/var/data");
        copy_any(root + store, dir_ + store, seen);
    }
    make_dirs(dir_ + "/tmp");
}

// ---- Report -----------------------------------------------------------------

namespace {

void list_files(const std::string &base, const std::string &rel, std::set<std::string> &out) {
    DIR *d = opendir((base + "/" + rel).c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (stat((base + "/" + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            list_files(base, r, out);
        else if (S_ISREG(st.st_mode))
            out.insert(r);
    }
}

bool read_all(const std::string &path, std::string &out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = read_stream(f, out);
    fclose(f);
    return ok;
}

bool is_settings(const std::string &rel) {
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (rel.rfind("etc/", 0) == 0 && (base == "settings" || base.rfind("settings.", 0) == 0))
        return true;
    return rel.rfind("opt/", 0) == 0 && base == "settings";
}

std::string shown(const std::string &key, const std::string &value) {
    if (is_secret(key)) return value.empty() ? "\"\"" : kMask;
    if (value.empty()) return "\"\"";
    if (value.size() > 64) return value.substr(0, 40) + "... (" + std::to_string(value.size()) + " characters)";
    return value;
}

// Keys in file order with the value the settings lookup reads for each.
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> out;
    FILE *f = cfg_open_file(path.c_str(), "r");
    if (!f) return out;
    std::set<std::string> seen;
    for (const std::string &line : split_lines(content_load(f))) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = line.substr(0, eq);
        if (!seen.insert(upper(key)).second) continue;
        char *v = cfg_get_str(f, key.c_str());
        out.emplace_back(key, v ? v : "");
        free(v);
    }
    cfg_close(f);
    return out;
}

void settings_diff(const std::string &a, const std::string &b, std::ostream &out) {
    auto before = settings_of(a), after = settings_of(b);
    std::map<std::string, std::string> old;
    for (auto &[k, v] : before) old[upper(k)] = v;
    std::set<std::string> now;
    bool any = false;
    for (auto &[k, v] : after) {
        now.insert(upper(k));
        auto it = old.find(upper(k));
        if (it == old.end()) {
            out << "  " << k << ": added " << shown(k, v) << "\n";
        } else if (it->second != v) {
            if (is_secret(k))
                out << "  " << k << ": (secret changed)\n";
            else
                out << "  " << k << ": " << shown(k, it->second) << " -> " << shown(k, v) << "\n";
        } else {
            continue;
        }
        any = true;
    }
    for (auto &[k, v] : before)
        if (!now.count(upper(k))) {
            out << "  " << k << ": removed\n";
            any = true;
        }
    if (!any) out << "  (rewritten: lines other than settings dropped)\n";
}

std::string mask_line(const std::string &rel, const std::string &line) {
    if (rel.rfind("var/data/tfa/", 0) == 0) return kMask;
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (base == "shadow") {
        size_t a = line.find(':');
        if (a == std::string::npos) return kMask;
        size_t b = line.find(':', a + 1);
        std::string hash = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (hash.empty() || hash == "*" || hash == "!" || hash == "x") return line;
        return line.substr(0, a + 1) + kMask + (b == std::string::npos ? "" : line.substr(b));
    }
    return line;
}

// Lines removed and added, by a longest common subsequence.
void line_diff(const std::string &rel, const std::vector<std::string> &a,
               const std::vector<std::string> &b, std::ostream &out) {
    const size_t n = a.size(), m = b.size();
    if (n * m > 4000000) {
        for (const auto &l : a) out << "  - " << mask_line(rel, l) << "\n";
        for (const auto &l : b) out << "  + " << mask_line(rel, l) << "\n";
        return;
    }
    std::vector<std::vector<unsigned>> L(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    size_t i = 0, j = 0;
    bool any = false;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            i++, j++;
        } else if (i < n && (j == m || L[i + 1][j] >= L[i][j + 1])) {
            out << "  - " << mask_line(rel, a[i++]) << "\n";
            any = true;
        } else {
            out << "  + " << mask_line(rel, b[j++]) << "\n";
            any = true;
        }
    }
    if (!any) out << "  (line ends changed)\n";
}

}  // namespace

int report_changes(const std::string &before, const std::string &after, std::ostream &out) {
    std::set<std::string> files;
    for (const char *top : {"etc", "opt", "var/data"}) {
        list_files(before, top, files);
        list_files(after, top, files);
    }
    int changed = 0;
    for (const std::string &rel : files) {
        std::string a, b;
        bool has_a = read_all(before + "/" + rel, a);
        bool has_b = read_all(after + "/" + rel, b);
        if (has_a == has_b && a == b) continue;
        changed++;
        if (!has_b) {
            out << rel << " (removed)\n";
            continue;
        }
        out << rel << (has_a ? "" : " (new file)") << "\n";
        if (is_settings(rel) && has_a)
            settings_diff(before + "/" + rel, after + "/" + rel, out);
        else
            line_diff(rel, split_lines(a), split_lines(b), out);
    }
    return changed;
}

}  // namespace tool

namespace tool {

RestoreOutcome restore_backup(const std::string &data, const std::string &password,
                              bool migrate, bool dry_run, std::ostream &out) {
    bool encrypted = looks_encrypted(data);
    if (encrypted && !dry_run) {
        struct stat st;
        std::string tmp = std::string(cfg_root_get()) + "/tmp";
        if (stat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw Failure(tmp + " does not exist; the decrypted copy of the backup goes there");
    }
    // The library reads the backup more than once: it gets a copy of its
    // own that nothing else changes.
    PrivateCopy copy(data);
    std::string root = cfg_root_get();
    Scratch scratch;
    if (dry_run) {
        scratch.copy_of(root);
        cfg_root_set(scratch.path().c_str());
    }
    // The password goes only with an encrypted backup: a plain one is read
    // as it is.
    RestoreOutcome o;
    o.result = complete_restore(copy.path().c_str(), encrypted ? password.c_str() : nullptr,
                                migrate ? 1 : 0);
    if (dry_run) cfg_root_set(root.c_str());
    if (o.result == -2)
        throw Failure("cannot decrypt the backup: wrong password or damaged file; nothing changed");
    if (dry_run) o.files = report_changes(root.empty() ? "/" : root, scratch.path(), out);
    return o;
}

}  // namespace tool
