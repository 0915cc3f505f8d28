// What the page says of modules, instances and keys in people's words:
// titles and areas, labels, help, units and sections from the catalogue,
// with plain fallbacks where it has none, and which fields apply under the
// current values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/module.h"

namespace web {

// The module's title ("IPsec tunnel"), else its name.
std::string module_title(const tool::Module &m);
// One of CFG_AREAS, else "Other".
std::string module_area(const tool::Module &m);

// The catalogue's words for a key, with the fallbacks filled in.
struct KeyWords {
    std::string label;    // else the key's name
    std::string help;     // may be empty
    std::string unit;     // may be empty
    std::string section;  // else "Settings"
    bool has_label = false;
};
KeyWords key_words(const tool::Module &m, const tool::Key &k);

// Current values by key name as the table spells it (the stored form).
using Current = std::map<std::string, std::string>;

// Whether key index i of m applies under the current values: its condition
// holds and the field it depends on applies itself. When it does not, why
// says under which value it would ("Used only when Method is EAP-TLS").
bool applies(const tool::Module &m, size_t i, const Current &values, std::string *why = nullptr);

// The field key index i of m depends on and the values (stored form,
// '|'-separated, a leading '!' for "any but these") under which it applies;
// false when it always applies.
bool condition_of(const tool::Module &m, size_t i, std::string &key, std::string &values);

// What is known of one instance from its keys.
struct InstanceState {
    std::optional<bool> enabled;  // nullopt: the instance has no on/off key
    std::string description;      // its description key's value, or empty
};
InstanceState instance_state(const tool::Module &m, int instance, const Current &values);

// "IPsec tunnel 1: Headquarters, enabled"; "Ethernet port 2".
std::string instance_legend(const tool::Module &m, int instance, const InstanceState &st);

// The instances the keys of m name, in order (-1, module-wide, first).
std::vector<int> instances_of(const tool::Module &m);

}  // namespace web
