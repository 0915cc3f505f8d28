// The merge of a backup into one settings file: every key the file holds
// takes the backup's value (under its own or an older name), and the file
// is rewritten only when a value changed.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/catalogue.h"
#include "restore/restore.h"
#include "store/guard.h"
#include "store/internal.h"

namespace {

bool iprefix(std::string_view s, std::string_view prefix) { return kst::ascii_iprefix(s, prefix); }

// One settings line of the file being merged: key and value point into
// the file's text; a value taken from the backup is held in owned.
struct pair {
    std::string_view key;
    std::string_view value;
    std::string owned;
};

constexpr size_t kMaxPairs = 1000;

// Collapses runs of "/" so that two spellings of one path compare equal.
std::string squeeze_slashes(std::string_view p) {
    std::string out;
    for (char c : p)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    return out;
}

bool is_profile_file(const std::string &path) {
    return squeeze_slashes(path) == squeeze_slashes(kst::sys_path("/etc/settings"));
}

bool known_profile(const char *name) {
    for (const char *const *p = CFG_PROFILES; *p; p++)
        if (strcmp(*p, name) == 0) return true;
    return false;
}

// The settings line as cfg_put_str() writes it.
void put_line(std::string &out, std::string_view key, std::string_view value) {
    out += key;
    out += '=';
    kst::val_str(out, value);
}

// A value text of the lookups, released however the merge of its key ends.
struct owned_text {
    char *p = nullptr;
    ~owned_text() { free(p); }
};

}  // namespace

unsigned kst::merge_file(const char *name, const char *profile, FILE *bk, int migrate,
                         restore_writes *writes) {
    if (!name || !bk) return 0;
    std::string path;
    if (name[0] == '/') {
        path = name;
    } else {
        std::string prof = profile ? profile : profile_get();
        if (!kst::module_path(name, prof.c_str(), path)) return 0;
    }

    std::string text;
    if (!kst::read_file(path, text)) {
        // A file that does not exist has nothing to merge; one that cannot
        // be read must not be taken for an empty one.
        if (writes && errno != ENOENT && errno != ENOTDIR) writes->unreadable(path, errno);
        return 0;
    }

    // The file's pairs in file order; settings lines beyond the limit are
    // not merged but kept as they were.
    std::vector<pair> pairs;
    std::vector<std::string_view> kept;
    for (std::string_view raw : kst::split_lines(text)) {
        std::string_view line = raw;
        line = line.substr(0, line.find('\0'));
        line = line.substr(0, line.find('\r'));
        if (const void *q = memrchr(line.data(), '"', line.size()))
            line = line.substr(0, static_cast<size_t>(static_cast<const char *>(q) - line.data()));
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (pairs.size() >= kMaxPairs) {
            kept.push_back(raw);
            continue;
        }
        std::string_view value = line.substr(eq + 1);
        if (!value.empty() && value[0] == '"') value.remove_prefix(1);
        pairs.push_back({line.substr(0, eq), value, {}});
    }
    if (pairs.empty()) return 0;

    const bool profile_file = is_profile_file(path);
    unsigned count = 0;
    std::string keybuf;
    for (pair &p : pairs) {
        keybuf.assign(p.key);
        const char *key = keybuf.c_str();
        // Most keys are in the backup under their own name with the value
        // the file already holds: that needs no copy. Keys the migrations
        // may rewrite, and the profile, take the full path below.
        const char *fv;
        size_t fn;
        if (!profile_file && !(migrate && (iprefix(p.key, "PPP_") || iprefix(p.key, "STATRT"))) &&
            cfg_find(bk, key, &fv, &fn) && std::string_view(fv, fn) == p.value)
            continue;
        owned_text v;
        v.p = legacy_lookup(bk, key);
        if (migrate) {
            if (iprefix(p.key, "PPP_")) sim_migrate(bk, key, v.p);
            if (iprefix(p.key, "STATRT") && p.key.find("_IFACE") != std::string_view::npos &&
                v.p && strcmp(v.p, "wifi") == 0) {
                free(v.p);
                v.p = dup_text("wifi1");
            }
            if (!v.p) v.p = seed_value(bk, key);
        }
        // The profile decides the directory of every later module file: a
        // backup may only choose one of the profiles there are.
        if (v.p && profile_file && kst::ascii_ieq(p.key, "PROFILE") && !known_profile(v.p)) {
            free(v.p);
            v.p = nullptr;
        }
        if (v.p && p.value != v.p) {
            p.owned = v.p;
            p.value = p.owned;
            count++;
        }
    }

    if (count > 0) {
        std::string out;
        out.reserve(text.size() + 64);
        for (const pair &p : pairs) put_line(out, p.key, p.value);
        for (std::string_view raw : kept) {
            out += raw;
            out += '\n';
        }
        // A settings file keeps its mode and owner; a merge never creates
        // one, so the mode of a new file does not arise.
        replace_options o;
        o.mode = 0640;
        if (writes)
            writes->stage(path, out, o);
        else
            kst::atomic_replace(path, out, o);
    }
    return count;
}

extern "C" KESTREL_API unsigned config_restore(const char *name, const char *profile,
                                               const char *backup, int migrate) {
    return kst::guard(0u, [&]() -> unsigned {
        if (!name || !backup) return 0;
        std::unique_ptr<FILE, void (*)(FILE *)> bk(cfg_open_file(backup, "r"), cfg_close);
        if (!bk) return 0;
        return kst::merge_file(name, profile, bk.get(), migrate, nullptr);
    });
}
