/*
 * Produces what a module saves, once after loading with no file and once from a file of distinct
 * values, and reads one such part back from a kept listing. Both sides share the two heading
 * lines: listing_of writes them and golden_lines cuts at them.
 */
#include "support/golden.h"

#include <unistd.h>

#include "support/module_checks.h"
#include "support/modules.h"
#include "support/root.h"

namespace kt {

std::string golden_path(const std::string &name) {
    return std::string(KESTREL_GOLDEN_DIR) + "/" + name + ".txt";
}

namespace {

// What the module saves for a record loaded from its file (or from none).
std::string saved(const cfg_catalogue_entry &m, const std::string &path) {
    Record r(m.record_size);
    cfg_load(m.file, m.table, r.get());
    // With the input gone, the text read below can only come from cfg_save; a failed save gives an
    // empty text.
    unlink(path.c_str());
    std::string text;
    if (cfg_save(m.file, m.table, r.get()) == 1) text = read_file(path);
    unlink(path.c_str());
    free_record(m.table, r.get());
    return text;
}

}  // namespace

std::string listing_of(const cfg_catalogue_entry &m) {
    const std::string path = module_path(m.file);
    unlink(path.c_str());
    std::string out = std::string(kFromNothing) + "\n" + saved(m, path);
    write_file(path, distinct_file(m.table));
    out += std::string(kDistinct) + "\n" + saved(m, path);
    return out;
}

std::vector<std::string> golden_lines(const std::string &name, const char *part) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string &l : lines_of(read_file(golden_path(name)))) {
        // Either heading resets the state, so the other part's heading ends the wanted one.
        if (l == kFromNothing || l == kDistinct)
            in = l == part;
        else if (in)
            out.push_back(l);
    }
    return out;
}

}  // namespace kt
