// A set of file replacements and removals that lands whole or not at all.
//
// Each replacement is staged as a temporary file beside its target
// (".kst-<set id>.<n>", closed once written); the directories that receive
// staged files, and those the set creates, are listed first in a pending
// record, so that recovery can remove what a set that never committed
// left. The writer holds an flock() on the pending record for the set's
// whole life: that lock, never a process id, tells whether the writer is
// still there. Records name paths relative to the set's root. commit()
// writes the journal listing every replacement and removal, syncs each
// file system the set touches once (the staged files, their directories,
// the record and the journal together) and renames the journal into place:
// that rename, synced, is the commit point. Then the replacements and
// removals are carried out, synced once per file system, and the journal
// is removed. A crash before the commit point leaves every target old (and
// recovery removes the staged files the record names); after it, recovery
// completes the set. The journal directory is <root>/var/data/kestrel/journal.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/file.h"

namespace kst {

inline constexpr std::string_view kJournalDir = "/var/data/kestrel/journal";

class file_set {
  public:
    struct entry {
        std::string path;      // the target
        bool remove = false;   // a removal, not a replacement
        bool changed = false;  // false: the target already was so (nothing staged)
        std::string data;      // the new content of a replacement
    };

    // root: the directory under which the fixed paths lie ("" for the
    // system's own). dry: checks and records only; nothing is created,
    // staged or changed on disk.
    explicit file_set(std::string root, bool dry = false);
    ~file_set();  // a set that was not committed is discarded (allocates nothing)
    file_set(const file_set &) = delete;
    file_set &operator=(const file_set &) = delete;

    // Stages data as the new content of path (full path; o.dir_fd may hold
    // its directory open); the entry keeps data (move it in to spare the
    // copy). A second replacement of the same path takes the place of the
    // first. Returns 0 or an errno value (nothing staged for this path then).
    int replace(const std::string &path, std::string data, const replace_options &o = {});
    // Stages the removal of the regular file path (dir_fd: its directory,
    // open). A link or directory there is refused; a missing file is no
    // change. 0 or an errno value.
    int remove(const std::string &path, int dir_fd = -1);
    // Creates the directory when it is missing; a discarded set removes it
    // again (when still empty). A dry set only remembers it. 0 or errno.
    int make_dir(const std::string &path, mode_t mode);

    // Lands the set. 0 when every change is in place. An errno value when
    // it failed: before the commit point (committed() false) nothing
    // changed and the set is discarded; after it the journal stays and
    // recovery finishes the set.
    int commit();
    bool committed() const { return committed_; }
    // Removes every staged file and created directory; no target changes.
    void discard();

    // The file that the last failure of commit() (or of a replacement's
    // pending record) was about: the set's own record or journal, or the
    // target that could not be put in place. Empty when none failed.
    const std::string &failed_path() const { return failed_; }

    bool dry() const { return dry_; }
    const std::vector<entry> &entries() const { return entries_; }
    // The entry of path, or nullptr.
    const entry *find(const std::string &path) const;

  private:
    struct item;
    int begin();
    int begin_set();
    void end();
    bool relative(const std::string &full, std::string &out) const;
    int note(std::string_view kind, const std::string &path);
    int note_dir(const std::string &dir);
    std::string root_, id_, journal_, pending_path_, failed_;
    bool dry_, committed_ = false;
    unique_fd pending_;
    std::vector<std::string> dirs_, made_;
    std::vector<entry> entries_;
    std::vector<std::unique_ptr<item>> items_;
    // Where each path's entry is (a set may hold many thousands).
    std::unordered_map<std::string, size_t> index_;
    void forget(const std::string &path);  // drops the path's entry, if any
    void add(std::unique_ptr<item> it, entry e);
    unsigned next_ = 0;
};

// Completes the journals of committed sets whose writer is gone (its lock,
// the set's pending record, is free; a writer still carrying its set out is
// waited for). Every writer calls it before it reads what it changes, and
// recovery first. Records name paths below the root the set was made under
// and are carried out below root only (a journal copied or moved with its
// tree completes there); a journal that names a path outside the tree is
// refused and stays. Returns the number of actions taken, or -1 with errno
// (and, when why is given, the file and the reason in it).
int complete_sets(const std::string &root, std::string *why = nullptr);

// complete_sets(), then removes the staged files and pending records of
// sets that never committed and whose writer is gone. Idempotent; writes
// and creates nothing when there is nothing to do. Returns the number of
// actions taken, -1 (errno, why) when the journal directory exists but
// cannot be read or a committed set could not be completed.
int recover_sets(const std::string &root, std::string *why = nullptr);

// Whether the temporary name belongs to a set whose journal is still there
// (recovery must not remove its staged files).
bool set_outstanding(const std::string &root, std::string_view temp_name);

}  // namespace kst
