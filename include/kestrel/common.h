/*
 * kestrel: configuration library of the router firmware.
 *
 * Conventions of every public header:
 *  1. All functions have C linkage and report failures by their return value;
 *     nothing throws across this boundary.
 *  2. "Returns a newly allocated text/address; the caller releases it with
 *     free()" means memory from malloc(), never from C++ new.
 *  3. "Points into the library's buffer" means the text belongs to the
 *     library and stays valid until the call named beside it.
 *  4. Streams are FILE handles opened by cfg_open()/cfg_open_file() and
 *     closed by cfg_close().
 *  5. Process-wide state (content cache, profile buffer, key-name buffer,
 *     root directory, interface lists) is unguarded: use the library from
 *     one thread at a time.
 */
#ifndef KESTREL_COMMON_H
#define KESTREL_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#define KESTREL_BEGIN_DECL extern "C" {
#define KESTREL_END_DECL }
#else
#define KESTREL_BEGIN_DECL
#define KESTREL_END_DECL
#endif

#if defined(KESTREL_STATIC_DEFINE)
#define KESTREL_API
#elif defined(__GNUC__)
#define KESTREL_API __attribute__((visibility("default")))
#else
#define KESTREL_API
#endif

#endif
