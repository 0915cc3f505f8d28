// The plain form of a stored Base64 field as people see and edit it: a
// text, binary data (a DER certificate) that is kept exactly as stored, or
// a value that is not Base64 at all. show, check, set, get and the page ask
// this one place, so they agree on every field.
#pragma once

#include <cstddef>
#include <string>

namespace tool {

struct PlainForm {
    enum Kind { kText, kBinary, kInvalid } kind = kInvalid;
    std::string text;  // kText: the plain text
    size_t bytes = 0;  // kBinary: how many bytes it decodes to
};

// What the stored Base64 value holds. An empty value is the empty text.
PlainForm plain_form(const std::string &stored);

// "binary, 1234 bytes": how a binary field is shown in place of its value.
std::string binary_note(size_t bytes);

}  // namespace tool
