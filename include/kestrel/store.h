/*
 * Settings store: module files, the active profile, key lookup, typed
 * values, descriptor tables, the key walk, whole records and locks.
 * Results and ownership follow common.h (R1-R7, O1-O5): "newly allocated"
 * means the caller free()s it.
 */
#ifndef KESTREL_STORE_H
#define KESTREL_STORE_H

#include "kestrel/common.h"

KESTREL_BEGIN_DECL

/* ---- Root directory ---------------------------------------------------- */

/* Sets the process-wide directory under which every fixed path of the
 * library resolves (/etc/settings, /etc/rc.d/init.d/..., /var/run, /tmp,
 * the programs run, ...). NULL or "" (the default) means no prefix. The
 * text is copied. Paths that callers pass are never prefixed. */
KESTREL_API void cfg_root_set(const char *dir);
/* Returns the root; "" when none is set. Points into the library's buffer;
 * valid until the next cfg_root_set(). */
KESTREL_API const char *cfg_root_get(void);

/* ---- Profiles ---------------------------------------------------------- */

/* Reads /etc/settings afresh and returns the active profile name ("" for
 * the default profile). Points into the library's 16-character buffer;
 * valid until the next profile_get() (cfg_open() calls it too). */
KESTREL_API const char *profile_get(void);
/* Replaces /etc/settings with "PROFILE=<name>\n" (atomically, through a
 * temporary file and rename). Failures are silent. */
KESTREL_API void profile_set(const char *name);

/* ---- Streams and string values ---------------------------------------- */

/* Opens a path with the given stdio mode under file-creation mask 027, so a
 * new file gets 0640. Returns the stream, or NULL; close it with
 * cfg_close(). */
KESTREL_API FILE *cfg_open_file(const char *path, const char *mode);
/* Opens a module file: a name starting with "/" is opened unchanged;
 * otherwise "/etc//<profile>/<name>" under the root, with the active
 * profile when profile is NULL. Returns the stream or NULL (also when the
 * composed path exceeds 127 characters); close it with cfg_close(). */
KESTREL_API FILE *cfg_open(const char *name, const char *profile, const char *mode);
/* Drops the stream's cached content and closes it. NULL is ignored. */
KESTREL_API void cfg_close(FILE *stream);

/* Returns a newly allocated copy of the value of key; a newly allocated ""
 * when the stream is NULL or the key absent; NULL only when memory is
 * exhausted. */
KESTREL_API char *cfg_get_str(FILE *stream, const char *key);
/* As cfg_get_str(), but NULL when the stream is NULL or the key absent. */
KESTREL_API char *cfg_get_str_null(FILE *stream, const char *key);
/* Writes "KEY=value\n", or KEY="value" when the value holds a space. A NULL
 * stream is ignored; a NULL value is written as the empty value. */
KESTREL_API void cfg_put_str(FILE *stream, const char *key, const char *value);

/* Returns the stream's content, read whole at the first call and
 * NUL-terminated. Points into the library's cache; valid until
 * content_free() or cfg_close() of the stream. Aborts the process when
 * memory is exhausted. */
KESTREL_API const char *content_load(FILE *stream);
/* Releases the stream's cached content, if any. */
KESTREL_API void content_free(FILE *stream);

/* ---- Typed values (no getter reports an error; see each default) ------ */

KESTREL_API uint32_t cfg_get_int(FILE *stream, const char *key);
KESTREL_API int32_t cfg_get_ints(FILE *stream, const char *key);
/* IPv4 address as a host-order number, first dotted number most
 * significant; 0 when absent or malformed. */
KESTREL_API uint32_t cfg_get_ip(FILE *stream, const char *key);
/* IPv4 network: returns the address (unmasked) and stores its prefix. */
KESTREL_API uint32_t cfg_get_net(FILE *stream, const char *key, uint32_t *prefix);
/* Returns a newly allocated 16-byte IPv6 address (all zero when absent or
 * malformed); NULL only when memory is exhausted. */
KESTREL_API unsigned char *cfg_get_ip6(FILE *stream, const char *key);
/* As cfg_get_ip6(), and stores the prefix length (128 when none given). */
KESTREL_API unsigned char *cfg_get_net6(FILE *stream, const char *key, uint32_t *prefix);

