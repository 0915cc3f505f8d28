// Base64 as the firmware uses it (libcrypto's encoder and decoder).
#pragma once

#include <string>
#include <string_view>

namespace kst {

// data encoded on one line, without line breaks.
std::string base64_encode(std::string_view data);

// Decodes Base64 text, in lines or on one line (white space and line ends
// between the groups are passed over). False when the text is not valid
// Base64; out then holds nothing.
bool base64_decode(std::string_view text, std::string &out);

}  // namespace kst
