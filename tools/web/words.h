// What the page says of modules, instances and keys in people's words:
// titles and areas, labels, help, units and sections from the catalogue,
// with plain fallbacks where it has none, and which fields apply under the
// current values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/module.h"

namespace web {

// The module's title ("IPsec tunnel"), else its name.
std::string module_title(const tool::Module &m);
// One of CFG_AREAS, else "Other".
std::string module_area(const tool::Module &m);

// The catalogue's words for a key, with the fallbacks filled in (views of
// constant data and of the module's key names).
struct KeyWords {
    std::string_view label;    // else the key's name
    std::string_view help;     // may be empty
    std::string_view unit;     // may be empty
    std::string_view section;  // else "Settings"
    // Display labels of its choices in the list's order, where the list's
    // own labels need the field ("DHCP client" for "disabled"); else empty.
    std::vector<std::string_view> choices;
    bool has_label = false;
};

// The label a person reads for a stored value of a key served by a choice
// list: its display label where the catalogue gives one, else the list's.
std::optional<std::string> choice_label(const tool::Key &k, const KeyWords &words,
                                        const std::string &stored);

// What is known of one instance from its keys.
struct InstanceState {
    std::optional<bool> enabled;  // nullopt: the instance has no on/off key
    std::string description;      // its description key's value, or empty
};

// The words of every key of one module. The catalogue is constant: they
// are looked up once per process (words_of()). Values are given per key in
// the order of the module's keys, in the stored form.
class ModuleWords {
  public:
    explicit ModuleWords(const tool::Module &m);
    ModuleWords(const ModuleWords &) = delete;
    ModuleWords &operator=(const ModuleWords &) = delete;

    const KeyWords &key(size_t i) const { return words_.at(i); }
    // Whether key i applies under values: its condition holds and the
    // field it depends on applies itself. When it does not, why says under
    // which value it would ("Used only when Method is EAP-TLS.").
    bool applies(size_t i, const std::vector<std::string> &values,
                 std::string *why = nullptr) const;
    // The key that key i depends on and the values ('|'-separated, a
    // leading '!' for "any but these") under which it applies; false when
    // it always applies.
    bool condition(size_t i, std::string &key, std::string &values) const;
    InstanceState state(int instance, const std::vector<std::string> &values) const;
    // "IPsec tunnel 1: Headquarters, enabled"; "Ethernet port 2".
    std::string legend(int instance, const InstanceState &st) const;
    // The instances the keys name, in order (-1, module-wide, first).
    std::vector<int> instances() const;

  private:
    bool applies_at(size_t i, const std::vector<std::string> &values, std::string *why,
                    int depth) const;

    tool::Module m_;  // its own copy: the views point into its key names
    std::string title_;
    std::string noun_;  // what one instance is called: "IPsec tunnel"
    std::vector<KeyWords> words_;
    std::vector<int> depends_;        // index of the key each depends on, or -1
    std::vector<const char *> when_;  // the values it applies under
};

// The words of module m, made at its first use.
const ModuleWords &words_of(const tool::Module &m);

}  // namespace web
