// The listings of what each module of the catalogue saves, kept in
// tests/golden/<name>.txt: the lines cfg_save writes for a record loaded
// from no file ("# saved from nothing"), then for a record loaded from a
// file with a distinct value for every key ("# saved with distinct
// values"). tests/modules/golden_test.cc compares them with the library's.
#pragma once

#include <string>
#include <vector>

#include "kestrel.h"

namespace kt {

inline constexpr const char *kFromNothing = "# saved from nothing";
inline constexpr const char *kDistinct = "# saved with distinct values";

std::string golden_path(const std::string &name);

// The listing as the library writes it now, under the current root (a
// RootTest's; the module file is removed afterwards).
std::string listing_of(const cfg_catalogue_entry &m);

// The lines of one part of the kept listing of the module called name
// (short name: "fw"); empty when there is no listing.
std::vector<std::string> golden_lines(const std::string &name, const char *part);

}  // namespace kt
