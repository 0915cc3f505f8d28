// Values as text: the kinds' names, the check of a value given for a key,
// choice labels, secrets and Base64.
#pragma once

#include <optional>
#include <string>

#include "core/module.h"

namespace tool {

const char *kind_name(cfg_type kind);

// Checks that value fits the key's kind and, when a choice list serves it,
// is one of the list's values or labels. Returns the value to store (a
// label turned into its value), or nullopt with the reason in why.
std::optional<std::string> parse_value(const Key &k, const std::string &value,
                                       std::string &why);

// The label of a stored value in the key's list; nullopt when the value is
// not in the list (no list: nullopt as well, see Key::serve).
std::optional<std::string> label_of(const Key &k, const std::string &stored);

// True for keys holding passwords, pre-shared keys, private keys, PINs,
// community strings or WEP and WPA keys (by the name's words).
bool is_secret(const std::string &key);
inline const char *kMask = "********";

// The plain form of a stored Base64 field (one line, padded); nullopt when
// it is not valid Base64 of a text.
std::optional<std::string> base64_decode(const std::string &text);

// The value that the settings lookup reads back from a line written for
// value: a value without a space loses what follows its last double quote.
std::string read_back(const std::string &value);

}  // namespace tool
