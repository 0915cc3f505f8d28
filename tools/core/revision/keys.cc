// The keys a change of a settings file changes, from its lines alone.
#include "core/revision/keys.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tool::rev {
namespace {

// Keys compared with ASCII case ignored.
struct KeyHash {
    size_t operator()(std::string_view k) const {
        uint64_t h = 1469598103934665603ULL;
        for (char c : k)
            h = (h ^ static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c)) *
                1099511628211ULL;
        return static_cast<size_t>(h);
    }
};
struct KeyEq {
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); i++) {
            char x = a[i], y = b[i];
            if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
            if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
            if (x != y) return false;
        }
        return true;
    }
};
// The first line of each key (ASCII case ignored) of a settings text, in order.
std::vector<std::pair<std::string_view, std::string_view>> key_lines(const Version &v) {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    if (!v.exists) return out;
    std::unordered_set<std::string_view, KeyHash, KeyEq> seen;
    std::string_view text = v.data;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        if (seen.insert(line.substr(0, eq)).second) out.emplace_back(line.substr(0, eq), line);
    }
    return out;
}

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
    auto a = key_lines(before), b = key_lines(after);
    std::unordered_map<std::string_view, std::string_view, KeyHash, KeyEq> old(a.size() * 2);
    for (auto &[k, l] : a) old.emplace(k, l);
    std::unordered_set<std::string_view, KeyHash, KeyEq> now(b.size() * 2);
    std::vector<std::string> out;
    count = 0;
    for (auto &[k, l] : b) {
        now.insert(k);
        auto it = old.find(k);
        if (it != old.end() && it->second == l) continue;
        if (count++ < kShownKeys) out.emplace_back(k);
    }
    for (auto &[k, l] : a)
        if (!now.count(k) && count++ < kShownKeys) out.emplace_back(k);
    return out;
}

}  // namespace tool::rev
