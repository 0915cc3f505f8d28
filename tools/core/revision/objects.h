// The revision store's objects: every file version once, named by a hash
// of its content, zlib-compressed, readable by root only.
#pragma once

#include <optional>
#include <string>

namespace tool::rev {

// 32 hex digits: the first 128 bits of the content's SHA-256 (the names of
// a store begun before keys; the page's session tags).
std::string hash_of(const std::string &data);

// The name of an object in the store: 32 hex digits. A store begun with keys
// holds a random key ("key", 16 bytes, 0600, made with its first
// revision and never shown) and names each object by the SipHash-2-4-128 of
// its content under that key, so that nobody who cannot read the store can
// make two contents share a name. A store begun before there were keys
// (revisions and no key) goes on naming by hash_of(), so that every name in
// its manifests and index keeps its meaning. Throws Failure when the key
// cannot be read or is damaged.
std::string object_name(const std::string &data);
// Takes the store's naming afresh (a change calls it under the store's
// lock, before it names anything). Returns the key to write with the
// change when the store has none yet.
std::optional<std::string> begin_naming();

// zlib's stream format of data (the fastest level, one stream per process
// reset for each object), and back. inflate() throws Failure naming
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
