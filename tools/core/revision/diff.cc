/*
 * Turns two versions of a file into a structured list of changes, by key for settings files and by
 * line for the rest. The path alone decides which way is taken and which module the file belongs
 * to. A settings text is first indexed by key, with values as the library reads them; the key diff
 * then looks each side's keys up in the other. Comparison uses the raw keys, values and lines, and
 * masking, decoding and shortening come only when a found difference is written out. Manifest
 * diffs pair files by path and load contents only where the states differ.
 */
#include "core/revision/diff.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/module.h"
#include "core/owners.h"
#include "core/report.h"
#include "core/revision/objects.h"
#include "core/text.h"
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

// Sets secret on each call and returns the text to show. A Base64 value that does not decode is
// shown as stored.
std::string show_value(const cfg_catalogue_entry *file, const std::string &key,
                       std::string_view value, bool &secret) {
    const unsigned flags = key_flags(file, key);
    secret = flags & CFG_KEY_SECRET;
    std::string v(value);
    if (flags & CFG_KEY_BASE64)
        if (auto plain = base64_decode(v)) v = *plain;
    // Masked before the shortening below, so that the length of a secret is not shown either.
    if (secret) return kMask;
    // The length counts the decoded value: 250 characters become the first 60 and "... (250
    // characters)", while exactly 200 are still shown whole.
    if (v.size() > kLongValue)
        return v.substr(0, kShownStart) + "... (" + std::to_string(v.size()) + " characters)";
    return v;
}

// mask_line() gets the path without its leading slash: "/etc/settings.eth" goes in as
// "etc/settings.eth".
std::string masked(const std::string &rel, const std::string &line) {
    return mask_line(rel.substr(rel.rfind('/', 0) == 0 ? 1 : 0), line);
}

