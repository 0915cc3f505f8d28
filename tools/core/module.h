// A module of the catalogue as the tool's front ends see it: its keys in
// save order (the library's walk) with what the catalogue knows of each,
// and its hooks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kestrel.h"
#include "kestrel/check.h"

namespace tool {

// One key of a module: a row of its table expanded for one instance.
struct Key {
    std::string name;          // the expanded key, as the table spells it
    const cfg_entry *row;      // the row it comes from
    size_t offset;             // byte offset of its element in the record
    size_t size;               // its element's size
    int instance;              // the instance its hooks take (0 = "1st"), -1 module-wide
    const cfg_serve *serve;    // the choice list serving it, or nullptr
    const cfg_key_info *info;  // the catalogue's knowledge of its row, or nullptr

    bool secret() const { return info && (info->flags & CFG_KEY_SECRET); }
    bool base64() const { return info && (info->flags & CFG_KEY_BASE64); }
    bool derived() const { return info && (info->flags & CFG_KEY_DERIVED); }
};

// A module of the catalogue with what the tool knows about it.
struct Module {
    const cfg_catalogue_entry *entry;
    std::string name;       // "eth" for "settings.eth"
    std::vector<Key> keys;  // empty for a module without a table

    bool has_table() const { return entry->table != nullptr; }
    // The key named name (compared ignoring ASCII case), or nullptr.
    const Key *find(const std::string &name) const;
    // Instances as users count them: the instance label list's length,
    // else the number of instances its keys name, at least 1.
    unsigned instances() const;
    // The module's first hook of the kind, or nullptr.
    const cfg_hook *hook(cfg_hook_kind kind) const;
};

// The names of m's keys in save order, for "did you mean".
std::vector<std::string> key_names(const Module &m);
// The short names of every module, in catalogue order.
std::vector<std::string> module_names();

// The catalogue's module called name ("eth" or "settings.eth").
std::optional<Module> find_module(const std::string &name);
// find_module(), or Failure (a usage error) naming the nearest module.
Module module_or_fail(const std::string &name);
Module make_module(const cfg_catalogue_entry &entry);
std::vector<Module> all_modules();

// Whether a key of a settings file holds a secret: by the catalogue for a
// key of a module's table, by the words of its name for any other key (an
// application's settings, a key this version does not know).
bool is_secret_key(const std::string &file, const std::string &key);

}  // namespace tool
