// Internal interfaces of the configuration restore: the steps that
// complete_restore() runs, the legacy key lookup and the system-log seam.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/restore.h"

// ---- Module merge -------------------------------------------------------

// The backup's value for key, trying the older names of the same setting
// when the backup lacks the key. Returns a newly allocated text (free()),
// or nullptr when the backup yields no value.
char *legacy_lookup(FILE *backup, const char *key);
// The decimal text of minutes as seconds: a newly allocated text (free()),
// nullptr only when memory is exhausted.
char *minutes_to_seconds(const char *minutes);

// ---- File restorers -----------------------------------------------------

// Rewrites a script (name as for cfg_open(), or absolute) from the
// backup's lines of section key. 1 when the file differed, else 0.
int section_restore(const char *name, const char *profile, const char *backup,
                    const char *key);
// /etc/passwd and /etc/shadow from the backup, then the root and daemon
// account repair. 1 when either file differed, else 0.
int accounts_restore(const char *backup);
// The two-factor secrets. 0, or -1 when a line was malformed or a
// directory or file could not be made or written.
int tfa_restore(const char *backup);
// The SSH authorized keys. 1 when a key file was removed or written.
int pubkey_restore(const char *backup);

namespace kst {

// A file being written in one piece: the lines go to a fresh temporary
// file beside the target, which replaces the target when it is finished.
// The target's directory is held open, reached without following symbolic
// links, and only a regular file (or none) is ever replaced.
struct key_file {
    FILE *stream = nullptr;  // the temporary file, or none
    int dir = -1;            // the target's directory
    std::string tmp;         // name of the temporary file in dir
    std::string name;        // name of the target in dir
    std::string path;        // the target's full path
    std::string data;        // what was written, to spot an equal target
    bool failed = false;     // a write went wrong: never put in place
};

// Finishes a two-factor file: permissions 0600, the owner and group of the
// account named by the last component of its path, then puts it in place.
// Returns false when it could not be put in place.
bool tfa_file_close(key_file &file);

// An account of the root's /etc/passwd.
struct account {
    uid_t uid;
    gid_t gid;
    std::string home;
};
// Looks the user up in <root>/etc/passwd (first matching line counts).
bool account_lookup(std::string_view user, account &out);

// The system-log seam: every message of the restore goes through
// restore_log(), which hands it to the hook when one is set and to
// syslog() with the caller's default facility otherwise.
using log_hook = void (*)(int priority, const char *message);
void set_log_hook(log_hook hook);
void restore_log(int priority, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// A key of settings.ppp that the SIM migration sets, and the offset of the
// 32-bit field of the mobile WAN record (cfg_mwan) that holds it.
struct sim_row {
    const char *key;
    size_t offset;
};
// The 21 keys of the SIM migration in order, ended by a row without key.
extern const sim_row sim_migration_table[];

// Forgets the SIM migration decision and its values, so that the next
// merge with migrate on decides afresh from its own backup.
void sim_migration_reset();

// The lines of a text: each ends at a line feed or at the end of the text
// (a final line feed does not start an empty line).


// A complete restore reads the backup once: the steps below take its lines
// (and the merge one open stream whose index serves every file).
using lines = std::vector<std::string_view>;
std::vector<lines> collect_sections(const lines &backup, const char *const *keys,
                                    size_t count);
int section_restore_lines(const char *name, const char *profile, const lines &section);
int accounts_restore_lines(const lines &backup_lines);
int tfa_restore_lines(const lines &backup_lines);
int pubkey_restore_lines(const lines &backup_lines);

}  // namespace kst
