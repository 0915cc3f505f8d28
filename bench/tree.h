// A full configuration tree for the benchmarks: every key of every module
// of the catalogue with a distinct value, and a backup holding all of it.
#pragma once

#include <string>

#include "kestrel/store.h"

namespace kb {

struct tree {
    std::string root;    // the library's root is set to it
    std::string backup;  // path of the backup of the whole tree
};

// Texts are padded to the length of typical descriptions, names and encoded
// keys, so that the backup is about 100 KB for its 2,000 lines, like a real
// one. The tree lives in a new directory under /tmp.
tree make_tree(const char *tag);
void remove_tree(const tree &t);

// Every key of the table with a distinct value; n numbers the values.
std::string full_text(const cfg_entry *table, unsigned &n);
void put(const std::string &path, const std::string &text);

}  // namespace kb
