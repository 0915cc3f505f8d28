// The configuration tree the tool works on: its root and its profile.
#pragma once

#include <string>

#include "core/revision/commit.h"

namespace tool {

// Points the library at the tree under root. Throws Failure when root is
// not a directory (a usage error) or holds neither etc/settings nor a
// module file under etc/.
void use_root(const std::string &root);

// The active profile: "default" or the name of an alternative.
std::string current_profile();

// Switches to profile name ("default" or an alternative). Throws Failure
// for an unknown profile, a missing profile directory or a failed write.
void switch_profile(const rev::Context &ctx, const std::string &name);

}  // namespace tool
