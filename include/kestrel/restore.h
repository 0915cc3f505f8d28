/*
 * Configuration restore: merging a backup file, plain or encrypted with a
 * password, into the module files, the application settings files, the
 * user scripts, the account database, the two-factor secrets and the SSH
 * authorized keys.
 */
#ifndef KESTREL_RESTORE_H
#define KESTREL_RESTORE_H

#include "kestrel/common.h"

KESTREL_BEGIN_DECL

/* Results of complete_restore() and complete_restore_report(). */
typedef enum cfg_restore_result {
    /* The backup is missing, unreadable or its read failed, or the
     * configuration lock could not be taken (nothing was changed; errno
     * says why); or the two-factor step failed after every other file
     * landed. */
    CFG_RESTORE_FAILED = -1,
    /* Encrypted, and no password or it cannot be decrypted (nothing was
     * changed). */
    CFG_RESTORE_BAD_PASSWORD = -2,
    /* A file that the restore must write could not be written (an I/O
     * error, a full or read-only file system, a refused permission), or a
     * file or store directory that it must merge or rebuild could not be
     * read: nothing was changed. The report names each such file. */
    CFG_RESTORE_WRITE_FAILED = -3,
    /* The restore ran and changed nothing. Any positive value: at least
     * one file changed. */
    CFG_RESTORE_UNCHANGED = 0
} cfg_restore_result;

/* Restores the backup at path. password decrypts an encrypted backup (it
 * is used inside the process only, and the decrypted text never reaches a
 * file that has a name); it may be NULL for a plain one. migrate non-zero
 * converts the settings of older firmware as well. Returns a
 * cfg_restore_result or a positive value. The caller's backup file is
 * never removed.
 *
 * All or nothing: while holding the configuration lock, the restore
 * prepares every file it writes (the profile file, the module files, the
 * application settings, the scripts, /etc/passwd and /etc/shadow, the
 * two-factor secrets and the authorized keys, including the removal of key
 * files the backup does not name) as a synced file beside its target, then
 * lands them as one set through a journal under
 * /var/data/kestrel/journal/. A failure before that commit changes nothing
 * (CFG_RESTORE_WRITE_FAILED); a crash after it is completed by
 * cfg_recover(). Steps that end early by their own rules (a malformed
 * two-factor line gives CFG_RESTORE_FAILED, a script whose directory does
 * not exist is skipped) still let everything else land.
 *
 * The account tools (/usr/sbin/adduser and /usr/sbin/deluser, which repair
 * the root and daemon accounts) cannot be part of the set. They run after
 * the set has landed, on the restored account database, and only when the
 * backup's account sections were taken: a failure before the commit then
 * leaves the accounts wholly old, and a failing tool leaves the restored
 * files in place with only the repair missing (their results are not
 * looked at). A crash between the commit and the tools leaves the repair
 * undone until the next restore. */
KESTREL_API int complete_restore(const char *backup, const char *password, int migrate);

/* Outcome of one file in a restore's report. */
typedef enum cfg_restore_outcome {
    CFG_RESTORE_FILE_CHANGED = 0, /* written (or removed: data NULL) */
    CFG_RESTORE_FILE_SKIPPED = 1, /* counted as changed but not written, as
                                     a script whose directory is missing */
    CFG_RESTORE_FILE_FAILED = 2   /* could not be written; error: errno */
} cfg_restore_outcome;

/* Called once per file: path of the file; outcome a cfg_restore_outcome;
 * error the errno value of a FAILED file (0 otherwise); data and len the
 * new content of a CHANGED file (NULL and 0 for a removal and the other
 * outcomes). path and data are valid during the call only. */
typedef void (*cfg_restore_report_fn)(void *ctx, const char *path, int outcome, int error,
                                      const char *data, size_t len);

/* Prepare and report the set, commit nothing, run no account tool. */
#define CFG_RESTORE_DRY_RUN 0x1u

