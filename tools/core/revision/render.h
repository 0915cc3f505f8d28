// The command line's renderings of diffs: text for people, and the JSON
// shape every --json output that describes a change uses:
//   {"files": [{"path", "module" (or null), "status", "keys": [{"key",
//   "before", "after", "secret"}]}]}
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "core/revision/diff.h"

namespace tool::rev {

void print_diff(const FileDiff &d, std::ostream &out);
nlohmann::ordered_json files_json(const std::vector<FileDiff> &diffs);

}  // namespace tool::rev
