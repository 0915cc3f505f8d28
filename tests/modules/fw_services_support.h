// Checks shared by the firewall/NAT and management-service module tests:
// saving from nothing, the distinct-value round trip, bytes outside the
// rows, one key landing in its named field, choice lists and catalogue
// entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel.h"
#include "support/modules.h"
#include "support/root.h"

namespace fwsv {

// Expected lines of a saved file, written key by key.
struct Lines {
    std::vector<std::string> v;
    // A CFG_INT_ZERO key: zero is written as "0".
    Lines &zero(const std::string &key) {
        v.push_back(key + "=0");
        return *this;
    }
    // Any other kind: the absent value is the empty value.
    Lines &empty(const std::string &key) {
        v.push_back(key + "=");
        return *this;
    }
};

inline std::string num(const char *stem, unsigned n, const char *tail) {
    return std::string(stem) + std::to_string(n) + tail;
}

// A zero-filled, suitably aligned record buffer.
class Record {
  public:
    explicit Record(size_t size, unsigned char fill = 0)
        : words_((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)),
          size_(size) {
        std::memset(words_.data(), fill, words_.size() * sizeof(std::max_align_t));
    }
    void *get() { return words_.data(); }
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(words_.data()); }
    template <class T> T &as() { return *reinterpret_cast<T *>(words_.data()); }
    size_t size() const { return size_; }

  private:
    std::vector<std::max_align_t> words_;
    size_t size_;
};

struct ModuleCase {
    const char *file;
    const cfg_entry *table;
    size_t record_size;
    size_t line_count;               // lines of a saved file of the module
    std::vector<std::string> lines;  // expected saved lines from nothing
};

inline std::ostream &operator<<(std::ostream &os, const ModuleCase &c) {
    return os << c.file;
}

inline bool all_zero(const unsigned char *a) {
    for (int i = 0; i < 16; i++)
        if (a[i]) return false;
    return true;
}

// Checks that the element of k holds the absent result of its getter.
inline void expect_absent(unsigned char *rec, const kt::Key &k) {
    SCOPED_TRACE(k.key);
    unsigned char *at = rec + k.offset;
    switch (k.type) {
        case CFG_STR: {
            char *s = *reinterpret_cast<char **>(at);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s, "");
            break;
        }
        case CFG_INT:
        case CFG_INT_ZERO:
        case CFG_IP: EXPECT_EQ(*reinterpret_cast<uint32_t *>(at), 0u); break;
        case CFG_INTS: EXPECT_EQ(*reinterpret_cast<int32_t *>(at), 0); break;
        case CFG_NET: {
            auto *n = reinterpret_cast<cfg_ipnet *>(at);
            EXPECT_EQ(n->addr, 0u);
            EXPECT_EQ(n->prefix, 0u);
            break;
        }
        case CFG_IP6: {
            unsigned char *a = *reinterpret_cast<unsigned char **>(at);
            ASSERT_NE(a, nullptr);
            EXPECT_TRUE(all_zero(a));
            break;
        }
        case CFG_NET6: {
            auto *n = reinterpret_cast<cfg_ip6net *>(at);
            ASSERT_NE(n->addr, nullptr);
            EXPECT_TRUE(all_zero(n->addr));
            EXPECT_EQ(n->prefix, 0u);
            break;
        }
        default: ADD_FAILURE() << "kind " << k.type << " in a module table";
    }
}

// A file with a distinct value for every key of the table, in save order.
inline std::string distinct_file(const cfg_entry *table) {
    std::string text;
    unsigned n = 0;
    for (const kt::Key &k : kt::expand(table))
        text += k.key + "=" + kt::distinct_value(k.type, n++) + "\n";
    return text;
}

class ModuleTest : public kt::RootTest,
                   public ::testing::WithParamInterface<ModuleCase> {
  protected:
    std::string path() const { return p(std::string("/etc/") + GetParam().file); }
};

// Loading from no file gives the absent values; saving that record writes
// exactly the expected lines, in order.
inline void check_saved_from_nothing(const ModuleCase &c, const std::string &path) {
    ASSERT_EQ(c.lines.size(), c.line_count) << "expected lines of " << c.file;
    Record r(c.record_size);
    cfg_load(c.file, c.table, r.get());
    for (const kt::Key &k : kt::expand(c.table)) expect_absent(r.bytes(), k);
    ASSERT_EQ(cfg_save(c.file, c.table, r.get()), 1);
    kt::free_record(c.table, r.get());
    EXPECT_EQ(kt::lines_of(kt::read_file(path)), c.lines);
}

