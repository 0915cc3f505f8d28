// The helper layer's text functions in the C interface (kestrel/text.h).
#include "kestrel/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store/guard.h"
#include "util/base64.h"
#include "util/module_path.h"
#include "util/number.h"
#include "util/text.h"

namespace {

// A null pointer gives an empty view whatever length comes with it, so nothing is read through it.
std::string_view view(const char *p, size_t n) { return {p ? p : "", p ? n : 0}; }

// A newly allocated copy of s with a NUL after it, or NULL (errno ENOMEM).
char *copy_out(std::string_view s, size_t *len = nullptr) {
    // The extra byte also keeps the request above zero, so a null result means lack of memory even
    // when s is empty.
    char *out = static_cast<char *>(malloc(s.size() + 1));
    if (!out) {
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    if (len) *len = s.size();
    return out;
}

}  // namespace

extern "C" {

// The text returned is malloc() memory that the caller owns. Any nonzero lines selects the form
// broken into lines.
KESTREL_API char *cfg_base64_encode(const char *data, size_t len, int lines) {
    return kst::guard(static_cast<char *>(nullptr), [&] {
        return copy_out(lines ? kst::base64_encode_lines(view(data, len))
                              : kst::base64_encode(view(data, len)));
    });
}

// Both outputs are cleared before the arguments are judged, so a caller that gets EINVAL or ENOMEM
// finds null and 0 in whichever it passed. The length leaves out the closing NUL and is required,
// as decoded bytes may themselves contain NULs.
KESTREL_API int cfg_base64_decode(const char *text, size_t len, char **out, size_t *out_len) {
    if (out) *out = nullptr;
    if (out_len) *out_len = 0;
    if (!out || !out_len) return EINVAL;
    return kst::guard(ENOMEM, [&] {
        std::string plain;
        if (!kst::base64_decode(view(text, len), plain)) return EINVAL;
        *out = copy_out(plain, out_len);
        return *out ? 0 : ENOMEM;
    });
}

// Takes the profile before the name, while kst::module_path takes the name first. A null argument
// counts as an empty string.
KESTREL_API char *cfg_module_file_path(const char *profile, const char *name) {
    return kst::guard(static_cast<char *>(nullptr), [&] {
        return copy_out(kst::module_file_path(profile ? profile : "", name ? name : ""));
    });
}

KESTREL_API char *cfg_path_single_slashes(const char *path) {
    return kst::guard(static_cast<char *>(nullptr),
                      [&] { return copy_out(kst::single_slashes(path ? path : "")); });
}

// The text itself is not copied: the spans carry the pointers of the views that split_lines
// returns. The caller must keep text in place and unchanged while it uses them, and frees only the
// array.
KESTREL_API cfg_text_span *cfg_text_lines(const char *text, size_t len, int drop_cr,
                                          size_t *count) {
    if (count) *count = 0;
    return kst::guard(static_cast<cfg_text_span *>(nullptr), [&]() -> cfg_text_span * {
        const std::vector<std::string_view> lines = kst::split_lines(view(text, len), drop_cr);
        // One element more than needed, so that a text without lines still asks for a nonzero size
        // and null can only mean lack of memory.
        auto *spans =
            static_cast<cfg_text_span *>(malloc((lines.size() + 1) * sizeof(cfg_text_span)));
        if (!spans) {
            errno = ENOMEM;
            return nullptr;
        }
        for (size_t i = 0; i < lines.size(); i++) spans[i] = {lines[i].data(), lines[i].size()};
        // Set last, so the count stays 0 when the array could not be had.
        if (count) *count = lines.size();
        return spans;
    });
}

KESTREL_API int cfg_text_cr_line_ends(const char *text, size_t len) {
    return kst::cr_line_ends(view(text, len)) ? 1 : 0;
}

// Works in place, byte for byte, so the length stays the same. A CR LF pair therefore becomes two
// line feeds.
KESTREL_API void cfg_text_cr_to_lf(char *text, size_t len) {
    if (text) std::replace(text, text + len, '\r', '\n');
}

KESTREL_API void cfg_text_upper(char *text, size_t len) {
    for (size_t i = 0; text && i < len; i++)
        text[i] = static_cast<char>(kst::ascii_upper(static_cast<unsigned char>(text[i])));
}

KESTREL_API int cfg_text_ieq(const char *a, size_t alen, const char *b, size_t blen) {
    return kst::ascii_ieq(view(a, alen), view(b, blen)) ? 1 : 0;
}

KESTREL_API char *cfg_field_escape(const char *field, size_t len, size_t *out_len) {
    return kst::guard(static_cast<char *>(nullptr), [&] {
        std::string o;
        kst::put_field(o, view(field, len));
        return copy_out(o, out_len);
    });
}

// Spans and field texts share one block, so a single free() releases both. With 16-byte spans, the
// fields "ab" and "c" take 32 + 3 + 2 = 37 bytes, with their texts at offsets 32 and 35.
KESTREL_API cfg_text_span *cfg_fields_split(const char *line, size_t len, size_t *count) {
    if (count) *count = 0;
    return kst::guard(static_cast<cfg_text_span *>(nullptr), [&]() -> cfg_text_span * {
        const std::vector<std::string> f = kst::get_fields(view(line, len));
        size_t bytes = f.size() * sizeof(cfg_text_span);
        for (const std::string &s : f) bytes += s.size() + 1;
        auto *spans = static_cast<cfg_text_span *>(malloc(bytes));
        if (!spans) {
            errno = ENOMEM;
            return nullptr;
        }
        // The texts can start right behind the last span because char needs no alignment.
        char *at = reinterpret_cast<char *>(spans + f.size());
        for (size_t i = 0; i < f.size(); i++) {
            memcpy(at, f[i].data(), f[i].size());
            at[f[i].size()] = '\0';
            spans[i] = {at, f[i].size()};
            at += f[i].size() + 1;
        }
        if (count) *count = f.size();
        return spans;
    });
}

// Returns 1 and sets out, or returns 0 and leaves out as it was.
KESTREL_API int cfg_digits_parse(const char *s, size_t len, unsigned base,
                                 unsigned long long *out) {
    unsigned long long v = 0;
    if (!out || !kst::parse_digits(view(s, len), base, v)) return 0;
    *out = v;
    return 1;
}

// Writes the digits without a NUL and returns how many there are. The buffer's size is not known
// here, so the caller must provide for the longest case: a 64-bit value in base 2 can take 64
// bytes.
KESTREL_API size_t cfg_digits_format(unsigned long long v, unsigned base, char *buf) {
    if (!buf || base < 2 || base > 10) return 0;
    return kst::guard(size_t{0}, [&] {
        std::string digits;
        kst::append_digits(digits, v, base);
        memcpy(buf, digits.data(), digits.size());
        return digits.size();
    });
}

}  // extern "C"