// Longest common subsequence over the unmasked lines, so a changed secret still yields an old and
// a new line. Lines common to both are left out of the result.
std::vector<std::string> line_diff(const std::string &rel, const std::vector<std::string> &a,
                                   const std::vector<std::string> &b) {
    std::vector<std::string> out;
    const size_t n = a.size(), m = b.size();
    // The table grows with the product of the line counts: 2000 by 2000 lines still fit the limit,
    // 2001 by 2000 do not.
    if (n * m > kMaxCells) {
        for (const auto &l : a) out.push_back("- " + masked(rel, l));
        for (const auto &l : b) out.push_back("+ " + masked(rel, l));
        return out;
    }
    // L[i][j] is the length of the longest common subsequence of a from i and b from j. It is
    // filled from the end so that the walk below can run forward and give the lines in file order.
    std::vector<std::vector<unsigned>> L(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        // On a tie the old line goes first: x, y against x, z skips x, then gives "- y" and "+ z".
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

// Below /etc, at any depth, both "settings" and "settings.<something>" count; below /opt only the
// plain name "settings" does.
bool is_settings_file(const std::string &rel) {
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (rel.rfind("/etc/", 0) == 0 && (base == "settings" || base.rfind("settings.", 0) == 0))
        return true;
    return rel.rfind("/opt/", 0) == 0 && base == "settings";
}

// A module's file lies directly in /etc or in the directory of a known profile; anything deeper, a
// plain "settings" or a name the catalogue lacks gives "".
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

// An absent state gives an empty Version without touching the object store.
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

namespace {

// FNV-1a over folded bytes. Keys that are equal ignoring case must hash equal, because slot_of()
// passes over entries with another hash without comparing them: 'a' (0x61) and 'A' (0x41) both
// become 0x41.
uint32_t fold_hash(std::string_view s) {
    uint32_t h = 2166136261u;
    // Bit 5 off folds ASCII case (and may fold other characters together,
    // which costs only a comparison).
    for (unsigned char c : s) h = (h ^ (c & 0xdfu)) * 16777619u;
    return h;
}

}  // namespace

// Entries hold offsets into text_ and values_ rather than pointers, so they stay valid while
// values_ grows and when the object is copied or moved.
Settings::Settings(const std::string &text) : text_(text) {
    // The library's own lookup reads the values, from an unnamed file.
    int fd = memfd_create("kestrel-diff", MFD_CLOEXEC);
    if (fd < 0) throw Failure(std::string("cannot compare settings: ") + strerror(errno));
    if (int e = cfg_io_write_all(fd, text.data(), text.size())) {
        close(fd);
        throw Failure(std::string("cannot compare settings: ") + strerror(e));
    }
    // The write left the offset at the end, so it goes back to the start before the stream reads.
    // Until fdopen() succeeds the descriptor still has to be closed by hand.
    FILE *f = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
    if (!f) {
        int e = errno;
        close(fd);
        throw Failure(std::string("cannot compare settings: ") + strerror(e));
    }
    Stream hold(f);
    const char *p = text_.data(), *const end = p + text_.size();
    // The number of slots stays a power of two, so that masking a hash gives a slot number.
    slots_.assign(16, 0);
    mask_ = 15;
    std::string key;  // the lookup takes a terminated key
    while (p < end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *line_end = nl ? nl : end;
        const char *eq =
            static_cast<const char *>(memchr(p, '=', static_cast<size_t>(line_end - p)));
        if (eq && eq != p) {
            const std::string_view k(p, static_cast<size_t>(eq - p));
            const uint32_t h = fold_hash(k);
            size_t s = slot_of(k, h);
            // Only a new key can make the index grow: with 16 slots the ninth does, as 18 exceeds
            // 16. Growing moves the slots, hence the second search.
            if (!slots_[s] && 2 * (entries_.size() + 1) > slots_.size()) {
                grow();
                s = slot_of(k, h);
            }
            // A taken slot means an earlier line had this key; the later line adds no entry.
            if (!slots_[s]) {
                key.assign(k);
                // A key for which the lookup returns null is kept with an empty value.
                Malloced<char> v(cfg_get_str(f, key.c_str()));
                const size_t len = v ? strlen(v.get()) : 0;
                entries_.push_back(
                    {static_cast<size_t>(p - text_.data()), k.size(), values_.size(), len, h});
                values_.append(v ? v.get() : "", len);
                slots_[s] = static_cast<uint32_t>(entries_.size());
            }
        }
        if (!nl) break;
        p = nl + 1;
    }
}

// Linear probing. It ends because at least half of the slots are free, and it must not be called
// before slots_ is filled.
size_t Settings::slot_of(std::string_view key, uint32_t hash) const {
    size_t s = hash & mask_;
    for (; slots_[s]; s = (s + 1) & mask_) {
        const size_t i = slots_[s] - 1;
        if (entries_[i].hash != hash) continue;
        // Mostly spelled alike: the exact comparison first.
        const std::string_view k = this->key(i);
        if (k == key || ieq(k, key)) break;
    }
    return s;
}

// The entries are known to be distinct, so their stored hashes are enough to place them again; no
// key is compared.
void Settings::grow() {
    slots_.assign(2 * slots_.size(), 0);
    mask_ = slots_.size() - 1;
    for (size_t i = 0; i < entries_.size(); i++) {
        size_t s = entries_[i].hash & mask_;
        while (slots_[s]) s = (s + 1) & mask_;
        slots_[s] = static_cast<uint32_t>(i + 1);
    }
}

// A default-made Settings has no slots at all, so it must be caught before slot_of() reads one.
size_t Settings::find(std::string_view key) const {
    if (slots_.empty()) return size();
    const size_t s = slot_of(key, fold_hash(key));
    return slots_[s] ? slots_[s] - 1 : size();
}

namespace {

// Everything of a diff but its keys or lines.
FileDiff diff_head(const std::string &rel, const Version &before, const Version &after) {
    FileDiff d;
    d.path = rel;
    d.module = module_of(rel);
    d.status = !before.exists && after.exists   ? FileDiff::created
               : before.exists && !after.exists ? FileDiff::removed
                                                : FileDiff::changed;
    d.mode_before = before.mode, d.mode_after = after.mode;
    d.uid_before = before.uid, d.uid_after = after.uid;
    d.gid_before = before.gid, d.gid_after = after.gid;
    // Only a file present on both sides can have changed attributes; a created file does not count
    // its mode going from 0 to 0640.
    d.attributes =
        before.exists && after.exists &&
        (before.mode != after.mode || before.uid != after.uid || before.gid != after.gid);
    d.settings = is_settings_file(rel);
    return d;
}

void diff_lines(FileDiff &d, const Version &before, const Version &after) {
    d.lines = line_diff(d.path,
                        before.exists ? split_lines(before.data) : std::vector<std::string>{},
                        after.exists ? split_lines(after.data) : std::vector<std::string>{});
}

// Changed and added keys come first, in the new text's order, then the removed ones in the old
// text's order. Old A=1, B=2 against new B=3, C=4 gives B, C, A.
void diff_keys(FileDiff &d, const Settings &old_values, const Settings &new_values) {
    const std::string base = d.path.substr(d.path.rfind('/') + 1);
    const cfg_catalogue_entry *file = cfg_catalogue_find(base.c_str());
    for (size_t i = 0; i < new_values.size(); i++) {
        const size_t was = old_values.find(new_values.key(i));
        const bool had = was < old_values.size();
        // Compared before show_value(), so two secrets or two long values that look alike when
        // shown are still reported as a change.
        if (had && old_values.value(was) == new_values.value(i)) continue;
        KeyChange c;
        c.key = new_values.key(i);
        if (had) c.before = show_value(file, c.key, old_values.value(was), c.secret);
        c.after = show_value(file, c.key, new_values.value(i), c.secret);
        d.keys.push_back(std::move(c));
    }
    for (size_t i = 0; i < old_values.size(); i++) {
        if (new_values.find(old_values.key(i)) < new_values.size()) continue;
        KeyChange c;
        c.key = old_values.key(i);
        c.before = show_value(file, c.key, old_values.value(i), c.secret);
        d.keys.push_back(std::move(c));
    }
}

}  // namespace

FileDiff diff_file(const std::string &rel, const Version &before, const Version &after) {
    FileDiff d = diff_head(rel, before, after);
    if (!d.settings) {
        diff_lines(d, before, after);
        return d;
    }
    const Settings old_values = before.exists ? Settings(before.data) : Settings();
    const Settings new_values = after.exists ? Settings(after.data) : Settings();
    diff_keys(d, old_values, new_values);
    return d;
}

// An absent version counts as having no keys, whatever Settings the caller passes for it; for a
// path that is no settings file both are ignored and the lines are compared.
FileDiff diff_settings(const std::string &rel, const Version &before, const Settings &old_values,
                       const Version &after, const Settings &new_values) {
    static const Settings none;
    FileDiff d = diff_head(rel, before, after);
    if (d.settings)
        diff_keys(d, before.exists ? old_values : none, after.exists ? new_values : none);
    else
        diff_lines(d, before, after);
    return d;
}

// The set joins the paths of both sides and gives the diffs in path order. A path missing from one
// side takes the default State, which makes the file created or removed.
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
