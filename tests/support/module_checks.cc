#include "support/module_checks.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace kt {

// The lines keep the order of want, which is also the order expected in a saved file.
std::vector<std::string> absent_lines(const std::vector<Want> &want) {
    std::vector<std::string> out;
    for (const Want &w : want) out.push_back(w.key + "=" + absent_form(w.kind));
    return out;
}

void expect_layout(const cfg_entry *table, const std::vector<Want> &want) {
    std::vector<Key> got = expand(table);
    // The sizes must agree before the loop, which indexes both vectors. Order counts: the same
    // keys in another sequence fail.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("key " + std::to_string(i) + " " + want[i].key);
        EXPECT_EQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].type, want[i].kind);
        EXPECT_EQ(got[i].offset, want[i].offset);
    }
}

// ---- Records ------------------------------------------------------------------

Record::Record(size_t size, unsigned char fill)
    : size_(size),
      fill_(fill),
      words_((size + 2 * kGuard + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)) {
    // The buffer holds guard, record and guard, rounded up to whole max_align_t words; with
    // 16-byte words, 100 bytes take (100 + 15) / 16 = 7. The fill covers the rounding slack as
    // well.
    memset(static_cast<void *>(words_.data()), fill, words_.size() * sizeof(std::max_align_t));
}

// The second guard starts right after the record's last byte, so an overrun of a single byte
// shows, unless it happens to write the fill value itself.
bool Record::guards_intact() const {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(words_.data());
    for (size_t i = 0; i < kGuard; i++)
        if (b[i] != fill_ || b[kGuard + size_ + i] != fill_) return false;
    return true;
}

// Copies the record without its guards. Pointers are copied as plain bytes, so comparing snapshots
// reveals a replaced pointer but not a change in what it points to.
std::vector<unsigned char> Record::snapshot() const {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(words_.data()) + kGuard;
    return {b, b + size_};
}

namespace {

// A pointer element that the load never wrote still holds the fill bytes.
bool unwritten(const unsigned char *e) {
    // Callers test this before they follow a pointer, since fill bytes are no valid address. It
    // holds only for records filled with kFill.
    for (size_t i = 0; i < sizeof(void *); i++)
        if (e[i] != Record::kFill) return false;
    return true;
}

template <class T>
T read_as(const unsigned char *e) {
    // Copying the bytes avoids reading the raw buffer through a pointer of another type and needs
    // no alignment.
    T v;
    memcpy(&v, e, sizeof v);
    return v;
}

// Reads exactly 16 bytes, the size of an IPv6 address, so the caller must rule out null first.
bool all_zero(const unsigned char *a) {
    for (int i = 0; i < 16; i++)
        if (a[i]) return false;
    return true;
}

// The elements the file checks look at: the expected keys, or the table's
// walk where only lines are expected.
std::vector<Want> elements(const Module &m) {
    // Without stated keys the kinds and offsets come from the table under test, so a wrong offset
    // there is not noticed by comparing against this list.
    if (!m.keys.empty()) return m.keys;
    std::vector<Want> out;
    for (const Key &k : expand(m.table)) out.push_back({k.key, k.type, k.offset});
    return out;
}

// Which bytes of a record of size the table's elements fill.
std::vector<bool> covered_bytes(const cfg_entry *table, size_t size) {
    std::vector<bool> covered(size, false);
    // Bytes past the record's end are dropped to keep the index in range; check_uncovered reports
    // such elements through uncovered_bytes.
    for (const Key &k : expand(table))
        for (size_t i = 0; i < k.size && k.offset + i < size; i++) covered[k.offset + i] = true;
    return covered;
}

// Every byte that no key fills still holds fill.
void expect_uncovered_kept(Record &r, const std::vector<bool> &covered, unsigned char fill,
                           const char *when) {
    size_t changed = 0, first = 0;
    // The counter is touched only for a changed byte, so first keeps the offset of the earliest
    // one. The whole record then gives one failure instead of one for each byte.
    for (size_t i = 0; i < r.size(); i++)
        if (!covered[i] && r.bytes()[i] != fill && changed++ == 0) first = i;
    EXPECT_EQ(changed, 0u) << when << " wrote " << changed
                           << " bytes that no key fills, the first at offset " << first;
}

std::vector<std::string> absent_table_lines(const cfg_entry *table) {
    std::vector<std::string> out;
    // A line's index is its key's place in the expansion; expect_one_line relies on that to
    // replace a single line.
    for (const Key &k : expand(table)) out.push_back(k.key + "=" + absent_form(k.type));
    return out;
}

}  // namespace

