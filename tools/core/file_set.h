// The tool's changes as one set of file writes and removals, landed through
// the library's journaled file set (kestrel/fileset.h): either
// every file of the set is in place or none is, also across a crash
// (cfg_recover() finishes or discards the set).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "kestrel.h"

namespace tool {

// A set that could not land: which file and why (errno). Nothing changed.
struct SetFailure : Failure {
    std::string path;
    int error;
    SetFailure(const std::string &p, int e);
};

class FileSet {
  public:
    FileSet() = default;
    FileSet(const FileSet &) = delete;
    FileSet &operator=(const FileSet &) = delete;

    // path gets exactly data, mode, owner and group.
    void write(const std::string &path, std::string data, mode_t mode, uid_t uid, gid_t gid);
    // path gets data and mode, owned by this process.
    void write_new(const std::string &path, std::string data, mode_t mode);
    // Missing parent directories of the files written are made (0755), and
    // removed again when the set does not land. Off: a missing directory
    // fails the set.
    void make_parents(bool on) { make_parents_ = on; }
    // path is removed (a missing file is no change).
    void remove(const std::string &path);
    // Lands the set. Throws SetFailure when it cannot: nothing changed then.
    void commit();
    // Adds the set to a restore's set instead (from its stage callback), so
    // that both land together. Throws SetFailure when a file cannot be
    // staged.
    void stage_into(cfg_restore_set *restore) const;

  private:
    struct Item {
        std::string path, data;
        bool remove = false, exact = false;
        mode_t mode = 0;
        uid_t uid = 0;
        gid_t gid = 0;
    };
    // Stages every item through the three operations (0 or an errno value).
    void stage(const std::function<int(const Item &)> &write,
               const std::function<int(const std::string &)> &remove,
               const std::function<int(const std::string &)> &make_dir) const;

    std::vector<Item> items_;
    bool make_parents_ = false;
};

}  // namespace tool
