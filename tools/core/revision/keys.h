// The keys a change of a settings file changes (a line added, removed or
// written otherwise; the first line of each key counts, ASCII case
// ignored): the first kShownKeys in the order of the new file, then the
// removed ones; count gets how many there are. From the lines alone: the
// summary costs no lookup and needs no scratch file.
#pragma once

#include <string>
#include <vector>

#include "core/revision/diff.h"

namespace tool::rev {

std::vector<std::string> changed_keys(const Version &before, const Version &after, size_t &count);

}  // namespace tool::rev
