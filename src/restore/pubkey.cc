// SSH authorized keys: the store is rebuilt from the backup's blocks. The
// new key files are staged first and the files of users that the backup
// does not name are removed in the same set, so that no moment is without
// keys.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "restore/restore.h"
#include "store/guard.h"
#include "store/internal.h"

namespace {

constexpr size_t kMaxFilePath = 4095;  // fewer than 4096
constexpr size_t kMaxPubkeyUser = 4095;

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The regular files of the store; false (errno) when it cannot be listed.
bool key_files(int dir, std::vector<std::string> &out) {
    int copy = fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    std::unique_ptr<DIR, kst::dir_closer> d(fdopendir(copy));
    if (!d) {
        close(copy);
        return false;
    }
    for (;;) {
        errno = 0;
        dirent *e = readdir(d.get());
        if (!e) return errno == 0;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                type = DT_REG;
        }
        if (type == DT_REG) out.emplace_back(e->d_name);
    }
}

}  // namespace

namespace kst {

int pubkey_stage(const lines &backup_lines, restore_writes &writes) {
    const std::string store = sys_path("/var/data/authorized_keys");
    unique_fd dir;
    bool dir_new = false, started = false, open = false;
    std::vector<std::string> existing;
    std::unordered_set<std::string> written;
    std::string cur_user, text;
    int r = 0;

    // Stages the block in hand; false when it could not be.
    auto finish = [&]() -> bool {
        if (!open) return true;
        open = false;
        replace_options o;
        o.mode = 0644;
        o.keep_mode = false;
        o.follow_links = false;
        o.dir_fd = dir.get();
        // Named by the backup: never removed below, even when its staging
        // failed (the failure must stay what is reported for it).
        written.insert(cur_user);
        if (!writes.stage(store + "/" + cur_user, text, o)) return false;
        r = 1;
        return true;
    };

    for (std::string_view raw : backup_lines) {
        if (!starts_with(raw, "PUBKEY=")) continue;
        if (!started) {
            started = true;
            dir.reset(open_store_dir(store, writes, dir_new));
            // A store that cannot be read cannot be rebuilt.
            if (!dir && !dir_new && restore_writes::is_io_error(errno))
                writes.unreadable(store, errno);
            if (dir && !key_files(dir.get(), existing)) writes.unreadable(store, errno);
        }
        std::string_view rest = cut_line(raw).substr(7), user, key;
        if (!next_field(rest, user) || !take_text(rest, key) || !safe_component(user) ||
            user.size() > kMaxPubkeyUser ||
            std::string_view("/var/data/authorized_keys/").size() + user.size() > kMaxFilePath)
            break;
        if (open && user == cur_user) {
            text += key;
            text += '\n';
            continue;
        }
        if (!finish()) break;
        if (!dir && !dir_new) break;  // no store: no key file can be written
        cur_user = user;
        text.assign(key);
        text += '\n';
        open = true;
    }
    finish();
    // Every other key file of the store goes, in the same set.
    for (const std::string &f : existing) {
        if (written.count(f)) continue;
        if (writes.remove(store + "/" + f, dir.get())) r = 1;
    }
    return r;
}

}  // namespace kst

int pubkey_restore(const char *backup) {
    if (!backup) return 0;
    return kst::guard(0, [&] {
        std::string text;
        if (!kst::read_file(backup, text)) return 0;
        kst::restore_writes writes(false);
        int r = kst::pubkey_stage(kst::split_lines(text), writes);
        writes.set().commit();
        return r;
    });
}
