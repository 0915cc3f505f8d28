// Reading a backup that is to be restored: once, from a path or standard
// input, into a private copy that the library then reads as one stable
// file.
#pragma once

#include <cstddef>
#include <string>

#include "core/owners.h"

namespace tool {

// A full router's backup is about 100 KB; 4 MiB leaves room for large
// certificate sets and scripts (and the Base64 of an encrypted one) while
// bounding what a router with little memory reads for a wrong file.
constexpr size_t kBackupLimit = 4u << 20;

// How long a pipe may stay silent before the read gives up.
constexpr int kInputIdleSeconds = 60;

// Reads the backup named path ("-": standard input). Regular files, pipes
// and FIFOs are read; a FIFO without a writer, a directory, a device, a
// socket, an empty input, input larger than kBackupLimit, binary data and
// text without a single KEY=VALUE line (nor the first line of an encrypted
// backup) are refused: throws Failure saying why ("not a backup: ...").
std::string read_backup_input(const std::string &path);

// Refuses what read_backup_input() refuses by its content, for a backup
// that came another way (the page's upload): empty, binary data, text
// without a single KEY=VALUE line that does not begin like an encrypted
// backup. Throws Failure "not a backup: NAME ...; nothing changed".
void refuse_non_backup(const std::string &data, const std::string &name);

// True when the text begins like an encrypted backup.
bool looks_encrypted(const std::string &text);

// A private file holding a copy of data, wiped and closed with the object:
// a file without a name where the system has one (path() is then its
// /proc/self/fd link), else mode 0600 under $TMPDIR. Throws Failure when it
// cannot be written.
class PrivateCopy {
  public:
    explicit PrivateCopy(const std::string &data);
    ~PrivateCopy();
    PrivateCopy(const PrivateCopy &) = delete;
    PrivateCopy &operator=(const PrivateCopy &) = delete;
    const std::string &path() const { return path_; }

  private:
    void wipe_and_close();
    std::string path_;
    Fd fd_;
    bool named_ = false;
};

}  // namespace tool
