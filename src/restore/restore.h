// Internal interfaces of the configuration restore: the steps that
// complete_restore() runs, each in its own unit, and what they share.
//
// Every step can run alone (writing at once, as its C entry point does) or
// as part of a complete restore, where it stages its files in the restore's
// writes and nothing lands until the driver commits them all as one set.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "kestrel/restore.h"
#include "util/file.h"
#include "util/file_set.h"
#include "util/log.h"

// ---- C-level steps (internal; the tests call them) --------------------------

// The backup's value for key, trying the older names of the same setting
// when the backup lacks the key. Returns a newly allocated text (free()),
// or nullptr when the backup yields no value.
char *legacy_lookup(FILE *backup, const char *key);
// The decimal text of minutes as seconds: a newly allocated text (free()),
// nullptr only when memory is exhausted.
char *minutes_to_seconds(const char *minutes);

// Rewrites a script (name as for cfg_open(), or absolute) from the
// backup's lines of section key. 1 when the file differed, else 0.
int section_restore(const char *name, const char *profile, const char *backup, const char *key);
// /etc/passwd and /etc/shadow from the backup, then the root and daemon
// account repair. 1 when either file differed, else 0.
int accounts_restore(const char *backup);
// The two-factor secrets. 0, or -1 when a line was malformed or a
// directory or file could not be made or written.
int tfa_restore(const char *backup);
// The SSH authorized keys. 1 when a key file was removed or written.
int pubkey_restore(const char *backup);

namespace kst {

using lines = std::vector<std::string_view>;

// ---- The writes of a restore ---------------------------------------------------

// What the steps of one restore write: a file set, and the outcome of each
// file for the report.
class restore_writes {
  public:
    struct outcome {
        std::string path;
        int kind;   // cfg_restore_outcome
        int error;  // errno of a failed file
    };

    explicit restore_writes(bool dry) : set_(sys_root(), dry) {}

    // Stages data for path. On failure records the file: a missing
    // directory where skip_missing_dir allows it as skipped (true is
    // returned: the step goes on as the file had been written), anything
    // else as failed (false).
    bool stage(const std::string &path, std::string data, const replace_options &o,
               bool skip_missing_dir = false);
    // Stages the removal of a regular file (dir: its directory, open).
    bool remove(const std::string &path, int dir);
    // Makes a directory (0 or errno), removed again when the set is dropped.
    int make_dir(const std::string &path, mode_t mode) { return set_.make_dir(path, mode); }
    // Records a file that was not written for a reason of its own.
    void failed(const std::string &path, int error);
    // Records a file that the restore must rewrite but could not read: it
    // keeps the whole set from landing.
    void unreadable(const std::string &path, int error) {
        failed(path, error);
        io_failed_ = true;
    }

    // A failure that keeps the whole set from landing: an I/O error, a full
    // or read-only file system, a refused permission. A target that is not
    // a regular file, a missing directory or a malformed line only stops
    // its step, as when each file was written alone.
    bool io_failed() const { return io_failed_; }
    static bool is_io_error(int error);

    file_set &set() { return set_; }
    const std::vector<outcome> &outcomes() const { return outcomes_; }

    // The text that /etc/passwd will hold, when a step staged it.
    std::optional<std::string> passwd;

