// The values a module's file stores, in their plain form, and what the
// library's checks say of them: each value by its meaning, and the rules
// over several values.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/modfile.h"
#include "core/module.h"
#include "core/text.h"

namespace tool {

// Plain values (Base64 fields decoded) by key in upper case.
using Values = std::map<std::string, std::string>;

inline std::string upper_key(const std::string &key) { return tool::upper(key); }

// The values of the module's table keys that the text sets; a Base64 field
// that is not valid Base64 is left out.
Values stored_values(const Module &m, const ModuleText &file);

struct Problem {
    std::string key;    // as the table spells it
    std::string value;  // plain form
    std::string rule;   // the rule it breaks
};

// cfg_module_check() over values: every failure, in the order reported.
std::vector<Problem> check_values(const Module &m, const Values &values);

struct ModuleProblem {
    const cfg_catalogue_entry *module;
    Problem problem;
};

// The failures of every module's checks over its stored values: of the
// tree under the library's root.
std::vector<ModuleProblem> check_tree();

// The same over the values of a plain backup's text, each key taken for the
// module whose table has it (keys of no module are left out); a Base64
// field that is not valid Base64 is a failure of its own.
std::vector<ModuleProblem> check_backup(const std::string &text);

// What check reports: check_tree() without a backup, else check_backup()
// of the plain backup read from the path ("-": standard input), its lines
// read as the restore reads them. Throws Failure for an encrypted backup.
std::vector<ModuleProblem> check_input(const std::optional<std::string> &backup);

}  // namespace tool
