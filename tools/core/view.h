// What show presents: every key of a module with its value as the user
// edits it (Base64 decoded), its choice label and what is wrong with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/module.h"

namespace tool {

struct Shown {
    std::string key, value, kind;
    std::optional<std::string> label;
    bool listed = false;  // a choice list serves the key
    bool masked = false;
    bool bad_base64 = false;
    bool binary = false;  // a Base64 field holding binary data: value is binary_note()
    size_t bytes = 0;     // binary: its size
    bool known = true;    // false: a key this version's table does not have
    std::vector<std::string> problems;  // the rules its stored value breaks
};

// The keys of a module with a table, in file order, then the keys of the
// file that the table does not know. Throws Failure when the file cannot be
// read.
std::vector<Shown> shown_values(const Module &m, bool secrets);

// The settings lines of a module file without a table, as they stand.
// Throws Failure when the file cannot be read.
std::vector<Shown> raw_values(const Module &m, bool secrets);

// Control characters shown as escapes, so one value stays on one line.
std::string one_line(const std::string &s);

}  // namespace tool
