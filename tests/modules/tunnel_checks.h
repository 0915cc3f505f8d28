// Checks shared by the tunnel module tests (IPsec, OpenVPN, WireGuard, GRE).
// Each module is described by its expected rows, written out by hand: key
// suffix, kind and the record member the key belongs to. All four modules
// are one index group over tunnels 1 to 4 with "%s" patterns.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel.h"
#include "support/modules.h"
#include "support/root.h"

namespace tun {

inline constexpr unsigned kTunnels = 4;

struct Row {
    const char *suffix;  // key without "<PREFIX>%s_"
    cfg_type kind;
    size_t offset;       // offsetof the record member
};

struct Serve {
    const char *suffix;
    const cfg_choice *list;
    int numeric;
};

struct Module {
    const char *file;    // "settings.gre"
    const char *prefix;  // "GRE"
    const cfg_entry *table;
    size_t record_size;
    size_t saved_lines;  // lines of a saved file
    std::vector<Row> rows;              // in file order
    std::vector<size_t> record_order;   // row indexes in field order
    const char *const *ids;
    std::vector<Serve> serves;          // in file order
};

// Key of row r for tunnel n (1-based): tunnel 1 has no number.
inline std::string key(const Module &m, const Row &r, unsigned n) {
    std::string k = m.prefix;
    if (n > 1) k += std::to_string(n);
    return k + "_" + r.suffix;
}

// The value text of a key of this kind in a file saved from nothing.
inline const char *absent_form(cfg_type t) {
    return t == CFG_INT_ZERO ? "0" : "";
}

inline std::vector<std::string> absent_lines(const Module &m) {
    std::vector<std::string> out;
    for (unsigned n = 1; n <= kTunnels; n++)
        for (const Row &r : m.rows) out.push_back(key(m, r, n) + "=" + absent_form(r.kind));
    return out;
}

inline char *element(void *rec, const Row &r, unsigned n) {
    return static_cast<char *>(rec) + r.offset + (n - 1) * kt::element_size(r.kind);
}

// A record with guard bytes on both sides, so writes outside it show.
class Guarded {
  public:
    static constexpr size_t kGuard = 32;
    static constexpr unsigned char kFill = 0x5A;
    explicit Guarded(size_t size) : size_(size), buf_(size + 2 * kGuard, kFill) {}
    void *rec() { return buf_.data() + kGuard; }
    bool guards_intact() const {
        for (size_t i = 0; i < kGuard; i++)
            if (buf_[i] != kFill || buf_[kGuard + size_ + i] != kFill) return false;
        return true;
    }
    std::vector<unsigned char> bytes() const {
        return {buf_.begin() + kGuard, buf_.begin() + kGuard + size_};
    }

