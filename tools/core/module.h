// A module of the catalogue as the tool's front ends see it: its keys in
// save order with their rows, offsets, instances and choice lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrel.h"

namespace tool {

struct ModuleHooks;

// One key of a module: a row of its table expanded for one instance.
struct Key {
    std::string name;       // the expanded key, as the table spells it
    const cfg_entry *row;   // the row it comes from
    size_t offset;          // byte offset of its element in the record
    size_t size;            // its element's size
    int instance;           // instance index (0 = "1st"), -1 module-wide
    const cfg_serve *serve; // the choice list serving it, or nullptr
};

// A module of the catalogue with what the tool knows about it.
struct Module {
    const cfg_catalogue_entry *entry;
    std::string name;          // "eth" for "settings.eth"
    const ModuleHooks *hooks;  // nullptr when it has none
    std::vector<Key> keys;     // empty for a module without a table

    bool has_table() const { return entry->table != nullptr; }
    // The key named name (compared ignoring ASCII case), or nullptr.
    const Key *find(const std::string &name) const;
    // Instances as users count them: the instance label list's length,
    // else the number of instances its keys name, at least 1.
    unsigned instances() const;
};

// True when the module's pre-save hook stores the key Base64-encoded.
bool is_encoded(const Module &m, const Key &k);

// The catalogue's module called name ("eth" or "settings.eth").
std::optional<Module> find_module(const std::string &name);
Module make_module(const cfg_catalogue_entry &entry);
std::vector<Module> all_modules();

}  // namespace tool
