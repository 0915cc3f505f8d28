/*
 * Texts as the library writes and reads them, for programs built on it (the
 * kestrel tool and its page): Base64, the path of a module file, lines,
 * ASCII case, the tab-separated fields of the journal's and the revision
 * store's records, and plain numbers. Nothing here touches the disk.
 *
 * Texts are given as a pointer and a length (they need not end in a NUL);
 * "1/0" results as in common.h (R2); "newly allocated" texts (O1) end in a
 * NUL that their length does not count. NULL with errno ENOMEM when no
 * memory is left.
 */
#ifndef KESTREL_TEXT_H
#define KESTREL_TEXT_H

#include "kestrel/common.h"

KESTREL_BEGIN_DECL

/* A piece of a text: a line, or a field of a record (not NUL-terminated). */
typedef struct cfg_text_span {
    const char *data;
    size_t len;
} cfg_text_span;

/* ---- Base64 (RFC 4648's alphabet, with padding) --------------------------- */

/* data encoded, newly allocated: on one line (lines 0), or in lines of 64
 * characters each ending in a line feed, the last one shorter, as
 * "openssl enc -base64" writes it (lines 1; "" for no data). */
KESTREL_API char *cfg_base64_encode(const char *data, size_t len, int lines);
/* Decodes Base64 text, in lines or on one line: spaces, tabs, carriage
 * returns and line feeds are passed over wherever they stand; a '-' ends
 * the text. The characters read must make whole groups of four, with at
 * most two '=' and only at the end. 0 with *out newly allocated (*out_len
 * bytes), EINVAL for text that is not valid Base64, or ENOMEM; *out is NULL
 * on a failure. */
KESTREL_API int cfg_base64_decode(const char *text, size_t len, char **out, size_t *out_len);

/* ---- Module files ---------------------------------------------------------- */

/* Where the module file name of profile ("" for the default one) lies below
 * the root, as cfg_open() composes it: "/etc//<profile>/<name>" (for the
 * default profile "/etc///<name>", the same file as "/etc/<name>").
 * Newly allocated. */
KESTREL_API char *cfg_module_file_path(const char *profile, const char *name);
/* path with every run of slashes as one slash ("/etc///settings.eth" as
 * "/etc/settings.eth"), the form shown to users and kept in records. Newly
 * allocated. */
KESTREL_API char *cfg_path_single_slashes(const char *path);

/* ---- Lines and ASCII case ----------------------------------------------------- */

/* The lines of text: each ends at a line feed or at the end of the text (a
 * final line feed does not start an empty line), without its line feed
 * and, with drop_cr, without a carriage return before it. Returns *count
 * spans that point into text, newly allocated (the array only; free() it),
 * or NULL with errno ENOMEM. */
KESTREL_API cfg_text_span *cfg_text_lines(const char *text, size_t len, int drop_cr, size_t *count);
/* 1 when the text ends its lines with carriage returns alone (it holds a
 * carriage return and no line feed), else 0. */
KESTREL_API int cfg_text_cr_line_ends(const char *text, size_t len);
/* Turns every carriage return into a line feed, in place. */
KESTREL_API void cfg_text_cr_to_lf(char *text, size_t len);
/* Upper-cases the ASCII letters, in place; every other byte stays (the
 * locale never changes what a key is). */
KESTREL_API void cfg_text_upper(char *text, size_t len);
/* 1 when a and b are equal ignoring the case of ASCII letters, else 0. */
KESTREL_API int cfg_text_ieq(const char *a, size_t alen, const char *b, size_t blen);

/* ---- Fields and numbers of records ------------------------------------------------- */

/* field with "\\", tab and line feed escaped ("\\\\", "\\t", "\\n"), newly
 * allocated, its length in *out_len (when not NULL). */
KESTREL_API char *cfg_field_escape(const char *field, size_t len, size_t *out_len);
/* Splits a record line at its tabs and undoes the escapes of each field:
 * *count fields (at least one), newly allocated in one block that a single
 * free() releases (the spans point into it). */
KESTREL_API cfg_text_span *cfg_fields_split(const char *line, size_t len, size_t *count);
/* 1 when the whole of s (len bytes) is an unsigned number in base (2 to
 * 10) that fits 64 bits: digits only, at least one; *out then holds it.
 * 0 otherwise (*out unspecified). */
KESTREL_API int cfg_digits_parse(const char *s, size_t len, unsigned base, unsigned long long *out);
/* Writes v's digits in base (2 to 10), what cfg_digits_parse() reads, to
 * buf, which has room for 64 characters; returns their count (no NUL). */
KESTREL_API size_t cfg_digits_format(unsigned long long v, unsigned base, char *buf);

KESTREL_END_DECL

#endif
