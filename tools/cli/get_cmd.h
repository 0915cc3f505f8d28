// kestrel get: the values of keys in the form set takes them (Base64
// fields decoded, secrets masked unless asked for), or as the file stores
// them.
#pragma once

#include <string>
#include <vector>

namespace tool {

int cmd_get(const std::string &module, const std::vector<std::string> &keys, bool stored,
            bool secrets, bool json);

}  // namespace tool
