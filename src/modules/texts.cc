// Unpacking a table's packed words (modules/texts.h).
#include "modules/texts.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kst {

namespace {

// What the unpacking needs of the shared words (kWordTable serves packing).
struct word_text {
    char text[sizeof kWordTable.text];
    uint16_t at[kWordCount];
    uint8_t length[kWordCount];
};

constexpr word_text make_word_text() {
    word_text w{};
    for (size_t i = 0; i < sizeof w.text; i++) w.text[i] = kWordTable.text[i];
    for (size_t k = 0; k < kWordCount; k++) {
        w.at[k] = kWordTable.at[k];
        w.length[k] = kWordTable.length[k];
    }
    return w;
}

constexpr word_text kWordText = make_word_text();

// Unpacks the p.texts texts of p's blob into out (p.plain bytes), recording
// where each starts. false when they do not come out as p says, or a code
// byte stands for no word.
bool unpack_blob(const packed_texts &p, char *out, uint32_t *starts) {
    const char *blob = p.data + p.row_bytes;
    size_t o = 0, t = 0;
    bool at_start = true;
    for (size_t i = 0; i < p.bytes;) {
        if (at_start) {
            if (t == p.texts) return false;
            starts[t++] = static_cast<uint32_t>(o);
            at_start = false;
        }
        auto c = static_cast<unsigned char>(blob[i++]);
        if (c != kLiteral && is_code(c)) {
            size_t k = c >= kFirstWordCode ? c - kFirstWordCode : 128 + (c - kLowWordCode);
            if (k >= kWordCount || kWordText.length[k] > p.plain - o) return false;
            memcpy(out + o, kWordText.text + kWordText.at[k], kWordText.length[k]);
            o += kWordText.length[k];
            continue;
        }
        if (c == kLiteral) {
            if (i == p.bytes) return false;
            c = static_cast<unsigned char>(blob[i++]);
        } else if (c == '\0') {
            at_start = true;
        }
        if (o == p.plain) return false;
        out[o++] = static_cast<char>(c);
    }
    return at_start && t == p.texts && o == p.plain;
}

// Reads the rows of p's stream into rows, their texts in texts (starts of
// each distinct text): false when the stream does not line up with table.
bool unpack_rows(const packed_texts &p, const cfg_entry *table, const char *texts,
                 const uint32_t *starts, cfg_key_text *rows) {
    size_t at = 0, next_new = 0;
    auto get16 = [&](size_t &v) {
        if (p.row_bytes - at < 2) return false;
        v = static_cast<unsigned char>(p.data[at]) |
            static_cast<size_t>(static_cast<unsigned char>(p.data[at + 1])) << 8;
        at += 2;
        return true;
    };
    constexpr size_t kNone = SIZE_MAX;
    size_t above[kPackedFields];
    for (size_t &a : above) a = kNone;
    for (size_t r = 0; r < p.count; r++) {
        size_t check = 0, codes = 0;
        if (!get16(check) || check != pattern_check(table[r].name) || !get16(codes)) return false;
        const char *f[kPackedFields];
        for (int i = 0; i < kPackedFields; i++) {
            size_t k = kNone;
            switch ((codes >> (2 * i)) & 3) {
            case kNull:
                break;
            case kNew:
                if (i == kWhenField) return false;
                k = next_new++;
                break;
            case kAgain:
                if (!get16(k)) return false;
                break;
            default:  // kAsAbove
                k = above[i];
                if (k == kNone) return false;
                break;
            }
            above[i] = k;
            if (k == kNone) {
                f[i] = nullptr;
            } else if (i == kWhenField) {
                if (k >= p.count) return false;
                f[i] = table[k].name;
            } else {
                if (k >= p.texts) return false;
                f[i] = texts + starts[k];
            }
        }
        rows[r] = cfg_key_text{table[r].name, f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
    }
    return at == p.row_bytes && next_new == p.texts;
}

}  // namespace

cfg_key_text *unpack_texts(const packed_texts &p, const cfg_entry *table) {
    size_t table_rows = 0;
    while (table[table_rows].name) table_rows++;
    if (table_rows != p.count) return nullptr;
    // The rows and their texts in one allocation, so that one free releases both.
    size_t head = (p.count + 1) * sizeof(cfg_key_text);
    char *block = static_cast<char *>(calloc(1, head + p.plain));
    auto *starts = static_cast<uint32_t *>(malloc((p.texts + 1) * sizeof(uint32_t)));
    auto *rows = reinterpret_cast<cfg_key_text *>(block);
    bool ok = block && starts && unpack_blob(p, block + head, starts) &&
              unpack_rows(p, table, block + head, starts, rows);
    free(starts);
    if (ok) return rows;
    free(block);
    return nullptr;
}

}  // namespace kst