// An absent string or IPv6 value must be an allocated empty one, not null. The unwritten test
// precedes the read because following a fill pointer would crash. A failed ASSERT leaves only this
// function, so callers look at HasFatalFailure before they save.
void expect_absent(const unsigned char *rec, const std::string &key, cfg_type kind, size_t offset) {
    SCOPED_TRACE(key);
    const unsigned char *e = rec + offset;
    switch (kind) {
        case CFG_STR: {
            ASSERT_FALSE(unwritten(e)) << "not written by the load";
            const char *s = read_as<const char *>(e);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s, "");
            break;
        }
        case CFG_INT:
        case CFG_INT_ZERO:
        case CFG_IP: EXPECT_EQ(read_as<uint32_t>(e), 0u); break;
        case CFG_INTS: EXPECT_EQ(read_as<int32_t>(e), 0); break;
        case CFG_NET: {
            cfg_ipnet n = read_as<cfg_ipnet>(e);
            EXPECT_EQ(n.addr, 0u);
            EXPECT_EQ(n.prefix, 0u);
            break;
        }
        case CFG_IP6: {
            ASSERT_FALSE(unwritten(e)) << "not written by the load";
            const unsigned char *a = read_as<const unsigned char *>(e);
            ASSERT_NE(a, nullptr);
            EXPECT_TRUE(all_zero(a));
            break;
        }
        case CFG_NET6: {
            ASSERT_FALSE(unwritten(e)) << "not written by the load";
            cfg_ip6net n = read_as<cfg_ip6net>(e);
            ASSERT_NE(n.addr, nullptr);
            EXPECT_TRUE(all_zero(n.addr));
            EXPECT_EQ(n.prefix, 0u);
            break;
        }
        default: ADD_FAILURE() << "kind " << kind << " in a module table";
    }
}

// The expected value is decoded from the file text with the C library and not with the cfg
// getters, so a mistake in a getter cannot cancel itself out.
void expect_value(const unsigned char *rec, const std::string &key, cfg_type kind, size_t offset,
                  const std::string &text) {
    SCOPED_TRACE(key + "=" + text);
    const unsigned char *e = rec + offset;
    switch (kind) {
        case CFG_STR: {
            // One pair of enclosing quotes is not part of the loaded string. The length test keeps
            // a lone quote character from being taken as both ends.
            std::string want = text;
            if (want.size() >= 2 && want.front() == '"' && want.back() == '"')
                want = want.substr(1, want.size() - 2);
            ASSERT_FALSE(unwritten(e)) << "not written by the load";
            const char *s = read_as<const char *>(e);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(std::string(s), want);
            break;
        }
        case CFG_INT:
        case CFG_INT_ZERO:
            EXPECT_EQ(read_as<uint32_t>(e), strtoul(text.c_str(), nullptr, 10));
            break;
        case CFG_INTS: EXPECT_EQ(read_as<int32_t>(e), strtol(text.c_str(), nullptr, 10)); break;
        case CFG_IP: {
            in_addr a{};
            ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &a), 1);
            EXPECT_EQ(read_as<uint32_t>(e), ntohl(a.s_addr));
            break;
        }
        case CFG_NET: {
            size_t slash = text.find('/');
            ASSERT_NE(slash, std::string::npos);
            in_addr a{};
            ASSERT_EQ(inet_pton(AF_INET, text.substr(0, slash).c_str(), &a), 1);
            cfg_ipnet n = read_as<cfg_ipnet>(e);
            EXPECT_EQ(n.addr, ntohl(a.s_addr));
            EXPECT_EQ(n.prefix, strtoul(text.c_str() + slash + 1, nullptr, 10));
            break;
        }
        case CFG_IP6: {
            unsigned char want[16];
            ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), want), 1);
            ASSERT_FALSE(unwritten(e)) << "not written by the load";
            const unsigned char *a = read_as<const unsigned char *>(e);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(memcmp(a, want, 16), 0);
            break;
        }
        case CFG_NET6: {
            size_t slash = text.find('/');
            ASSERT_NE(slash, std::string::npos);
            unsigned char want[16];
            ASSERT_EQ(inet_pton(AF_INET6, text.substr(0, slash).c_str(), want), 1);
            ASSERT_FALSE(unwritten(e)) << "not written by the load";
            cfg_ip6net n = read_as<cfg_ip6net>(e);
            ASSERT_NE(n.addr, nullptr);
            EXPECT_EQ(memcmp(n.addr, want, 16), 0);
            EXPECT_EQ(n.prefix, strtoul(text.c_str() + slash + 1, nullptr, 10));
            break;
        }
        default: ADD_FAILURE() << "kind " << kind << " in a module table";
    }
}

