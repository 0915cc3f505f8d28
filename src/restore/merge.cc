// The merge of a backup into one settings file: every key the file holds
// takes the backup's value (under its own or an older name), and the file
// is rewritten only when a value changed.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrel/catalogue.h"
#include "restore/restore.h"
#include "store/guard.h"
#include "store/internal.h"

namespace {

bool iprefix(std::string_view s, std::string_view prefix) { return kst::ascii_iprefix(s, prefix); }

// One settings line of the file being merged: key, value and the line
// point into the file's text, or the value into the backup's cached
// content or an owned text of the lookups.
struct pair {
    std::string_view key;
    std::string_view value;
    const char *line;  // the line, up to its line feed
    const char *line_end;
    bool verbatim;  // the line is exactly as put_line() writes it
    bool changed = false;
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
    // Only a path ending in "/settings" can name it.
    if (path.size() < 9 || path.compare(path.size() - 9, 9, "/settings") != 0) return false;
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
// The values taken from the lookups, held until the file is written.
struct text_free {
    void operator()(char *p) const { free(p); }
};
using held_text = std::unique_ptr<char, text_free>;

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

    kst::file_buffer buf;
    if (!kst::read_file(path, buf)) {
        // A file that does not exist has nothing to merge; one that cannot
        // be read must not be taken for an empty one.
        if (writes && errno != ENOENT && errno != ENOTDIR) writes->unreadable(path, errno);
        return 0;
    }
    const std::string_view text = buf.view();

    // The file's pairs in file order; settings lines beyond the limit are
    // not merged but kept as they were. A line ends at a NUL or carriage
    // return and before its last quote; each of those is searched for
    // once over the whole text (most files hold none of them).
    std::vector<pair> pairs;
    std::vector<std::string_view> kept;
    pairs.reserve(std::min(text.size() / 16 + 1, kMaxPairs));
    const char *const end = text.data() + text.size();
    const char *nul = text.data() - 1, *cr = nul, *quote = nul, *space = nul;  // not searched yet
    for (const char *at = text.data(); at < end;) {
        const char *nl = static_cast<const char *>(memchr(at, '\n', static_cast<size_t>(end - at)));
        const char *line_end = nl ? nl : end;
        const char *line = at;
        at = nl ? nl + 1 : end;
        const char *cut =
            std::min({line_end, next_of('\0', nul, line, end), next_of('\r', cr, line, end)});
        if (next_of('"', quote, line, end) < cut)
            cut = static_cast<const char *>(memrchr(line, '"', static_cast<size_t>(cut - line)));
        const char *eq =
            static_cast<const char *>(memchr(line, '=', static_cast<size_t>(cut - line)));
        if (!eq) continue;
        if (pairs.size() >= kMaxPairs) {
            kept.emplace_back(line, static_cast<size_t>(line_end - line));
            continue;
        }
        const char *value = eq + 1;
        const bool opened = value < cut && *value == '"';
        value += opened;
        // As put_line() writes it: a value with a space quoted, any other
        // bare, and the line ended by a line feed.
        const bool spaced = next_of(' ', space, value, end) < cut;
        const bool verbatim = nl && (spaced ? opened && cut + 1 == line_end && *cut == '"'
                                            : !opened && cut == line_end);
        pairs.push_back({std::string_view(line, static_cast<size_t>(eq - line)),
                         std::string_view(value, static_cast<size_t>(cut - value)), line, line_end,
                         verbatim});
    }
    if (pairs.empty()) return 0;

    const bool profile_file = is_profile_file(path);
    unsigned count = 0;
    std::string keybuf;
    std::vector<held_text> owned;
    kst::content_ref backup;
    for (pair &p : pairs) {
        // Most keys are in the backup under their own name: its value is
        // taken as it stands in the backup's content (which lives as long
        // as the stream), and the file needs no copy where it is the same.
        // Keys the migrations may rewrite, and the profile, take the full
        // path below. A key holds neither "=" nor a line feed.
        if (!profile_file && !(migrate && (iprefix(p.key, "PPP_") || iprefix(p.key, "STATRT")))) {
            if (!backup.entry) backup = kst::content_open(bk, false);
            const char *fv;
            size_t fn;
            if (kst::content_lookup(backup, p.key.data(), p.key.size(), true, &fv, &fn)) {
                if (std::string_view(fv, fn) != p.value) {
                    p.value = std::string_view(fv, fn);
                    p.changed = true;
                    count++;
                }
                continue;
            }
        }
        keybuf.assign(p.key);
        const char *key = keybuf.c_str();
        owned_text v;
        v.p = legacy_lookup(bk, key);
        if (migrate) {
            if (iprefix(p.key, "PPP_")) sim_migrate(bk, key, v.p);
            if (iprefix(p.key, "STATRT") && p.key.find("_IFACE") != std::string_view::npos && v.p &&
                strcmp(v.p, "wifi") == 0) {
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
            owned.emplace_back();
            owned.back().reset(std::exchange(v.p, nullptr));
            p.value = owned.back().get();
            p.changed = true;
            count++;
        }
    }

    if (count > 0) {
        // Unchanged lines in their written form are copied in runs.
        std::string out;
        out.reserve(text.size() + 64);
        const char *run = nullptr, *run_end = nullptr;
        auto flush = [&] {
            if (run != run_end) out.append(run, static_cast<size_t>(run_end - run));
            run = run_end = nullptr;
        };
        for (const pair &p : pairs) {
            if (p.verbatim && !p.changed) {
                if (p.line != run_end) {
                    flush();
                    run = p.line;
                }
                run_end = p.line_end + 1;
            } else {
                flush();
                put_line(out, p.key, p.value);
            }
        }
        flush();
        for (std::string_view raw : kept) {
            out += raw;
            out += '\n';
        }
        // A settings file keeps its mode and owner; a merge never creates
        // one, so the mode of a new file does not arise.
        replace_options o;
        o.mode = 0640;
        if (writes)
            writes->stage(path, std::move(out), o);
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
