// The restore driver: the sequence of a complete restore and the C entry
// points. Every step stages its files; the driver lands them as one set.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/catalogue.h"
#include "kestrel/restore.h"
#include "kestrel/store.h"
#include "restore/restore.h"
#include "store/guard.h"
#include "store/internal.h"
#include "util/sys.h"

// What a caller of complete_restore_staged() sees of the restore's set.
struct cfg_restore_set {
    kst::file_set *set;
};

namespace {

const char *const kModuleFiles[] = {
    "settings.autoup",  "settings.backrt", "settings.dyndns",  "settings.eth",
    "settings.ftp",     "settings.fw",     "settings.fw6",     "settings.fw_site",
    "settings.gre",     "settings.http",   "settings.ipsec",   "settings.wireguard",
    "settings.l2tp",    "settings.nat",    "settings.nat6",    "settings.ntp",
    "settings.openvpn", "settings.pam",    "settings.port",    "settings.ppp",
    "settings.pppoe",   "settings.pptp",   "settings.sim",     "settings.sms",
    "settings.smtp",    "settings.snmp",   "settings.ssh",     "settings.statrt",
    "settings.statrt6", "settings.syslog", "settings.telnet",  "settings.userware",
    "settings.vlan",    "settings.vrrp",   "settings.wifi_ap", "settings.wifi_sta",
    "settings.module",
};
static_assert(sizeof kModuleFiles / sizeof kModuleFiles[0] == 37);

constexpr size_t kSectionCount = 21;
constexpr size_t kMaxAppPath = 511;

// ---- The configuration lock ----------------------------------------------------

// Holds the whole configuration exclusively while a restore or a recovery
// runs, so that no other writer changes a file between the staging and the
// commit. Released when it goes away or the process dies; re-entrant, so a
// caller that holds the lock already may restore.
class config_lock {
  public:
    ~config_lock() { cfg_unlock(lock_); }
    bool take() {
        lock_ = cfg_lock_config(1);
        return lock_ != nullptr;
    }
    // Recovery's lock. Where its file cannot be made (no space, no inode,
    // a read-only file system) and does not exist, no writer can hold it:
    // every writer takes it first. Recovery then goes on without it, so
    // that a tree with nothing to recover needs nothing free.
    bool take_for_recovery() {
        lock_ = kst::lock_for_recovery();
        if (lock_) return true;
        const int err = errno;
        if (err != ENOSPC && err != EDQUOT && err != EROFS) return false;
        struct stat st;
        if (lstat(kst::sys_path("/var/lock/kestrel/config.lock").c_str(), &st) == 0) {
            errno = err;
            return false;
        }
        return true;
    }

