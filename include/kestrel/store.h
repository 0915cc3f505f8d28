/*
 * Settings store: module files, the active profile, key lookup, typed
 * values, descriptor tables and whole-record load/save.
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
KESTREL_API FILE *cfg_open(const char *name, const char *profile,
                           const char *mode);
/* Drops the stream's cached content and closes it. NULL is ignored. */
KESTREL_API void cfg_close(FILE *stream);

/* Returns a newly allocated copy of the value of key; a newly allocated ""
 * when the stream is NULL or the key absent; NULL only when memory is
 * exhausted. The caller releases it with free(). */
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
KESTREL_API uint32_t cfg_get_net(FILE *stream, const char *key,
                                 uint32_t *prefix);
/* Returns a newly allocated 16-byte IPv6 address (all zero when absent or
 * malformed); NULL only when memory is exhausted. The caller releases it
 * with free(). */
KESTREL_API unsigned char *cfg_get_ip6(FILE *stream, const char *key);
/* As cfg_get_ip6(), and stores the prefix length (128 when none given). */
KESTREL_API unsigned char *cfg_get_net6(FILE *stream, const char *key,
                                        uint32_t *prefix);

KESTREL_API void cfg_put_int(FILE *stream, const char *key, uint32_t value,
                             int force);
KESTREL_API void cfg_put_ints(FILE *stream, const char *key, int32_t value,
                              int force);
KESTREL_API void cfg_put_bool(FILE *stream, const char *key, int value);
KESTREL_API void cfg_put_ip(FILE *stream, const char *key, uint32_t addr);
KESTREL_API void cfg_put_net(FILE *stream, const char *key, uint32_t addr,
                             uint32_t prefix);
/* addr may be NULL (written as the empty value). */
KESTREL_API void cfg_put_ip6(FILE *stream, const char *key,
                             const unsigned char *addr);
/* Masks addr in place to its prefix when the prefix is 1 to 127. */
KESTREL_API void cfg_put_net6(FILE *stream, const char *key,
                              unsigned char *addr, uint32_t prefix);

/* Fills buf (16 bytes) with the mask of prefix; returns buf, NULL if buf
 * is NULL. */
KESTREL_API unsigned char *ip6_mask_create(uint32_t prefix,
                                           unsigned char *buf);
/* ANDs mask into addr in place; returns addr, NULL if either is NULL. */
KESTREL_API unsigned char *ip6_mask_addr(unsigned char *addr,
                                         const unsigned char *mask);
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

/* Fills the record from the module file through the table. Every CFG_STR,
 * CFG_IP6 and CFG_NET6 element then holds newly allocated memory that the
 * caller releases with free(); earlier values are overwritten, not freed. */
KESTREL_API void cfg_load(const char *name, const cfg_entry *table,
                          void *record);
/* Writes the record as the whole module file: the new text replaces the
 * file through a temporary file, fsync and rename, so the old file stays
 * whole on any failure. Returns 1 on success (also when the file already
 * held exactly this text, which is then not rewritten), 0 on any failure.
 * CFG_NET6 addresses of the record are masked in place when it succeeds. */
KESTREL_API int cfg_save(const char *name, const cfg_entry *table,
                         void *record);

KESTREL_END_DECL

#endif
