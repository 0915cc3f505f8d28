// Checks shared by the module tests: a test oracle that expands a table
// into its keys independently of the library's walk, a generator of
// distinct values per kind, and record release.
#pragma once

#include <string>
#include <vector>

#include "kestrel/store.h"

namespace kt {

struct Key {
    std::string key;  // expanded key
    cfg_type type;    // the row's kind
    size_t offset;    // byte offset of the element in the record
    size_t size;      // element size (0 for skipped kinds)
};

// Every key that a save of the table writes, in walk order.
std::vector<Key> expand(const cfg_entry *table);
size_t element_size(cfg_type t);

// A value of the key's kind that is distinct for each n and reads back
// unchanged after a load and save.
std::string distinct_value(cfg_type t, unsigned n);

// Releases every text and address that cfg_load put into the record.
void free_record(const cfg_entry *table, void *record);

// Number of bytes of a record of record_size that no row describes, and
// whether every described element lies inside the record.
size_t uncovered_bytes(const cfg_entry *table, size_t record_size, bool *inside = nullptr);

// Keys of a saved module file's lines (text before the first '=').
std::vector<std::string> keys_of(const std::string &text);

}  // namespace kt
