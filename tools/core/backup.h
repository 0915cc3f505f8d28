// Writing a backup of the current configuration, encrypting it, and the
// passwords of encrypted backups.
#pragma once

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
// Why libcrypto could not be loaded (one line naming it); "" when it loads.
std::string cipher_library_error();

// Writes a backup to path, readable by its owner only (it holds secrets):
// a new or existing regular file (a symbolic link: its target) replaced
// atomically. Throws Failure when path is a directory, device, FIFO or
// socket, or cannot be written (with the system's reason).
void write_backup(const std::string &path, const std::string &text);

// Reads a password: the first line of path, or of standard input for "-".
// Throws std::runtime_error when it cannot be read or is empty.
std::string read_password(const std::string &path);

// Overwrites a secret's bytes before the string goes away.
void wipe(std::string &s);

}  // namespace tool
