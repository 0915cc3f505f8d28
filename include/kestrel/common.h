/*
 * kestrel: configuration library of the router firmware.
 *
 * Conventions of every public header, stated here once; the headers name
 * them instead of repeating them.
 *
 * Results
 *  R1. All functions have C linkage and report failures by their return
 *      value; nothing throws across this boundary.
 *  R2. "1/0": a function that either works or fails returns 1 when it
 *      worked and 0 when it failed (cfg_save(), the hooks that run a
 *      script: 1 when its wait status is 0).
 *  R3. "Count": a function that counts returns the number of things done or
 *      found (config_restore(): values changed; cfg_module_check():
 *      failures); -1, where a header says so, is a failure with errno set.
 *  R4. "Silent": a function returning void reports nothing; on a failure it
 *      does what its header says (cfg_put_*() write nothing, profile_set()
 *      leaves the file, cfg_load() fills in the absent values).
 *  R5. A function returning a pointer returns NULL on failure, with errno
 *      set where its header says so.
 *  R6. Load results (cfg_load_result, store.h): CFG_LOAD_OK (1) filled from
 *      the file, CFG_LOAD_NO_FILE (0) no such file, CFG_LOAD_FAILED (-1)
 *      open or read failed, errno says why.
 *  R7. Restore results (cfg_restore_result, restore.h): CFG_RESTORE_FAILED
 *      (-1), CFG_RESTORE_BAD_PASSWORD (-2), CFG_RESTORE_WRITE_FAILED (-3),
 *      CFG_RESTORE_UNCHANGED (0), and a positive value when at least one
 *      file changed.
 *
 * Ownership
 *  O1. "Newly allocated" memory comes from malloc(), never from C++ new;
 *      the caller releases it with free().
 *  O2. "Points into the library's buffer" means the text belongs to the
 *      library and stays valid until the call named beside it.
 *  O3. Records are the caller's. After cfg_load() every text and address
 *      of a record is newly allocated (O1); cfg_record_free() releases them
 *      all, and a module's _free hook those its header names.
 *  O4. Streams are FILE handles opened by cfg_open()/cfg_open_file() and
 *      closed by cfg_close(); lock handles are released by cfg_unlock().
 *  O5. Tables, choice lists and the catalogue are constant and live for the
 *      whole process.
 *
 * Threads
 *  T1. Process-wide state (content cache, profile buffer, key-name buffer,
 *      root directory, interface lists, the lock table) is unguarded: use
 *      the library from one thread at a time.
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
