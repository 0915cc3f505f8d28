// The cipher of encrypted backups, in the format of "openssl enc
// -aes-256-cbc -md sha256 -salt" (before its Base64): "Salted__", 8 bytes
// of salt, then AES-256-CBC with the key and IV derived from the password
// and the salt by EVP_BytesToKey over SHA-256, one round.
//
// libcrypto is loaded when the first backup is ciphered, not when the
// process starts: a command that neither encrypts nor decrypts never maps
// it, and a board without it still runs every other command.
#pragma once

#include <string>
#include <string_view>

namespace kst {

enum class cipher_result {
    ok,
    failed,      // wrong password, or not salted cipher text
    no_library,  // libcrypto could not be loaded: see cipher_library_error()
};

// Decrypts salted (the raw bytes, "Salted__" first) into plain. On any
// result but ok plain holds nothing (what it held is wiped).
cipher_result salted_decrypt(std::string_view salted, std::string_view password,
                             std::string &plain);

// Encrypts plain with a fresh random salt into out ("Salted__" first).
// failed: no random salt, or the cipher refused.
cipher_result salted_encrypt(std::string_view plain, std::string_view password, std::string &out);

// Why libcrypto could not be loaded, as one line naming the library; empty
// when it loads.
std::string cipher_library_error();

}  // namespace kst
