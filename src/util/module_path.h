// Where a module file lies below the root: the one composition of the
// path, for the library and the tool.
#pragma once

#include <string>
#include <string_view>

namespace kst {

// "/etc//<profile>/<name>", the form cfg_open() documents. For the default
// profile ("") it reads "/etc///<name>", which names the same file as
// "/etc/<name>".
std::string module_file_path(std::string_view profile, std::string_view name);

// The path with every run of slashes as one slash ("/etc///settings.eth" as
// "/etc/settings.eth"): the form shown to users and kept in records.
std::string single_slashes(std::string_view path);

}  // namespace kst
