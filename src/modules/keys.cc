/*
 * Turns a concrete key such as IPSEC2_MTU back into the table row and instance number it came
 * from, and finds what the catalogue knows about that row. group_ranges works out the instance
 * span of each row, row_matches tests the key against one pattern, and match_key returns the first
 * hit. The C functions check their pointers and then run these steps inside kst::guard. Nothing is
 * kept between calls, so they may come in any order.
 */
#include "modules/keys.h"

#include <cstring>
#include <string>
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

// The upper bound is known only at the row that closes a group, so rows start as [0, 0] and are
// filled in backwards from there. In the IPsec table the first row has 1 and the last has 4, so
// all rows become [1, 4].
std::vector<range> group_ranges(const cfg_entry *table) {
    std::vector<range> out;
    size_t opener = 0;
    bool open = false;
    for (size_t i = 0; table[i].name; i++) {
        out.push_back({0, 0});
        if (!open && table[i].first) {
            open = true;
            opener = i;
        }
        // Tested after the opening check, so one row that sets both numbers forms a group of its
        // own.
        if (open && table[i].last) {
            for (size_t j = opener; j <= i; j++) out[j] = {table[opener].first, table[i].last};
            open = false;
        }
    }
    // A group that never closes runs once, with its first number.
    if (open)
        for (size_t j = opener; j < out.size(); j++)
            out[j] = {table[opener].first, table[opener].first};
    return out;
}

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

bool row_matches(const cfg_entry &row, range r, std::string_view key, unsigned &n) {
    std::string_view pat = row.name;
    size_t at = pat.find('%');
    if (at == std::string_view::npos || at + 1 >= pat.size() ||
        (pat[at + 1] != 'u' && pat[at + 1] != 's')) {
        n = 0;
        return ascii_ieq(pat, key);
    }
    std::string_view pre = pat.substr(0, at), post = pat.substr(at + 2);
    // In a shorter key the prefix and suffix would overlap and the length of the middle part would
    // wrap round.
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

}  // namespace

bool match_key(const cfg_entry *table, std::string_view key, size_t &row, unsigned &number) {
    if (!table) return false;
    std::vector<range> ranges = group_ranges(table);
    for (size_t i = 0; table[i].name; i++) {
        // Skipped rows still have their place in ranges, which keeps the index i valid for both.
        if (table[i].type > CFG_NET6) continue;
        unsigned n = 0;
        if (row_matches(table[i], ranges[i], key, n)) {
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
    // Steps forward instead of indexing directly, as the list may end before row.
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
