// Two-factor secrets: one file per directory field and user, 0600, owned
// by the user's account.
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "restore/restore.h"
#include "store/guard.h"
#include "store/internal.h"

namespace {

constexpr size_t kMaxTfaDirPath = 255;  // "/var/data/tfa/" and the field
constexpr size_t kMaxTfaField = 255;
constexpr size_t kMaxFilePath = 4095;  // fewer than 4096

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// One block of TFA= lines: the file it becomes.
struct block {
    std::string dir, user, path, text;
    kst::unique_fd dirfd;  // its directory, or none in a dry run that would make it
    bool open = false;
};

// Stages the finished block with its owner. False when it could not be.
bool finish(block &b, kst::restore_writes &writes) {
    if (!b.open) return true;
    b.open = false;
    kst::replace_options o;
    o.mode = 0600;
    o.keep_mode = false;
    o.follow_links = false;
    o.dir_fd = b.dirfd.get();
    kst::account a;
    switch (kst::account_lookup(b.user, writes.passwd ? &*writes.passwd : nullptr, a)) {
        case kst::lookup_result::found:
            // Only root gives a file away; elsewhere the file keeps its owner.
            if (geteuid() == 0 || (a.uid == geteuid() && a.gid == getegid())) {
                o.set_owner = true;
                o.uid = a.uid;
                o.gid = a.gid;
            } else {
                kst::restore_log(LOG_ERR, "TFA: cannot restore user/group");
            }
            break;
        case kst::lookup_result::no_user:
            // The file keeps the owner of the one it replaces.
            kst::restore_log(LOG_WARNING, "TFA: unknown user '%s'", b.user.c_str());
            break;
        case kst::lookup_result::unreadable: {
            // Without the account database the owner is unknown: the secret is
            // not given to anyone else. A read that failed (not a missing
            // database) keeps the whole set from landing, as any I/O failure.
            int err = errno ? errno : EIO;
            kst::restore_log(LOG_ERR, "TFA: cannot restore user/group");
            if (kst::restore_writes::is_io_error(err))
                writes.unreadable(b.path, err);
            else
                writes.failed(b.path, err);
            return false;
        }
    }
    return writes.stage(b.path, std::move(b.text), o);
}

}  // namespace

namespace kst {

int tfa_stage(const lines &backup_lines, restore_writes &writes) {
    block cur;
    int result = 0;
    for (std::string_view raw : backup_lines) {
        if (!starts_with(raw, "TFA=")) continue;
        std::string_view rest = cut_line(raw).substr(4), dir, user, text;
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
        if (cur.open && dir == cur.dir && user == cur.user) {
            cur.text += text;
            cur.text += '\n';
            continue;
        }
        if (!finish(cur, writes)) {
            result = -1;
            break;
        }
        // The store and the block's directory, neither reached through a link.
        bool store_new = false, dir_new = false;
        const std::string store_path = sys_path("/var/data/tfa");
        unique_fd store(open_store_dir(store_path, writes, store_new));
        if (!store && !store_new) {
            if (restore_writes::is_io_error(errno)) writes.unreadable(store_path, errno);
            result = -1;
            break;
        }
        const std::string dir_path = sys_path(dir_rel);
        unique_fd d(store_new
                        ? open_store_dir(dir_path, writes, dir_new)
                        : open_store_dir(dir_path, writes, dir_new, store.get(), std::string(dir)));
        if (!d && !dir_new) {
            if (restore_writes::is_io_error(errno)) writes.unreadable(dir_path, errno);
            result = -1;
            break;
        }
        cur.dir = dir;
        cur.user = user;
        cur.path = dir_path + "/" + std::string(user);
        cur.text.assign(text);
        cur.text += '\n';
        cur.dirfd = std::move(d);
        cur.open = true;
    }
    if (!finish(cur, writes)) result = -1;
    return result;
}

}  // namespace kst

int tfa_restore(const char *backup) {
    if (!backup) return 0;
    return kst::guard(-1, [&] {
        std::string text;
        if (!kst::read_file(backup, text)) return 0;
        kst::restore_writes writes(false);
        int r = kst::tfa_stage(kst::split_lines(text), writes);
        if (writes.set().commit() != 0) r = -1;
        return r;
    });
}
