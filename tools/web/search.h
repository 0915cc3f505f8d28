// GET /search?q=: every setting of every module whose label, key, help or
// value holds each word of the query, answered by the server (the box in
// the navigation works without JavaScript). Secrets' values are neither
// searched nor shown.
#pragma once

#include "server.h"

namespace web {

void add_search_page(Server &server);

}  // namespace web
