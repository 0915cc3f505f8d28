// Internal interfaces of the settings store, shared by the modules and the
// restore. Nothing here is exported from the shared library.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kestrel/store.h"
#include "util/file.h"
#include "util/number.h"
#include "util/text.h"

// Looks key up in the stream's cached content. On success stores the start
// of the value (inside the cache, not terminated) and its length.
int cfg_find(FILE *stream, const char *key, const char **value, size_t *len);
// Expands a key pattern for instance number n into the process-wide 64-byte
// buffer and returns it (overwritten by the next call).
const char *cfg_key_name(const char *pattern, unsigned n);
// Writes "KEY=a.b.c.d\n".
void fprint_ip(FILE *stream, const char *key, uint32_t addr);

namespace kst {

// The one place where fixed paths of the system are composed: the library's
// root followed by the fixed path ("/etc/settings", "/bin/cp", ...).
std::string sys_path(std::string_view fixed);

// The configuration lock taken exclusively for cfg_recover(), which
// completes unfinished sets itself (cfg_lock_config() completes them as it
// takes the lock).
cfg_lock *lock_for_recovery();

// Replaces a settings file the store's way: an existing file keeps mode
// and owner, a new one gets new_mode, links are followed. 1 on success, 0
// with errno set on failure (the C interface's form).
inline int replace_file(const std::string &path, std::string_view data, mode_t new_mode) {
    replace_options o;
    o.mode = new_mode;
    int err = atomic_replace(path, data, o);
    if (err) errno = err;
    return err == 0 ? 1 : 0;
}

// Longest composed module path of the format, without the root.
inline constexpr size_t kMaxModulePath = 127;

// Composes the path of a module file the way cfg_open() does. Returns false
// when the composed path would exceed kMaxModulePath characters.
bool module_path(const char *name, const char *profile, std::string &out);

// The content of a stream as the lookup sees it: up to the first NUL.
struct content_view {
    const char *data;
    size_t len;
};
content_view content_get(FILE *stream);

// Looks key up through the stream's index (built at the first lookup),
// falling back to the scan where the index cannot answer.
int content_find(FILE *stream, const char *key, const char **value, size_t *len);

// A stream's cached content, for lookups of keys whose length is known.
struct content_entry;
struct content_ref {
    content_entry *entry = nullptr;  // null: no stream, every key is absent
};
// The stream's content, read at the first call (null stream: no content).
// checked: a read error or exhausted memory gives a null entry with errno
// set; otherwise what was read is the content, as content_load() keeps it.
content_ref content_open(FILE *stream, bool checked);
// Looks up the n characters of key as content_find() does; absent: returns
// false, value untouched. known_plain: the caller knows that the key holds
// neither "=" nor a line feed.
bool content_lookup(content_ref c, const char *key, size_t n, bool known_plain, const char **value,
                    size_t *len);

// Value decoders of the typed getters, over a value as the lookup cuts it
// (an absent key decodes as the empty value).
uint32_t value_u32(const char *v, size_t n);
uint32_t value_ip(const char *v, size_t n);
uint32_t value_net(const char *v, size_t n, uint32_t *prefix);
void value_ip6(const char *v, size_t n, unsigned char out[16]);
void value_net6(const char *v, size_t n, unsigned char out[16], uint32_t *prefix);

// Turns the building of indexes off (benchmarks compare with the scan).
void content_set_indexing(bool on);

// Whether the stream's lookups are answered by an index (for tests).
bool content_indexed(FILE *stream);

// The plain line scan of the lookup over a content view.
int scan_find(content_view c, const char *key, size_t keylen, const char **value, size_t *len);

// Cuts the value out of its line: start points just after "KEY=", end is
// the content's end.
void cut_value(const char *start, const char *end, const char **value, size_t *len);
// As cut_value(), with the end of the line (its line feed, or the
// content's end) known.
void cut_value_line(const char *start, const char *line_end, const char **value, size_t *len);

// Formatters of settings lines, shared by the putters (which write one line
// to a stream) and cfg_save (which builds the whole file in memory). Each
// appends "KEY=value\n" in the form the matching putter writes.
void append_u32(std::string &o, uint32_t v);
void fmt_str(std::string &o, const char *key, const char *value);
void fmt_int(std::string &o, const char *key, uint32_t value, int force);
void fmt_ints(std::string &o, const char *key, int32_t value, int force);
void fmt_bool(std::string &o, const char *key, int value);
void fmt_ip(std::string &o, const char *key, uint32_t addr);
void fmt_net(std::string &o, const char *key, uint32_t addr, uint32_t prefix);
void fmt_ip6(std::string &o, const char *key, const unsigned char *addr);
void fmt_net6(std::string &o, const char *key, unsigned char *addr, uint32_t prefix);
void put_text(FILE *stream, const std::string &text);
// The value parts alone, for cfg_save, which writes the key itself.
void val_str(std::string &o, std::string_view value);
void val_int(std::string &o, uint32_t value, int force);
void val_ints(std::string &o, int32_t value, int force);
void val_ip(std::string &o, uint32_t addr);
void val_net(std::string &o, uint32_t addr, uint32_t prefix);
void val_ip6(std::string &o, const unsigned char *addr);
void val_net6(std::string &o, unsigned char *addr, uint32_t prefix);

class file_set;

// The staging calls of both C interfaces to a journaled file set
// (cfg_file_set_*, and cfg_restore_set_* during a restore): the arguments
// checked, nothing thrown, 0 or an errno value.
int set_write(file_set *set, const char *path, const char *data, size_t len, unsigned mode,
              long uid, long gid);
int set_remove(file_set *set, const char *path);
int set_mkdir(file_set *set, const char *path, unsigned mode);

}  // namespace kst
