// Keys of a descriptor table by name: which row and instance number a key
// comes from, and what the catalogue knows about it.
#pragma once

#include <cstddef>
#include <string_view>

#include "kestrel/catalogue.h"

namespace kst {

// The row of table that key expands from, compared ignoring ASCII case:
// its index in the table and the number the pattern was expanded with (0
// for a row without a pattern). Returns false when no row yields key.
bool match_key(const cfg_entry *table, std::string_view key, size_t &row, unsigned &number);

// The key information of row index row of m's table, or nullptr.
const cfg_key_info *row_info(const cfg_catalogue_entry &m, size_t row);

// The choice list serving a row pattern of m, or nullptr.
const cfg_serve *row_serve(const cfg_catalogue_entry &m, const char *pattern);

}  // namespace kst