  private:
    cfg_lock *lock_ = nullptr;
};

// ---- The sequence ------------------------------------------------------------------

using stream = std::unique_ptr<FILE, void (*)(FILE *)>;

// The profile that the staged (or current) profile file names, read the
// way profile_get() reads the file.
std::string profile_after(kst::restore_writes &w) {
    std::string path;
    if (kst::module_path("settings", "", path))
        if (const kst::file_set::entry *e = w.set().find(path)) {
            char buf[16] = {0};
            if (sscanf(e->data.c_str(), "PROFILE=%15s", buf) != 1) buf[0] = '\0';
            return buf;
        }
    return profile_get();
}

int merge_apps(FILE *bk, kst::restore_writes &w) {
    int r = 0;
    const std::string opt = kst::sys_path("/opt");
    std::unique_ptr<DIR, kst::dir_closer> d(opendir(opt.c_str()));
    if (!d) {
        // No /opt: no applications. One that cannot be read is no such thing.
        if (errno != ENOENT && errno != ENOTDIR) w.unreadable(opt, errno);
        return 0;
    }
    for (;;) {
        errno = 0;
        dirent *e = readdir(d.get());
        if (!e) {
            if (errno) w.unreadable(opt, errno);
            break;
        }
        if (e->d_type != DT_DIR || e->d_name[0] == '.') continue;
        std::string rel = "/opt/";
        rel += e->d_name;
        rel += "/etc/settings";
        if (rel.size() > kMaxAppPath) continue;
        r |= static_cast<int>(kst::merge_file(kst::sys_path(rel).c_str(), nullptr, bk, 0, &w));
    }
    return r;
}

void report(const kst::restore_writes &w, kst::restore_writes *landed, cfg_restore_report_fn fn,
            void *ctx) {
    if (!fn) return;
    for (const kst::restore_writes::outcome &o : w.outcomes()) {
        // A set that did not land changed nothing: only its failures count.
        if (!landed && o.kind != CFG_RESTORE_FILE_FAILED) continue;
        const kst::file_set::entry *e = landed ? landed->set().find(o.path) : nullptr;
        const bool data = o.kind == CFG_RESTORE_FILE_CHANGED && e && !e->remove;
        fn(ctx, o.path.c_str(), o.kind, o.error, data ? e->data.data() : nullptr,
           data ? e->data.size() : 0);
    }
}

int restore(const char *backup, const char *password, int migrate, unsigned flags,
            cfg_restore_report_fn fn, cfg_restore_stage_fn stage, void *ctx) {
    if (!backup) {
        errno = EINVAL;
        return CFG_RESTORE_FAILED;
    }
    const bool dry = (flags & CFG_RESTORE_DRY_RUN) != 0;
    config_lock lock;
    if (!lock.take()) return CFG_RESTORE_FAILED;
    // A set that an earlier restore committed and did not finish lands
    // first, so that this one starts from a whole tree.
    if (!dry) (void)kst::recover_sets(kst::sys_path(""));

    // Each restore decides the SIM migration from its own backup.
    kst::sim_migration_reset();

    // The backup as read is what the file system holds already (plain
    // text, or Base64 of the cipher text): only its decryption is secret.
    kst::file_buffer raw;
    kst::secret_text plain;
    if (!kst::read_file(backup, raw)) return CFG_RESTORE_FAILED;
    std::string_view text = raw.view();
    if (kst::is_encrypted(text)) {
        if (!password || !*password) return CFG_RESTORE_BAD_PASSWORD;
        if (!kst::decrypt_backup(text, password, plain))
            return errno == ELIBACC ? CFG_RESTORE_FAILED : CFG_RESTORE_BAD_PASSWORD;
        text = plain.str();
    }
    // A backup whose lines end in carriage returns alone restores as its
    // line-feed form (read as one line it would restore nothing).
    std::string lf;
    if (kst::cr_line_ends(text)) {
        std::string &own = text.data() == plain.str().data() ? plain.str() : lf.assign(text);
        kst::cr_to_lf(own);
        text = own;
    }

    kst::restore_writes w(dry);
    int r;
    {
        // The merge of every settings file reads the backup through one
        // stream (with its lookup index) over memory.
        stream bk(kst::memory_stream(text), cfg_close);
        if (!bk) return CFG_RESTORE_FAILED;
        // Read whole at once and checked: a failed read (of its size too)
        // must not pass for a backup without settings.
        if (!kst::content_open(bk.get(), true).entry) {
            if (!errno) errno = EIO;
            return CFG_RESTORE_FAILED;
        }
        r = static_cast<int>(kst::merge_file("settings", "", bk.get(), migrate, &w));
        // Everything after the profile file lands in the profile it names.
        const std::string profile = profile_after(w);
        for (const char *file : kModuleFiles)
            r |= static_cast<int>(kst::merge_file(file, profile.c_str(), bk.get(), migrate, &w));
        r |= merge_apps(bk.get(), w);
        // The merges read the backup through the stream: a read that
        // failed there must not pass for a backup without those keys.
        if (ferror(bk.get())) {
            errno = EIO;
            return CFG_RESTORE_FAILED;
        }

        // The script sections and the two of the account database, in one
        // pass over the backup's lines.
        const char *keys[kSectionCount + 2];
        for (size_t i = 0; i < kSectionCount; i++) keys[i] = CFG_BACKUP_SECTIONS[i].key;
        keys[kSectionCount] = kst::account_keys[0];
        keys[kSectionCount + 1] = kst::account_keys[1];
        const kst::lines lines = kst::split_lines(text);
        const auto sections = kst::collect_sections(lines, keys, kSectionCount + 2);
        for (size_t i = 0; i < kSectionCount; i++)
            r |= kst::section_restore_lines(CFG_BACKUP_SECTIONS[i].file, profile.c_str(),
                                            sections[i], &w);
        bool repair = false;
        r |= kst::accounts_stage(lines, sections[kSectionCount], sections[kSectionCount + 1], &w,
                                 repair);
        const int tfa = kst::tfa_stage(lines, w);
        const int pub = kst::pubkey_stage(lines, w);
        if (tfa != 0) r = -1;
        if (r != -1) r |= pub;

        if (w.io_failed()) {
            report(w, nullptr, fn, ctx);
            return CFG_RESTORE_WRITE_FAILED;  // the set is discarded: nothing changed
        }
        if (!dry) {
            // The caller's own files join the set before it is committed.
            cfg_restore_set caller{&w.set()};
            if (int err = stage ? stage(ctx, &caller) : 0) {
                w.set().discard();
                errno = err;
                return CFG_RESTORE_WRITE_FAILED;
            }
            if (int err = w.set().commit()) {
                // The set's own record or journal, or the file that could
                // not be put in place, is named with the reason.
                const std::string &where = w.set().failed_path();
                if (!where.empty()) w.failed(where, err);
                report(w, w.set().committed() ? &w : nullptr, fn, ctx);
                errno = err;
                return CFG_RESTORE_WRITE_FAILED;
            }
            // The account tools cannot be staged: they run once the restored
            // database is in place, on that database.
            if (repair) kst::accounts_repair();
        }
    }
    report(w, &w, fn, ctx);
    return r;
}

// ---- Recovery --------------------------------------------------------------------------

bool all_alnum(std::string_view s) {
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Temporary names of earlier versions of the library, which did not carry
// the writer's process: ".kst-XXXXXX" of the key restorers,
// ".settings*.XXXXXX" of the settings writers and "kestrel-restore-XXXXXX",
// the decrypted copy in /tmp.
bool legacy_temp(std::string_view n) {
    if (n.size() == 11 && n.substr(0, 5) == ".kst-") return all_alnum(n.substr(5));
    if (n.size() == 22 && n.substr(0, 16) == "kestrel-restore-") return all_alnum(n.substr(16));
    if (n.size() >= 16 && n.substr(0, 9) == ".settings" && n[n.size() - 7] == '.')
        return all_alnum(n.substr(n.size() - 6));
    return false;
}

int remove_legacy_temps(const std::string &dir) {
    std::unique_ptr<DIR, kst::dir_closer> d(opendir(dir.c_str()));
    if (!d) return 0;
    int removed = 0;
    std::vector<std::string> doomed;
    while (dirent *e = readdir(d.get()))
        if (legacy_temp(e->d_name)) doomed.emplace_back(e->d_name);
    for (const std::string &n : doomed) {
        std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && kst::sys::unlink(p.c_str()) == 0)
            removed++;
    }
    return removed;
}

// Every directory in which the library writes files.
std::vector<std::string> written_dirs() {
    std::vector<std::string> out;
    for (const char *const *p = CFG_PROFILES; *p; p++) {
        std::string base = kst::sys_path("/etc");
        if (**p) base += std::string("/") + *p;
        out.push_back(base);
        out.push_back(base + "/rc.d");
        out.push_back(base + "/scripts");
    }
    auto subdirs = [&](const std::string &parent, const char *below) {
        std::unique_ptr<DIR, kst::dir_closer> d(opendir(parent.c_str()));
        if (!d) return;
        while (dirent *e = readdir(d.get()))
            if (e->d_type == DT_DIR && e->d_name[0] != '.')
                out.push_back(parent + "/" + e->d_name + below);
    };
    subdirs(kst::sys_path("/opt"), "/etc");
    out.push_back(kst::sys_path("/var/data/tfa"));
    subdirs(kst::sys_path("/var/data/tfa"), "");
    out.push_back(kst::sys_path("/var/data/authorized_keys"));
    return out;
}

bool keep_outstanding(std::string_view name, void *root) {
    return kst::set_outstanding(*static_cast<const std::string *>(root), name);
}

int recover() {
    config_lock lock;
    if (!lock.take_for_recovery()) return -1;
    std::string root = kst::sys_path("");
    std::string why;
    int sets = kst::recover_sets(root, &why);
    int saved = errno;
    if (sets < 0 && !why.empty()) kst::restore_log(LOG_ERR, "recovery: %s", why.c_str());
    int n = sets > 0 ? sets : 0;
    for (const std::string &d : written_dirs()) {
        n += kst::remove_stale_temps(d, keep_outstanding, &root);
        n += remove_legacy_temps(d);
    }
    n += remove_legacy_temps(kst::sys_path("/tmp"));
    if (sets < 0) {
        errno = saved;
        return -1;
    }
    return n;
}

}  // namespace

