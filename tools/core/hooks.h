// Calling a module's hooks through the catalogue's list, each by the
// argument shape the list gives.
#pragma once

#include <set>

#include "core/module.h"
#include "core/record.h"

namespace tool {

// The stored form just loaded into the edited form (the edit-form hook),
// when the module has one.
void call_edit_form(const Module &m, Record &rec);

// The edited form into the stored form (the pre-save hook): once per
// instance of instances for a hook that takes an instance (module-wide -1
// left out), once for a hook of the whole record. The texts the hook
// replaces are released afterwards (the hooks leave them to the caller).
void call_pre_save(const Module &m, Record &rec, const std::set<int> &instances);

// Calls a change, stop or start hook for one instance index (-1: the
// module-wide script); rec for a hook that takes the record. Returns the
// hook's result (true: it worked); code receives the exit code of a hook
// that gives one.
bool call_change(const cfg_hook &h, Record *rec, int index, int *code);

}  // namespace tool
