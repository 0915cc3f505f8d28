// Staging and landing of the tool's file sets.
#include "core/file_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "kestrel.h"
#include "util/file_set.h"

namespace tool {

SetFailure::SetFailure(const std::string &p, int e)
    : Failure("cannot write " + p + ": " + strerror(e) + "; nothing changed"), path(p), error(e) {}

void FileSet::write(const std::string &path, std::string data, mode_t mode, uid_t uid, gid_t gid) {
    items_.push_back({path, std::move(data), false, true, mode, uid, gid});
}

void FileSet::write_new(const std::string &path, std::string data, mode_t mode) {
    items_.push_back({path, std::move(data), false, false, mode, 0, 0});
}

void FileSet::remove(const std::string &path) { items_.push_back({path, {}, true, false, 0, 0, 0}); }

void FileSet::commit() {
    kst::file_set set(cfg_root_get());
    for (const Item &it : items_) {
        int e;
        if (it.remove) {
            e = set.remove(it.path);
        } else {
            kst::replace_options o;
            o.mode = it.mode;
            o.keep_mode = false;
            if (it.exact) {
                o.keep_owner = false;
                o.set_owner = true;
                o.uid = it.uid;
                o.gid = it.gid;
            }
            // Missing directories are made (and removed again when the set
            // does not land), as the restore makes its stores' directories.
            std::vector<std::string> missing;
            for (std::string d = it.path.substr(0, it.path.rfind('/'));
                 make_parents_ && !d.empty() && access(d.c_str(), F_OK) != 0 && errno == ENOENT;
                 d = d.substr(0, d.rfind('/')))
                missing.push_back(d);
            e = 0;
            for (auto d = missing.rbegin(); e == 0 && d != missing.rend(); ++d) e = set.make_dir(*d, 0755);
            if (e == 0) e = set.replace(it.path, it.data, o);
        }
        if (e) throw SetFailure(it.path, e);  // the set is discarded
    }
    if (int e = set.commit()) {
        if (set.committed())
            throw Failure(std::string("the change could not be completed: ") + strerror(e) +
                          "; kestrel recover completes it");
        throw Failure(std::string("cannot commit the change: ") + strerror(e) + "; nothing changed");
    }
}

}  // namespace tool