extern "C" {

KESTREL_API int complete_restore(const char *backup, const char *password, int migrate) {
    return kst::guard(
        -1, [&] { return restore(backup, password, migrate, 0, nullptr, nullptr, nullptr); });
}

KESTREL_API int complete_restore_report(const char *backup, const char *password, int migrate,
                                        unsigned flags, cfg_restore_report_fn fn, void *ctx) {
    return kst::guard(-1,
                      [&] { return restore(backup, password, migrate, flags, fn, nullptr, ctx); });
}

KESTREL_API int complete_restore_staged(const char *backup, const char *password, int migrate,
                                        unsigned flags, cfg_restore_report_fn fn,
                                        cfg_restore_stage_fn stage, void *ctx) {
    return kst::guard(-1,
                      [&] { return restore(backup, password, migrate, flags, fn, stage, ctx); });
}

KESTREL_API int cfg_restore_set_write(cfg_restore_set *set, const char *path, const char *data,
                                      size_t len, unsigned mode, long uid, long gid) {
    return kst::set_write(set ? set->set : nullptr, path, data, len, mode, uid, gid);
}

KESTREL_API int cfg_restore_set_remove(cfg_restore_set *set, const char *path) {
    return kst::set_remove(set ? set->set : nullptr, path);
}

KESTREL_API int cfg_restore_set_mkdir(cfg_restore_set *set, const char *path, unsigned mode) {
    return kst::set_mkdir(set ? set->set : nullptr, path, mode);
}

KESTREL_API int cfg_recover(void) {
    return kst::guard(-1, [&] { return recover(); });
}

}  // extern "C"
