// Restoring a backup and reporting per file what it changes: the dry run
// restores into a scratch copy of the tree and compares.
#pragma once

#include <ostream>
#include <string>

namespace tool {

// A private directory under $TMPDIR holding a copy of what a restore
// touches under root: etc, the application settings files, the authorized
// keys and two-factor stores, and an empty tmp. Symbolic links are copied
// as what they point to, so nothing outside the copy can be written.
class Scratch {
  public:
    Scratch() = default;
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    // Throws std::runtime_error when the copy cannot be made.
    void copy_of(const std::string &root);
    const std::string &path() const { return dir_; }

  private:
    std::string dir_;
};

// Prints, per file, the keys and lines that differ between the two trees
// (secrets masked). Returns the number of files that differ.
int report_changes(const std::string &before, const std::string &after, std::ostream &out);

struct RestoreOutcome {
    int result = 0;  // what complete_restore returned
    int files = 0;   // dry run: the number of files that would change
};

// Restores the backup whose text is data (as read_backup_input() gives it;
// password: for an encrypted one, ignored otherwise),
// or with dry_run restores into a scratch copy and prints the changes to
// out. Throws Failure when the backup cannot be decrypted or the restore
// cannot be prepared.
RestoreOutcome restore_backup(const std::string &data, const std::string &password,
                              bool migrate, bool dry_run, std::ostream &out);

}  // namespace tool
