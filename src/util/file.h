// Whole-file reads and writes, owners of descriptors and streams, and the
// one atomic replacement of a file that every writer of the library, the
// platform layer and the tool goes through.
//
// Results, throughout the helper layer: a function that can fail says so
// by its result and never throws for it. An operation's int result is 0 or
// an errno value; a bool result is true, or false (with errno set when a
// system call failed: reads, and the parsers' plain no); a count is the
// number of things done, or -1 with errno set where its comment says so.
// No helper answers 1 for success.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace kst {

// ---- Owners: each releases its handle on every path -----------------------

class unique_fd {
  public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd &&o) noexcept : fd_(o.release()) {}
    unique_fd &operator=(unique_fd &&o) noexcept {
        reset(o.release());
        return *this;
    }
    ~unique_fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

struct file_closer {
    void operator()(FILE *f) const;
};
// Memory from malloc() (the C interface's texts and buffers).
struct malloc_freer {
    void operator()(void *p) const { free(p); }
};
template <class T>
using malloced = std::unique_ptr<T, malloc_freer>;
struct dir_closer {
    void operator()(DIR *d) const;
};

// ---- Reading and writing whole files --------------------------------------

// The bytes of a whole file, read straight into memory that nothing fills
// before (a std::string would be zero-filled or copied into first).
class file_buffer {
  public:
    std::string_view view() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }

  private:
    friend bool read_all(int fd, file_buffer &out);
    struct freer {
        void operator()(char *p) const;
    };
    std::unique_ptr<char, freer> data_;
    size_t size_ = 0;
};

// Reads a whole file; false when it cannot be opened or a read fails
// (errno says why). A short read is never taken for the end of the file.
bool read_file(const std::string &path, std::string &out);
bool read_file(const std::string &path, file_buffer &out);
// Reads fd from its current offset to the end; false on a read error.
bool read_all(int fd, std::string &out);
bool read_all(int fd, file_buffer &out);
// Writes all of data to fd, retrying after signals and short writes.
bool write_all(int fd, std::string_view data);

// ---- Temporary names --------------------------------------------------------

// Every temporary file of the library, the platform layer and the tool is
// named ".kst-<pid>-<tag>" followed, for the files of a set, by ".<n>":
// recovery knows the pattern and the writer's process.
inline constexpr std::string_view kTempPrefix = ".kst-";
// A fresh "<pid>-<8 random letters and digits>"; empty when no randomness
// could be had.
std::string temp_tag();
// The process id in a temporary name of the pattern, or 0 when the name is
// not one.
pid_t temp_owner(std::string_view name);
// Removes, in the directory, every regular file of the temporary pattern
// whose writer is gone (its process is not running, or the file is older
// than the last boot). keep(name) may spare names of sets still pending.
// Returns the number removed.
int remove_stale_temps(const std::string &dir,
                       bool (*keep)(std::string_view name, void *ctx) = nullptr,
                       void *ctx = nullptr);

// ---- Atomic replacement -------------------------------------------------------

struct replace_options {
    // Permissions of a new file; with keep_mode false, of every file.
    mode_t mode = 0644;
    // An existing file keeps its permissions (else it gets mode).
    bool keep_mode = true;
    // An existing file keeps its owner and group (best effort, as only root
    // may give a file away). Overridden by set_owner.
    bool keep_owner = true;
    // Gives the file this owner and group; failing to is an error.
    bool set_owner = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // A symbolic link in the target's place is followed to the file it
    // names (which is replaced, the link stays). Off: a link, or anything
    // else but a regular file, in the target's place is refused (ELOOP).
    bool follow_links = true;
    // Refuse an existing file that this process could not open for writing
    // in place (EACCES), so a replacement never gets around a read-only file.
    bool require_writable = true;
    // When >= 0, this is the target's directory, already open (reached
    // without following links, say): the directory part of the path is not
    // looked up again.
    int dir_fd = -1;
    // When the target already holds exactly data, with the mode and owner
    // it would get, nothing is written.
    bool skip_equal = true;
    // The temporary file is synced before it counts as written. Off for a
    // set that syncs its whole file system once before its commit point.
    bool sync = true;
};

// A replacement prepared beside its target and not yet in place: the
// temporary file is written, synced and closed. Releasing it unput removes
// the temporary file.
class staged_file {
  public:
    staged_file() = default;
    staged_file(staged_file &&o) noexcept;
    staged_file &operator=(staged_file &&o) noexcept;
    ~staged_file() { drop(); }

    // Prepares path to hold data. tag names the temporary file
    // (".kst-<tag>"). Returns 0, or an errno value: the target is untouched
    // then. With skip_equal and an equal target, succeeds with unchanged()
    // true and stages nothing. check_only: every check, but no temporary
    // file (a dry run).
    int stage(const std::string &path, std::string_view data, const replace_options &o,
              const std::string &tag, bool check_only = false);
    // stage() in its two steps: every check (the target's directory is
    // then open and known), and the writing of the temporary file of a
    // checked target that is not unchanged(). Each returns 0 or an errno
    // value; write() may be tried again with another tag.
    int check(const std::string &path, std::string_view data, const replace_options &o);
    int write(std::string_view data, const replace_options &o, const std::string &tag);
    // Puts the temporary file in the target's place and, with sync, syncs
    // the directory. 0 or an errno value (the temporary file then stays,
    // for drop() or for recovery of a committed set).
    int put(bool sync = true);
    // Removes the temporary file, if any.
    void drop();
    // Forgets the temporary file without removing it (recovery owns it).
    void keep() { tmp_.clear(); }
    // Closes the handle of the target's directory (a set of many files
    // keeps none open); put(), drop() and open_dir() open it again by its
    // path and refuse a directory that is no longer the one checked
    // (ESTALE).
    void release_dir();
    // The directory's handle open again: 0 or an errno value.
    int open_dir();

    bool staged() const { return !tmp_.empty(); }
    bool unchanged() const { return unchanged_; }
    const std::string &path() const { return path_; }  // as given
    const std::string &dir_path() const { return dir_path_; }
    const std::string &target() const { return name_; }  // name in the directory
    const std::string &temp() const { return tmp_; }     // name in the directory
    int dir() const { return dir_.get(); }               // -1 while released

  private:
    unique_fd dir_;
    dev_t dir_dev_ = 0;  // the directory checked, while its handle is released
    ino_t dir_ino_ = 0;
    bool released_ = false;
    std::string path_, dir_path_, name_, tmp_;
    bool unchanged_ = false;
    // What check() found: whether the target exists, its owner, and the
    // mode the new file gets.
    bool exists_ = false;
    uid_t old_uid_ = 0;
    gid_t old_gid_ = 0;
    mode_t mode_ = 0;
};

// Replaces the file with data through a staged file: a failure or a power
// cut leaves either the old or the new file whole. Returns 0 or an errno
// value (the old file is then untouched).
int atomic_replace(const std::string &path, std::string_view data, const replace_options &o = {});

// flock() taken again after a signal: 0, or an errno value.
int flock_retry(int fd, int op);

// Syncs a directory; not every filesystem can, so failures are ignored.
void sync_dir(int dir);
// Syncs the whole file system that holds fd (every file's data and every
// name on it): one call in place of one per file. 0 or an errno value.
int sync_fs(int fd);

}  // namespace kst