  private:
    size_t size_;
    std::vector<unsigned char> buf_;
};

// A pointer element that the load never wrote still holds the fill bytes.
inline bool unwritten(const char *e) {
    for (size_t i = 0; i < sizeof(void *); i++)
        if (static_cast<unsigned char>(e[i]) != Guarded::kFill) return false;
    return true;
}

// Releases the texts and addresses of the expected rows that the load
// wrote (a faulty table may leave some unwritten).
inline void free_loaded(const Module &m, void *rec) {
    for (const Row &r : m.rows) {
        if (r.kind != CFG_STR && r.kind != CFG_IP6) continue;
        for (unsigned n = 1; n <= kTunnels; n++) {
            char *e = element(rec, r, n);
            if (unwritten(e)) continue;
            void *ptr;
            memcpy(&ptr, e, sizeof ptr);
            free(ptr);
            memset(e, Guarded::kFill, sizeof ptr);
        }
    }
}

// Every element holds its kind's absent value, except the one element
// (row index skip_row, tunnel skip_n) that the caller checks itself.
inline void expect_absent(const Module &m, void *rec, size_t skip_row = SIZE_MAX,
                          unsigned skip_n = 0) {
    static const unsigned char zero16[16] = {};
    for (size_t ri = 0; ri < m.rows.size(); ri++) {
        const Row &r = m.rows[ri];
        for (unsigned n = 1; n <= kTunnels; n++) {
            if (ri == skip_row && n == skip_n) continue;
            SCOPED_TRACE(key(m, r, n));
            char *e = element(rec, r, n);
            switch (r.kind) {
                case CFG_STR: {
                    ASSERT_FALSE(unwritten(e));
                    char *s;
                    memcpy(&s, e, sizeof s);
                    ASSERT_NE(s, nullptr);
                    EXPECT_STREQ(s, "");
                    break;
                }
                case CFG_IP6: {
                    ASSERT_FALSE(unwritten(e));
                    unsigned char *a;
                    memcpy(&a, e, sizeof a);
                    ASSERT_NE(a, nullptr);
                    EXPECT_EQ(memcmp(a, zero16, 16), 0);
                    break;
                }
                default: {
                    uint32_t v;
                    memcpy(&v, e, sizeof v);
                    EXPECT_EQ(v, 0u);
                }
            }
        }
    }
}

// Checks that the element holds what the file line value text gives.
inline void expect_value(const Row &r, char *e, const std::string &text) {
    switch (r.kind) {
        case CFG_STR: {
            std::string want = text;
            if (want.size() >= 2 && want.front() == '"' && want.back() == '"')
                want = want.substr(1, want.size() - 2);
            ASSERT_FALSE(unwritten(e));
            char *s;
            memcpy(&s, e, sizeof s);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(std::string(s), want);
            break;
        }
        case CFG_INT:
        case CFG_INT_ZERO: {
            uint32_t v;
            memcpy(&v, e, sizeof v);
            EXPECT_EQ(v, strtoul(text.c_str(), nullptr, 10));
            break;
        }
        case CFG_IP: {
            in_addr a{};
            ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &a), 1) << text;
            uint32_t v;
            memcpy(&v, e, sizeof v);
            EXPECT_EQ(v, ntohl(a.s_addr));
            break;
        }
        case CFG_IP6: {
            unsigned char want[16];
            ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), want), 1) << text;
            ASSERT_FALSE(unwritten(e));
            unsigned char *a;
            memcpy(&a, e, sizeof a);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(memcmp(a, want, 16), 0);
            break;
        }
        default: FAIL() << "kind not used by these modules: " << r.kind;
    }
}

// The table matches the expected rows: patterns, kinds, members, group
// marks; the record's fields lie in the expected order and every byte of
// the record belongs to a key.
inline void check_table(const Module &m) {
    SCOPED_TRACE(m.file);
    size_t count = 0;
    while (m.table[count].name) count++;
    ASSERT_EQ(count, m.rows.size());
    EXPECT_EQ(m.table[count].offset, 0u);
    EXPECT_EQ(m.table[count].first, 0u);
    EXPECT_EQ(m.table[count].last, 0u);
    for (size_t i = 0; i < count; i++) {
        const cfg_entry &e = m.table[i];
        const Row &r = m.rows[i];
        SCOPED_TRACE(r.suffix);
        EXPECT_EQ(std::string(e.name), std::string(m.prefix) + "%s_" + r.suffix);
        EXPECT_EQ(e.type, r.kind);
        EXPECT_EQ(e.offset, r.offset);
        EXPECT_EQ(e.first, i == 0 ? 1u : 0u);
        EXPECT_EQ(e.last, i + 1 == count ? kTunnels : 0u);
    }
    // Field order: offsets rise along record_order, each array right after
    // the previous one.
    ASSERT_EQ(m.record_order.size(), m.rows.size());
    size_t at = 0;
    for (size_t ri : m.record_order) {
        const Row &r = m.rows[ri];
        EXPECT_EQ(r.offset, at) << r.suffix;
        at = r.offset + kTunnels * kt::element_size(r.kind);
    }
    EXPECT_EQ(at, m.record_size);
    bool inside = false;
    EXPECT_EQ(kt::uncovered_bytes(m.table, m.record_size, &inside), 0u);
    EXPECT_TRUE(inside);
}

// Row indexes 0..n-1 in order.
inline std::vector<size_t> identity(size_t n) {
    std::vector<size_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = i;
    return v;
}


inline std::string module_file(const Module &m) {
    return std::string(cfg_root_get()) + "/etc/" + m.file;
}

