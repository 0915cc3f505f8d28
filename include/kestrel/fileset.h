/*
 * Journaled file sets: replacements, removals and new directories that land
 * together or not at all, also across a crash or a power cut. The set is
 * staged beside its targets (temporary files of the library's pattern) and
 * made to land at one commit point, a journal under
 * <root>/var/data/kestrel/journal; cfg_recover() completes a set that passed
 * that point and removes what one that never did left behind. This is the
 * set every restore lands through (cfg_restore_set_write() adds to it).
 *
 * Results and ownership follow common.h: the calls returning int return 0
 * or an errno value; a set from cfg_file_set_begin() is the caller's until
 * cfg_file_set_commit() or cfg_file_set_abort() releases it. Paths are
 * full paths (below the root set with cfg_root_set(), which a set is made
 * under; the root is not added to them). One thread at a time (T1).
 */
#ifndef KESTREL_FILESET_H
#define KESTREL_FILESET_H

#include "kestrel/common.h"

KESTREL_BEGIN_DECL

/* An open file set; opaque. */
typedef struct cfg_file_set cfg_file_set;

/* Begins an empty set under the current root. Nothing is written until the
 * first change is staged; the first staged change also completes a set
 * that an earlier writer committed and did not finish. Returns the set, or
 * NULL with errno set (ENOMEM). */
KESTREL_API cfg_file_set *cfg_file_set_begin(void);

/* Stages data (len bytes) as the new content of path with mode, owned by
 * uid and gid (-1 for either: an existing file keeps its owner, a new one
 * gets this process's). A symbolic link at path is followed and the file it
 * names replaced. path's directory must exist or be added first with
 * cfg_file_set_mkdir(). A second write of the same path takes the place of
 * the first; a file that already holds exactly this is no change. Returns 0
 * or an errno value (nothing staged for path then; the rest of the set
 * stays). */
KESTREL_API int cfg_file_set_write(cfg_file_set *set, const char *path, const char *data,
                                   size_t len, unsigned mode, long uid, long gid);

/* Stages the removal of the regular file path: a missing file is no
 * change; a directory (EISDIR) or a link (ELOOP) there is refused. 0 or an
 * errno value. */
KESTREL_API int cfg_file_set_remove(cfg_file_set *set, const char *path);

/* Makes the directory path with mode when it is missing (at once, so that
 * files can be staged in it; removed again, when still empty, if the set
 * does not land). An existing directory is no change; anything else there
 * is ENOTDIR. 0 or an errno value. */
KESTREL_API int cfg_file_set_mkdir(cfg_file_set *set, const char *path, unsigned mode);

/* Lands the set and releases it, whatever the result: set is invalid
 * afterwards. Returns 0 when every change is in place (a set that changes
 * nothing writes nothing), or an errno value. On a failure *committed
 * (when committed is not NULL) says where it stopped: 0, nothing changed
 * (the set is discarded); 1, the set passed its commit point but could not
 * be carried out whole: its journal stays and cfg_recover() completes it.
 * *failed_path (when failed_path is not NULL) is the file the failure was
 * about (the set's own record or journal, or the target that could not be
 * put in place), newly allocated, or NULL when none is known. On success
 * they are 0 and NULL. */
KESTREL_API int cfg_file_set_commit(cfg_file_set *set, int *committed, char **failed_path);

/* Discards the set and releases it: every staged file is removed, the
 * directories it made are removed again when empty, no target changes.
 * NULL does nothing. */
KESTREL_API void cfg_file_set_abort(cfg_file_set *set);

KESTREL_END_DECL

#endif