// A file with a distinct value for every key loads and saves back line for
// line: no two rows share an element.
inline void check_round_trip(const ModuleCase &c, const std::string &path) {
    const std::string text = distinct_file(c.table);
    kt::write_file(path, text);
    Record r(c.record_size);
    cfg_load(c.file, c.table, r.get());
    ASSERT_EQ(cfg_save(c.file, c.table, r.get()), 1);
    kt::free_record(c.table, r.get());
    EXPECT_EQ(kt::lines_of(kt::read_file(path)), kt::lines_of(text));
}

// Load and save touch no byte that no row describes. Every field has a row,
// so on the 32-bit layout no byte is left over, and elsewhere only the
// alignment padding before 8-byte members is.
inline void check_outside_rows(const ModuleCase &c, const std::string &path) {
    constexpr unsigned char kFill = 0xA5;
    std::vector<bool> covered(c.record_size, false);
    for (const kt::Key &k : kt::expand(c.table))
        for (size_t i = 0; i < k.size && k.offset + i < c.record_size; i++)
            covered[k.offset + i] = true;
    bool inside = false;
    const size_t uncovered = kt::uncovered_bytes(c.table, c.record_size, &inside);
    EXPECT_TRUE(inside);
#if UINTPTR_MAX == 0xFFFFFFFFu
    EXPECT_EQ(uncovered, 0u);
#else
    for (size_t a = 0; a < c.record_size;) {
        if (covered[a]) {
            a++;
            continue;
        }
        size_t b = a;
        while (b < c.record_size && !covered[b]) b++;
        EXPECT_LT(b - a, 8u) << "uncovered bytes at " << a;
        EXPECT_TRUE(b % 8 == 0 || b == c.record_size) << "uncovered bytes at " << a;
        a = b;
    }
    (void)uncovered;
#endif
    kt::write_file(path, distinct_file(c.table));
    Record r(c.record_size, kFill);
    cfg_load(c.file, c.table, r.get());
    ASSERT_EQ(cfg_save(c.file, c.table, r.get()), 1);
    for (size_t i = 0; i < c.record_size; i++)
        if (!covered[i]) {
            EXPECT_EQ(r.bytes()[i], kFill) << "byte " << i;
        }
    kt::free_record(c.table, r.get());
}

// One line of a file lands in one named element; every other element keeps
// its absent value, and a save writes the line back at its place.
struct FieldCase {
    const char *file;
    const cfg_entry *table;
    size_t record_size;
    std::string line;      // "KEY=value" as loaded and as saved back
    size_t target;         // offsetof the element, named from the record
    size_t saved_index;    // 0-based line number of the key in a saved file
    std::function<void(void *)> check;  // the element's loaded value
};

inline std::ostream &operator<<(std::ostream &os, const FieldCase &c) {
    return os << c.line;
}

class FieldTest : public kt::RootTest,
                  public ::testing::WithParamInterface<FieldCase> {
  protected:
    std::string path() const { return p(std::string("/etc/") + GetParam().file); }
};

inline void check_field(const FieldCase &c, const std::string &path) {
    kt::write_file(path, c.line + "\n");
    Record r(c.record_size);
    cfg_load(c.file, c.table, r.get());
    c.check(r.get());
    bool seen = false;
    for (const kt::Key &k : kt::expand(c.table)) {
        if (k.offset == c.target) {
            seen = true;
            continue;
        }
        expect_absent(r.bytes(), k);
    }
    EXPECT_TRUE(seen) << "no row describes the element of " << c.line;
    ASSERT_EQ(cfg_save(c.file, c.table, r.get()), 1);
    kt::free_record(c.table, r.get());
    std::vector<std::string> lines = kt::lines_of(kt::read_file(path));
    ASSERT_LT(c.saved_index, lines.size());
    EXPECT_EQ(lines[c.saved_index], c.line);
}

// Expected rows of a choice list; numeric values are written in decimal.
struct ChoiceCase {
    const char *name;
    const cfg_choice *list;
    bool numeric;
    std::vector<std::pair<std::string, std::string>> rows;
};

