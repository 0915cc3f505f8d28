// The library's text helpers in the tool's C++ terms: each a thin call of
// kestrel/text.h, with the library's newly allocated results owned here.
#include "core/text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/owners.h"
#include "kestrel.h"

namespace tool {

namespace {

// A newly allocated text of the library as a string (NULL: out of memory).
std::string taken(char *p, size_t len) {
    // Tested before the length is used, so a failed allocation inside the library surfaces as an
    // exception and not as an empty string.
    if (!p) throw std::bad_alloc();
    // The buffer gets its owner before the string is built: if that second allocation throws, the
    // library's memory is still released.
    const Malloced<char> held(p);
    // Copies by length, not up to a NUL, so decoded data with zero bytes stays whole.
    return std::string(p, len);
}
// strlen() cannot take a null pointer, so null goes on with length 0 and throws there.
std::string taken(char *p) { return p ? taken(p, strlen(p)) : taken(p, 0); }

}  // namespace

std::string upper(std::string_view s) {
    // The library changes the letters in place, so it works on a copy.
    std::string out(s);
    cfg_text_upper(out.data(), out.size());
    return out;
}

bool ieq(std::string_view a, std::string_view b) {
    return cfg_text_ieq(a.data(), a.size(), b.data(), b.size()) != 0;
}

std::vector<std::string_view> line_views(std::string_view text, bool drop_cr) {
    size_t n = 0;
    // Only the array of spans is released on return. The views point into text, which must outlive
    // them.
    const Malloced<cfg_text_span> spans(cfg_text_lines(text.data(), text.size(), drop_cr, &n));
    if (!spans) throw std::bad_alloc();
    std::vector<std::string_view> out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) out.emplace_back(spans.get()[i].data, spans.get()[i].len);
    return out;
}

bool cr_line_ends(std::string_view text) {
    return cfg_text_cr_line_ends(text.data(), text.size()) != 0;
}

void cr_to_lf(std::string &text) { cfg_text_cr_to_lf(text.data(), text.size()); }

std::string base64_encode(std::string_view data) {
    return taken(cfg_base64_encode(data.data(), data.size(), 0));
}

std::string base64_encode_lines(std::string_view data) {
    return taken(cfg_base64_encode(data.data(), data.size(), 1));
}

bool base64_decode(std::string_view text, std::string &out) {
    // Cleared first, so a false return leaves nothing of the caller's earlier contents. For the
    // same reason text must not be a view of out.
    out.clear();
    char *plain = nullptr;
    size_t len = 0;
    const int e = cfg_base64_decode(text.data(), text.size(), &plain, &len);
    // Out of memory says nothing about the input, so it throws; the other errors mean bad Base64
    // and return false.
    if (e == ENOMEM) throw std::bad_alloc();
    if (e) return false;
    out = taken(plain, len);
    return true;
}

void put_field(std::string &o, std::string_view f) {
    size_t len = 0;
    char *escaped = cfg_field_escape(f.data(), f.size(), &len);
    o += taken(escaped, len);
}

std::vector<std::string> get_fields(std::string_view line) {
    size_t n = 0;
    const Malloced<cfg_text_span> f(cfg_fields_split(line.data(), line.size(), &n));
    if (!f) throw std::bad_alloc();
    // Copies, unlike the views of line_views(): the fields stay valid after line and the spans are
    // gone.
    std::vector<std::string> out;
    out.reserve(n);
    for (size_t i = 0; i < n; i++) out.emplace_back(f.get()[i].data, f.get()[i].len);
    return out;
}

bool parse_digits(std::string_view s, unsigned base, unsigned long long &out) {
    return cfg_digits_parse(s.data(), s.size(), base, &out) != 0;
}

void append_digits(std::string &out, unsigned long long v, unsigned base) {
    // Base 2 is the longest case: the largest 64-bit value takes 64 digits. append() goes by the
    // returned length, so no terminator is needed.
    char buf[64];
    out.append(buf, cfg_digits_format(v, base, buf));
}

bool parse_u32(std::string_view s, uint32_t &out) {
    unsigned long long v = 0;
    // Parsed in 64 bits and then compared, so 4294967296 is refused instead of wrapping to 0.
    if (!parse_digits(s, 10, v) || v > UINT32_MAX) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::string module_file_path(std::string_view profile, std::string_view name) {
    // A string_view need not end in a NUL, so both are copied for the C call; the temporaries live
    // until taken() returns.
    return taken(cfg_module_file_path(std::string(profile).c_str(), std::string(name).c_str()));
}

std::string single_slashes(std::string_view path) {
    return taken(cfg_path_single_slashes(std::string(path).c_str()));
}

}  // namespace tool
