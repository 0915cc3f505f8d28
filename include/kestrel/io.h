/*
 * The library's own way to the disk, for programs built on it (the kestrel
 * tool and its page): whole-file reads, the atomic replacement every writer
 * of the library goes through, and the system calls that touch the disk.
 *
 * The system calls below take and return what the system calls of the same
 * name do (-1 or NULL with errno set on a failure), with mode as unsigned
 * and offsets as int64_t. They run through the library's fault seam: where
 * a test makes the library's Nth call of a kind fail (or kills the process
 * at it), the caller's calls are counted and failed with the library's own.
 * Outside tests each costs one branch more than the system call.
 *
 * The other calls return 0 or an errno value; "newly allocated" as in
 * common.h (O1).
 */
#ifndef KESTREL_IO_H
#define KESTREL_IO_H

#include <sys/types.h>

#include "kestrel/common.h"

KESTREL_BEGIN_DECL

/* ---- Whole files ------------------------------------------------------- */

/* Reads the whole file path: 0 with *data newly allocated (*len bytes and a
 * NUL after them), or an errno value with *data NULL and *len 0. A short
 * read is never taken for the end of the file. */
KESTREL_API int cfg_file_read(const char *path, char **data, size_t *len);

/* Write even when the file already holds exactly data, mode and owner. */
#define CFG_REPLACE_ALWAYS 0x1u

/* Replaces path with data (len bytes) through a synced temporary file
 * beside it and a rename: a failure or a power cut leaves the old or the
 * new file whole. The file gets mode; an existing one keeps its owner
 * (where this process may give it) and must be writable by this process
 * (EACCES); a symbolic link at path is followed and the file it names
 * replaced. Unless flags holds CFG_REPLACE_ALWAYS, a file that already
 * holds exactly this is left alone. 0 or an errno value (the old file is
 * then untouched). */
KESTREL_API int cfg_file_replace(const char *path, const char *data, size_t len, unsigned mode,
                                 unsigned flags);

/* Writes all len bytes of data to fd, again after signals and short
 * writes: 0 or an errno value. */
KESTREL_API int cfg_io_write_all(int fd, const char *data, size_t len);

/* flock(fd, op), taken again after a signal: 0 or an errno value. */
KESTREL_API int cfg_io_lock(int fd, int op);

/* ---- System calls through the fault seam -------------------------------- */

KESTREL_API int cfg_io_open(const char *path, int flags, unsigned mode);
KESTREL_API FILE *cfg_io_fopen(const char *path, const char *mode);
KESTREL_API ssize_t cfg_io_read(int fd, void *buf, size_t n);
KESTREL_API ssize_t cfg_io_write(int fd, const void *buf, size_t n);
KESTREL_API ssize_t cfg_io_pwrite(int fd, const void *buf, size_t n, int64_t at);
KESTREL_API int cfg_io_mkdir(const char *path, unsigned mode);
KESTREL_API int cfg_io_chmod(const char *path, unsigned mode);
KESTREL_API int cfg_io_unlink(const char *path);
KESTREL_API int cfg_io_rmdir(const char *path);

KESTREL_END_DECL

#endif
