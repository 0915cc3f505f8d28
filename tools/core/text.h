// The library's text helpers (kestrel/text.h) in the tool's C++ terms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The text with its ASCII letters upper-cased; every other byte stays.
std::string upper(std::string_view s);
// Equal ignoring the case of ASCII letters.
bool ieq(std::string_view a, std::string_view b);
// The lines of text (views into it), as cfg_text_lines() cuts them.
std::vector<std::string_view> line_views(std::string_view text, bool drop_cr = false);
// A text whose lines end in carriage returns alone is read as its line-feed
// form: whether it is one, and the text turned into that form.
bool cr_line_ends(std::string_view text);
void cr_to_lf(std::string &text);

// Base64 on one line, in lines of 64 characters, and back (false for text
// that is not Base64; out then holds nothing).
std::string base64_encode(std::string_view data);
std::string base64_encode_lines(std::string_view data);
bool base64_decode(std::string_view text, std::string &out);

// The fields of a record line: f appended escaped, and a line split.
void put_field(std::string &o, std::string_view f);
std::vector<std::string> get_fields(std::string_view line);
// A plain number in base (2 to 10) that fits 64 bits; its digits appended.
bool parse_digits(std::string_view s, unsigned base, unsigned long long &out);
void append_digits(std::string &out, unsigned long long v, unsigned base);
// A plain decimal number below 2^32 (out untouched when s is none).
bool parse_u32(std::string_view s, uint32_t &out);

// "/etc//<profile>/<name>", as the library composes a module file's path,
// and a path with every run of slashes as one (the form shown to users
// and kept in records).
std::string module_file_path(std::string_view profile, std::string_view name);
std::string single_slashes(std::string_view path);

}  // namespace tool
