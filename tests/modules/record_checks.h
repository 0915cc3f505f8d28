// Checks shared by the interface-module tests (Ethernet, VLAN, Wi-Fi):
// expected keys written out per module, compared with the table's walk and
// with saved files; choice lists against expected rows; catalogue entries.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kestrel.h"
#include "support/modules.h"
#include "support/root.h"

namespace rc {

// One key of a saved module file: its name, its kind and the byte offset
// of the record element it fills.
struct Want {
    std::string key;
    cfg_type kind;
    size_t offset;
};

// Byte offset of a member of rec (a record object the offsets refer to).
template <class Rec, class M>
size_t at(const Rec &rec, const M &member) {
    return static_cast<size_t>(reinterpret_cast<const char *>(&member) -
                               reinterpret_cast<const char *>(&rec));
}

inline std::string absent_form(cfg_type kind) { return kind == CFG_INT_ZERO ? "0" : ""; }

// The table's walk holds exactly the wanted keys, in order, with the
// wanted kinds and record elements.
inline void expect_layout(const cfg_entry *table, const std::vector<Want> &want) {
    std::vector<kt::Key> got = kt::expand(table);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("key " + std::to_string(i) + " " + want[i].key);
        EXPECT_EQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].type, want[i].kind);
        EXPECT_EQ(got[i].offset, want[i].offset);
    }
}

// Loading a module that has no file gives empty texts and all-zero
// addresses; saving that record writes every wanted key, in order, with
// the absent form of its kind.
template <class Rec>
void expect_saved_from_nothing(const char *file, const std::string &path,
                               const cfg_entry *table, const std::vector<Want> &want) {
    ASSERT_FALSE(kt::exists(path));
    Rec rec{};
    cfg_load(file, table, &rec);
    const char *base = reinterpret_cast<const char *>(&rec);
    static const unsigned char zero[16] = {};
    for (const kt::Key &k : kt::expand(table)) {
        SCOPED_TRACE(k.key);
        if (k.type == CFG_STR) {
            const char *s = *reinterpret_cast<char *const *>(base + k.offset);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s, "");
        } else if (k.type == CFG_IP6) {
            const unsigned char *a = *reinterpret_cast<unsigned char *const *>(base + k.offset);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(memcmp(a, zero, 16), 0);
        }
    }
    ASSERT_EQ(cfg_save(file, table, &rec), 1);
    kt::free_record(table, &rec);

    std::vector<std::string> lines = kt::lines_of(kt::read_file(path));
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(lines[i], want[i].key + "=" + absent_form(want[i].kind)) << "line " << i + 1;
}

// The text of a module file with a distinct value for every key.
inline std::string distinct_file(const cfg_entry *table) {
    std::string text;
    unsigned n = 0;
    for (const kt::Key &k : kt::expand(table))
        text += k.key + "=" + kt::distinct_value(k.type, n++) + "\n";
    return text;
}

// A file with a distinct value for every key loads and saves back line for
// line: no two keys share an element.
template <class Rec>
void expect_round_trip(const char *file, const std::string &path, const cfg_entry *table) {
    const std::string text = distinct_file(table);
    kt::write_file(path, text);
    Rec rec{};
    cfg_load(file, table, &rec);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(cfg_save(file, table, &rec), 1);
    kt::free_record(table, &rec);
    std::vector<std::string> got = kt::lines_of(kt::read_file(path));
    std::vector<std::string> want = kt::lines_of(text);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

// The elements that no key fills (offset, size) keep what the caller put
// there across a load, nothing else of the record lacks a key (bytes that
// neither a key nor a keyless element covers are alignment padding, which
// the board's 32-bit layout does not have), and a save writes no trace of
// them.
template <class Rec>
void expect_keyless_untouched(const char *file, const std::string &path,
                              const cfg_entry *table,
                              const std::vector<std::pair<size_t, size_t>> &keyless) {
    std::vector<bool> covered(sizeof(Rec), false);
    for (const kt::Key &k : kt::expand(table))
        for (size_t i = 0; i < k.size && k.offset + i < sizeof(Rec); i++)
            covered[k.offset + i] = true;
    size_t keyless_bytes = 0;
    for (const auto &k : keyless) {
        keyless_bytes += k.second;
        for (size_t i = 0; i < k.second; i++) {
            EXPECT_FALSE(covered[k.first + i]) << "a key fills keyless offset " << k.first + i;
            covered[k.first + i] = true;
        }
    }
    for (size_t i = 0; i < sizeof(Rec);) {
        if (covered[i]) {
            i++;
            continue;
        }
        size_t end = i;
        while (end < sizeof(Rec) && !covered[end]) end++;
        EXPECT_TRUE(end - i < alignof(void *) && end % alignof(void *) == 0)
            << "bytes " << i << " to " << end << " have no key and are not padding";
        i = end;
    }
    bool inside = false;
    EXPECT_GE(kt::uncovered_bytes(table, sizeof(Rec), &inside), keyless_bytes);
    EXPECT_TRUE(inside);

    const std::string text = distinct_file(table);
    kt::write_file(path, text);
    Rec rec;
    memset(static_cast<void *>(&rec), 0xA5, sizeof rec);
    cfg_load(file, table, &rec);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&rec);
    for (const auto &k : keyless)
        for (size_t i = 0; i < k.second; i++)
            EXPECT_EQ(b[k.first + i], 0xA5) << "keyless byte at offset " << k.first + i;
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(cfg_save(file, table, &rec), 1);
    kt::free_record(table, &rec);
    EXPECT_EQ(kt::read_file(path), text);
}

