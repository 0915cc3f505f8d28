// kestrel describe: what the catalogue knows of one key (module, label,
// help, section, kind, meaning, unit, allowed values, condition) and its
// current value.
#pragma once

#include <string>
#include <vector>

namespace tool {

// words: KEY alone, or MODULE KEY.
int cmd_describe(const std::vector<std::string> &words, bool json);

}  // namespace tool
