// Number parsers: a lenient one that reads settings values the way the
// board's strtoul() does, and a strict one for fields that must be a plain
// number (ids of the account database, numbers in names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kst {

// Reads a decimal number from [p, end) the way strtoul() does on the 32-bit
// board: white space, a sign, digits; saturates at 2^32 - 1, a "-" negates
// modulo 2^32. Returns false when no digit follows; p advances past it.
bool scan_u32(const char *&p, const char *end, uint32_t &out);

// The whole of s as an unsigned decimal number below 2^32: digits only, at
// least one, no sign or white space. False otherwise (out untouched).
bool parse_u32(std::string_view s, uint32_t &out);

// The whole of s as an unsigned number in base (2 to 10) that fits 64 bits:
// digits only, at least one. False otherwise (out then unspecified).
bool parse_digits(std::string_view s, unsigned base, unsigned long long &out);
// Appends v's digits in base (2 to 10) to out: what parse_digits reads.
void append_digits(std::string &out, unsigned long long v, unsigned base);

}  // namespace kst
