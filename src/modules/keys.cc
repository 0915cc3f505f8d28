#include "modules/keys.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "util/guard.h"
#include "util/text.h"

namespace kst {
namespace {

// The instance numbers each row is expanded with: [lo, hi] of the index
// group it belongs to, [0, 0] outside a group.
struct range {
    unsigned lo, hi;
};

// The ranges of a table's rows, in one pass: a row that opens a group runs
// to the group's closing row, or alone with its first number when the
// group never closes.
class range_walk {
  public:
    explicit range_walk(const cfg_entry *table) : table_(table) {}
    // The range of row i; rows are asked in order, from 0.
    range next(size_t i) {
        if (!in_group_ || i > end_) {
            in_group_ = false;
            if (!table_[i].first) return {0, 0};
            open(i);
        }
        return r_;
    }

  private:
    void open(size_t i) {
        size_t j = i;
        while (table_[j].name && !table_[j].last) j++;
        in_group_ = true;
        if (table_[j].name) {
            r_ = {table_[i].first, table_[j].last};
            end_ = j;
        } else {
            r_ = {table_[i].first, table_[i].first};
            end_ = SIZE_MAX;
        }
    }
    const cfg_entry *table_;
    range r_{0, 0};
    bool in_group_ = false;
    size_t end_ = 0;  // the group's last row
};

// The number that key's middle part spells for a "%u" or "%s" pattern, when
// it is one that the expansion writes (decimal, no leading zero; "%s" writes
// nothing for 1 and below).
bool middle_number(std::string_view mid, bool numbered_always, unsigned lo, unsigned hi,
                   unsigned &n) {
    if (mid.empty()) {
        if (numbered_always || lo > 1) return false;
        n = lo;
        return true;
    }
    if (mid.size() > 3 || mid[0] == '0') return false;
    unsigned v = 0;
    for (char c : mid) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v < lo || v > hi) return false;
    if (!numbered_always && v < 2) return false;
    n = v;
    return true;
}

// Where a row's pattern takes its number: the "%u" or "%s" at, or npos for
// a row that names one key.
size_t pattern_at(std::string_view pat) {
    size_t at = pat.find('%');
    if (at == std::string_view::npos || at + 1 >= pat.size() ||
        (pat[at + 1] != 'u' && pat[at + 1] != 's'))
        return std::string_view::npos;
    return at;
}

bool row_matches(const cfg_entry &row, range r, std::string_view key, unsigned &n) {
    std::string_view pat = row.name;
    size_t at = pattern_at(pat);
    if (at == std::string_view::npos) {
        n = 0;
        return ascii_ieq(pat, key);
    }
    std::string_view pre = pat.substr(0, at), post = pat.substr(at + 2);
    if (key.size() < pre.size() + post.size()) return false;
    if (!ascii_ieq(pre, key.substr(0, pre.size()))) return false;
    if (!ascii_ieq(post, key.substr(key.size() - post.size()))) return false;
    std::string_view mid = key.substr(pre.size(), key.size() - pre.size() - post.size());
    bool always = pat[at + 1] == 'u';
    if (r.lo == 0 && r.hi == 0) {
        // Outside a group the pattern is expanded with 0.
        n = 0;
        return always ? mid == "0" : mid.empty();
    }
    return middle_number(mid, always, r.lo, r.hi, n);
}

// ---- The index of a table ---------------------------------------------------
//
// A key names a row that names it alone (compared ignoring ASCII case), or
// a pattern row whose text before and after the number it spells matches.
// Each row is hashed once under that text: the name, or the text before
// the number with the text after it (the number left out). A lookup hashes
// the key as a name, and for every length of text before a number that the
// table has, with none to three digits after it left out; every row so
// found is checked in full, and the first in table order wins, as a walk
// of the whole table would find it.

// FNV-1a over upper-cased ASCII.
struct fold_hash {
    uint32_t h = 2166136261u;
    void add(std::string_view s) {
        for (char c : s) add(c);
    }
    void add(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
        h = (h ^ u) * 16777619u;
    }
    // Between the text before a number and the text after it.
    void gap() { h = (h ^ 0x100u) * 16777619u; }
};

struct table_index {
    const cfg_entry *table = nullptr;
    std::vector<range> ranges;
    std::vector<unsigned> pre_lengths;  // ascending, each once
    struct slot {
        uint32_t hash;
        uint32_t row;  // kEmpty: free
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;
    std::vector<slot> slots;  // open addressing, a power of two long
    size_t mask = 0;

    explicit table_index(const cfg_entry *t) : table(t) {
        size_t rows = 0;
        while (t[rows].name) rows++;
        size_t size = 16;
        while (size < 2 * rows) size *= 2;
        slots.assign(size, slot{0, kEmpty});
        mask = size - 1;
        range_walk walk(t);
        for (size_t i = 0; i < rows; i++) {
            ranges.push_back(walk.next(i));
            if (t[i].type > CFG_NET6) continue;
            std::string_view pat = t[i].name;
            size_t at = pattern_at(pat);
            fold_hash h;
            if (at == std::string_view::npos) {
                h.add(pat);
            } else {
                h.add(pat.substr(0, at));
                h.gap();
                h.add(pat.substr(at + 2));
                unsigned len = static_cast<unsigned>(at);
                auto it = pre_lengths.begin();
                while (it != pre_lengths.end() && *it < len) ++it;
                if (it == pre_lengths.end() || *it != len) pre_lengths.insert(it, len);
            }
            size_t s = h.h & mask;
            while (slots[s].row != kEmpty) s = (s + 1) & mask;
            slots[s] = {h.h, static_cast<uint32_t>(i)};
        }
    }

