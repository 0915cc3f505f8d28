#include "modules/keys.h"

#include <algorithm>
#include <atomic>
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
    // Three digits at most keep v at 999 or below, so the sum can't overflow.
    if (mid.size() > 3 || mid[0] == '0') return false;
    unsigned v = 0;
    for (char c : mid) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v < lo || v > hi) return false;
    // "%s" writes nothing for 1, so IPSEC1_MTU is no key although 1 is in range; IPSEC_MTU is the
    // first instance.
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

// ---- The index of a table ---------------------------------------------------
//
// A key names a row that names it alone (compared ignoring ASCII case), or
// a pattern row whose text before and after the number it spells matches.
// Each row is hashed once under that text: the name, or the text before
// the number with the text after it (the number left out). A lookup hashes
// the key as a name, and for every length of text before a number that the
// table has, with none to three digits after it left out; every row so
// found is checked in full, and the first in table order wins, as a walk
// of the whole table would find it. The hashes of all the key's prefixes
// come from one pass forward over it, those of its suffixes from one pass
// backward.

constexpr uint32_t kHashStart = 2166136261u, kPrime = 16777619u;

// One step of FNV-1a over a character with ASCII case folded (bit 5 off:
// other characters may fold together, which only costs a comparison).
inline uint32_t hash_step(uint32_t h, char c) {
    return (h ^ (static_cast<unsigned char>(c) & 0xdfu)) * kPrime;
}
uint32_t hash_forward(std::string_view s) {
    uint32_t h = kHashStart;
    for (char c : s) h = hash_step(h, c);
    return h;
}
uint32_t hash_backward(std::string_view s) {
    uint32_t h = kHashStart;
    for (size_t i = s.size(); i > 0; i--) h = hash_step(h, s[i - 1]);
    return h;
}
// A pattern row's text before and after its number, as one hash.
inline uint32_t hash_pattern(uint32_t pre, uint32_t post) {
    return (pre * 0x9e3779b1u) ^ post ^ 1u;
}

// A row as the search needs it: where its number goes, measured once.
struct row_shape {
    const char *pre;
    const char *post;
    size_t pre_len, post_len;
    bool pattern;  // has "%u" or "%s"
    bool always;   // "%u": the number is always written
};

row_shape shape_of(const cfg_entry &row) {
    std::string_view pat = row.name;
    size_t at = pattern_at(pat);
    row_shape sh{};
    sh.pre = pat.data();
    sh.pattern = at != std::string_view::npos;
    if (!sh.pattern) {
        sh.pre_len = pat.size();
    } else {
        sh.pre_len = at;
        sh.post = pat.data() + at + 2;
        sh.post_len = pat.size() - at - 2;
        sh.always = pat[at + 1] == 'u';
    }
    return sh;
}

// Keys mostly come spelled as the table spells them: an exact comparison
// first, the one that ignores case only when that fails.
inline bool same_text(const char *row, const char *key, size_t n) {
    return memcmp(row, key, n) == 0 || ascii_ieq(row, key, n);
}

bool shape_matches(const row_shape &sh, range r, std::string_view key, unsigned &n) {
    if (!sh.pattern) {
        n = 0;
        return key.size() == sh.pre_len && same_text(sh.pre, key.data(), key.size());
    }
    if (key.size() < sh.pre_len + sh.post_len) return false;
    if (!same_text(sh.pre, key.data(), sh.pre_len)) return false;
    if (!same_text(sh.post, key.data() + key.size() - sh.post_len, sh.post_len)) return false;
    std::string_view mid = key.substr(sh.pre_len, key.size() - sh.pre_len - sh.post_len);
    if (r.lo == 0 && r.hi == 0) {
        // Outside a group the pattern is expanded with 0.
        n = 0;
        return sh.always ? mid == "0" : mid.empty();
    }
    return middle_number(mid, sh.always, r.lo, r.hi, n);
}

