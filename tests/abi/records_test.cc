// Every module's table against its record, over the whole catalogue: each
// element a row describes is word aligned, lies inside the record and
// shares no byte with another element. Run by the 32-bit build too, where
// the record sizes are the board's.
#include <string>
#include <vector>

#include "kestrel.h"
#include "support/modules.h"

#include <gtest/gtest.h>

namespace {

TEST(Records, EveryElementAlignedInsideAndUnshared) {
    for (const cfg_catalogue_entry *m = CFG_CATALOGUE; m->file; m++) {
        if (!m->table) continue;
        SCOPED_TRACE(m->file);
        ASSERT_GT(m->record_size, 0u);
        EXPECT_EQ(m->record_size % 4, 0u);
        std::vector<std::string> owner(m->record_size);
        for (const kt::Key &k : kt::expand(m->table)) {
            if (!k.size) continue;
            EXPECT_EQ(k.offset % 4, 0u) << k.key;
            if (k.offset + k.size > m->record_size) {
                ADD_FAILURE() << k.key << " lies outside the record: bytes " << k.offset << ".."
                              << k.offset + k.size << " of " << m->record_size;
                continue;
            }
            for (size_t i = k.offset; i < k.offset + k.size; i++) {
                if (!owner[i].empty()) {
                    ADD_FAILURE() << k.key << " shares byte " << i << " with " << owner[i];
                    break;
                }
                owner[i] = k.key;
            }
        }
    }
}

}  // namespace
