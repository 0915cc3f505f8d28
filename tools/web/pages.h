// The page's screens: overview and profile, module forms with save and
// apply, backup download, restore upload with dry run and confirmation.
#pragma once

#include "server.h"

namespace web {

void add_pages(Server &server);

}  // namespace web
