// The overview's list of modules: grouped by area in the catalogue's order
// of areas, each module with its title, instances, whether each instance
// is enabled (where its keys say) and how many stored values break a rule.
#pragma once

#include "server.h"

namespace web {

// The "areas" list of the overview template.
kainjow::mustache::data overview_areas();

}  // namespace web
