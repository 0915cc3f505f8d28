// The keys a change of a settings file changes, from its lines alone.
#include "core/revision/keys.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tool::rev {
namespace {

// Keys compared with ASCII case ignored.
inline char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

struct KeyEq {
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if (a[i] != b[i] && upper_char(a[i]) != upper_char(b[i])) return false;
        return true;
    }
};

// Equal keys (ASCII case ignored) hash alike: bit 5 is left out of every
// byte.
uint32_t key_hash(std::string_view k) {
    uint32_t h = 2166136261u;
    for (char c : k) h = (h ^ (static_cast<unsigned char>(c) & 0xdfu)) * 16777619u;
    return h;
}

// The first line of each key (ASCII case ignored) of a settings text, in
// order, and where each key's is: one table of slots, no node per key, as a
// whole file's keys are looked up for every file a restore replaces.
class KeyLines {
  public:
    struct Line {
        std::string_view key, line;
        uint32_t hash;  // key_hash(key)
    };

    explicit KeyLines(const Version &v) {
        if (!v.exists) return;
        std::string_view text = v.data;
        size_t slots = 16;
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        while (slots < 2 * lines) slots *= 2;
        slots_.assign(slots, 0);
        lines_.reserve(lines);
        while (!text.empty()) {
            size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            size_t eq = line.find('=');
            if (eq == std::string_view::npos || eq == 0) continue;
            std::string_view key = line.substr(0, eq);
            const uint32_t hash = key_hash(key);
            uint32_t &slot = slots_[slot_of(key, hash)];
            if (slot) continue;  // a later line of a key
            lines_.push_back({key, line, hash});
            slot = static_cast<uint32_t>(lines_.size());
        }
    }

    const std::vector<Line> &lines() const { return lines_; }
    // The first line of the key of l (a line of another text); nullptr
    // when no line has it.
    const Line *find(const Line &l) const {
        if (slots_.empty()) return nullptr;
        const uint32_t slot = slots_[slot_of(l.key, l.hash)];
        return slot ? &lines_[slot - 1] : nullptr;
    }

  private:
    // The slot that holds the key, or the empty one where it would go
    // (the table is never full: twice as many slots as lines).
    size_t slot_of(std::string_view key, uint32_t hash) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint32_t s = slots_[i];
            if (!s) return i;
            const Line &l = lines_[s - 1];
            if (l.hash == hash && KeyEq()(l.key, key)) return i;
        }
    }

    std::vector<Line> lines_;
    std::vector<uint32_t> slots_;  // 0: empty; else 1 + the index in lines_
};

// The key of a settings line (empty for no key), its '\r' dropped.
std::string_view line_key(std::string_view &line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

// Where the first line of key is in text (its index among the lines, and
// the line); index -1 when no line has it.
std::pair<long, std::string_view> first_line(std::string_view text, std::string_view key) {
    long i = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.size() > key.size() && line[key.size()] == '=' &&
            KeyEq()(line.substr(0, key.size()), key)) {
            line_key(line);
            return {i, line};
        }
        i++;
    }
    return {-1, {}};
}

// A change of a few lines: only the keys of the lines between the common
// first and last lines of both texts can have changed (a key with no line
// there has the same first line in both). False when too many lines differ
// for this to pay (the caller compares every key then).
bool few_changed_keys(std::string_view a, std::string_view b, std::vector<std::string> &out,
                      size_t &count) {
    constexpr size_t kMaxKeys = 16;
    size_t pre = 0;
    const size_t shorter = std::min(a.size(), b.size());
    while (pre < shorter && a[pre] == b[pre]) pre++;
    while (pre > 0 && a[pre - 1] != '\n') pre--;  // whole lines
    size_t suf = 0;
    while (suf < shorter - pre && a[a.size() - 1 - suf] == b[b.size() - 1 - suf]) suf++;
    // The common end, from a line's start in both texts.
    std::string_view tail = a.substr(a.size() - suf);
    if (suf < a.size() - pre || suf < b.size() - pre) {
        size_t nl = tail.find('\n');
        tail = nl == std::string_view::npos ? std::string_view() : tail.substr(nl + 1);
    }
    std::vector<std::string_view> keys;
    for (std::string_view mid : {a.substr(pre, a.size() - pre - tail.size()),
                                 b.substr(pre, b.size() - pre - tail.size())}) {
        while (!mid.empty()) {
            size_t nl = mid.find('\n');
            std::string_view line = mid.substr(0, nl);
            mid = nl == std::string_view::npos ? std::string_view() : mid.substr(nl + 1);
            std::string_view k = line_key(line);
            if (k.empty()) continue;
            if (std::none_of(keys.begin(), keys.end(),
                             [&](std::string_view x) { return KeyEq()(x, k); }))
                keys.push_back(k);
            if (keys.size() > kMaxKeys) return false;
        }
    }
    // In the order of the new text, then the removed ones in the old order.
    std::vector<std::pair<long, std::string_view>> now, gone;
    for (std::string_view k : keys) {
        auto [ia, la] = first_line(a, k);
        auto [ib, lb] = first_line(b, k);
        if (ia >= 0 && ib >= 0 && la == lb) continue;
        if (ib >= 0)
            now.emplace_back(ib, lb.substr(0, k.size()));
        else
            gone.emplace_back(ia, la.substr(0, k.size()));
    }
    std::sort(now.begin(), now.end());
    std::sort(gone.begin(), gone.end());
    count = now.size() + gone.size();
    out.clear();
    for (const auto *list : {&now, &gone})
        for (const auto &[i, k] : *list)
            if (out.size() < kShownKeys) out.emplace_back(k);
    return true;
}

}  // namespace

std::vector<std::string> changed_keys(const Version &before, const Version &after, size_t &count) {
    std::vector<std::string> few;
    if (before.exists && after.exists && few_changed_keys(before.data, after.data, few, count))
        return few;
    const KeyLines a(before), b(after);
    std::vector<std::string> out;
    count = 0;
    for (const KeyLines::Line &l : b.lines()) {
        const KeyLines::Line *old = a.find(l);
        if (old && old->line == l.line) continue;
        if (count++ < kShownKeys) out.emplace_back(l.key);
    }
    for (const KeyLines::Line &l : a.lines())
        if (!b.find(l) && count++ < kShownKeys) out.emplace_back(l.key);
    return out;
}

}  // namespace tool::rev
