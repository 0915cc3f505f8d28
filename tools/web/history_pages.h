// The page's change history: the list of recorded changes, what each one
// changed, revert, and apply with an automatic rollback unless the operator
// confirms from the page in time.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/revision/commit.h"
#include "server.h"

namespace web {

// Rollback timeouts the page offers; the default is long enough for a
// browser to come back after an address change it can follow.
constexpr unsigned kDefaultSeconds = 90;
constexpr unsigned kMaxSeconds = 3600;
// A rollback time from a form: digits only, 1 to kMaxSeconds.
std::optional<unsigned> seconds_of(const std::string &v);

// The page's renderer of the one diff: per file its path, a note and lines.
kainjow::mustache::list diff_list(const std::vector<tool::rev::FileDiff> &diffs);

// The context of a change made from the page: who is "web <address>
// session <tag>" (the tag a hash of the session's token, never the token).
tool::rev::Context web_context(const Ctx &c, const std::string &kind, const std::string &text,
                               unsigned confirm = 0, bool apply = false);
// "KEY=VALUE ..." of module as recorded: secrets masked, values on one line.
std::string assignments_text(const std::string &module,
                             const std::vector<std::pair<std::string, std::string>> &values);

void add_history_pages(Server &server);

// Renders a refusal and returns true while a change waits for confirmation
// (every other change is refused then); the handlers of changes call it
// first.
bool refuse_while_pending(Server &s, Ctx &c);

}  // namespace web
