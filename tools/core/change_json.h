// A changed file as the tool's JSON outputs describe it: its path below the
// root, its module, whether it was created, changed or removed, and per
// settings key the value before and after (Base64 fields decoded, secrets
// masked, null for a key that is absent).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tool {

// rel: the path below the root ("/etc/settings.eth"); before and after the
// whole texts, nullopt for a file that is absent. Files other than settings
// files have no keys. Throws Failure when a private copy cannot be read.
nlohmann::ordered_json file_change_json(const std::string &rel,
                                        const std::optional<std::string> &before,
                                        const std::optional<std::string> &after);

// The path below the library's root ("/etc/settings.eth") of a full path.
std::string rel_path(const std::string &path);

}  // namespace tool
