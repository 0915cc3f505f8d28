// Builders for the words of a module's table rows (kestrel/catalogue.h,
// cfg_key_text), kept next to each module's tables in <unit>_texts.cc.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kestrel/catalogue.h"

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

// The rows are written as cfg_key_text above but stored packed: the texts of
// one unit's table in one character array, each row the offsets of its texts.
// A table of pointers in a shared library costs a relocation per pointer (8
// bytes each on the board, besides the pointer); this costs 2 bytes per text.
// A row's pattern is not stored: the rows follow their table row for row, and
// the pattern is the table's own. Each row keeps a 16-bit check of the pattern
// it was written for, so that a table and its words that no longer line up
// are refused instead of shown against the wrong keys. cfg_key_text_find
// unpacks a module's rows once per process.
inline constexpr uint16_t kNoText = 0xffff;
inline constexpr int kPackedFields = 7;  // label .. choice_labels

struct packed_row {
    uint16_t at[kPackedFields];      // offsets into the blob, kNoText for NULL
    uint16_t check;                  // pattern_check of the row's pattern
};

struct packed_texts {
    const packed_row *rows;
    const char *blob;
    size_t count;                    // rows, the terminating row not counted
};

// FNV-1a of the pattern, folded to 16 bits.
constexpr uint16_t pattern_check(const char *s) {
    uint32_t h = 2166136261u;
    for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return static_cast<uint16_t>(h ^ (h >> 16));
}

template <size_t Rows, size_t Bytes>
struct packed_table {
    packed_row rows[Rows];
    char blob[Bytes > 0 ? Bytes : 1];
    size_t used;                     // bytes of blob in use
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

constexpr size_t text_length(const char *s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

// Bytes the texts take without sharing: an upper bound for packing.
template <size_t N>
constexpr size_t unshared_size(const cfg_key_text (&in)[N]) {
    size_t n = 0;
    for (const cfg_key_text &t : in)
        for (int f = 0; f < kPackedFields; f++)
            if (const char *s = packed_field(t, f)) n += text_length(s) + 1;
    return n;
}

// Packs the rows into a blob of Cap bytes, a text equal to one already there
// sharing its bytes. used is what the blob needs; a packing
// that would not fit, or offsets past 16 bits, are errors at compile time.
template <size_t Cap, size_t N>
constexpr packed_table<N, Cap> pack_texts(const cfg_key_text (&in)[N]) {
    packed_table<N, Cap> out{};
    size_t used = 0;
    // Where each distinct text starts, and its length: a text equal to one
    // already there shares its bytes.
    size_t starts[N * kPackedFields] = {}, lengths[N * kPackedFields] = {}, texts = 0;
    for (size_t r = 0; r < N; r++) {
        if (in[r].pattern) out.rows[r].check = pattern_check(in[r].pattern);
        for (int f = 0; f < kPackedFields; f++) {
            const char *s = packed_field(in[r], f);
            if (!s) {
                out.rows[r].at[f] = kNoText;
                continue;
            }
            size_t len = text_length(s), at = used;
            for (size_t k = 0; k < texts && at == used; k++) {
                if (lengths[k] != len) continue;
                size_t i = 0;
                while (i < len && out.blob[starts[k] + i] == s[i]) i++;
                if (i == len) at = starts[k];
            }
            if (at == used) {
                starts[texts] = used;
                lengths[texts++] = len;
                if (used + len + 1 > Cap) throw "texts do not fit their blob";
                for (size_t i = 0; i < len; i++) out.blob[used + i] = s[i];
                out.blob[used + len] = '\0';
                used += len + 1;
            }
            if (at >= kNoText) throw "texts of one unit exceed 64 KiB";
            out.rows[r].at[f] = static_cast<uint16_t>(at);
        }
    }
    out.used = used;
    return out;
}

}  // namespace kst

// Defines the packed texts NAME from the constexpr rows ROWS (ended by
// text_end): packed twice, first to learn the size the shared texts need.
#define KST_PACKED_TEXTS(NAME, ROWS)                                                        \
    namespace {                                                                             \
    constexpr size_t NAME##_bytes =                                                         \
        ::kst::pack_texts<::kst::unshared_size(ROWS)>(ROWS).used;                           \
    constexpr auto NAME##_packed = ::kst::pack_texts<NAME##_bytes>(ROWS);                   \
    }                                                                                       \
    extern const ::kst::packed_texts NAME;                                                  \
    const ::kst::packed_texts NAME{NAME##_packed.rows, NAME##_packed.blob,                  \
                                   sizeof(ROWS) / sizeof(ROWS[0]) - 1}

namespace kst {

// The rows of p unpacked row for row with table (ended by a NULL name), each
// taking its pattern from its table row, ended by a row without pattern;
// newly allocated. NULL when there is no memory or when p does not line up
// with table: a row more or less, or a row written for another pattern.
cfg_key_text *unpack_texts(const packed_texts &p, const cfg_entry *table);

}  // namespace kst
