// The one structured diff of two versions of a file: created, removed,
// mode and owner; per settings key before and after (secrets masked,
// Base64 fields decoded, long values shortened); other files by lines.
// Revisions, restore reports, dry runs, the command line and the page all
// show changes through it; each front end has its own renderer.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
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

// The raw lines of a settings text by upper-case key (the first of each),
// and the value the library reads for each key.
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &text);

}  // namespace tool::rev
