// Numbers and values from the page's forms, read strictly: a number is
// decimal digits only, within its range; a value holds no NUL.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The number that text spells in decimal digits (no sign, space, exponent
// or trailing text), when it lies in [lo, hi]; nullopt otherwise.
std::optional<unsigned long> form_number(std::string_view text, unsigned long lo, unsigned long hi);

// True when a field's name or value of the request (query, url-encoded or
// multipart) holds a NUL character: C strings would read it cut short.
bool has_nul(const httplib::Request &req);

}  // namespace web
