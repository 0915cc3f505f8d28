// Staging and landing of the tool's file sets.
#include "core/file_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/error.h"
#include "kestrel.h"

namespace tool {

// The base is built first, with the whole user text and the default status kFail; path and errno
// are kept beside it so that a caller can word its own message.
SetFailure::SetFailure(const std::string &p, int e)
    : Failure("cannot write " + p + ": " + strerror(e) + "; nothing changed"), path(p), error(e) {}

// Only queues the item: nothing touches the disk until commit() or stage_into(). The exact flag
// set here makes both hand over uid and gid.
void FileSet::write(const std::string &path, std::string data, mode_t mode, uid_t uid, gid_t gid) {
    items_.push_back({path, std::move(data), false, true, mode, uid, gid});
}

// With exact off, the zeros for uid and gid are never used: the staging calls get -1 for both
// instead.
void FileSet::write_new(const std::string &path, std::string data, mode_t mode) {
    items_.push_back({path, std::move(data), false, false, mode, 0, 0});
}

void FileSet::remove(const std::string &path) {
    items_.push_back({path, {}, true, false, 0, 0, 0});
}

// Runs the queued items in order through the caller's operations, so commit() and stage_into()
// share one treatment of directories and errors. The first error ends the walk by exception,
// leaving earlier items staged; whoever owns the set must discard it.
void FileSet::stage(const std::function<int(const Item &)> &write,
                    const std::function<int(const std::string &)> &remove,
                    const std::function<int(const std::string &)> &make_dir) const {
    for (const Item &it : items_) {
        int e;
        if (it.remove) {
            e = remove(it.path);
        } else {
            // Missing directories are made (and removed again when the set
            // does not land), as the restore makes its stores' directories.
            std::vector<std::string> missing;
            // Walks up from the file's directory to the first one that exists. For /a/b/c with
            // neither directory there, missing becomes /a/b, /a, and the empty string left after
            // /a ends the loop. An access() error other than ENOENT ends it too, so such a
            // directory is not taken for a missing one.
            for (std::string d = it.path.substr(0, it.path.rfind('/'));
                 make_parents_ && !d.empty() && access(d.c_str(), F_OK) != 0 && errno == ENOENT;
                 d = d.substr(0, d.rfind('/')))
                missing.push_back(d);
            e = 0;
            // Collected innermost first, so made in reverse: /a has to exist before /a/b.
            for (auto d = missing.rbegin(); e == 0 && d != missing.rend(); ++d) e = make_dir(*d);
            if (e == 0) e = write(it);
        }
        if (e) throw SetFailure(it.path, e);  // the set is discarded
    }
}

// A file that cannot be staged surfaces as SetFailure, a set that cannot be landed as a plain
// Failure.
void FileSet::commit() {
    cfg_file_set *set = cfg_file_set_begin();
    if (!set) throw std::bad_alloc();
    try {
        stage(
            [&](const Item &it) {
                return cfg_file_set_write(set, it.path.c_str(), it.data.data(), it.data.size(),
                                          it.mode, it.exact ? static_cast<long>(it.uid) : -1,
                                          it.exact ? static_cast<long>(it.gid) : -1);
            },
            [&](const std::string &path) { return cfg_file_set_remove(set, path.c_str()); },
            [&](const std::string &dir) { return cfg_file_set_mkdir(set, dir.c_str(), 0755); });
    } catch (...) {
        // Staging can throw from any item, so the library's set is given up here before the
        // exception goes on.
        cfg_file_set_abort(set);
        throw;
    }
    int committed = 0;
    char *failed = nullptr;
    if (int e = cfg_file_set_commit(set, &committed, &failed)) {
        // Frees the library's string even though both branches below leave by throwing; where
        // copies it first.
        const std::unique_ptr<char, void (*)(void *)> held(failed, free);
        const std::string where = failed ? std::string(failed) + ": " : "";
        // Past the commit point the change counts as made and is left for recovery to finish, so
        // this text must not say that nothing changed.
        if (committed)
            throw Failure(std::string("the change could not be completed: ") + where + strerror(e) +
                          "; kestrel recover completes it");
        throw Failure(std::string("cannot commit the change: ") + where + strerror(e) +
                      "; nothing changed");
    }
}

// Neither commits nor aborts: the restore's set stays the caller's, also when staging throws.
void FileSet::stage_into(cfg_restore_set *restore) const {
    stage(
        [&](const Item &it) {
            return cfg_restore_set_write(restore, it.path.c_str(), it.data.data(), it.data.size(),
                                         it.mode, it.exact ? static_cast<long>(it.uid) : -1,
                                         it.exact ? static_cast<long>(it.gid) : -1);
        },
        [&](const std::string &path) { return cfg_restore_set_remove(restore, path.c_str()); },
        [&](const std::string &dir) { return cfg_restore_set_mkdir(restore, dir.c_str(), 0755); });
}

}  // namespace tool