// A record loaded from no file has the absent value everywhere; saving it
// writes exactly the expected lines with the absent forms, and those lines
// load back as the absent values.
inline void check_saved_from_nothing(const Module &m) {
    SCOPED_TRACE(m.file);
    unlink(module_file(m).c_str());
    Guarded g(m.record_size);
    cfg_load(m.file, m.table, g.rec());
    expect_absent(m, g.rec());
    EXPECT_TRUE(g.guards_intact());
    if (::testing::Test::HasFatalFailure()) return free_loaded(m, g.rec());
    EXPECT_EQ(cfg_save(m.file, m.table, g.rec()), 1);
    std::vector<std::string> lines = kt::lines_of(kt::read_file(module_file(m)));
    EXPECT_EQ(lines.size(), m.saved_lines);
    EXPECT_EQ(lines, absent_lines(m));
    free_loaded(m, g.rec());

    Guarded again(m.record_size);
    cfg_load(m.file, m.table, again.rec());
    expect_absent(m, again.rec());
    EXPECT_TRUE(again.guards_intact());
    free_loaded(m, again.rec());
}

// A file with a distinct value for every key loads each value into the
// expected member and element, and saves back to the same text; loading
// and saving touch nothing outside the record, and saving leaves the
// record as it was.
inline void check_round_trip(const Module &m) {
    SCOPED_TRACE(m.file);
    std::string text;
    std::vector<std::string> values;
    unsigned counter = 1;
    for (unsigned n = 1; n <= kTunnels; n++)
        for (const Row &r : m.rows) {
            values.push_back(kt::distinct_value(r.kind, counter++));
            text += key(m, r, n) + "=" + values.back() + "\n";
        }
    kt::write_file(module_file(m), text);

    Guarded g(m.record_size);
    cfg_load(m.file, m.table, g.rec());
    size_t v = 0;
    for (unsigned n = 1; n <= kTunnels; n++)
        for (const Row &r : m.rows) {
            SCOPED_TRACE(key(m, r, n));
            expect_value(r, element(g.rec(), r, n), values[v++]);
        }
    EXPECT_TRUE(g.guards_intact());
    if (::testing::Test::HasFatalFailure()) return free_loaded(m, g.rec());

    std::vector<unsigned char> before = g.bytes();
    unlink(module_file(m).c_str());
    EXPECT_EQ(cfg_save(m.file, m.table, g.rec()), 1);
    EXPECT_TRUE(g.bytes() == before) << "save changed the record";
    EXPECT_TRUE(g.guards_intact());
    EXPECT_EQ(kt::lines_of(kt::read_file(module_file(m))), kt::lines_of(text));
    free_loaded(m, g.rec());
}

// A file holding one line (a number or address value, in its saved form)
// sets only that element; a save writes every line, that one with its value
// under the upper-case key.
inline void check_single_line(const Module &m, const std::string &line,
                              size_t row, unsigned n, uint32_t value) {
    SCOPED_TRACE(std::string(m.file) + ": " + line);
    kt::write_file(module_file(m), line + "\n");
    Guarded g(m.record_size);
    cfg_load(m.file, m.table, g.rec());
    uint32_t got;
    memcpy(&got, element(g.rec(), m.rows[row], n), sizeof got);
    EXPECT_EQ(got, value);
    expect_absent(m, g.rec(), row, n);
    if (::testing::Test::HasFatalFailure()) return free_loaded(m, g.rec());
    EXPECT_EQ(cfg_save(m.file, m.table, g.rec()), 1);
    std::vector<std::string> want = absent_lines(m);
    want[(n - 1) * m.rows.size() + row] =
        key(m, m.rows[row], n) + line.substr(line.find('='));
    EXPECT_EQ(kt::lines_of(kt::read_file(module_file(m))), want);
    free_loaded(m, g.rec());
}

