// The one structured diff of two versions of a file: created, removed,
// mode and owner; per settings key before and after (secrets masked,
// Base64 fields decoded, long values shortened); other files by lines.
// Revisions, restore reports, dry runs, the command line and the page all
// show changes through it; each front end has its own renderer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/revision/store.h"

namespace tool::rev {

// One version of a file with its content.
struct Version {
    bool exists = false;
    std::string data;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

struct KeyChange {
    std::string key;
    std::optional<std::string> before, after;  // nullopt: absent
    bool secret = false;
};

struct FileDiff {
    std::string path;    // below the root: "/etc/settings.eth"
    std::string module;  // "eth", or empty for a file of no module
    enum Status { changed, created, removed } status = changed;
    bool attributes = false;  // mode or owner changed
    mode_t mode_before = 0, mode_after = 0;
    uid_t uid_before = 0, uid_after = 0;
    gid_t gid_before = 0, gid_after = 0;
    bool settings = false;           // keys below; else lines
    std::vector<KeyChange> keys;     // settings files
    std::vector<std::string> lines;  // other files: "- old", "+ new", masked
    bool empty() const { return status == changed && !attributes && keys.empty() && lines.empty(); }
};

bool is_settings_file(const std::string &rel);
// The module whose file rel is (in any profile), or "".
std::string module_of(const std::string &rel);

// The content of a stored state (throws Failure when its object is lost).
Version version_of(const State &s);

// Throws Failure when a settings text cannot be read through the library.
FileDiff diff_file(const std::string &rel, const Version &before, const Version &after);
// The diffs of every file whose state differs between two manifests.
std::vector<FileDiff> diff_manifests(const Manifest &a, const Manifest &b);

// The keys of a settings text in the order of their lines (the first line
// of each, keys compared ignoring ASCII case), each with the value the
// library's lookup reads for it. Keys and values are kept in two buffers
// and found through a hash index built with them, so that comparing two
// versions of a file allocates nothing per key.
class Settings {
  public:
    Settings() = default;
    // Throws Failure when the text cannot be read through the library.
    explicit Settings(const std::string &text);

    size_t size() const { return entries_.size(); }
    std::string_view key(size_t i) const {
        return {text_.data() + entries_[i].key_at, entries_[i].key_len};
    }
    std::string_view value(size_t i) const {
        return {values_.data() + entries_[i].value_at, entries_[i].value_len};
    }
    // The index of key (compared ignoring ASCII case), or size() when absent.
    size_t find(std::string_view key) const;

  private:
    struct Entry {
        size_t key_at, key_len, value_at, value_len;
        uint32_t hash;  // of the key, ASCII case folded
    };
    // The slot that holds key (hashed to hash), or the free slot where it
    // belongs.
    size_t slot_of(std::string_view key, uint32_t hash) const;
    // Doubles the index (kept at most half full).
    void grow();
    std::string text_;    // the keys point into it
    std::string values_;  // every value, one after the other
    std::vector<Entry> entries_;
    std::vector<uint32_t> slots_;  // entry index + 1, 0 for a free slot
    size_t mask_ = 0;
};

inline Settings settings_of(const std::string &text) { return Settings(text); }

// diff_file() of a settings file whose texts are already read (absent
// versions as empty Settings): a changed file's report reads its new text
// once for its diff and its checks.
FileDiff diff_settings(const std::string &rel, const Version &before, const Settings &old_values,
                       const Version &after, const Settings &new_values);

}  // namespace tool::rev