// ---- Module files -------------------------------------------------------------

Module keyed(const char *file, const cfg_entry *table, size_t size, std::vector<Want> keys) {
    // The lines are built from keys before keys is moved into the module; the other way round they
    // would come out empty.
    Module m{file, table, size, 0, absent_lines(keys), {}};
    m.keys = std::move(keys);
    return m;
}

// The two checks complete each other: the first compares the keys that exist, the second accounts
// for the bytes that no key fills.
void expect_keyed_table(const KeyedModule &m) {
    SCOPED_TRACE(m.file);
    expect_layout(m.table, m.rows);
    expect_uncovered(m.table, m.size, m.keyless_bytes);
}

// The root is looked up on each call, so it must already be set when a check starts.
std::string module_path(const char *file) { return std::string(cfg_root_get()) + "/etc/" + file; }

// Two rounds: loading with no file must give absent values and save them as the expected lines,
// and loading those lines must give the absent values again.
void expect_saved_from_nothing(const Module &m) {
    SCOPED_TRACE(m.file);
    // A line_count of zero means that no separate count was stated.
    if (m.line_count) {
        ASSERT_EQ(m.lines.size(), m.line_count) << "expected lines";
    }
    const std::string path = module_path(m.file);
    // The file may not exist, so the result is ignored.
    unlink(path.c_str());
    const std::vector<Want> want = elements(m);
    {
        Record r(m.size);
        cfg_load(m.file, m.table, r.get());
        for (const Want &w : want) expect_absent(r.bytes(), w.key, w.kind, w.offset);
        EXPECT_TRUE(r.guards_intact()) << "the load wrote outside the record";
        // HasFatalFailure covers the whole running test, so a fatal failure from an earlier check
        // also skips the save.
        if (!::testing::Test::HasFatalFailure()) {
            EXPECT_EQ(cfg_save(m.file, m.table, r.get()), 1);
            std::vector<std::string> lines = lines_of(read_file(path));
            EXPECT_EQ(lines.size(), m.lines.size());
            EXPECT_EQ(lines, m.lines);
        }
        free_record(m.table, r.get());
    }
    // The second round reads the file that the save wrote, and after a fatal failure that save did
    // not happen.
    if (::testing::Test::HasFatalFailure()) return;
    // The saved lines load back as the absent values.
    Record again(m.size);
    cfg_load(m.file, m.table, again.get());
    for (const Want &w : want) expect_absent(again.bytes(), w.key, w.kind, w.offset);
    EXPECT_TRUE(again.guards_intact());
    free_record(m.table, again.get());
}

std::string distinct_file(const cfg_entry *table) {
    std::string text;
    unsigned n = 0;
    // The number passed to distinct_value is the key's position, as in expect_round_trip, so the
    // values can be told apart by place.
    for (const Key &k : expand(table)) text += k.key + "=" + distinct_value(k.type, n++) + "\n";
    return text;
}

// Since the values are distinct, two keys with swapped offsets are caught, which equal values
// would hide. The saved lines must equal the input, so distinct_value has to give text in the form
// a save writes.
void expect_round_trip(const Module &m) {
    SCOPED_TRACE(m.file);
    const std::string path = module_path(m.file);
    const std::vector<Want> want = elements(m);
    std::string text;
    std::vector<std::string> values;
    for (size_t i = 0; i < want.size(); i++) {
        // Each value is kept beside the text, to be compared with the loaded element of the same
        // index.
        values.push_back(distinct_value(want[i].kind, unsigned(i)));
        text += want[i].key + "=" + values.back() + "\n";
    }
    write_file(path, text);

    Record r(m.size);
    cfg_load(m.file, m.table, r.get());
    for (size_t i = 0; i < want.size(); i++)
        expect_value(r.bytes(), want[i].key, want[i].kind, want[i].offset, values[i]);
    EXPECT_TRUE(r.guards_intact()) << "the load wrote outside the record";
    const std::vector<bool> covered = covered_bytes(m.table, m.size);
    expect_uncovered_kept(r, covered, Record::kFill, "the load");
    if (!::testing::Test::HasFatalFailure()) {
        const std::vector<unsigned char> before = r.snapshot();
        // With the input file gone, the lines read below can only come from the save.
        ASSERT_EQ(unlink(path.c_str()), 0);
        EXPECT_EQ(cfg_save(m.file, m.table, r.get()), 1);
        // This compares the record's own bytes, pointers included, not the strings and addresses
        // behind them.
        EXPECT_TRUE(r.snapshot() == before) << "the save changed the record";
        EXPECT_TRUE(r.guards_intact());
        EXPECT_EQ(lines_of(read_file(path)), lines_of(text));
    }
    free_record(m.table, r.get());
}

