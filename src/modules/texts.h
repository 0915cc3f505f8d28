// Builders for the words of a module's table rows (kestrel/catalogue.h,
// cfg_key_text), kept next to each module's tables in <unit>_texts.cc.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kestrel/catalogue.h"
#include "modules/text_words.h"

namespace kst {

// A row that always applies: text(pattern, label, help, unit, section).
constexpr cfg_key_text text(const char *pattern, const char *label, const char *help,
                            const char *unit, const char *section) {
    return cfg_key_text{pattern, label, help, unit, section, nullptr, nullptr, nullptr};
}

// The same row, applying only while the row when_pattern of the same instance
// holds one of when_values ("a|b", or "!a" for any value but a).
constexpr cfg_key_text when(cfg_key_text t, const char *when_pattern, const char *when_values) {
    t.when_pattern = when_pattern;
    t.when_values = when_values;
    return t;
}

// The same row with display labels for its choices, '|'-separated in the
// order of the row's choice list, where the list's own labels need the field
// to make sense.
constexpr cfg_key_text shown(cfg_key_text t, const char *choice_labels) {
    t.choice_labels = choice_labels;
    return t;
}

inline constexpr cfg_key_text text_end{nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr};
inline constexpr const char *kNoUnit = nullptr;

// The rows are written as cfg_key_text above but stored packed: the distinct
// texts of one unit's table in one character array, in the order the rows
// first use them, and the rows as a byte stream. A table of pointers in a
// shared library costs a relocation per pointer (8 bytes each on the board,
// besides the pointer); a packed row costs 4 bytes and 2 more for each text
// it shares with an earlier row but not with the row before.
// A row's pattern is not stored: the rows follow their table row for row, and
// the pattern is the table's own. Each row keeps a 16-bit check of the pattern
// it was written for, so that a table and its words that no longer line up
// are refused instead of shown against the wrong keys.
// A row in the stream: the check (2 bytes, low byte first), then 2 bits per
// field, label first (2 bytes), then for each field marked kAgain the index
// of its distinct text (2 bytes). A condition's pattern (when_pattern) is the
// pattern of a row of the same table, so it is stored as that row's index,
// never as a text: kAgain and the index, or kAsAbove.
// The texts themselves are stored with the shared words of kTextWords as one
// byte each (word_code); kLiteral before a byte stands for that byte itself
// (a byte past 127 or below 32). cfg_key_text_find unpacks a module's rows
// and texts once per process.
inline constexpr int kPackedFields = 7;  // label .. choice_labels
inline constexpr int kWhenField = 4;     // when_pattern: a row of the table, by its index
inline constexpr unsigned char kLiteral = 0x01;
inline constexpr unsigned char kFirstWordCode = 0x80;  // word 0; words 128 .. on 0x02 ..
inline constexpr unsigned char kLowWordCode = 0x02;
inline constexpr unsigned char kLowCodeEnd = 0x20;

// A byte that stands for a word or for the next byte: such a byte of a text
// is stored after kLiteral.
constexpr bool is_code(unsigned char c) { return c >= kFirstWordCode || (c > 0 && c < kLowCodeEnd); }

// The byte that stands for word k.
constexpr unsigned char word_code(size_t k) {
    return static_cast<unsigned char>(k < 128 ? kFirstWordCode + k : kLowWordCode + (k - 128));
}

// How a packed row gives one field.
enum field_code : uint8_t {
    kNull = 0,     // NULL
    kNew = 1,      // the next distinct text, used here first
    kAgain = 2,    // a distinct text used before, by its index (a row's, for kWhenField)
    kAsAbove = 3,  // the same text as this field of the row before
};

struct packed_texts {
    const char *data;                // the row stream, then the blob of texts
    uint16_t row_bytes;              // of the row stream
    uint16_t bytes;                  // of the blob
    uint16_t count;                  // rows, the terminating row not counted
    uint16_t texts;                  // distinct texts in the blob
    uint16_t plain;                  // bytes of the texts unpacked, each with its NUL
};

// FNV-1a of the pattern, folded to 16 bits.
constexpr uint16_t pattern_check(const char *s) {
    uint32_t h = 2166136261u;
    for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return static_cast<uint16_t>(h ^ (h >> 16));
}

constexpr size_t text_length(const char *s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

inline constexpr size_t kWordCount = sizeof(kTextWords) / sizeof(kTextWords[0]);
static_assert(kWordCount <= 128 + (kLowCodeEnd - kLowWordCode), "more shared words than codes");

constexpr size_t words_bytes() {
    size_t n = 0;
    for (const char *w : kTextWords) n += text_length(w);
    return n;
}

// The shared words in one array (no pointers), and the words by their first
// byte for packing.
struct word_table {
    char text[words_bytes() + 1];
    uint16_t at[kWordCount];
    uint8_t length[kWordCount];
    uint8_t first[256];      // a word starting with that byte, or kNone
    uint8_t next[kWordCount]; // another word with the same first byte, or kNone
    static constexpr uint8_t kNone = 0xff;
};

constexpr word_table make_word_table() {
    word_table t{};
    for (unsigned c = 0; c < 256; c++) t.first[c] = word_table::kNone;
    size_t used = 0;
    for (size_t k = kWordCount; k-- > 0;) {  // so that each chain runs in list order
        const char *w = kTextWords[k];
        size_t len = text_length(w);
        if (len == 0 || len > 255) throw "a shared word of 0 or more than 255 bytes";
        for (size_t i = 0; i < len; i++)
            if (is_code(static_cast<unsigned char>(w[i]))) throw "a shared word holding a code byte";
        unsigned char c = static_cast<unsigned char>(w[0]);
        t.next[k] = t.first[c];
        t.first[c] = static_cast<uint8_t>(k);
    }
    for (size_t k = 0; k < kWordCount; k++) {
        size_t len = text_length(kTextWords[k]);
        t.at[k] = static_cast<uint16_t>(used);
        t.length[k] = static_cast<uint8_t>(len);
        for (size_t i = 0; i < len; i++) t.text[used + i] = kTextWords[k][i];
        used += len;
    }
    return t;
}

inline constexpr word_table kWordTable = make_word_table();

// Packs the text s into out[0 .. room) and returns the bytes it took, without
// a terminating NUL: at each place the longest shared word that starts there.
constexpr size_t pack_text(const char *s, char *out, size_t room) {
    size_t n = 0;
    auto put = [&](unsigned char c) {
        if (n == room) throw "texts do not fit their blob";
        out[n++] = static_cast<char>(c);
    };
    for (size_t i = 0; s[i];) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t best = kWordCount, best_len = 0;
        for (uint8_t k = kWordTable.first[c]; k != word_table::kNone; k = kWordTable.next[k]) {
            size_t len = kWordTable.length[k], j = 0;
            if (len <= best_len) continue;
            while (j < len && s[i + j] == kWordTable.text[kWordTable.at[k] + j]) j++;
            if (j == len) {
                best = k;
                best_len = len;
            }
        }
        if (best_len > 0) {
            put(word_code(best));
            i += best_len;
            continue;
        }
        if (is_code(c)) put(kLiteral);
        put(c);
        i++;
    }
    return n;
}

// The row stream in data[0 .. RowBytes), the blob in data[RowBytes ..).
template <size_t RowBytes, size_t Bytes>
struct packed_table {
    char data[RowBytes + Bytes > 0 ? RowBytes + Bytes : 1];
    size_t row_bytes;                // of the stream in use
    size_t used;                     // bytes of the blob in use
    size_t texts;                    // distinct texts
    size_t plain;                    // bytes of the distinct texts unpacked
};

constexpr const char *packed_field(const cfg_key_text &t, int i) {
    switch (i) {
    case 0: return t.label;
    case 1: return t.help;
    case 2: return t.unit;
    case 3: return t.section;
    case 4: return t.when_pattern;
    case 5: return t.when_values;
    default: return t.choice_labels;
    }
}

// Bytes the texts take without sharing or shared words (a literal byte
// takes two): an upper bound for packing.
template <size_t N>
constexpr size_t unshared_size(const cfg_key_text (&in)[N]) {
    size_t n = 0;
    for (const cfg_key_text &t : in)
        for (int f = 0; f < kPackedFields; f++)
            if (const char *s = packed_field(t, f)) {
                for (; *s; s++)
                    n += is_code(static_cast<unsigned char>(*s)) ? 2 : 1;
                n++;
            }
    return n;
}

// Bytes the row stream takes at most.
template <size_t N>
constexpr size_t row_bound(const cfg_key_text (&)[N]) {
    return N * (4 + 2 * kPackedFields);
}

// Packs the rows (the last one text_end) into a stream of RowCap bytes and
// their distinct texts into a blob of Cap bytes. A packing that would not fit,
// or more than 65536 distinct texts, are errors at compile time.
template <size_t RowCap, size_t Cap, size_t N>
constexpr packed_table<RowCap, Cap> pack_texts(const cfg_key_text (&in)[N]) {
    packed_table<RowCap, Cap> out{};
    size_t rows = 0, used = 0, plain = 0, texts = 0;
    auto put16 = [&](size_t v) {
        if (v > 0xffff) throw "more than 65536 texts or rows in one unit";
        if (rows + 2 > RowCap) throw "rows do not fit their stream";
        out.data[rows++] = static_cast<char>(v & 0xff);
        out.data[rows++] = static_cast<char>(v >> 8);
    };
    // Each distinct text so far, and the distinct text of each field of the
    // row before (N * kPackedFields for none).
    const char *seen[N * kPackedFields] = {};
    size_t lengths[N * kPackedFields] = {}, above[kPackedFields] = {};
    constexpr size_t kNone = N * kPackedFields;
    for (size_t &a : above) a = kNone;
    if (in[N - 1].pattern) throw "rows must end with text_end";
    for (size_t r = 0; r + 1 < N; r++) {
        if (!in[r].pattern) throw "a row without a pattern before text_end";
        put16(pattern_check(in[r].pattern));
        unsigned codes = 0;
        size_t again[kPackedFields] = {}, agains = 0;
        for (int f = 0; f < kPackedFields; f++) {
            const char *s = packed_field(in[r], f);
            if (!s) {
                above[f] = kNone;
                continue;
            }
            size_t len = text_length(s), k = 0;
            if (f == kWhenField) {
                // A condition names a row of the same table: stored by its row.
                for (; k + 1 < N; k++) {
                    size_t i = 0;
                    while (i <= len && in[k].pattern[i] == s[i]) i++;
                    if (i > len) break;
                }
                if (k + 1 == N) throw "a condition names no row of its table";
                if (above[f] == k) {
                    codes |= static_cast<unsigned>(kAsAbove) << (2 * f);
                } else {
                    codes |= static_cast<unsigned>(kAgain) << (2 * f);
                    again[agains++] = k;
                }
                above[f] = k;
                continue;
            }
            for (; k < texts; k++) {
                if (lengths[k] != len) continue;
                size_t i = 0;
                while (i < len && seen[k][i] == s[i]) i++;
                if (i == len) break;
            }
            field_code code = kAgain;
            if (k == texts) {
                code = kNew;
                seen[texts] = s;
                lengths[texts++] = len;
                if (used >= Cap) throw "texts do not fit their blob";
                used += pack_text(s, out.data + RowCap + used, Cap - used - 1);
                out.data[RowCap + used++] = '\0';
                plain += len + 1;
            } else if (above[f] == k) {
                code = kAsAbove;
            } else {
                again[agains++] = k;
            }
            above[f] = k;
            codes |= static_cast<unsigned>(code) << (2 * f);
        }
        put16(codes);
        for (size_t i = 0; i < agains; i++) put16(again[i]);
    }
    out.row_bytes = rows;
    out.used = used;
    out.texts = texts;
    out.plain = plain;
    return out;
}

}  // namespace kst

