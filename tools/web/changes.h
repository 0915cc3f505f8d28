// The page's change model: each session's pending changes across modules
// (the keys its forms changed, each with the stored value it started
// from), the review page that writes them as one revision, applying the
// modules a change touched, and what every page's layout shows of them
// (the number of pending changes, the banner of a change waiting for
// confirmation).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "server.h"

namespace web {

// One key a session changed and has not written yet.
struct Staged {
    std::string value;    // as the form gave it (plain form; with stored, the stored form)
    bool stored = false;  // a replacement of binary data (Assignment::stored)
    std::optional<std::string> base;  // the stored value it started from; nullopt: no line
    ~Staged();
};
// A module's staged keys by key, as its table spells it.
using ModuleStage = std::map<std::string, Staged>;

// The staged keys of module for the session of c (empty when none).
ModuleStage staged(const Ctx &c, const std::string &module);
// Replaces the module's staged keys (an empty stage drops the module).
void set_staged(const Ctx &c, const std::string &module, ModuleStage stage);

// The review page (/changes: commit, discard), /apply for the modules of a
// change, and the layout's count and banner.
void add_change_pages(Server &s);

}  // namespace web
