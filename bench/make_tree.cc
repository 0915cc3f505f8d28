// Writes the full configuration tree of the benchmarks to a new directory
// under /tmp and prints its root and the path of its backup, one a line.
#include <cstdio>

#include "tree.h"

int main() {
    kb::tree t = kb::make_tree("full");
    printf("%s\n%s\n", t.root.c_str(), t.backup.c_str());
    return 0;
}