struct table_index {
    const cfg_entry *table = nullptr;
    std::vector<range> ranges;
    std::vector<row_shape> shapes;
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
            row_shape sh = shape_of(t[i]);
            std::string_view pat = t[i].name;
            shapes.push_back(sh);
            // Rows of a kind the walk passes over name no key.
            if (t[i].type > CFG_NET6) continue;
            uint32_t h;
            if (!sh.pattern) {
                h = hash_forward(pat);
            } else {
                h = hash_pattern(hash_forward(pat.substr(0, sh.pre_len)),
                                 hash_backward(pat.substr(sh.pre_len + 2)));
                unsigned len = static_cast<unsigned>(sh.pre_len);
                auto it = pre_lengths.begin();
                while (it != pre_lengths.end() && *it < len) ++it;
                if (it == pre_lengths.end() || *it != len) pre_lengths.insert(it, len);
            }
            size_t s = h & mask;
            while (slots[s].row != kEmpty) s = (s + 1) & mask;
            slots[s] = {h, static_cast<uint32_t>(i)};
        }
    }

    // Checks every row hashed under h; keeps the first that yields key.
    void probe(uint32_t h, std::string_view key, size_t &best, unsigned &number) const {
        for (size_t s = h & mask; slots[s].row != kEmpty; s = (s + 1) & mask) {
            const slot &e = slots[s];
            unsigned n = 0;
            if (e.hash == h && e.row < best &&
                shape_matches(shapes[e.row], ranges[e.row], key, n)) {
                best = e.row;
                number = n;
            }
        }
    }

    bool find(std::string_view key, size_t &row, unsigned &number) const {
        // The hashes of the key's suffixes, longest first; a key too long
        // for the buffer has its suffixes hashed one at a time.
        constexpr size_t kMax = 128;
        uint32_t suffix[kMax + 1];
        bool buffered = key.size() <= kMax;
        if (buffered) {
            // Only the suffixes that follow a text before a number.
            size_t from =
                pre_lengths.empty() ? key.size() : std::min<size_t>(pre_lengths[0], key.size());
            suffix[key.size()] = kHashStart;
            for (size_t i = key.size(); i > from; i--)
                suffix[i - 1] = hash_step(suffix[i], key[i - 1]);
        }
        size_t best = SIZE_MAX;
        uint32_t pre = kHashStart;
        size_t done = 0;
        for (unsigned len : pre_lengths) {
            if (len > key.size()) break;
            for (; done < len; done++) pre = hash_step(pre, key[done]);
            for (size_t digits = 0; digits <= 3 && len + digits <= key.size(); digits++) {
                if (digits > 0 && (key[len + digits - 1] < '0' || key[len + digits - 1] > '9'))
                    break;
                size_t from = len + digits;
                uint32_t post = buffered ? suffix[from] : hash_backward(key.substr(from));
                probe(hash_pattern(pre, post), key, best, number);
            }
        }
        for (; done < key.size(); done++) pre = hash_step(pre, key[done]);
        probe(pre, key, best, number);
        if (best == SIZE_MAX) return false;
        row = best;
        return true;
    }
};

// One index per table of the catalogue, built under a lock when the table
// is first searched, read without one after, and kept for the process.
struct catalogue_indexes {
    size_t count = 0;
    std::unique_ptr<std::atomic<const table_index *>[]> index;
    std::mutex lock;
    // Which module a table belongs to (its first), by the table's address:
    // open addressing over the catalogue's tables.
    std::vector<std::pair<const cfg_entry *, size_t>> by_table;
    size_t mask = 0;

    static size_t spread(const cfg_entry *t) {
        return static_cast<size_t>(reinterpret_cast<uintptr_t>(t) >> 4) * 0x9e3779b1u;
    }
    catalogue_indexes() {
        while (CFG_CATALOGUE[count].file) count++;
        index = std::make_unique<std::atomic<const table_index *>[]>(count);
        size_t size = 16;
        while (size < 2 * count) size *= 2;
        by_table.assign(size, {nullptr, 0});
        mask = size - 1;
        for (size_t i = 0; i < count; i++) {
            const cfg_entry *t = CFG_CATALOGUE[i].table;
            if (!t) continue;
            size_t s = spread(t) & mask;
            while (by_table[s].first && by_table[s].first != t) s = (s + 1) & mask;
            if (!by_table[s].first) by_table[s] = {t, i};
        }
    }
    ~catalogue_indexes() {
        for (size_t i = 0; i < count; i++) delete index[i].load();
    }
    // The module whose index serves table, or count when none does.
    size_t module_of(const cfg_entry *table) const {
        for (size_t s = spread(table) & mask; by_table[s].first; s = (s + 1) & mask)
            if (by_table[s].first == table) return by_table[s].second;
        return count;
    }
};

const table_index *index_of(const cfg_entry *table) {
    static catalogue_indexes all;
    size_t i = all.module_of(table);
    if (i == all.count) return nullptr;
    if (const table_index *ix = all.index[i].load(std::memory_order_acquire)) return ix;
    std::lock_guard<std::mutex> hold(all.lock);
    if (const table_index *ix = all.index[i].load(std::memory_order_relaxed)) return ix;
    const table_index *ix = new table_index(table);
    all.index[i].store(ix, std::memory_order_release);
    return ix;
}

// The number of entries of m's key information list, counted once per
// process for the catalogue's modules.
size_t count_keys(const cfg_key_info *k) {
    size_t n = 0;
    while (k[n].pattern) n++;
    return n;
}

size_t key_list_length(const cfg_catalogue_entry &m) {
    struct lengths {
        size_t modules = 0;
        std::unique_ptr<size_t[]> n;
        lengths() {
            while (CFG_CATALOGUE[modules].file) modules++;
            n = std::make_unique<size_t[]>(modules);
            for (size_t i = 0; i < modules; i++)
                n[i] = CFG_CATALOGUE[i].keys ? count_keys(CFG_CATALOGUE[i].keys) : 0;
        }
    };
    static const lengths all;
    if (&m >= CFG_CATALOGUE && &m < CFG_CATALOGUE + all.modules)
        return all.n[static_cast<size_t>(&m - CFG_CATALOGUE)];
    return count_keys(m.keys);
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
        if (shape_matches(shape_of(table[i]), r, key, n)) {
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
    if (row < key_list_length(m) && strcmp(m.keys[row].pattern, pattern) == 0) return &m.keys[row];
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
    // "settings.ppp" and "ppp" therefore find the same entry.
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

// Returns a zero-based instance, or -1 when there is none: IPSEC3_MTU gives 2. Keys whose row has
// no "%s" number are judged by the module's stem and the digits after it.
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
        // No digits after the stem means the first instance.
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