// Defines the packed texts NAME from the constexpr rows ROWS (ended by
// text_end): packed twice, first to learn the sizes the packing needs.
#define KST_PACKED_TEXTS(NAME, ROWS)                                                        \
    namespace {                                                                             \
    constexpr auto NAME##_sizes =                                                           \
        ::kst::pack_texts<::kst::row_bound(ROWS), ::kst::unshared_size(ROWS)>(ROWS);        \
    constexpr auto NAME##_packed =                                                          \
        ::kst::pack_texts<NAME##_sizes.row_bytes, NAME##_sizes.used>(ROWS);                 \
    }                                                                                       \
    extern const ::kst::packed_texts NAME;                                                  \
    const ::kst::packed_texts NAME{NAME##_packed.data,                                      \
                                   NAME##_packed.row_bytes,                                 \
                                   NAME##_packed.used,                                      \
                                   sizeof(ROWS) / sizeof(ROWS[0]) - 1,                      \
                                   NAME##_packed.texts,                                     \
                                   NAME##_packed.plain}

namespace kst {

// The rows of p unpacked row for row with table (ended by a NULL name), each
// taking its pattern from its table row, ended by a row without pattern;
// newly allocated. NULL when there is no memory or when p does not line up
// with table: a row more or less, or a row written for another pattern.
cfg_key_text *unpack_texts(const packed_texts &p, const cfg_entry *table);

}  // namespace kst
