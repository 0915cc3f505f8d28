// Unpacking a table's packed words (modules/texts.h).
#include "modules/texts.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kst {

namespace {

// Unpacks blob[0 .. bytes) into out[0 .. room), recording for each place of
// the blob where its unpacked form starts. false when it does not fit room or
// a code byte stands for no word.
bool unpack_blob(const char *blob, size_t bytes, char *out, size_t room, uint32_t *where) {
    size_t o = 0;
    for (size_t i = 0; i < bytes;) {
        where[i] = static_cast<uint32_t>(o);
        auto c = static_cast<unsigned char>(blob[i++]);
        if (c >= kFirstWordCode) {
            size_t k = c - kFirstWordCode;
            if (k >= kWordCount || kWordTable.length[k] > room - o) return false;
            memcpy(out + o, kWordTable.text + kWordTable.at[k], kWordTable.length[k]);
            o += kWordTable.length[k];
            continue;
        }
        if (c == kLiteral) {
            if (i == bytes) return false;
            c = static_cast<unsigned char>(blob[i++]);
        }
        if (o == room) return false;
        out[o++] = static_cast<char>(c);
    }
    return o == room;
}

}  // namespace

cfg_key_text *unpack_texts(const packed_texts &p, const cfg_entry *table) {
    size_t table_rows = 0;
    while (table[table_rows].name) table_rows++;
    if (table_rows != p.count) return nullptr;
    for (size_t r = 0; r < p.count; r++)
        if (p.rows[r].check != pattern_check(table[r].name)) return nullptr;
    // The rows and their texts in one allocation, so that one free releases both.
    size_t head = (p.count + 1) * sizeof(cfg_key_text);
    char *block = static_cast<char *>(calloc(1, head + p.plain));
    auto *where = static_cast<uint32_t *>(malloc((p.bytes + 1) * sizeof(uint32_t)));
    auto *rows = reinterpret_cast<cfg_key_text *>(block);
    if (!block || !where || !unpack_blob(p.blob, p.bytes, block + head, p.plain, where)) {
        free(block);
        free(where);
        return nullptr;
    }
    const char *texts = block + head;
    for (size_t r = 0; r < p.count; r++) {
        const packed_row &in = p.rows[r];
        const char *f[kPackedFields];
        for (int i = 0; i < kPackedFields; i++)
            f[i] = in.at[i] == kNoText || in.at[i] >= p.bytes ? nullptr : texts + where[in.at[i]];
        rows[r] = cfg_key_text{table[r].name, f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
    }
    free(where);
    return rows;
}

}  // namespace kst
