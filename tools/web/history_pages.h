// The page's change history: the list of recorded changes, what each one
// changed, revert, and apply with an automatic rollback unless the operator
// confirms from the page in time.
#pragma once

#include "server.h"

namespace web {

void add_history_pages(Server &server);

// Renders a refusal and returns true while a change waits for confirmation
// (every other change is refused then); the handlers of changes call it
// first.
bool refuse_while_pending(Server &s, Ctx &c);

}  // namespace web
