// The journaled file set's C interface (kestrel/fileset.h) over the helper
// layer's file set, and the staging calls it shares with the restore's set.
#include "kestrel/fileset.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kestrel/store.h"
#include "store/guard.h"
#include "store/internal.h"
#include "util/file_set.h"

struct cfg_file_set {
    kst::file_set set;
    explicit cfg_file_set(std::string root) : set(std::move(root)) {}
};

namespace kst {

int set_write(file_set *set, const char *path, const char *data, size_t len, unsigned mode,
              long uid, long gid) {
    if (!set || !path || (!data && len)) return EINVAL;
    return guard(ENOMEM, [&] {
        replace_options o;
        o.mode = static_cast<mode_t>(mode);
        o.keep_mode = false;
        if (uid >= 0 && gid >= 0) {
            o.keep_owner = false;
            o.set_owner = true;
            o.uid = static_cast<uid_t>(uid);
            o.gid = static_cast<gid_t>(gid);
        }
        return set->replace(path, std::string(data ? data : "", len), o);
    });
}

int set_remove(file_set *set, const char *path) {
    if (!set || !path) return EINVAL;
    return guard(ENOMEM, [&] { return set->remove(path); });
}

int set_mkdir(file_set *set, const char *path, unsigned mode) {
    if (!set || !path) return EINVAL;
    return guard(ENOMEM, [&] { return set->make_dir(path, static_cast<mode_t>(mode)); });
}

}  // namespace kst

extern "C" {

KESTREL_API cfg_file_set *cfg_file_set_begin(void) {
    cfg_file_set *s = kst::guard(static_cast<cfg_file_set *>(nullptr),
                                 [] { return new (std::nothrow) cfg_file_set(cfg_root_get()); });
    if (!s) errno = ENOMEM;
    return s;
}

KESTREL_API int cfg_file_set_write(cfg_file_set *set, const char *path, const char *data,
                                   size_t len, unsigned mode, long uid, long gid) {
    return kst::set_write(set ? &set->set : nullptr, path, data, len, mode, uid, gid);
}

KESTREL_API int cfg_file_set_remove(cfg_file_set *set, const char *path) {
    return kst::set_remove(set ? &set->set : nullptr, path);
}

KESTREL_API int cfg_file_set_mkdir(cfg_file_set *set, const char *path, unsigned mode) {
    return kst::set_mkdir(set ? &set->set : nullptr, path, mode);
}

KESTREL_API int cfg_file_set_commit(cfg_file_set *set, int *committed, char **failed_path) {
    if (committed) *committed = 0;
    if (failed_path) *failed_path = nullptr;
    if (!set) return EINVAL;
    const int err = kst::guard(ENOMEM, [&] { return set->set.commit(); });
    if (err) {
        if (committed) *committed = set->set.committed() ? 1 : 0;
        if (failed_path && !set->set.failed_path().empty())
            *failed_path = strdup(set->set.failed_path().c_str());
    }
    delete set;  // an uncommitted set is discarded
    return err;
}

KESTREL_API void cfg_file_set_abort(cfg_file_set *set) { delete set; }

}  // extern "C"
