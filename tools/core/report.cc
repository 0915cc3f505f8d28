#include "core/report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "core/check.h"
#include "core/error.h"
#include "core/history.h"
#include "core/file_set.h"
#include "core/files.h"
#include "core/input.h"
#include "core/lock.h"
#include "core/module.h"
#include "core/value.h"
#include "core/view.h"
#include "kestrel.h"
#include "util/cipher.h"
#include "util/file.h"

namespace tool {
namespace {

bool is_settings(const std::string &rel) {
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (rel.rfind("etc/", 0) == 0 && (base == "settings" || base.rfind("settings.", 0) == 0))
        return true;
    return rel.rfind("opt/", 0) == 0 && base == "settings";
}

std::string shown(const std::string &file, const std::string &key, const std::string &value) {
    if (is_secret_key(file, key)) return value.empty() ? "\"\"" : kMask;
    if (value.empty()) return "\"\"";
    if (value.size() > 64)
        return value.substr(0, 40) + "... (" + std::to_string(value.size()) + " characters)";
    return value;
}

// Keys in file order with the value the settings lookup reads for each,
// from a private copy of the text (the lookup reads files).
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &text) {
    std::vector<std::pair<std::string, std::string>> out;
    PrivateCopy copy(text);
    FILE *f = cfg_open_file(copy.path().c_str(), "r");
    if (!f) throw Failure(std::string("cannot read a copy of the file: ") + strerror(errno));
    const char *read_back = content_load(f);
    if (text != read_back) {
        cfg_close(f);
        throw Failure(std::string("cannot read a copy of the file: ") + strerror(EIO));
    }
    std::set<std::string> seen;
    for (const std::string &line : split_lines(read_back)) {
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

void settings_diff(const std::string &rel, const std::string &a, const std::string &b,
                   std::ostream &out) {
    const std::string file = rel.substr(rel.rfind('/') + 1);
    auto before = settings_of(a), after = settings_of(b);
    std::map<std::string, std::string> old;
    for (auto &[k, v] : before) old[upper(k)] = v;
    std::set<std::string> now;
    bool any = false;
    for (auto &[k, v] : after) {
        now.insert(upper(k));
        auto it = old.find(upper(k));
        if (it == old.end()) {
            out << "  " << k << ": added " << shown(file, k, v) << "\n";
        } else if (it->second != v) {
            if (is_secret_key(file, k))
                out << "  " << k << ": (secret changed)\n";
            else
                out << "  " << k << ": " << shown(file, k, it->second) << " -> "
                    << shown(file, k, v) << "\n";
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
    if (!any)
        out << "  ("
            << (a == b ? "same content, rewritten with the restore's permissions"
                       : "line ends changed")
            << ")\n";
}

struct Seen {
    std::string root;
    std::vector<FileReport> *files;
    bool before;  // read each file's present content as well
};

void on_file(void *ctx, const char *path, int outcome, int error, const char *data, size_t len) {
    auto *s = static_cast<Seen *>(ctx);
    FileReport f;
    f.path = path;
    f.rel = f.path;
    if (!s->root.empty() && f.rel.compare(0, s->root.size(), s->root) == 0)
        f.rel.erase(0, s->root.size());
    // "/etc//settings.eth" (the default profile) as "etc/settings.eth".
    std::string rel;
    for (char ch : f.rel)
        if (!(ch == '/' && (rel.empty() || rel.back() == '/'))) rel += ch;
    f.rel = rel;
    f.outcome = outcome;
    f.error = error;
    f.removed = outcome == CFG_RESTORE_FILE_CHANGED && !data;
    if (data) f.after.assign(data, len);
    if (s->before) f.existed = kst::read_file(f.path, f.before);
    s->files->push_back(std::move(f));
}

}  // namespace

std::string mask_line(const std::string &rel, const std::string &line) {
    if (rel.rfind("var/data/tfa/", 0) == 0) return kMask;
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (base == "shadow") {
        size_t a = line.find(':');
        if (a == std::string::npos) return kMask;
        size_t b = line.find(':', a + 1);
        std::string hash =
            line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (hash.empty() || hash == "*" || hash == "!" || hash == "x") return line;
        return line.substr(0, a + 1) + kMask + (b == std::string::npos ? "" : line.substr(b));
    }
    return line;
}

void print_change(const FileReport &f, std::ostream &out) {
    if (f.removed) {
        out << f.rel << " (removed)\n";
        return;
    }
    out << f.rel << (f.existed ? "" : " (new file)") << "\n";
    if (is_settings(f.rel) && f.existed) try {
            settings_diff(f.rel, f.before, f.after, out);
        } catch (const Failure &e) {
            // The file is written; only its per-key view is missing (a line
            // view would show secrets).
            out << "  (changed; " << e.what() << ")\n";
        }
    else
        line_diff(f.rel, split_lines(f.before), split_lines(f.after), out);
}

std::vector<Flag> flags_of(const FileReport &f) {
    std::vector<Flag> out;
    if (f.outcome != CFG_RESTORE_FILE_CHANGED || f.removed || f.rel.rfind("etc/", 0) != 0)
        return out;
    const std::string file = f.rel.substr(f.rel.rfind('/') + 1);
    for (const Module &m : all_modules()) {
        if (file != m.entry->file || !m.has_table()) continue;
        Values values;
        for (auto &[key, value] : settings_of(f.after)) {
            const Key *k = m.find(key);
            if (!k) continue;
            std::string plain = value;
            if (k->base64()) {
                auto decoded = base64_decode(value);
                if (!decoded) {
                    out.push_back({k->name, one_line(shown(file, k->name, value)),
                                   "Base64: not valid Base64"});
                    continue;
                }
                plain = *decoded;
            }
            values.emplace(upper_key(k->name), plain);
        }
        for (const Problem &p : check_values(m, values))
            out.push_back({p.key, one_line(shown(file, p.key, p.value)), p.rule});
    }
    return out;
}

// A real restore: its report, and the history entry staged into its set.
struct RealRun {
    Seen landed;
    std::vector<std::pair<std::string, std::optional<std::string>>> record;
    unsigned entry;
    std::string record_error;  // why the entry could not be staged
};

void on_real_file(void *ctx, const char *path, int outcome, int error, const char *data,
                  size_t len) {
    on_file(&static_cast<RealRun *>(ctx)->landed, path, outcome, error, data, len);
}

// Called by the library before it commits: nothing may escape into C.
int stage_record(void *ctx, cfg_restore_set *set) {
    auto *run = static_cast<RealRun *>(ctx);
    try {
        run->entry = history::save_restore(run->record, set);
        return 0;
    } catch (const SetFailure &f) {
        run->record_error = f.path + ": " + strerror(f.error ? f.error : EIO);
        return f.error ? f.error : EIO;
    } catch (const std::exception &e) {
        run->record_error = e.what();
        return EIO;
    } catch (...) {
        run->record_error = "unknown error";
        return EIO;
    }
}

RestoreOutcome restore_backup(const std::string &data, const std::string &password, bool migrate,
                              bool dry_run) {
    const bool encrypted = looks_encrypted(data);
    // The library reads the backup more than once: it gets a copy of its
    // own that nothing else changes.
    PrivateCopy copy(data);
    const char *pw = encrypted ? password.c_str() : nullptr;
    // The whole configuration is held across the preview and the restore,
    // so that the files read for the report are those the restore replaces.
    Lock lock = Lock::config();
    std::string root = cfg_root_get();
    RestoreOutcome o;
    // The preview: every file the restore would change, skip or fail on,
    // with its present content.
    std::vector<FileReport> preview;
    Seen seen{root, &preview, true};
    o.result = complete_restore_report(copy.path().c_str(), pw, migrate ? 1 : 0,
                                       CFG_RESTORE_DRY_RUN, on_file, &seen);
    if (o.result == CFG_RESTORE_BAD_PASSWORD)
        throw Failure("cannot decrypt the backup: wrong password or damaged file; nothing changed");
    if (o.result == CFG_RESTORE_FAILED && preview.empty())
        throw Failure(std::string("cannot restore the backup: ") +
                      (errno == ELIBACC ? kst::cipher_library_error()
                                        : std::string(strerror(errno ? errno : EIO))) +
                      "; nothing changed");
    if (dry_run) {
        o.files = std::move(preview);
        return o;
    }
    // A file that the preview could not read or stage would fail the
    // restore as well: nothing is changed, and the files are named.
    if (o.result == CFG_RESTORE_WRITE_FAILED) {
        o.files = std::move(preview);
        return o;
    }
    // The restore lands its own set; the history entry, made from the
    // preview under the same lock, joins that set before it is committed,
    // so the entry exists exactly when the restore landed.
    RealRun run{Seen{root, &o.files, false}, {}, 0, {}};
    for (const FileReport &f : preview)
        if (f.outcome == CFG_RESTORE_FILE_CHANGED)
            run.record.emplace_back(f.path,
                                    f.removed ? std::nullopt : std::optional<std::string>(f.after));
    o.result = complete_restore_staged(copy.path().c_str(), pw, migrate ? 1 : 0, 0, on_real_file,
                                       run.record.empty() ? nullptr : stage_record, &run);
    if (o.result == CFG_RESTORE_BAD_PASSWORD)
        throw Failure("cannot decrypt the backup: wrong password or damaged file; nothing changed");
    if (!run.record_error.empty())
        throw Failure("cannot record the restore: " + run.record_error + "; nothing changed");
    if (o.result != CFG_RESTORE_WRITE_FAILED) history::restore_landed(run.entry);
    // What each file held before comes from the preview, taken under the
    // same lock.
    for (FileReport &f : o.files)
        for (const FileReport &p : preview)
            if (p.path == f.path) {
                f.existed = p.existed;
                f.before = p.before;
            }
    return o;
}

}  // namespace tool
