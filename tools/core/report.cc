#include "core/report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "core/backup.h"
#include "core/check.h"
#include "core/error.h"
#include "core/revision/commit.h"
#include "core/revision/diff.h"
#include "core/revision/render.h"
#include "core/file_set.h"
#include "core/files.h"
#include "core/input.h"
#include "core/lock.h"
#include "core/module.h"
#include "core/value.h"
#include "core/view.h"
#include "kestrel.h"
#include "core/text.h"

namespace tool {
namespace {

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
    // "/etc///settings.eth" (the default profile) as "etc/settings.eth".
    f.rel = tool::single_slashes(f.rel);
    if (!f.rel.empty() && f.rel[0] == '/') f.rel.erase(0, 1);
    f.outcome = outcome;
    f.error = error;
    f.removed = outcome == CFG_RESTORE_FILE_CHANGED && !data;
    if (data) f.after.assign(data, len);
    if (s->before) f.existed = tool::read_file(f.path, f.before);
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

namespace {

// The versions of a changed file that its report compares.
void versions_of(const FileReport &f, rev::Version &before, rev::Version &after) {
    before.exists = f.existed;
    before.data = f.before;
    after.exists = !f.removed;
    after.data = f.after;
}

bool same_content(const FileReport &f) { return f.existed && !f.removed && f.before == f.after; }

void print_same(const FileReport &f, std::ostream &out) {
    out << "/" << f.rel << "\n  (same content, rewritten with the restore's permissions)\n";
}

// The file is written; only its per-key view is missing (a line view would
// show secrets).
void print_unread(const FileReport &f, const Failure &e, std::ostream &out) {
    out << "/" << f.rel << "\n  (changed; " << e.what() << ")\n";
}

// The catalogue's module whose file a changed, not removed file of the
// report is, or nullptr: only such a file's values are checked.
const cfg_catalogue_entry *checked_module(const FileReport &f) {
    if (f.outcome != CFG_RESTORE_FILE_CHANGED || f.removed || f.rel.rfind("etc/", 0) != 0)
        return nullptr;
    const std::string file = f.rel.substr(f.rel.rfind('/') + 1);
    // A short name such as "eth" is no module's file.
    const cfg_catalogue_entry *e = cfg_catalogue_find(file.c_str());
    return e && file == e->file && e->table ? e : nullptr;
}

// A flagged value as the report shows it: secrets masked, long values by
// their start and length.
std::string shown(const std::string &file, const std::string &key, const std::string &value) {
    if (is_secret_key(file, key)) return value.empty() ? "\"\"" : kMask;
    if (value.empty()) return "\"\"";
    if (value.size() > 64)
        return value.substr(0, 40) + "... (" + std::to_string(value.size()) + " characters)";
    return value;
}

// flags_of() over the values that the file of module e gets, read already.
std::vector<Flag> flags_in(const cfg_catalogue_entry &e, const rev::Settings &now) {
    std::vector<Flag> out;
    const std::string file = e.file;
    const Module m = make_module(e);
    Values values;
    std::string key;
    for (size_t i = 0; i < now.size(); i++) {
        key.assign(now.key(i));
        const Key *k = m.find(key);
        if (!k) continue;
        std::string plain(now.value(i));
        if (k->base64()) {
            auto decoded = base64_decode(plain);
            if (!decoded) {
                out.push_back(
                    {k->name, one_line(shown(file, k->name, plain)), "Base64: not valid Base64"});
                continue;
            }
            plain = std::move(*decoded);
        }
        values.emplace(tool::upper(k->name), std::move(plain));
    }
    for (const Problem &p : check_values(m, values))
        out.push_back({p.key, one_line(shown(file, p.key, p.value)), p.rule});
    return out;
}

}  // namespace

void print_change(const FileReport &f, std::ostream &out) {
    if (same_content(f)) return print_same(f, out);
    rev::Version before, after;
    versions_of(f, before, after);
    try {
        rev::print_diff(rev::diff_file("/" + f.rel, before, after), out);
    } catch (const Failure &e) {
        print_unread(f, e, out);
    }
}

std::vector<Flag> flags_of(const FileReport &f) {
    const cfg_catalogue_entry *e = checked_module(f);
    return e ? flags_in(*e, rev::Settings(f.after)) : std::vector<Flag>{};
}

std::vector<Flag> report_change(const FileReport &f, std::ostream &out) {
    const cfg_catalogue_entry *e = checked_module(f);
    const std::string rel = "/" + f.rel;
    if (same_content(f) || !rev::is_settings_file(rel)) {
        print_change(f, out);
        return flags_of(f);
    }
    // A settings file: each text is read once, the new one for the diff and
    // the checks alike.
    rev::Version before, after;
    versions_of(f, before, after);
    std::optional<rev::Settings> now;
    try {
        const rev::Settings was = before.exists ? rev::Settings(before.data) : rev::Settings();
        now.emplace(after.exists ? rev::Settings(after.data) : rev::Settings());
        rev::print_diff(rev::diff_settings(rel, before, was, after, *now), out);
    } catch (const Failure &x) {
        print_unread(f, x, out);
        // The checks read the new text on their own, as flags_of() does.
        if (!now) return flags_of(f);
    }
    return e ? flags_in(*e, *now) : std::vector<Flag>{};
}

// A real restore: its report, and the history entry staged into its set.
struct RealRun {
    Seen landed;
    std::vector<std::pair<std::string, std::optional<std::string>>> record;
    const rev::Context *ctx;
    unsigned revision;
    std::string record_error;  // why the revision could not be staged
};

void on_real_file(void *ctx, const char *path, int outcome, int error, const char *data,
                  size_t len) {
    on_file(&static_cast<RealRun *>(ctx)->landed, path, outcome, error, data, len);
}

// Called by the library before it commits: nothing may escape into C.
int stage_record(void *ctx, cfg_restore_set *set) {
    auto *run = static_cast<RealRun *>(ctx);
    try {
        rev::Change change(*run->ctx);
        std::vector<std::string> paths;
        for (const auto &[path, data] : run->record) {
            if (data)
                change.write(path, *data);
            else
                change.put(rev::below_root(path), rev::Version{});
            paths.push_back(rev::below_root(path));
        }
        change.apply(rev::modules_of(paths));
        change.make_dirs();
        if (run->ctx->apply) change.mark_always();
        run->revision = change.commit(set);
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

RestoreOutcome restore_input(const rev::Context &ctx, const std::string &backup,
                             const std::optional<std::string> &password_file, bool migrate,
                             bool dry_run) {
    std::string data = read_backup_input(backup);
    std::string password;
    try {
        if (looks_encrypted(data)) {
            std::string from = password_file.value_or("-");
            if (backup == "-" && from == "-")
                throw Failure(
                    "the backup comes from standard input, so the password cannot; "
                    "give it with --password-file FILE",
                    kUsage);
            password = read_password(from);
        }
        RestoreOutcome o = restore_backup(ctx, data, password, migrate, dry_run);
        wipe(password);
        wipe(data);
        return o;
    } catch (...) {
        wipe(password);
        wipe(data);
        throw;
    }
}

RestoreOutcome restore_backup(const rev::Context &ctx, const std::string &data,
                              const std::string &password, bool migrate, bool dry_run) {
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
                      (errno == ELIBACC ? tool::cipher_library_error()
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
    RealRun run{Seen{root, &o.files, false}, {}, &ctx, 0, {}};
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
    if (o.result != CFG_RESTORE_WRITE_FAILED) o.revision = run.revision;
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
