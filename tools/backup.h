// Writing a backup of the current configuration, encrypting it, and the
// scratch copy of a root with the report of what a restore changed there.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tool {

// The plain backup of the configuration under the library's root: the
// profile file, every module file of the catalogue and every application's
// settings file, the script sections, PASSWD and SHADOW, the PUBKEY and
// TFA blocks. Lines that cannot be carried are reported in warnings.
std::string backup_text(std::vector<std::string> &warnings);

// The plain text encrypted as "openssl enc -aes-256-cbc -md sha256 -salt
// -base64" writes it: "Salted__", salt, AES-256-CBC, Base64 lines of 64.
std::string encrypt_backup(const std::string &plain, const std::string &password);

// True when the file's first line marks an encrypted backup.
bool is_encrypted(const std::string &path);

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

// Reads a password: the first line of path, or of standard input for "-".
// Throws std::runtime_error when it cannot be read or is empty.
std::string read_password(const std::string &path);

// Overwrites a secret's bytes before the string goes away.
void wipe(std::string &s);

}  // namespace tool
