// Checks shared by the VPN and auxiliary-service module tests: each module
// is described once as the rows it must have (key, field offset, kind) and
// the generic checks below run over those descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kestrel.h"
#include "support/modules.h"
#include "support/root.h"

namespace kt {

struct Row {
    std::string key;
    size_t offset;
    cfg_type type;
};

struct ModuleCase {
    const char *file;
    const cfg_entry *table;
    size_t size;
    std::vector<Row> rows;  // every line of a saved file, in order
    size_t keyless_bytes;   // bytes of the record that no key fills
};

// A zeroed, suitably aligned record buffer.
struct RecordBuf {
    explicit RecordBuf(size_t n) : words((n + sizeof(void *) - 1) / sizeof(void *) + 1, nullptr) {}
    void *get() { return words.data(); }
    char *bytes() { return reinterpret_cast<char *>(words.data()); }
    std::vector<void *> words;
};

// The line a save writes for an unset value of the kind.
inline std::string absent_line(const Row &r) {
    return r.key + (r.type == CFG_INT_ZERO ? "=0" : "=");
}

// The table matches the expected rows: same keys in the same order, the
// same kinds and the field offsets of the named members.
inline void check_rows(const ModuleCase &m) {
    SCOPED_TRACE(m.file);
    std::vector<Key> got = expand(m.table);
    ASSERT_EQ(got.size(), m.rows.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].key, m.rows[i].key) << "row " << i + 1;
        EXPECT_EQ(got[i].type, m.rows[i].type) << m.rows[i].key;
        EXPECT_EQ(got[i].offset, m.rows[i].offset) << m.rows[i].key;
    }
    bool inside = false;
    size_t uncovered = uncovered_bytes(m.table, m.size, &inside);
    EXPECT_TRUE(inside);
    // On the 32-bit board records have no padding, so the bytes no row
    // fills are exactly the keyless fields; elsewhere padding adds to them.
    if (sizeof(void *) == 4)
        EXPECT_EQ(uncovered, m.keyless_bytes);
    else
        EXPECT_GE(uncovered, m.keyless_bytes);
}

// Loading from no file gives allocated empty texts and zeros; saving that
// record writes exactly the expected lines with the absent-value forms.
// path is where the module file of the active profile lies.
inline void check_from_nothing(const ModuleCase &m, const std::string &path) {
    SCOPED_TRACE(m.file);
    RecordBuf rec(m.size);
    std::memset(rec.get(), 0x5A, m.size);
    cfg_load(m.file, m.table, rec.get());
    for (const Row &r : m.rows) {
        if (r.type == CFG_STR) {
            char *s = *reinterpret_cast<char **>(rec.bytes() + r.offset);
            ASSERT_NE(s, nullptr) << r.key;
            EXPECT_STREQ(s, "") << r.key;
        } else {
            uint32_t v;
            std::memcpy(&v, rec.bytes() + r.offset, sizeof v);
            EXPECT_EQ(v, 0u) << r.key;
        }
    }
    ASSERT_EQ(cfg_save(m.file, m.table, rec.get()), 1);
    std::vector<std::string> want;
    for (const Row &r : m.rows) want.push_back(absent_line(r));
    EXPECT_EQ(lines_of(read_file(path)), want);
    free_record(m.table, rec.get());
}

// A file with a distinct value for every key loads and saves back line for
// line: no two rows share a field and every kind keeps its value.
inline void check_round_trip(const ModuleCase &m, const std::string &path) {
    SCOPED_TRACE(m.file);
    std::string file;
    unsigned n = 0;
    for (const Row &r : m.rows) file += r.key + "=" + distinct_value(r.type, n++) + "\n";
    write_file(path, file);
    RecordBuf rec(m.size);
    cfg_load(m.file, m.table, rec.get());
    ASSERT_EQ(cfg_save(m.file, m.table, rec.get()), 1);
    EXPECT_EQ(read_file(path), file);
    free_record(m.table, rec.get());
}

// One expected choice row: label and either its number or its text.
struct Choice {
    const char *label;
    uintptr_t num;
    const char *str;
};

struct ListCase {
    const char *name;
    const cfg_choice *list;
    bool numeric;
    std::vector<Choice> rows;
};

inline void check_list(const ListCase &c) {
    SCOPED_TRACE(c.name);
    size_t n = 0;
    while (c.list[n].label) n++;
    ASSERT_EQ(n, c.rows.size());
    for (size_t i = 0; i < n; i++) {
        EXPECT_STREQ(c.list[i].label, c.rows[i].label) << "row " << i;
        if (c.numeric) {
            EXPECT_EQ(c.list[i].value.num, c.rows[i].num) << c.rows[i].label;
        } else {
            ASSERT_NE(c.list[i].value.str, nullptr) << c.rows[i].label;
            EXPECT_STREQ(c.list[i].value.str, c.rows[i].str) << c.rows[i].label;
        }
    }
    EXPECT_EQ(c.list[n].value.num, 0u) << "end row";
}

// What the catalogue says about a module: its table, record size, labels
// and which list serves which key.
struct Serve {
    const char *pattern;
    const cfg_choice *list;
    int numeric;
};

inline const cfg_catalogue_entry *catalogue_entry(const char *file) {
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
        if (std::strcmp(e->file, file) == 0) return e;
    return nullptr;
}

inline void check_catalogue(const ModuleCase &m, const char *const *ids,
                            unsigned id_count, const std::vector<Serve> &serves) {
    SCOPED_TRACE(m.file);
    const cfg_catalogue_entry *e = catalogue_entry(m.file);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->table, m.table);
    EXPECT_EQ(e->record_size, m.size);
    EXPECT_EQ(e->ids, ids);
    EXPECT_EQ(e->id_count, id_count);
    ASSERT_NE(e->serves, nullptr);
    size_t n = 0;
    for (; e->serves[n].pattern; n++) {
        ASSERT_LT(n, serves.size()) << "extra serve " << e->serves[n].pattern;
        EXPECT_STREQ(e->serves[n].pattern, serves[n].pattern);
        EXPECT_EQ(e->serves[n].list, serves[n].list) << serves[n].pattern;
        EXPECT_EQ(e->serves[n].numeric, serves[n].numeric) << serves[n].pattern;
    }
    EXPECT_EQ(n, serves.size());
}

// A hook run against stand-in scripts (name, exit status) that log each
// run; the logged runs and the result must match.
struct HookCase {
    const char *what;
    std::function<int()> call;
    std::vector<std::pair<std::string, int>> scripts;
    std::vector<std::string> runs;
    int result;
};

}  // namespace kt