// ---- Bytes without a key ------------------------------------------------------

namespace {

// With spans the place of each keyless byte is known and checked. Without them only their number
// is, and the gaps are examined just when keyless_bytes is zero.
void check_uncovered(const cfg_entry *table, size_t size, size_t keyless_bytes,
                     const std::vector<Span> *spans, size_t padding) {
    std::vector<bool> covered = covered_bytes(table, size);
    bool inside = false;
    const size_t uncovered = uncovered_bytes(table, size, &inside);
    EXPECT_TRUE(inside) << "an element lies outside the record";
    if (spans) {
        for (const Span &s : *spans)
            for (size_t i = 0; i < s.size; i++) {
                // Fatal, because the next lines index covered with this offset.
                ASSERT_LT(s.offset + i, size);
                EXPECT_FALSE(covered[s.offset + i])
                    << "a key fills keyless offset " << s.offset + i;
                // Marking the byte makes overlapping spans fail, and leaves only padding uncovered
                // for the gap check at the end.
                covered[s.offset + i] = true;
            }
    }
    // On the 32-bit board records have no padding.
    if (padding == kAnyPadding && sizeof(void *) == 4) padding = 0;
    // A stated padding demands an exact total: 4 keyless bytes and 4 of padding must leave 8
    // uncovered. With kAnyPadding the total is only a lower bound, since padding depends on the
    // platform.
    if (padding != kAnyPadding)
        EXPECT_EQ(uncovered, keyless_bytes + padding);
    else
        EXPECT_GE(uncovered, keyless_bytes);
    // Where every keyless byte is known, the rest is alignment padding.
    if (!spans && keyless_bytes) return;
    // Each remaining gap must be shorter than a pointer's alignment and end on such a boundary.
    // With 8-byte alignment, bytes 20 to 24 pass, while 16 to 24 are a full 8 bytes and fail as a
    // possible forgotten field.
    for (size_t i = 0; i < size;) {
        if (covered[i]) {
            i++;
            continue;
        }
        size_t end = i;
        while (end < size && !covered[end]) end++;
        EXPECT_TRUE(end - i < alignof(void *) && end % alignof(void *) == 0)
            << "bytes " << i << " to " << end << " have no key and are not padding";
        i = end;
    }
}

// Loads and saves a record filled with a mark and expects the mark to survive both in every byte
// that no key fills.
void check_keyless_kept(const Module &m) {
    constexpr unsigned char kMark = 0xA5;
    const std::string path = module_path(m.file);
    const std::string text = distinct_file(m.table);
    write_file(path, text);
    const std::vector<bool> covered = covered_bytes(m.table, m.size);
    Record r(m.size, kMark);
    cfg_load(m.file, m.table, r.get());
    expect_uncovered_kept(r, covered, kMark, "the load");
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(cfg_save(m.file, m.table, r.get()), 1);
    expect_uncovered_kept(r, covered, kMark, "the save");
    free_record(m.table, r.get());
    // The whole text is compared, not just its lines, so a stray byte anywhere in the file fails.
    EXPECT_EQ(read_file(path), text) << "the save wrote a trace of a keyless byte";
}

}  // namespace

void expect_uncovered(const cfg_entry *table, size_t size, size_t keyless_bytes, size_t padding) {
    // The null spans pointer says that the places of the keyless bytes are unknown.
    check_uncovered(table, size, keyless_bytes, nullptr, padding);
}

void expect_uncovered(const cfg_entry *table, size_t size, const std::vector<Span> &keyless) {
    size_t bytes = 0;
    // Overlapping spans would be counted twice here, but check_uncovered fails on them by itself.
    for (const Span &s : keyless) bytes += s.size;
    check_uncovered(table, size, bytes, &keyless, kAnyPadding);
}

// The table is checked first, then a real load and save.
void expect_keyless(const Module &m, size_t keyless_bytes, size_t padding) {
    SCOPED_TRACE(m.file);
    expect_uncovered(m.table, m.size, keyless_bytes, padding);
    check_keyless_kept(m);
}

void expect_keyless(const Module &m, const std::vector<Span> &keyless) {
    SCOPED_TRACE(m.file);
    expect_uncovered(m.table, m.size, keyless);
    check_keyless_kept(m);
}

// ---- One line of a file -------------------------------------------------------