// ---- Choice lists ----------------------------------------------------------

struct Choice {
    const char *label;
    const char *str;   // value of a text list
    uintptr_t num;     // value of a numeric list
};
inline Choice N(const char *label, uintptr_t v) { return {label, nullptr, v}; }
inline Choice S(const char *label, const char *v) { return {label, v, 0}; }

struct List {
    const char *name;
    const cfg_choice *rows;
    bool numeric;
    std::vector<Choice> want;
};

inline void expect_list(const List &l) {
    SCOPED_TRACE(l.name);
    size_t i = 0;
    for (; i < l.want.size(); i++) {
        const cfg_choice &r = l.rows[i];
        ASSERT_NE(r.label, nullptr) << "list ends early at row " << i;
        EXPECT_STREQ(r.label, l.want[i].label);
        if (l.numeric) {
            EXPECT_EQ(r.value.num, l.want[i].num) << r.label;
        } else {
            ASSERT_NE(r.value.str, nullptr) << r.label;
            EXPECT_STREQ(r.value.str, l.want[i].str);
        }
    }
    EXPECT_EQ(l.rows[i].label, nullptr) << "no end row after " << i << " rows";
    EXPECT_EQ(l.rows[i].value.num, 0u);
}

// ---- Catalogue ---------------------------------------------------------------

inline const cfg_catalogue_entry *catalogue_entry(const char *file) {
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
        if (!strcmp(e->file, file)) return e;
    return nullptr;
}

inline ptrdiff_t catalogue_index(const char *file) {
    const cfg_catalogue_entry *e = catalogue_entry(file);
    return e ? e - CFG_CATALOGUE : -1;
}

// The module's catalogue entry names its table, record size and labels,
// and its serves are exactly the wanted (pattern, list) pairs, each pattern
// a row of the table whose kind fits the list's kind.
inline void expect_catalogue(const char *file, const cfg_entry *table, size_t record_size,
                             const char *const *ids, unsigned id_count,
                             std::vector<std::pair<std::string, const cfg_choice *>> want,
                             const std::vector<List> &lists) {
    SCOPED_TRACE(file);
    const cfg_catalogue_entry *e = catalogue_entry(file);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->table, table);
    EXPECT_EQ(e->record_size, record_size);
    EXPECT_EQ(e->ids, ids);
    EXPECT_EQ(e->id_count, id_count);
    ASSERT_NE(e->serves, nullptr);

    std::vector<std::pair<std::string, const cfg_choice *>> got;
    for (const cfg_serve *s = e->serves; s->pattern; s++) {
        got.emplace_back(s->pattern, s->list);
        SCOPED_TRACE(s->pattern);
        const cfg_entry *row = table;
        while (row->name && strcmp(row->name, s->pattern)) row++;
        ASSERT_NE(row->name, nullptr) << "pattern is not a row of the table";
        const List *l = nullptr;
        for (const List &c : lists)
            if (c.rows == s->list) l = &c;
        ASSERT_NE(l, nullptr) << "serves an unknown list";
        EXPECT_EQ(s->numeric != 0, l->numeric) << l->name;
        EXPECT_EQ(row->type == CFG_INT || row->type == CFG_INT_ZERO, l->numeric) << l->name;
        EXPECT_EQ(row->type == CFG_STR, !l->numeric) << l->name;
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

}  // namespace rc