KESTREL_API void cfg_put_int(FILE *stream, const char *key, uint32_t value, int force);
KESTREL_API void cfg_put_ints(FILE *stream, const char *key, int32_t value, int force);
KESTREL_API void cfg_put_bool(FILE *stream, const char *key, int value);
KESTREL_API void cfg_put_ip(FILE *stream, const char *key, uint32_t addr);
KESTREL_API void cfg_put_net(FILE *stream, const char *key, uint32_t addr, uint32_t prefix);
/* addr may be NULL (written as the empty value). */
KESTREL_API void cfg_put_ip6(FILE *stream, const char *key, const unsigned char *addr);
/* Masks addr in place to its prefix when the prefix is 1 to 127. */
KESTREL_API void cfg_put_net6(FILE *stream, const char *key, unsigned char *addr, uint32_t prefix);

/* Fills buf (16 bytes) with the mask of prefix; returns buf, NULL if buf
 * is NULL. */
KESTREL_API unsigned char *ip6_mask_create(uint32_t prefix, unsigned char *buf);
/* ANDs mask into addr in place; returns addr, NULL if either is NULL. */
KESTREL_API unsigned char *ip6_mask_addr(unsigned char *addr, const unsigned char *mask);
/* 1 when both are given and equal in all 16 bytes, else 0. */
KESTREL_API int ip6_addr_equal(const unsigned char *a, const unsigned char *b);

/* ---- Descriptor tables and records ------------------------------------ */

typedef enum cfg_type {
    CFG_STR = 0,      /* char *: owned text */
    CFG_INT = 1,      /* uint32_t; zero written as the empty value */
    CFG_INT_ZERO = 2, /* uint32_t; zero written as "0" */
    CFG_INTS = 3,     /* int32_t; zero written as the empty value */
    CFG_IP = 4,       /* uint32_t IPv4 address */
    CFG_NET = 5,      /* cfg_ipnet */
    CFG_IP6 = 6,      /* unsigned char *: owned 16-byte address */
    CFG_NET6 = 7,     /* cfg_ip6net */
    /* Kinds above CFG_NET6 mark rows that the walk passes over; this keeps
     * every 32-bit value a valid cfg_type. */
    CFG_TYPE_LIMIT_ = 0x7FFFFFFF
} cfg_type;

/* Element of a CFG_NET field: address, then its prefix length. */
typedef struct cfg_ipnet {
    uint32_t addr;
    uint32_t prefix;
} cfg_ipnet;

/* Element of a CFG_NET6 field: owned 16-byte address, then its prefix. */
typedef struct cfg_ip6net {
    unsigned char *addr;
    uint32_t prefix;
} cfg_ip6net;

/* One descriptor row. A table ends with a row whose name is NULL. */
typedef struct cfg_entry {
    const char *name; /* key pattern, optionally with one "%u" or "%s" */
    uint32_t offset;  /* byte offset of the field's first element */
    cfg_type type;    /* value kind; above CFG_NET6 the row is skipped */
    uint8_t first;    /* non-zero: opens an index group at this number */
    uint8_t last;     /* non-zero: closes the group at this number */
} cfg_entry;

/* ---- Choice rows ------------------------------------------------------- */

/* Value word of a choice row: a number or a text, fixed for the whole list
 * (pointer-sized, so 32 bits on the router). */
typedef union cfg_choice_value {
    uintptr_t num;
    const char *str;
} cfg_choice_value;

/* One row of a choice list: the label shown to users and the value stored
 * in the module file. A list ends with the row whose label is NULL. */
typedef struct cfg_choice {
    const char *label;
    cfg_choice_value value;
} cfg_choice;

/* ---- The key walk ------------------------------------------------------ */

/* Size in bytes of one element of a field of the kind; 0 for kinds above
 * CFG_NET6, which the walk passes over. */
KESTREL_API size_t cfg_element_size(cfg_type type);

/* One key of a table expanded for one instance, in save order. */
typedef struct cfg_key {
    const char *name;     /* the expanded key, cut to 63 characters; points
                             into the walk's buffer, valid until the next
                             cfg_walk_next() on the same walk */
    const cfg_entry *row; /* the row it comes from */
    size_t offset;        /* byte offset of its element in the record */
    size_t size;          /* cfg_element_size(row->type) */
    int instance;         /* element index within its index group (0 for
                             the group's first number), -1 module-wide */
    unsigned number;      /* the number the pattern was expanded with
                             (0 for a module-wide row) */
} cfg_key;

/* State of a walk over a table; allocated by the caller (on the stack),
 * filled by cfg_walk_init(). The fields are private. */
typedef struct cfg_walk {
    const cfg_entry *table_;
    const cfg_entry *row_;
    const cfg_entry *group_;
    unsigned number_;
    unsigned index_;
    char name_[64];
} cfg_walk;