void expect_one_line(const LineCase &c) {
    // The file holds a single line. The case's own check judges the target element, all other
    // elements must be absent, and the save must give the absent file with one line replaced.
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    const std::string path = module_path(c.file);
    write_file(path, c.line + "\n");
    Record r(c.size);
    cfg_load(c.file, c.table, r.get());
    c.check(r.get());
    bool seen = false;
    for (const Key &k : expand(c.table)) {
        // The target is recognised by its offset and skipped, as c.check has already judged it.
        if (k.offset == c.target) {
            seen = true;
            continue;
        }
        expect_absent(r.bytes(), k.key, k.type, k.offset);
    }
    // If no key has the target's offset, the case names a place that the table does not fill.
    EXPECT_TRUE(seen) << "no row describes the element of " << c.line;
    EXPECT_TRUE(r.guards_intact());
    if (!::testing::Test::HasFatalFailure()) {
        EXPECT_EQ(cfg_save(c.file, c.table, r.get()), 1);
        std::vector<std::string> want = absent_table_lines(c.table);
        // An empty saved_line means the line is saved just as it was read. The index is tested
        // first so that a wrong case fails instead of writing past the vector.
        if (c.saved_index < want.size())
            want[c.saved_index] = c.saved_line.empty() ? c.line : c.saved_line;
        else
            ADD_FAILURE() << "line " << c.saved_index << " is past the saved file";
        EXPECT_EQ(lines_of(read_file(path)), want);
    }
    free_record(c.table, r.get());
}

// ---- Index groups --------------------------------------------------------------

namespace {

// The first member carries no number: prefix G and suffix ON give G_ON, G2_ON, G3_ON.
std::string group_key(const Group &g, const Group::Row &r, unsigned n) {
    std::string k = g.prefix;
    if (n > 1) k += std::to_string(n);
    return k + "_" + r.suffix;
}

size_t group_element(const Group::Row &r, unsigned n) {
    // Members count from 1 and each row is an array of its own, so member 3 of a 4-byte kind at
    // offset 0 lies at 0 + 2 * 4 = 8.
    return r.offset + (n - 1) * element_size(r.kind);
}

}  // namespace

// Gives 0, 1, 2 and so on, which as a record_order means that the fields follow the table rows.
std::vector<size_t> identity(size_t n) {
    std::vector<size_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = i;
    return v;
}

Module group_module(const Group &g) {
    std::vector<Want> keys;
    // All rows of one member come before the next member. expect_group_line computes its saved
    // index from this order.
    for (unsigned n = 1; n <= Group::kMembers; n++)
        for (const Group::Row &r : g.rows)
            keys.push_back({group_key(g, r, n), r.kind, group_element(r, n)});
    Module m = keyed(g.file, g.table, g.record_size, std::move(keys));
    m.line_count = g.saved_lines;
    return m;
}

void expect_group_table(const Group &g) {
    SCOPED_TRACE(g.file);
    size_t count = 0;
    while (g.table[count].name) count++;
    ASSERT_EQ(count, g.rows.size());
    EXPECT_EQ(g.table[count].offset, 0u);
    EXPECT_EQ(g.table[count].first, 0u);
    EXPECT_EQ(g.table[count].last, 0u);
    for (size_t i = 0; i < count; i++) {
        const cfg_entry &e = g.table[i];
        const Group::Row &r = g.rows[i];
        SCOPED_TRACE(r.suffix);
        // The member number takes the place of %s, so the pattern has to match what group_key
        // builds.
        EXPECT_EQ(std::string(e.name), std::string(g.prefix) + "%s_" + r.suffix);
        EXPECT_EQ(e.type, r.kind);
        EXPECT_EQ(e.offset, r.offset);
        // The first row opens the group at member 1 and the final row closes it with the member
        // count; rows between carry zero in both. A group of one row carries both marks.
        EXPECT_EQ(e.first, i == 0 ? 1u : 0u);
        EXPECT_EQ(e.last, i + 1 == count ? Group::kMembers : 0u);
    }
    expect_layout(g.table, group_module(g).keys);
    // Field order: offsets rise along record_order, each array right after
    // the previous one.
    ASSERT_EQ(g.record_order.size(), g.rows.size());
    // The arrays must adjoin without a gap. With four members, a 4-byte kind at offset 0 ends at
    // 16, where the next array has to start, and the last must end at the record size.
    size_t at = 0;
    for (size_t ri : g.record_order) {
        const Group::Row &r = g.rows[ri];
        EXPECT_EQ(r.offset, at) << r.suffix;
        at = r.offset + Group::kMembers * element_size(r.kind);
    }
    EXPECT_EQ(at, g.record_size);
    // Adjoining arrays leave no room, so neither keyless bytes nor padding are allowed.
    expect_uncovered(g.table, g.record_size, 0, 0);
}

