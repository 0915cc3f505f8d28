// Text helpers shared by the library, the platform layer and the tool.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kst {

// Keys are compared ignoring the case of ASCII letters only.
inline unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
inline bool ascii_ieq(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (ascii_lower(static_cast<unsigned char>(a[i])) !=
            ascii_lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
inline bool ascii_ieq(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_ieq(a.data(), b.data(), a.size());
}
// s begins with prefix, ignoring ASCII case.
inline bool ascii_iprefix(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_ieq(s.data(), prefix.data(), prefix.size());
}

// The lines of a text: each ends at a line feed or at the end of the text
// (a final line feed does not start an empty line). The views point into
// text.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace kst