/* Starts a walk over table (NULL: a walk that yields nothing). */
KESTREL_API void cfg_walk_init(cfg_walk *walk, const cfg_entry *table);
/* Fills key with the next key of the walk and returns 1; returns 0 at the
 * end. Every key that cfg_save() writes, in its order: module-wide rows
 * once, an index group's rows once per number from the opening row's first
 * to the closing row's last. A "%u" in a pattern becomes the number, a
 * "%s" the number when it is above 1 and nothing otherwise. Rows of kinds
 * above CFG_NET6 are not yielded. cfg_load() and cfg_save() walk tables
 * with it. */
KESTREL_API int cfg_walk_next(cfg_walk *walk, cfg_key *key);

/* ---- Whole records ------------------------------------------------------- */

/* Fills the record from the module file through the table. Every CFG_STR,
 * CFG_IP6 and CFG_NET6 element then holds newly allocated memory (released
 * whole by cfg_record_free()); earlier values are overwritten, not freed.
 * Silent: a file that is missing or cannot be read fills the record as an
 * empty file does; cfg_load_checked() tells them apart. */
KESTREL_API void cfg_load(const char *name, const cfg_entry *table, void *record);

/* Results of cfg_load_checked() (common.h R6). */
typedef enum cfg_load_result {
    CFG_LOAD_FAILED = -1, /* open or read failed (errno says why); the
                             record is left untouched */
    CFG_LOAD_NO_FILE = 0, /* no such file: the record is filled as from an
                             empty file (a first configuration) */
    CFG_LOAD_OK = 1       /* filled from the file */
} cfg_load_result;
/* As cfg_load(), but returns a cfg_load_result. */
KESTREL_API int cfg_load_checked(const char *name, const cfg_entry *table, void *record);

/* Writes the record as the whole module file: the new text replaces the
 * file through a temporary file, fsync and rename, so the old file stays
 * whole on any failure. 1/0: 1 also when the file already held exactly
 * this text, which is then not rewritten.
 * CFG_NET6 addresses of the record are masked in place when it succeeds. */
KESTREL_API int cfg_save(const char *name, const cfg_entry *table, void *record);

/* The text cfg_save() would write for the record, without writing anything
 * or changing the record (CFG_NET6 addresses are masked in the text only).
 * Returns a newly allocated NUL-terminated text, NULL when memory runs out
 * or an argument is NULL. */
KESTREL_API char *cfg_save_text(const cfg_entry *table, const void *record);

/* Releases every text and address the record holds through the table
 * (each CFG_STR, CFG_IP6 and CFG_NET6 element the walk yields: what
 * cfg_load() allocated and what the modules' _pre_save hooks put there),
 * then zeroes record_size bytes of it. Elements that no row describes are
 * zeroed, not released. Safe on a zeroed record and after a module's own
 * _free hook (which leaves NULL behind). NULL table or record is ignored. */
KESTREL_API void cfg_record_free(const cfg_entry *table, void *record, size_t record_size);

/* ---- Locks for read-modify-write ---------------------------------------- */

/* Advisory flock() locks on lock files under <root>/var/lock/kestrel/ (the
 * directory is created 0700 on demand). Held until cfg_unlock() or until
 * the holder's process ends, however it ends. Within one process the locks
 * are counted: taking a lock the process already holds succeeds at once and
 * needs its own cfg_unlock(). A child made by fork() holds none of its
 * parent's locks. Cooperating writers take the module lock across load,
 * change and save so that none loses another's change.
 *
 * Fair: a process that waits for the configuration lock exclusively is
 * served before shared takers that come after it (they queue behind it at a
 * turnstile, turnstile.lock), so writers that keep coming never hold off a
 * restore. A caller that must not block tries with wait 0 and tries again
 * later on EWOULDBLOCK. Whoever takes the configuration lock (either way)
 * first completes the file sets that a writer committed and could not
 * finish; when one cannot be completed, the lock is refused with that
 * errno (the reason goes to the system log). */
typedef struct cfg_lock cfg_lock;
/* The module file exclusively (name as for cfg_load(), resolved with the
 * active profile) and the whole configuration shared. With wait 0, returns
 * NULL with errno EWOULDBLOCK when another process holds either; otherwise
 * waits. NULL with errno on any other failure. */
KESTREL_API cfg_lock *cfg_lock_module(const char *name, int wait);
/* The whole configuration exclusively (a restore, a profile switch, a
 * change of several files). wait as for cfg_lock_module(). A process that
 * holds a module lock but not the configuration lock gets NULL with errno
 * EDEADLK: an upgrade would let another writer in while it waits. */
KESTREL_API cfg_lock *cfg_lock_config(int wait);
/* Releases what the lock took and frees it. NULL is ignored. */
KESTREL_API void cfg_unlock(cfg_lock *lock);

KESTREL_END_DECL

#endif
