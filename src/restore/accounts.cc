// The account database: /etc/passwd and /etc/shadow from the backup, the
// repair of the root and daemon accounts, and the lookup of an account.
#include <syslog.h>

#include <cerrno>
#include <string>

#include "heron.h"
#include "restore/restore.h"
#include "store/guard.h"
#include "store/internal.h"

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

namespace kst {

// The order matters: callers pass these keys to collect_sections() and take the PASSWD lines from
// the first resulting section and the SHADOW lines from the second.
const char *const account_keys[2] = {"PASSWD", "SHADOW"};

// Stages both files or neither. The counts come from the whole backup: none with PASSWD= returns 0
// quietly, while 3 PASSWD= against 2 SHADOW= lines logs a warning and also returns 0. In both
// cases repair stays false, so the caller leaves the accounts alone.
int accounts_stage(const lines &text_lines, const lines &passwd_lines, const lines &shadow_lines,
                   restore_writes *writes, bool &repair) {
    repair = false;
    size_t passwd = 0, shadow = 0;
    for (std::string_view line : text_lines) {
        if (starts_with(line, "PASSWD=")) passwd++;
        if (starts_with(line, "SHADOW=")) shadow++;
    }
    if (passwd == 0) return 0;
    if (passwd != shadow) {
        restore_log(LOG_WARNING,
                    "cannot restore database of user accounts due to incompatible format");
        return 0;
    }
    // The bitwise | evaluates both calls, so shadow is staged even when passwd returns nonzero; ||
    // would skip it.
    int r = section_restore_lines("passwd", "", passwd_lines, writes) |
            section_restore_lines("shadow", "", shadow_lines, writes);
    if (writes) {
        // Later steps look owners up in the database as it will be.
        std::string path;
        if (module_path("passwd", "", path))
            if (const file_set::entry *e = writes->set().find(path)) writes->passwd = e->data;
    }
    repair = true;
    return r;
}

// Works on the passwd file in place, not on a staged copy, so it has to run after the commit.
void accounts_repair() {
    const std::string grep = sys_path("/bin/grep");
    const std::string adduser = sys_path("/usr/sbin/adduser");
    const std::string deluser = sys_path("/usr/sbin/deluser");
    const std::string passwd_path = sys_path("/etc/passwd");
    // process_exec() returns a raw wait status: a grep that exits with 1 gives 256, and one that
    // cannot be started gives 32512. Either is nonzero and leads to adduser. The cast matters
    // because the variadic list must end in a null of pointer type.
    if (process_exec(grep.c_str(), "-q", "root:x:0:0:root", passwd_path.c_str(),
                     static_cast<char *>(nullptr)) != 0)
        process_exec(adduser.c_str(), "-S", "-u", "0", "-H", "-h", "/root", "-s", "/bin/sh", "-G",
                     "root", "root", static_cast<char *>(nullptr));
    if (process_exec(grep.c_str(), "-q", "daemon:x:999:999:daemon", passwd_path.c_str(),
                     static_cast<char *>(nullptr)) != 0) {
        // A daemon entry with other ids would keep the name taken, so it is removed before adduser
        // runs.
        process_exec(deluser.c_str(), "daemon", static_cast<char *>(nullptr));
        process_exec(adduser.c_str(), "-S", "-u", "999", "-H", "-h", "/var/empty", "-s",
                     "/bin/false", "-G", "daemons", "daemon", static_cast<char *>(nullptr));
    }
}

// Searches the given text, such as a staged database, or reads the file when passwd is null. The
// first matching line with valid ids wins; out is written only when the result is found.
lookup_result account_lookup(std::string_view user, const std::string *passwd, account &out) {
    std::string own;
    if (!passwd) {
        if (!read_file(sys_path("/etc/passwd"), own)) return lookup_result::unreadable;
        passwd = &own;
    }
    for (std::string_view line : split_lines(*passwd)) {
        std::string_view f[4];
        size_t n = 0;
        // Splits off at most four fields: "daemon:x:999:999:daemon" yields "daemon", "x", "999",
        // "999". A line "daemon:x" stops at n = 2 and is skipped below.
        while (n < 4) {
            size_t c = line.find(':');
            f[n++] = line.substr(0, c);
            if (c == std::string_view::npos) break;
            line.remove_prefix(c + 1);
        }
        if (n < 4 || f[0] != user) continue;
        uint32_t uid, gid;
        if (!parse_u32(f[2], uid) || !parse_u32(f[3], gid)) continue;
        out.uid = static_cast<uid_t>(uid);
        out.gid = static_cast<gid_t>(gid);
        return lookup_result::found;
    }
    return lookup_result::no_user;
}

}  // namespace kst

int accounts_restore(const char *backup) {
    if (!backup) return 0;
    return kst::guard(0, [&] {
        std::string text;
        if (!kst::read_file(backup, text)) return 0;
        kst::restore_writes writes(false);
        bool repair = false;
        const kst::lines lines = kst::split_lines(text);
        const auto sections = kst::collect_sections(lines, kst::account_keys, 2);
        int r = kst::accounts_stage(lines, sections[0], sections[1], &writes, repair);
        // The commit comes before the repair, whose grep and account tools must see the restored
        // database.
        writes.set().commit();
        if (repair) kst::accounts_repair();
        return r;
    });
}