void expect_group_line(const Group &g, const std::string &line, size_t row, unsigned member,
                       uint32_t value) {
    // The line must contain '=', as substr throws when find has no match. The value is read as 32
    // bits, so the row must be of a kind at least that wide.
    const Group::Row &r = g.rows[row];
    const size_t target = group_element(r, member);
    // The saved index counts whole members first: with 5 rows, member 2 and row 3 give 1 * 5 + 3 =
    // 8. The expected line joins the key the table gives this member with the input's text from
    // '=' on.
    expect_one_line({g.file, g.table, g.record_size, line, target,
                     (member - 1) * g.rows.size() + row,
                     [target, value](void *rec) {
                         uint32_t got;
                         memcpy(&got, static_cast<char *>(rec) + target, sizeof got);
                         EXPECT_EQ(got, value);
                     },
                     group_key(g, r, member) + line.substr(line.find('='))});
}

void expect_group_catalogue(const Group &g) {
    SCOPED_TRACE(g.file);
    // The ids are compared by address here and their labels by text just below.
    expect_catalogue_entry(g.file, g.table, g.record_size, g.ids, Group::kMembers);
    const char *labels[Group::kMembers] = {"1st", "2nd", "3rd", "4th"};
    for (unsigned i = 0; i < Group::kMembers; i++) EXPECT_STREQ(g.ids[i], labels[i]);
    std::vector<Serve> serves;
    for (const Group::Serve &s : g.serves) {
        serves.push_back({std::string(g.prefix) + "%s_" + s.suffix, s.list, s.numeric});
        // A numeric list serves a number key, a string list a text key.
        auto row = std::find_if(g.rows.begin(), g.rows.end(), [&](const Group::Row &r) {
            return strcmp(r.suffix, s.suffix) == 0;
        });
        ASSERT_NE(row, g.rows.end()) << s.suffix;
        // The two comparisons together also reject other kinds: a CFG_IP row fails the first if
        // the list is numeric and the second if it is not.
        EXPECT_EQ(s.numeric != 0, row->kind == CFG_INT || row->kind == CFG_INT_ZERO) << s.suffix;
        EXPECT_EQ(s.numeric == 0, row->kind == CFG_STR) << s.suffix;
    }
    expect_serves(g.file, serves);
}

// ---- Choice lists ---------------------------------------------------------------

void expect_list(const ChoiceList &l) {
    SCOPED_TRACE(l.name);
    ASSERT_NE(l.list, nullptr);
    size_t i = 0;
    for (; l.list[i].label; i++) {
        // Stops before l.rows is read past its end. A list that is too short is caught by the
        // count after the loop.
        ASSERT_LT(i, l.rows.size()) << "extra row " << l.list[i].label;
        const Choice &w = l.rows[i];
        EXPECT_STREQ(l.list[i].label, w.label) << "row " << i;
        if (l.numeric) {
            // The number is given either directly or as text; in the second case 42 must match
            // "42".
            if (w.by_number) {
                EXPECT_EQ(l.list[i].value.num, w.num) << w.label;
            } else {
                ASSERT_NE(w.text, nullptr) << w.label;
                EXPECT_EQ(std::to_string(l.list[i].value.num), w.text) << w.label;
            }
        } else {
            ASSERT_NE(l.list[i].value.str, nullptr) << w.label;
            ASSERT_NE(w.text, nullptr) << w.label;
            EXPECT_STREQ(l.list[i].value.str, w.text) << w.label;
        }
    }
    EXPECT_EQ(i, l.rows.size()) << "the list ends after " << i << " rows";
    EXPECT_EQ(l.list[i].value.num, 0u) << "end row value";
}

// ---- Catalogue --------------------------------------------------------------------

const cfg_catalogue_entry *catalogue_entry(const char *file) {
    // The catalogue ends at an entry with a null file. Names are compared by content, so any equal
    // string finds the entry.
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
        if (strcmp(e->file, file) == 0) return e;
    return nullptr;
}

ptrdiff_t catalogue_index(const char *file) {
    const cfg_catalogue_entry *e = catalogue_entry(file);
    // The pointer difference is the position in the array; -1 stands for a missing file.
    return e ? e - CFG_CATALOGUE : -1;
}

void expect_catalogue_entry(const char *file, const cfg_entry *table, size_t record_size,
                            const char *const *ids, unsigned id_count) {
    SCOPED_TRACE(file);
    const cfg_catalogue_entry *e = catalogue_entry(file);
    ASSERT_NE(e, nullptr) << "not in the catalogue";
    // Tables and ids are compared by address, so a copy with equal contents does not pass.
    EXPECT_EQ(e->table, table);
    EXPECT_EQ(e->record_size, record_size);
    EXPECT_EQ(e->ids, ids);
    EXPECT_EQ(e->id_count, id_count);
}