// The module's catalogue entry: table, record size, labels and which list
// serves which key.
inline void check_catalogue(const Module &m) {
    SCOPED_TRACE(m.file);
    const cfg_catalogue_entry *c = CFG_CATALOGUE;
    while (c->file && strcmp(c->file, m.file) != 0) c++;
    ASSERT_NE(c->file, nullptr) << "not in the catalogue";
    EXPECT_EQ(c->table, m.table);
    EXPECT_EQ(c->record_size, m.record_size);
    EXPECT_EQ(c->ids, m.ids);
    EXPECT_EQ(c->id_count, kTunnels);
    const char *labels[kTunnels] = {"1st", "2nd", "3rd", "4th"};
    for (unsigned i = 0; i < kTunnels; i++) EXPECT_STREQ(m.ids[i], labels[i]);

    ASSERT_NE(c->serves, nullptr);
    size_t count = 0;
    while (c->serves[count].pattern) count++;
    EXPECT_EQ(c->serves[count].list, nullptr);
    ASSERT_EQ(count, m.serves.size());
    for (size_t i = 0; i < count; i++) {
        const Serve &want = m.serves[i];
        SCOPED_TRACE(want.suffix);
        EXPECT_EQ(std::string(c->serves[i].pattern),
                  std::string(m.prefix) + "%s_" + want.suffix);
        EXPECT_EQ(c->serves[i].list, want.list);
        EXPECT_EQ(c->serves[i].numeric, want.numeric);
        // A numeric list serves a number key, a string list a text key.
        auto row = std::find_if(m.rows.begin(), m.rows.end(), [&](const Row &r) {
            return strcmp(r.suffix, want.suffix) == 0;
        });
        ASSERT_NE(row, m.rows.end());
        EXPECT_EQ(want.numeric != 0, row->kind == CFG_INT || row->kind == CFG_INT_ZERO);
        EXPECT_EQ(want.numeric == 0, row->kind == CFG_STR);
    }
}

// Expected rows of a choice list; numeric values written in decimal.
struct List {
    const char *name;
    const cfg_choice *list;
    bool numeric;
    std::vector<std::pair<const char *, const char *>> rows;
};

inline void check_list(const List &l) {
    SCOPED_TRACE(l.name);
    size_t i = 0;
    for (; l.list[i].label; i++) {
        ASSERT_LT(i, l.rows.size()) << "extra row " << l.list[i].label;
        EXPECT_STREQ(l.list[i].label, l.rows[i].first);
        if (l.numeric) {
            EXPECT_EQ(std::to_string(l.list[i].value.num), l.rows[i].second);
        } else {
            ASSERT_NE(l.list[i].value.str, nullptr);
            EXPECT_STREQ(l.list[i].value.str, l.rows[i].second);
        }
    }
    EXPECT_EQ(i, l.rows.size());
    EXPECT_EQ(l.list[i].value.num, 0u);
}

// One hook run: the index selects the script, the argument is fixed.
struct HookCase {
    const char *hook;
    int (*fn)(int);
    int index;
    const char *script;  // name under /etc/rc.d/init.d
    const char *arg;
};

class TunnelTest : public kt::RootTest {
  protected:
    // Stand-ins for the unnumbered script and numbers 1 to 9 of its stem
    // all exist, so running the wrong one shows in the log. The hook's
    // result follows the chosen script's real exit status.
    void check_hook(const HookCase &c) {
        SCOPED_TRACE(std::string(c.hook) + "(" + std::to_string(c.index) + ")");
        std::string stem = c.script;
        while (!stem.empty() && isdigit(static_cast<unsigned char>(stem.back())))
            stem.pop_back();
        service(stem);
        for (int i = 1; i <= 9; i++) service(stem + std::to_string(i));
        service(c.script);
        const std::string run = std::string("/etc/rc.d/init.d/") + c.script + " " + c.arg;

        unlink(log_path().c_str());
        EXPECT_EQ(c.fn(c.index), 1);
        EXPECT_EQ(runs(), std::vector<std::string>{run});

        service(c.script, 3);
        unlink(log_path().c_str());
        EXPECT_EQ(c.fn(c.index), 0);
        EXPECT_EQ(runs(), std::vector<std::string>{run});

        service(c.script, 0, "kill -KILL $$");
        unlink(log_path().c_str());
        EXPECT_EQ(c.fn(c.index), 0) << "a script killed by a signal failed";
        EXPECT_EQ(runs(), std::vector<std::string>{run});

        unlink(p(std::string("/etc/rc.d/init.d/") + c.script).c_str());
        unlink(log_path().c_str());
        EXPECT_EQ(c.fn(c.index), 0) << "a missing script failed";
        EXPECT_TRUE(runs().empty());
    }
};

}  // namespace tun