inline void check_choices(const ChoiceCase &c) {
    SCOPED_TRACE(c.name);
    size_t i = 0;
    for (; c.list[i].label; i++) {
        ASSERT_LT(i, c.rows.size()) << "extra row " << c.list[i].label;
        EXPECT_EQ(c.list[i].label, c.rows[i].first) << "row " << i;
        if (c.numeric) {
            EXPECT_EQ(std::to_string(c.list[i].value.num), c.rows[i].second)
                << "row " << i;
        } else {
            ASSERT_NE(c.list[i].value.str, nullptr) << "row " << i;
            EXPECT_EQ(c.list[i].value.str, c.rows[i].second) << "row " << i;
        }
    }
    EXPECT_EQ(i, c.rows.size());
    EXPECT_EQ(c.list[i].value.num, 0u) << "end row value";
}

// A module's catalogue entry, its served patterns and their kinds.
struct CatalogueCase {
    const char *file;
    const cfg_entry *table;
    size_t record_size;
    std::vector<cfg_serve> serves;
};

inline const cfg_catalogue_entry *catalogue_find(const char *file, size_t *pos = nullptr) {
    for (size_t i = 0; CFG_CATALOGUE[i].file; i++)
        if (std::strcmp(CFG_CATALOGUE[i].file, file) == 0) {
            if (pos) *pos = i;
            return &CFG_CATALOGUE[i];
        }
    return nullptr;
}

inline void check_catalogue(const CatalogueCase &c) {
    SCOPED_TRACE(c.file);
    const cfg_catalogue_entry *e = catalogue_find(c.file);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->table, c.table);
    EXPECT_EQ(e->record_size, c.record_size);
    EXPECT_EQ(e->ids, nullptr);
    EXPECT_EQ(e->id_count, 0u);
    ASSERT_NE(e->serves, nullptr);
    size_t i = 0;
    for (; e->serves[i].pattern; i++) {
        const cfg_serve &s = e->serves[i];
        ASSERT_LT(i, c.serves.size()) << "extra serve " << s.pattern;
        EXPECT_STREQ(s.pattern, c.serves[i].pattern);
        EXPECT_EQ(s.list, c.serves[i].list) << s.pattern;
        EXPECT_EQ(s.numeric, c.serves[i].numeric) << s.pattern;
        // The pattern is a row of the table, of a kind that the list fits.
        const cfg_entry *row = nullptr;
        for (const cfg_entry *r = c.table; r->name; r++)
            if (std::strcmp(r->name, s.pattern) == 0) row = r;
        ASSERT_NE(row, nullptr) << s.pattern;
        if (s.numeric) {
            EXPECT_TRUE(row->type == CFG_INT || row->type == CFG_INT_ZERO) << s.pattern;
        } else {
            EXPECT_EQ(row->type, CFG_STR) << s.pattern;
        }
    }
    EXPECT_EQ(i, c.serves.size());
    EXPECT_EQ(e->serves[i].list, nullptr);
}

// Catalogue positions of the files are strictly increasing.
inline void check_catalogue_order(const std::vector<const char *> &files) {
    size_t prev = 0;
    for (size_t k = 0; k < files.size(); k++) {
        size_t pos = 0;
        ASSERT_NE(catalogue_find(files[k], &pos), nullptr) << files[k];
        if (k) {
            EXPECT_GT(pos, prev) << files[k] << " after " << files[k - 1];
        }
        prev = pos;
    }
}

// A hook without arguments, its script and the one logged run.
struct HookCase {
    const char *name;
    int (*hook)(void);
    const char *script;     // service script name under /etc/rc.d/init.d
    std::string run;        // the logged run: path and arguments
};

inline std::ostream &operator<<(std::ostream &os, const HookCase &c) {
    return os << c.name;
}

// The hook's result follows the script's real wait status: a missing
// script, a non-zero exit and a death by signal all give 0; each call runs
// the script exactly once with the expected arguments.
class HookTest : public kt::RootTest,
                 public ::testing::WithParamInterface<HookCase> {
  protected:
    void check() {
        const HookCase &c = GetParam();
        EXPECT_EQ(c.hook(), 0) << "no script";
        EXPECT_TRUE(runs().empty());

        service(c.script, 0);
        EXPECT_EQ(c.hook(), 1) << "status 0";
        EXPECT_EQ(runs(), std::vector<std::string>{c.run});

        service(c.script, 3);
        EXPECT_EQ(c.hook(), 0) << "exit 3";
        service(c.script, 0, "kill -TERM $$");
        EXPECT_EQ(c.hook(), 0) << "killed by SIGTERM";
        EXPECT_EQ(runs(), (std::vector<std::string>{c.run, c.run, c.run}));
    }
};

}  // namespace fwsv
