#include "core/revision/diff.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/module.h"
#include "core/report.h"
#include "core/revision/objects.h"
#include "core/value.h"
#include "kestrel.h"

namespace tool::rev {
namespace {

// Values longer than this are shown by their start and length.
constexpr size_t kLongValue = 200;
constexpr size_t kShownStart = 60;
// Files whose line diff would take more than this many cells are shown as
// all old lines out, all new lines in.
constexpr size_t kMaxCells = 4000000;

// CFG_KEY_SECRET and CFG_KEY_BASE64 of a key of module m (nullptr: a file
// of no module), as is_secret_key() decides secrets: by the catalogue for
// a key of the module's table, by the words of its name otherwise.
unsigned key_flags(const cfg_catalogue_entry *m, const std::string &key) {
    const cfg_key_info *info = m && m->table ? cfg_key_info_find(m, key.c_str()) : nullptr;
    if (info) return info->flags & (CFG_KEY_BASE64 | CFG_KEY_SECRET);
    return secret_by_name(key) ? CFG_KEY_SECRET : 0u;
}

std::string show_value(const cfg_catalogue_entry *file, const std::string &key,
                       const std::string &value, bool &secret) {
    const unsigned flags = key_flags(file, key);
    secret = flags & CFG_KEY_SECRET;
    std::string v = value;
    if (flags & CFG_KEY_BASE64)
        if (auto plain = base64_decode(value)) v = *plain;
    if (secret) return kMask;
    if (v.size() > kLongValue)
        return v.substr(0, kShownStart) + "... (" + std::to_string(v.size()) + " characters)";
    return v;
}

std::string masked(const std::string &rel, const std::string &line) {
    return mask_line(rel.substr(rel.rfind('/', 0) == 0 ? 1 : 0), line);
}

std::vector<std::string> line_diff(const std::string &rel, const std::vector<std::string> &a,
                                   const std::vector<std::string> &b) {
    std::vector<std::string> out;
    const size_t n = a.size(), m = b.size();
    if (n * m > kMaxCells) {
        for (const auto &l : a) out.push_back("- " + masked(rel, l));
        for (const auto &l : b) out.push_back("+ " + masked(rel, l));
        return out;
    }
    std::vector<std::vector<unsigned>> L(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            i++, j++;
        } else if (i < n && (j == m || L[i + 1][j] >= L[i][j + 1])) {
            out.push_back("- " + masked(rel, a[i++]));
        } else {
            out.push_back("+ " + masked(rel, b[j++]));
        }
    }
    return out;
}

}  // namespace

bool is_settings_file(const std::string &rel) {
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (rel.rfind("/etc/", 0) == 0 && (base == "settings" || base.rfind("settings.", 0) == 0))
        return true;
    return rel.rfind("/opt/", 0) == 0 && base == "settings";
}

std::string module_of(const std::string &rel) {
    if (rel.rfind("/etc/", 0) != 0) return "";
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (base.rfind("settings.", 0) != 0) return "";
    std::string dir = rel.substr(0, rel.rfind('/'));
    if (dir != "/etc") {
        bool profile = false;
        for (const char *const *p = CFG_PROFILES; *p; p++)
            if (**p && dir == "/etc/" + std::string(*p)) profile = true;
        if (!profile) return "";
    }
    const cfg_catalogue_entry *e = cfg_catalogue_find(base.c_str());
    return e ? e->name : "";
}

Version version_of(const State &s) {
    Version v;
    if (!s.exists) return v;
    v.exists = true;
    v.data = read_object(s.hash);
    v.mode = s.mode;
    v.uid = s.uid;
    v.gid = s.gid;
    return v;
}

std::vector<std::pair<std::string, std::string>> settings_of(const std::string &text) {
    // The library's own lookup reads the values, from an unnamed file.
    std::vector<std::pair<std::string, std::string>> out;
    int fd = memfd_create("kestrel-diff", MFD_CLOEXEC);
    if (fd < 0) throw Failure(std::string("cannot compare settings: ") + strerror(errno));
    if (int e = cfg_io_write_all(fd, text.data(), text.size())) {
        close(fd);
        throw Failure(std::string("cannot compare settings: ") + strerror(e));
    }
    FILE *f = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
    if (!f) {
        int e = errno;
        close(fd);
        throw Failure(std::string("cannot compare settings: ") + strerror(e));
    }
    std::set<std::string> seen;
    for (const std::string &line : split_lines(text)) {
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

FileDiff diff_file(const std::string &rel, const Version &before, const Version &after) {
    FileDiff d;
    d.path = rel;
    d.module = module_of(rel);
    d.status = !before.exists && after.exists   ? FileDiff::created
               : before.exists && !after.exists ? FileDiff::removed
                                                : FileDiff::changed;
    d.mode_before = before.mode, d.mode_after = after.mode;
    d.uid_before = before.uid, d.uid_after = after.uid;
    d.gid_before = before.gid, d.gid_after = after.gid;
    d.attributes =
        before.exists && after.exists &&
        (before.mode != after.mode || before.uid != after.uid || before.gid != after.gid);
    d.settings = is_settings_file(rel);
    if (!d.settings) {
        d.lines =
            line_diff(rel, before.exists ? split_lines(before.data) : std::vector<std::string>{},
                      after.exists ? split_lines(after.data) : std::vector<std::string>{});
        return d;
    }
    const std::string base = rel.substr(rel.rfind('/') + 1);
    const cfg_catalogue_entry *file = cfg_catalogue_find(base.c_str());
    auto old_values = before.exists ? settings_of(before.data) : decltype(settings_of("")){};
    auto new_values = after.exists ? settings_of(after.data) : decltype(settings_of("")){};
    std::map<std::string, std::string> old_by_key;
    for (auto &[k, v] : old_values) old_by_key[upper(k)] = v;
    std::set<std::string> now;
    for (auto &[k, v] : new_values) {
        now.insert(upper(k));
        auto it = old_by_key.find(upper(k));
        if (it != old_by_key.end() && it->second == v) continue;
        KeyChange c;
        c.key = k;
        if (it != old_by_key.end()) c.before = show_value(file, k, it->second, c.secret);
        c.after = show_value(file, k, v, c.secret);
        d.keys.push_back(std::move(c));
    }
    for (auto &[k, v] : old_values) {
        if (now.count(upper(k))) continue;
        KeyChange c;
        c.key = k;
        c.before = show_value(file, k, v, c.secret);
        d.keys.push_back(std::move(c));
    }
    return d;
}

std::vector<FileDiff> diff_manifests(const Manifest &a, const Manifest &b) {
    std::set<std::string> paths;
    for (const auto &[p, s] : a) paths.insert(p);
    for (const auto &[p, s] : b) paths.insert(p);
    std::vector<FileDiff> out;
    for (const std::string &p : paths) {
        auto x = a.find(p), y = b.find(p);
        State sa = x == a.end() ? State{} : x->second;
        State sb = y == b.end() ? State{} : y->second;
        if (sa == sb) continue;
        out.push_back(diff_file(p, version_of(sa), version_of(sb)));
    }
    return out;
}

}  // namespace tool::rev
