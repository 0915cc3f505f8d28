// Values as the user gives and sees them: the kinds' names, a choice by
// its value or label, choice labels, secrets by name and Base64.
#pragma once

#include <optional>
#include <string>

#include "core/module.h"

namespace tool {

const char *kind_name(cfg_type kind);

// Whether the key is a switch: stored 0 (off) or 1 (on).
bool is_switch(const Key &k);
// "1" for on/yes/true, "0" for off/no/false (any case); nullopt otherwise.
std::optional<std::string> switch_value(const std::string &given);

// The value given for a key in the form the file stores: a switch given as
// on/off, yes/no or true/false becomes 1 or 0, a choice given by
// its label becomes its value. nullopt, with the list in why, when a list
// serves the key and given is neither a value nor a label of it. Whether
// the value is acceptable is the library's value check's to say.
std::optional<std::string> stored_form(const Key &k, const std::string &given, std::string &why);

// The label of a stored value in the key's list; nullopt when the value is
// not in the list (no list: nullopt as well, see Key::serve).
std::optional<std::string> label_of(const Key &k, const std::string &stored);

// True for keys whose name says they hold a password, pre-shared key,
// private key, PIN, community string or WEP or WPA key: for keys the
// catalogue does not describe (is_secret_key() asks it first).
bool secret_by_name(const std::string &key);
inline const char *kMask = "********";

// The plain form of a stored Base64 field (one line, padded); nullopt when
// it is not valid Base64 of a text.
std::optional<std::string> base64_decode(const std::string &text);

}  // namespace tool
