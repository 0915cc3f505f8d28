/*
 * Picks the candidate that takes the fewest edits to reach from a mistyped word and phrases it as
 * a hint. did_you_mean asks nearest, which runs edit_distance on each candidate and keeps the best
 * within a limit.
 */
#include "core/suggest.h"

#include <algorithm>

namespace tool {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

size_t edit_distance(const std::string &a, const std::string &b) {
    const size_t n = a.size(), m = b.size();
    // Three rows of the table: two back for the swap.
    std::vector<size_t> back2(m + 1), back(m + 1), cur(m + 1);
    // Row for an empty a: reaching the first j characters of b takes j insertions.
    for (size_t j = 0; j <= m; j++) back[j] = j;
    for (size_t i = 1; i <= n; i++) {
        cur[0] = i;
        for (size_t j = 1; j <= m; j++) {
            size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            cur[j] = std::min({back[j] + 1, cur[j - 1] + 1, back[j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                cur[j] = std::min(cur[j], back2[j - 2] + 1);
        }
        // After both swaps back is the row just filled and cur a stale one to overwrite, so the
        // result is in back, also when a is empty.
        back2.swap(back);
        back.swap(cur);
    }
    return back[m];
}

std::optional<std::string> nearest(const std::string &word,
                                   const std::vector<std::string> &candidates) {
    // Words of up to 5 characters allow 1 edit, 6 allow 2, 9 allow 3.
    const size_t limit = std::max<size_t>(1, word.size() / 3);
    std::optional<std::string> best;
    size_t best_d = limit + 1;
    for (const std::string &c : candidates) {
        size_t d = edit_distance(word, c);
        if (d < best_d) {
            best_d = d;
            best = c;
        }
    }
    return best;
}

std::string did_you_mean(const std::string &word, const std::vector<std::string> &candidates) {
    auto n = nearest(word, candidates);
    return n ? "; did you mean " + *n + "?" : std::string();
}

}  // namespace tool
