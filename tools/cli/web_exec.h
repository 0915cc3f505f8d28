// `kestrel serve`: the page lives in its own executable, kestrel-web, so
// that no other command loads the web server's libraries (HTTP, TLS,
// compression). The command line runs it in its own place.
#pragma once

#include <string>
#include <vector>

namespace tool {

// Replaces the process with kestrel-web, given the root (empty: none) and
// serve's own arguments, which kestrel-web parses. Returns only on failure,
// by throwing tool::Failure.
[[noreturn]] void exec_web(const std::string &root, const std::vector<std::string> &args);

}  // namespace tool
