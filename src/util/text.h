// Text helpers shared by the library, the platform layer and the tool.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

// Keys are compared ignoring the case of ASCII letters only.
inline unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
inline unsigned char ascii_upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}
// The text with its ASCII letters upper-cased; every other byte stays (keys
// are ASCII; the locale never changes what a key is).
std::string ascii_upper(std::string_view s);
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

// The first position at or after from where c occurs, or end; at holds the
// previous answer (start it before the text) and is searched again only
// once from has passed it. Over a walk through a text in order this reads
// every byte once.
inline const char *next_of(char c, const char *&at, const char *from, const char *end) {
    if (at < from) {
        at = static_cast<const char *>(memchr(from, c, static_cast<size_t>(end - from)));
        if (!at) at = end;
    }
    return at;
}

// The lines of a text: each ends at a line feed or at the end of the text
// (a final line feed does not start an empty line). The views point into
// text. With drop_cr, a carriage return that ends a line is left out of it
// too (a file written with CR LF line ends reads as its lines).
std::vector<std::string_view> split_lines(std::string_view text, bool drop_cr = false);

// Whether the text ends its lines with carriage returns alone (it holds a
// carriage return and no line feed), as some editors and transfers leave a
// backup; such a text is read as its line-feed form.
inline bool cr_line_ends(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos;
}
// Turns every carriage return into a line feed, in place.
void cr_to_lf(std::string &text);

// Fields of a line of tab-separated fields, as the journal, the revision
// store's headers and manifests write them: put_field appends f with "\\",
// tab and line feed escaped; get_fields splits a line at its tabs and
// undoes the escapes.
void put_field(std::string &o, std::string_view f);
std::vector<std::string> get_fields(std::string_view line);

}  // namespace kst
