// Base64 as the firmware uses it (RFC 4648's alphabet, with padding).
#pragma once

#include <string>
#include <string_view>

namespace kst {

// data encoded on one line, without line breaks.
std::string base64_encode(std::string_view data);

// data encoded in lines of 64 characters, each ending in a line feed (the
// last one shorter), as "openssl enc -base64" writes it; nothing for no data.
std::string base64_encode_lines(std::string_view data);

// Decodes Base64 text, in lines or on one line. Spaces, tabs, carriage
// returns and line feeds are passed over wherever they stand; a '-' ends
// the text (what follows it is not read). The characters read must make
// whole groups of four, with at most two '=' and only at the end. False
// when the text is not valid Base64; out then holds nothing.
bool base64_decode(std::string_view text, std::string &out);

}  // namespace kst
