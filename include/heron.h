/*
 * heron: the firmware's utility library, as far as kestrel uses it:
 * running programs, Base64 and file and interface tests.
 */
#ifndef HERON_H
#define HERON_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && !defined(HERON_STATIC_DEFINE)
#define HERON_API __attribute__((visibility("default")))
#else
#define HERON_API
#endif

/* Runs program (an absolute path) with the given arguments, ended by a NULL
 * pointer, without a shell, and waits for it. Returns its waitpid() status;
 * a program that cannot be started gives a non-zero status. */
HERON_API int process_exec(const char *program, ...);
/* Starts program like process_exec() but returns at once; the child is
 * reaped by a short-lived intermediate process, so no zombie remains. */
HERON_API void process_start(const char *program, ...);
/* Returns the Base64 encoding of text on one line. Newly allocated with
 * malloc; the caller may keep it or release it with free(). "" (static) is
 * never returned: NULL only when memory is exhausted. */
HERON_API char *base64_encode_str(const char *text);
/* Non-zero when path exists (file, directory or other). */
HERON_API int file_exists(const char *path);
/* Returns the first line of the file without its line end, "" for an empty
 * or unreadable file. Newly allocated with malloc; the caller may release
 * it with free(). */
HERON_API char *file_gets(const char *path);
/* Non-zero when the network interface exists (<root>/sys/class/net/NAME). */
HERON_API int iface_exists(const char *name);
/* Directory under which iface_exists() looks for /sys/class/net; NULL or ""
 * for none. The text is copied. kestrel's cfg_root_set() calls it. */
HERON_API void heron_root_set(const char *dir);

#ifdef __cplusplus
}
#endif

#endif