void expect_serves(const char *file, const std::vector<Serve> &want, Order order,
                   const std::vector<ChoiceList> *lists) {
    SCOPED_TRACE(file);
    const cfg_catalogue_entry *e = catalogue_entry(file);
    ASSERT_NE(e, nullptr) << "not in the catalogue";
    ASSERT_NE(e->serves, nullptr);
    // Finds a list's expectation by address. The result is null both for an unknown list and when
    // no lists were given.
    auto list_of = [lists](const cfg_choice *list) -> const ChoiceList * {
        if (!lists) return nullptr;
        for (const ChoiceList &l : *lists)
            if (l.list == list) return &l;
        return nullptr;
    };
    using Entry = std::tuple<std::string, uintptr_t, int>;
    // The list address is held as an integer, which gives the tuples a well-defined order for
    // sorting.
    std::vector<Entry> got, exp;
    const cfg_serve *s = e->serves;
    for (; s->pattern; s++) {
        SCOPED_TRACE(s->pattern);
        got.emplace_back(s->pattern, reinterpret_cast<uintptr_t>(s->list), s->numeric);
        // The pattern is a row of the table, of a kind that the list fits.
        bool found = false;
        // The scan covers the whole table, so each row with this name must have a fitting kind.
        for (const cfg_entry *r = e->table; r->name; r++) {
            if (strcmp(r->name, s->pattern) != 0) continue;
            found = true;
            if (s->numeric)
                EXPECT_TRUE(r->type == CFG_INT || r->type == CFG_INT_ZERO) << r->name;
            else
                EXPECT_EQ(r->type, CFG_STR) << r->name;
        }
        EXPECT_TRUE(found) << "pattern is not a row of the table";
        if (lists) {
            const ChoiceList *l = list_of(s->list);
            EXPECT_NE(l, nullptr) << "serves an unknown list";
            if (l) {
                EXPECT_EQ(s->numeric != 0, l->numeric) << l->name;
            }
        }
    }
    EXPECT_EQ(s->list, nullptr) << "end entry";
    for (const Serve &w : want) {
        int numeric = w.numeric;
        // A negative numeric means that the flag is taken from the list's own description, so
        // lists must be given. If the list is not found, the entry fails and is left out, and the
        // size comparison will differ too.
        if (numeric < 0) {
            const ChoiceList *l = list_of(w.list);
            if (!l) {
                ADD_FAILURE() << w.pattern << ": its list is not among the lists";
                continue;
            }
            numeric = l->numeric ? 1 : 0;
        }
        exp.emplace_back(w.pattern, reinterpret_cast<uintptr_t>(w.list), numeric);
    }
    // Sorting both sides drops the order from the comparison. Otherwise the sequence of the serves
    // is part of what is expected.
    if (order == Order::kAny) {
        std::sort(got.begin(), got.end());
        std::sort(exp.begin(), exp.end());
    }
    EXPECT_EQ(got.size(), exp.size());
    // Running to the shorter length still shows the differing pairs when the sizes disagree.
    for (size_t i = 0; i < std::min(got.size(), exp.size()); i++) {
        SCOPED_TRACE("serve " + std::to_string(i) + " " + std::get<0>(exp[i]));
        EXPECT_EQ(std::get<0>(got[i]), std::get<0>(exp[i]));
        EXPECT_EQ(std::get<1>(got[i]), std::get<1>(exp[i])) << "list";
        EXPECT_EQ(std::get<2>(got[i]), std::get<2>(exp[i])) << "numeric";
    }
}

// Only the relative order counts, so other entries may stand between the files. A file named twice
// in a row fails, because its position does not rise.
void expect_catalogue_order(const std::vector<const char *> &files) {
    ptrdiff_t prev = -1;
    for (size_t k = 0; k < files.size(); k++) {
        ptrdiff_t pos = catalogue_index(files[k]);
        ASSERT_GE(pos, 0) << files[k];
        if (k) {
            EXPECT_GT(pos, prev) << files[k] << " after " << files[k - 1];
        }
        prev = pos;
    }
}

// ---- Hooks ------------------------------------------------------------------------

namespace {

// The slashes at both ends let it be placed directly between the root and a script name. Without
// the root it begins the run line that expect_index_hook expects.
constexpr char kScripts[] = "/etc/rc.d/init.d/";

// Removes every stand-in script and the log of their runs.
void clear_stand_ins(const std::string &root) {
    const std::string dir = root + kScripts;
    // A directory that cannot be opened is passed over, so this also works before any script was
    // placed.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *ent = readdir(d))
            if (strcmp(ent->d_name, ".") && strcmp(ent->d_name, ".."))
                unlink((dir + ent->d_name).c_str());
        closedir(d);
    }
    unlink((root + "/runs.log").c_str());
}

}  // namespace