  private:
    static std::string sys_root();
    void note(const std::string &path, int kind, int error);
    void unnote(const std::string &path);
    file_set set_;
    std::vector<outcome> outcomes_;
    std::unordered_map<std::string, size_t> noted_;  // where each path's outcome is
    bool io_failed_ = false;
};

// ---- Legacy key translation (legacy.cc) -----------------------------------------

// A newly allocated copy of s (free()), nullptr when memory is exhausted.
char *dup_text(std::string_view s);
// The value that the seed table gives a key that still has none after the
// other translations of a merge with migrate on: newly allocated, or null.
char *seed_value(FILE *backup, const char *key);

// ---- Module merge (merge.cc) ---------------------------------------------------

// Merges the backup into one settings file (name as for cfg_open() with
// profile, or absolute). backup is an open stream on the backup. With
// writes, a changed file is staged there; without, it is replaced at once.
// Returns the number of values that changed.
unsigned merge_file(const char *name, const char *profile, FILE *backup, int migrate,
                    restore_writes *writes);

// ---- SIM migration (sim.cc) ---------------------------------------------------------

// A key of settings.ppp that the SIM migration sets, and the offset of the
// 32-bit field of the mobile WAN record (cfg_mwan) that holds it.
struct sim_row {
    const char *key;
    size_t offset;
};
// The 21 keys of the SIM migration in order, ended by a row without key.
extern const sim_row sim_migration_table[];
// Applies the SIM migration to one "PPP_" key of a merge with migrate on;
// may replace v (an owned text or nullptr).
void sim_migrate(FILE *backup, const char *key, char *&v);
// Forgets the SIM migration decision and its values, so that the next
// merge with migrate on decides afresh from its own backup.
void sim_migration_reset();

// ---- Decryption (decrypt.cc) ----------------------------------------------------------

// A text that is wiped before its memory is released.
class secret_text {
  public:
    secret_text() = default;
    secret_text(const secret_text &) = delete;
    secret_text &operator=(const secret_text &) = delete;
    ~secret_text() { wipe(); }
    void wipe();
    std::string &str() { return text_; }
    const std::string &str() const { return text_; }

  private:
    std::string text_;
};

// Whether the backup's first line marks it as encrypted.
bool is_encrypted(std::string_view backup_text);
// Decrypts the Base64, salted AES-256-CBC backup with the key and IV that
// the password and salt give through one round of SHA-256. Key, IV and
// every intermediate buffer are wiped on every path. False with errno
// ELIBACC when libcrypto cannot be loaded, else with errno 0.
bool decrypt_backup(std::string_view encoded, const char *password, secret_text &plain);
// A read stream over a copy of text that has no name in any file system
// (anonymous memory), so that nothing of it is left when the process dies.
// nullptr (errno) when it cannot be made. Closed with cfg_close().
FILE *memory_stream(std::string_view text);

// ---- Script sections (sections.cc) -----------------------------------------------------

// The lines of each of the count section keys, in backup order.
std::vector<lines> collect_sections(const lines &backup, const char *const *keys, size_t count);
// Rewrites the file from the section's lines when it differs; 1 when it
// differed (also when it could not be written), else 0.
int section_restore_lines(const char *name, const char *profile, const lines &section,
                          restore_writes *writes);

// ---- Account database (accounts.cc) ---------------------------------------------------

// The section keys of /etc/passwd and /etc/shadow.
extern const char *const account_keys[2];
// Stages /etc/passwd and /etc/shadow from the backup's lines and their
// sections (collected with account_keys). 1 when either differed. repair
// is set when the account repair is due (the two files were restored or
// found equal).
int accounts_stage(const lines &backup, const lines &passwd, const lines &shadow,
                   restore_writes *writes, bool &repair);
// Repairs the root and daemon accounts with the system's account tools.
void accounts_repair();

// An account of the account database.
struct account {
    uid_t uid;
    gid_t gid;
};
enum class lookup_result { found, no_user, unreadable };
// Looks the user up in passwd text (first matching line counts), or in the
// root's /etc/passwd when passwd is null. unreadable sets errno.
lookup_result account_lookup(std::string_view user, const std::string *passwd, account &out);

// ---- Two-factor secrets (tfa.cc) and authorized keys (pubkey.cc) ----------------------

int tfa_stage(const lines &backup, restore_writes &writes);
int pubkey_stage(const lines &backup, restore_writes &writes);

// Backup lines as the file restorers read them: up to the first NUL,
// carriage return or line feed.
std::string_view cut_line(std::string_view line);
// A field that names one path component inside a store directory.
bool safe_component(std::string_view s);
// The next ":"-separated field of a TFA= or PUBKEY= line (":" before it
// skipped), and the text after the single ":" that ends the last field.
bool next_field(std::string_view &rest, std::string_view &field);
bool take_text(std::string_view rest, std::string_view &text);
// Opens the directory path (or name in the open directory parent) without
// following a link, creating it (0755) through the writes when missing.
// -1 (errno) when it cannot be had. In a dry run a directory that would be
// created gives -1 with would_make set: its files are then staged by path.
int open_store_dir(const std::string &path, restore_writes &writes, bool &would_make,
                   int parent = -1, const std::string &name = {});

}  // namespace kst
