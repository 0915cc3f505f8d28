// Changing keys of a module: every value checked before anything is
// written, the module's preparation hooks run, the file saved, and on
// request the change hooks of the instances touched.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/module.h"

namespace tool {

struct Assignment {
    std::string key, value;  // value as the user gives it (plain form, choice by value or label)
    // value is a Base64 field's stored form, one line: a replacement of
    // binary data (a DER certificate), which has no plain form to give. It
    // is written exactly; one that decodes to a text is set as that text.
    bool stored = false;
};

struct EditResult {
    std::vector<std::string> refused;  // one text per refused value; nothing was written
    std::vector<std::string> notes;    // said on standard error, not failures
    std::vector<std::string> failed;   // hooks that failed around a save that happened
    bool saved = false;
};

// Throws Failure for a module without a table, for a stored Base64 field
// that cannot be decoded, and when the file cannot be written.
EditResult edit_module(const Module &m, const std::vector<Assignment> &assignments, bool apply);

}  // namespace tool