void expect_hook_cases(const std::vector<HookCase> &cases) {
    const std::string root = cfg_root_get();
    for (const HookCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing before each case keeps scripts and log lines of the previous one out of the
        // comparison.
        clear_stand_ins(root);
        for (const auto &[name, status] : c.scripts) stand_in(root, kScripts + name, status);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(runs_under(root), c.runs);
    }
    // The last case's scripts must not remain for later checks in the same root.
    clear_stand_ins(root);
}

void expect_hook_statuses(const std::function<int()> &call, const std::string &script,
                          const std::string &run) {
    const std::string root = cfg_root_get();
    const std::string log = root + "/runs.log";
    // Drops the trailing digits, so "net2" becomes "net". The cast is needed because isdigit is
    // undefined for negative char values.
    std::string stem = script;
    while (!stem.empty() && isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
    stand_in(root, kScripts + stem, 0);
    // The numbered neighbours exist too, so a hook that picks the wrong index runs one of them and
    // shows up in the log.
    for (int i = 1; i <= 9; i++) stand_in(root, kScripts + stem + std::to_string(i), 0);
    const std::vector<std::string> once = {run};
    struct Step {
        const char *what;
        int status;
        const char *extra;
        // In the script $$ is the shell's own process, so it kills itself. Only a normal exit with
        // status 0 may give 1.
        int result;
    } steps[] = {
        {"status 0", 0, "", 1},
        {"exit 3", 3, "", 0},
        {"killed by SIGTERM", 0, "kill -TERM $$", 0},
        {"killed by SIGKILL", 0, "kill -KILL $$", 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        stand_in(root, kScripts + script, s.status, s.extra);
        // Each step starts with an empty log, so exactly one run is expected even when the script
        // is killed.
        unlink(log.c_str());
        EXPECT_EQ(call(), s.result);
        EXPECT_EQ(runs_under(root), once);
    }
    SCOPED_TRACE("missing script");
    // Only the wanted script is removed. Its neighbours stay, so the empty log shows that none of
    // them ran in its place.
    unlink((root + kScripts + script).c_str());
    unlink(log.c_str());
    EXPECT_EQ(call(), 0);
    EXPECT_TRUE(runs_under(root).empty());
}

void expect_index_hook(const IndexHook &c) {
    SCOPED_TRACE(std::string(c.hook) + "(" + std::to_string(c.index) + ")");
    // The expected run is the script's path without the root, a space and the argument.
    expect_hook_statuses([&c] { return c.fn(c.index); }, c.script,
                         std::string(kScripts) + c.script + " " + c.arg);
}

// Reads to the end before waiting: a child that fills the pipe would block, and a parent already
// in waitpid would never empty it. The end comes only once all write ends are closed, so the
// caller closes its own first. Returns -1 if the child did not exit normally.
int collect_child(pid_t child, int fd, std::string &text) {
    char buf[512];
    ssize_t k;
    while ((k = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(k));
    close(fd);
    int status = 0;
    // The test on child matters because waitpid with -1, the result of a failed fork, would wait
    // for any child.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

// Runs fn in a child process, so what it changes in memory does not reach the test, and returns
// its exit status with the error lines it logged.
Logged run_logged(const std::function<int()> &fn) {
    int fds[2];
    Logged out;
    if (pipe(fds) != 0) return out;
    // Output still buffered would be copied into the child and could turn up in the captured text
    // if fn flushes it.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        // LOG_PERROR also sends messages to stderr, which is the pipe by now. The mask lets
        // through the LOG_ERR priority alone, not the more severe ones.
        openlog("kt", LOG_PERROR, LOG_USER);
        setlogmask(LOG_MASK(LOG_ERR));
        int r = fn();
        // An exit status carries 8 bits, so a result of -1 arrives as 255. _exit skips the exit
        // handlers inherited from the test program.
        _exit(r & 0xFF);
    }
    // While the parent holds this end open, the read in collect_child never sees the end of the
    // data.
    close(fds[1]);
    std::string text;
    int status = collect_child(child, fds[0], text);
    if (status >= 0) out.result = status;
    // openlog puts "kt: " before each message; those 4 characters are cut off, and a line without
    // them is kept whole.
    for (std::string &l : lines_of(text))
        out.lines.push_back(l.rfind("kt: ", 0) == 0 ? l.substr(4) : l);
    return out;
}

}  // namespace kt
