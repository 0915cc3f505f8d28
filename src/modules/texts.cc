// Unpacking a table's packed words (modules/texts.h).
#include "modules/texts.h"

#include <cstdlib>

namespace kst {

cfg_key_text *unpack_texts(const packed_texts &p, const cfg_entry *table) {
    size_t table_rows = 0;
    while (table[table_rows].name) table_rows++;
    if (table_rows != p.count) return nullptr;
    auto *rows = static_cast<cfg_key_text *>(calloc(p.count + 1, sizeof(cfg_key_text)));
    if (!rows) return nullptr;
    for (size_t r = 0; r < p.count; r++) {
        const packed_row &in = p.rows[r];
        const char *pattern = table[r].name;
        if (in.check != pattern_check(pattern)) {
            free(rows);
            return nullptr;
        }
        const char *f[kPackedFields];
        for (int i = 0; i < kPackedFields; i++)
            f[i] = in.at[i] == kNoText ? nullptr : p.blob + in.at[i];
        rows[r] = cfg_key_text{pattern, f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
    }
    return rows;
}

}  // namespace kst