    // Checks every row hashed under h; keeps the first that yields key.
    void probe(uint32_t h, std::string_view key, size_t &best, unsigned &number) const {
        for (size_t s = h & mask; slots[s].row != kEmpty; s = (s + 1) & mask) {
            const slot &e = slots[s];
            unsigned n = 0;
            if (e.hash == h && e.row < best && row_matches(table[e.row], ranges[e.row], key, n)) {
                best = e.row;
                number = n;
            }
        }
    }

    bool find(std::string_view key, size_t &row, unsigned &number) const {
        size_t best = SIZE_MAX;
        fold_hash whole;
        whole.add(key);
        probe(whole.h, key, best, number);
        fold_hash pre;
        size_t done = 0;
        for (unsigned len : pre_lengths) {
            if (len > key.size()) break;
            pre.add(key.substr(done, len - done));
            done = len;
            for (size_t digits = 0; digits <= 3 && len + digits <= key.size(); digits++) {
                if (digits > 0 && (key[len + digits - 1] < '0' || key[len + digits - 1] > '9'))
                    break;
                fold_hash h = pre;
                h.gap();
                h.add(key.substr(len + digits));
                probe(h.h, key, best, number);
            }
        }
        if (best == SIZE_MAX) return false;
        row = best;
        return true;
    }
};

// One index per table of the catalogue, built when the table is first
// searched and kept for the process.
struct catalogue_indexes {
    size_t count = 0;
    std::unique_ptr<std::once_flag[]> once;
    std::unique_ptr<std::unique_ptr<table_index>[]> index;
    catalogue_indexes() {
        while (CFG_CATALOGUE[count].file) count++;
        once = std::make_unique<std::once_flag[]>(count);
        index = std::make_unique<std::unique_ptr<table_index>[]>(count);
    }
};

const table_index *index_of(const cfg_entry *table) {
    static catalogue_indexes all;
    for (size_t i = 0; i < all.count; i++) {
        if (CFG_CATALOGUE[i].table != table) continue;
        std::call_once(all.once[i],
                       [&] { all.index[i] = std::make_unique<table_index>(table); });
        return all.index[i].get();
    }
    return nullptr;
}

}  // namespace

bool match_key(const cfg_entry *table, std::string_view key, size_t &row, unsigned &number) {
    if (!table) return false;
    if (const table_index *ix = index_of(table)) return ix->find(key, row, number);
    // A table outside the catalogue: one walk.
    range_walk walk(table);
    for (size_t i = 0; table[i].name; i++) {
        range r = walk.next(i);
        if (table[i].type > CFG_NET6) continue;
        unsigned n = 0;
        if (row_matches(table[i], r, key, n)) {
            row = i;
            number = n;
            return true;
        }
    }
    return false;
}

const cfg_key_info *row_info(const cfg_catalogue_entry &m, size_t row) {
    if (!m.table || !m.keys) return nullptr;
    const char *pattern = m.table[row].name;
    // The lists follow the table's order; search only when they do not.
    size_t i = 0;
    for (; i < row && m.keys[i].pattern; i++) {
    }
    if (i == row && m.keys[i].pattern && strcmp(m.keys[i].pattern, pattern) == 0) return &m.keys[i];
    for (const cfg_key_info *k = m.keys; k->pattern; k++)
        if (strcmp(k->pattern, pattern) == 0) return k;
    return nullptr;
}

const cfg_serve *row_serve(const cfg_catalogue_entry &m, const char *pattern) {
    for (const cfg_serve *s = m.serves; s && s->pattern; s++)
        if (strcmp(s->pattern, pattern) == 0) return s;
    return nullptr;
}

}  // namespace kst

extern "C" {

const cfg_catalogue_entry *cfg_catalogue_find(const char *name) {
    if (!name) return nullptr;
    std::string_view want = name;
    if (want.substr(0, 9) == "settings.") want.remove_prefix(9);
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
        if (want == e->name) return e;
    return nullptr;
}

const cfg_key_info *cfg_key_info_find(const cfg_catalogue_entry *m, const char *key) {
    if (!m || !key) return nullptr;
    return kst::guard(static_cast<const cfg_key_info *>(nullptr), [&]() -> const cfg_key_info * {
        size_t row = 0;
        unsigned n = 0;
        if (!kst::match_key(m->table, key, row, n)) return nullptr;
        return kst::row_info(*m, row);
    });
}

int cfg_key_instance(const cfg_catalogue_entry *m, const char *key) {
    if (!m || !key) return -1;
    return kst::guard(-1, [&] {
        size_t row = 0;
        unsigned n = 0;
        if (!kst::match_key(m->table, key, row, n)) return -1;
        if (n != 0 && strstr(m->table[row].name, "%s")) return static_cast<int>(n) - 1;
        if (!m->stem) return -1;
        std::string_view k = key, stem = m->stem;
        if (k.size() <= stem.size() || !kst::ascii_ieq(k.substr(0, stem.size()), stem)) return -1;
        k.remove_prefix(stem.size());
        if (k[0] == '_') return 0;
        size_t digits = 0;
        unsigned v = 0;
        while (digits < k.size() && digits < 3 && k[digits] >= '0' && k[digits] <= '9')
            v = v * 10 + static_cast<unsigned>(k[digits++] - '0');
        if (digits == 0 || digits >= k.size() || k[digits] != '_' || v < 1) return -1;
        return static_cast<int>(v) - 1;
    });
}

}  // extern "C"
