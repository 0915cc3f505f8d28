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

/* Restores the backup at path. password decrypts an encrypted backup (it
 * is used inside the process only); it may be NULL for a plain one.
 * migrate non-zero converts the settings of older firmware as well.
 * Returns -1 when the backup does not exist or the two-factor secrets
 * could not be restored, -2 when an encrypted backup has no password or
 * cannot be decrypted (nothing is changed then), 0 when nothing changed,
 * and a positive value when at least one file changed. The caller's
 * backup file is never removed. */
KESTREL_API int complete_restore(const char *backup, const char *password,
                                 int migrate);

/* Merges the values of the backup at path backup into one existing
 * settings file (a module file opened like cfg_open() with name and
 * profile, or an absolute path). Only keys that the file holds are merged;
 * the file is rewritten only when a value changed. Returns the number of
 * values that changed. */
KESTREL_API unsigned config_restore(const char *name, const char *profile,
                                    const char *backup, int migrate);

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