/* complete_restore() with a report of every file that it changes, skips
 * or cannot write (fn may be NULL); when the restore fails with
 * CFG_RESTORE_WRITE_FAILED only the files that failed are reported. With CFG_RESTORE_DRY_RUN it
 * prepares the same set and reports it, with the same result, but changes nothing on disk (not even
 * a directory). */
KESTREL_API int complete_restore_report(const char *backup, const char *password, int migrate,
                                        unsigned flags, cfg_restore_report_fn fn, void *ctx);

/* The set of files a complete restore is about to land; opaque. */
typedef struct cfg_restore_set cfg_restore_set;

/* Called by complete_restore_staged() in a real run once every file of the
 * restore is staged, just before the set is committed: files the caller
 * adds to the set here land exactly when the restore's files do, also
 * across a crash (a change record of the caller's, say). Returns 0 to go
 * on, or an errno value to discard the whole set (nothing changes; the
 * restore returns CFG_RESTORE_WRITE_FAILED). */
typedef int (*cfg_restore_stage_fn)(void *ctx, cfg_restore_set *set);

/* Adds to the set: path (absolute) gets data (len bytes) with mode, owned
 * by uid and gid (-1: the owner this process gives a new file). Its
 * directory must exist or be added first with cfg_restore_set_mkdir().
 * Returns 0 or an errno value. Valid only during the stage call. */
KESTREL_API int cfg_restore_set_write(cfg_restore_set *set, const char *path, const char *data,
                                      size_t len, unsigned mode, long uid, long gid);
/* Adds the removal of the regular file path (a missing file is no change).
 * 0 or an errno value. */
KESTREL_API int cfg_restore_set_remove(cfg_restore_set *set, const char *path);
/* Adds the directory path with mode when it is missing (made now, removed
 * again if the set does not land). 0 or an errno value. */
KESTREL_API int cfg_restore_set_mkdir(cfg_restore_set *set, const char *path, unsigned mode);

/* complete_restore_report() that lets the caller add files to the restore's
 * set through stage (NULL: none) before it is committed. stage is not
 * called in a dry run or when the restore fails before its commit. */
KESTREL_API int complete_restore_staged(const char *backup, const char *password, int migrate,
                                        unsigned flags, cfg_restore_report_fn fn,
                                        cfg_restore_stage_fn stage, void *ctx);

/* Recovery, run at boot before the services start (and safe at any time:
 * it takes the configuration lock): completes a file set that was
 * committed but not finished, removes the staged files of one that never
 * committed, and removes the temporary files that killed writers of the
 * library left (only names of the library's own pattern, only in the
 * directories it writes: the module directories of every profile with
 * their scripts, the application settings, the two-factor and
 * authorized-keys stores, and /tmp for decrypted copies of earlier
 * versions). Idempotent. Returns the number of actions taken, or -1 with
 * errno when a committed set could not be completed. */
KESTREL_API int cfg_recover(void);

/* Merges the values of the backup at path backup into one existing
 * settings file (a module file opened like cfg_open() with name and
 * profile, or an absolute path). Only keys that the file holds are merged;
 * the file is rewritten (at once, atomically) only when a value changed.
 * Returns the number of values that changed, also when the rewrite
 * failed (the file then keeps its old content). */
KESTREL_API unsigned config_restore(const char *name, const char *profile, const char *backup,
                                    int migrate);

/* A script section of a backup: the key of its lines ("STARTUP", ...) and
 * the file of the active profile that it rebuilds ("rc.d/rc.local", ...). */
typedef struct cfg_backup_section {
    const char *key;
    const char *file;
} cfg_backup_section;

/* The 21 script sections in restore order, ended by an entry whose key is
 * NULL. Constant; a program that writes backups walks it. */
KESTREL_API extern const cfg_backup_section CFG_BACKUP_SECTIONS[];

KESTREL_END_DECL

#endif
