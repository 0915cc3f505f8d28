// "Did you mean": the candidate nearest to a word that named nothing, by
// edit distance (ignoring ASCII case; a swap of two neighbours counts once).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tool {

// Edits between a and b: insertions, deletions, substitutions and swaps of
// two neighbouring characters, ASCII case ignored.
size_t edit_distance(const std::string &a, const std::string &b);

// The candidate nearest to word, when it is near enough to be what was
// meant (one edit for short words, up to a third of the word's length for
// long ones); the first of equally near ones. nullopt otherwise.
std::optional<std::string> nearest(const std::string &word,
                                   const std::vector<std::string> &candidates);

// "; did you mean X?" for the nearest candidate, or "".
std::string did_you_mean(const std::string &word, const std::vector<std::string> &candidates);

}  // namespace tool
