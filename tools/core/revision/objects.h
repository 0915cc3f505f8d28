// The revision store's objects: every file version once, named by the hash
// of its content, zlib-compressed, readable by root only.
#pragma once

#include <optional>
#include <string>

namespace tool::rev {

// 32 hex digits: the first 128 bits of the content's SHA-256.
std::string hash_of(const std::string &data);

// zlib's stream format of data, and back. inflate() throws Failure naming
// what when the stream is damaged.
std::string deflate(const std::string &data);
std::string inflate(const std::string &packed, const std::string &what);

// Path of the object with the hash (it may not exist).
std::string object_path(const std::string &hash);
// The content of the object; throws Failure when it is missing, cannot be
// read or is damaged (its content does not have its hash).
std::string read_object(const std::string &hash);
// Whether the object is stored (a failing look throws Failure).
bool have_object(const std::string &hash);
// The bytes the stored object takes; throws Failure when it cannot be seen.
size_t stored_size(const std::string &hash);

}  // namespace tool::rev
