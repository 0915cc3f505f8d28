// The text helpers in the C interface: each gives what the helper layer
// gives, in newly allocated memory that one free() releases.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel.h"

namespace {

// len by reference, as n of spans() below.
std::string taken(char *p, const size_t &len) {
    // A fatal assertion cannot stand in a function that returns a value, so a null is recorded as
    // a failure and the next line leaves before p[len] is read.
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    EXPECT_EQ(p[len], '\0');
    std::string s(p, len);
    free(p);
    return s;
}
std::string taken(char *p) {
    // strlen of a null pointer is undefined; a null goes on with length 0 and is reported by the
    // other overload.
    const size_t len = p ? strlen(p) : 0;
    return taken(p, len);
}

// n by reference: read once the call that fills it is done (an argument
// by value may be read before it).
std::vector<std::string> spans(cfg_text_span *s, const size_t &n) {
    EXPECT_NE(s, nullptr);
    std::vector<std::string> out;
    // The texts are copied out before the free, so the result holds wherever the spans point. A
    // null s gives an empty list.
    for (size_t i = 0; s && i < n; i++) out.emplace_back(s[i].data, s[i].len);
    free(s);
    return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(TextApiTest, LinesAsTheStoreCutsThem) {
    struct row {
        std::string text;
        int drop_cr;
        Lines lines;
    };
    // A final newline ends the last line and starts no empty one: "a\n" is one line, "a\n\nb"
    // three. The last row gives its length, since a string built from the bare literal would stop
    // at the zero byte.
    const row rows[] = {
        {"", 0, {}},
        {"a", 0, {"a"}},
        {"a\n", 0, {"a"}},
        {"a\n\nb", 0, {"a", "", "b"}},
        {"a\r\nb\r\n", 0, {"a\r", "b\r"}},
        {"a\r\nb\r\n", 1, {"a", "b"}},
        {"\r\n\n", 1, {"", ""}},
        {std::string("x\0y\nz", 5), 0, {std::string("x\0y", 3), "z"}},
    };
    for (const row &r : rows) {
        // Starts at a wrong count, so the row with the empty text passes only if the call itself
        // writes 0.
        size_t n = 99;
        EXPECT_EQ(spans(cfg_text_lines(r.text.data(), r.text.size(), r.drop_cr, &n), n), r.lines)
            << r.text << " drop_cr " << r.drop_cr;
    }
}

TEST(TextApiTest, CaseAndCarriageReturns) {
    // The byte 0xE9 is no ASCII letter and must come through unchanged, while the z after it is
    // still raised.
    std::string s = "eth_Mtu2 \xe9z";
    cfg_text_upper(s.data(), s.size());
    EXPECT_EQ(s, "ETH_MTU2 \xe9Z");
    EXPECT_EQ(cfg_text_ieq("Eth_MTU", 7, "eTH_mtu", 7), 1);
    EXPECT_EQ(cfg_text_ieq("ETH_MTU", 7, "ETH_MTU2", 8), 0);
    EXPECT_EQ(cfg_text_ieq("[", 1, "{", 1), 0);  // not letters: no case
    EXPECT_EQ(cfg_text_cr_line_ends("a\rb\r", 4), 1);
    EXPECT_EQ(cfg_text_cr_line_ends("a\r\nb", 4), 0);
    EXPECT_EQ(cfg_text_cr_line_ends("ab", 2), 0);
    std::string t = "a\rb\r";
    cfg_text_cr_to_lf(t.data(), t.size());
    EXPECT_EQ(t, "a\nb\n");
}

TEST(TextApiTest, Base64BothWaysAndItsRefusals) {
    EXPECT_EQ(taken(cfg_base64_encode("hello", 5, 0)), "aGVsbG8=");
    EXPECT_EQ(taken(cfg_base64_encode("", 0, 1)), "");
    const std::string long_text(60, 'x');  // 80 characters: two lines
    const std::string lines = taken(cfg_base64_encode(long_text.data(), long_text.size(), 1));
    // 60 bytes make 20 groups of 3, so 80 characters: 64, a newline, the other 16 and a newline
    // give 82.
    ASSERT_EQ(lines.size(), 82u);
    EXPECT_EQ(lines[64], '\n');
    EXPECT_EQ(lines.back(), '\n');
    char *out = nullptr;
    size_t len = 0;
    ASSERT_EQ(cfg_base64_decode(lines.data(), lines.size(), &out, &len), 0);
    EXPECT_EQ(taken(out, len), long_text);
    // The leading space and the CR LF between the groups are skipped, and the text after the
    // padding adds nothing to the result.
    ASSERT_EQ(cfg_base64_decode(" aGVs\r\nbG8=-ignored", 19, &out, &len), 0);
    EXPECT_EQ(taken(out, len), "hello");
    // In turn: padding missing, data after padding, one character alone before the padding, and a
    // character outside the alphabet.
    for (const char *bad : {"aGVsbG8", "aGVs=G8=", "a===", "aGVsbG8*"}) {
        // Set to a non-null value that is never dereferenced, so the null below proves that a
        // refusal writes the pointer too.
        out = reinterpret_cast<char *>(1);
        EXPECT_EQ(cfg_base64_decode(bad, strlen(bad), &out, &len), EINVAL) << bad;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(len, 0u);
    }
}

TEST(TextApiTest, ModulePathsAndFieldsAndDigits) {
    // An empty profile name keeps the slashes on both sides of it, hence three in a row.
    EXPECT_EQ(taken(cfg_module_file_path("", "settings.eth")), "/etc///settings.eth");
    EXPECT_EQ(taken(cfg_module_file_path("alt1", "settings.eth")), "/etc//alt1/settings.eth");
    EXPECT_EQ(taken(cfg_path_single_slashes("/etc///settings.eth")), "/etc/settings.eth");
    EXPECT_EQ(taken(cfg_path_single_slashes("")), "");

    const std::vector<std::string> fields = {"plain", "", "a\tb", "two\nlines", "back\\slash"};
    std::string line;
    // Tabs, newlines and backslashes inside a field are escaped, so each raw tab in the line is a
    // separator and the split gives the fields back. The empty second field shows as two tabs
    // together.
    for (size_t i = 0; i < fields.size(); i++) {
        if (i) line += '\t';
        size_t n = 0;
        line += taken(cfg_field_escape(fields[i].data(), fields[i].size(), &n), n);
    }
    EXPECT_EQ(line, "plain\t\ta\\tb\ttwo\\nlines\tback\\\\slash");
    size_t count = 0;
    EXPECT_EQ(spans(cfg_fields_split(line.data(), line.size(), &count), count), fields);
    // An empty line is one empty field, whereas cfg_text_lines gives no line for an empty text.
    EXPECT_EQ(spans(cfg_fields_split("", 0, &count), count), std::vector<std::string>{""});

    struct row {
        const char *s;
        unsigned base;
        int ok;
        unsigned long long v;
    };
    // The third row is 2^64 - 1, the largest value that fits; one more must be refused, not
    // wrapped to 0. Signs and leading blanks, which strtoull would take, are refused as well.
    const row rows[] = {
        {"0", 10, 1, 0},
        {"644", 8, 1, 0644},
        {"18446744073709551615", 10, 1, ~0ULL},
        {"18446744073709551616", 10, 0, 0},
        {"8", 8, 0, 0},
        {"", 10, 0, 0},
        {"-1", 10, 0, 0},
        {" 1", 10, 0, 0},
    };
    for (const row &r : rows) {
        unsigned long long v = 0;
        EXPECT_EQ(cfg_digits_parse(r.s, strlen(r.s), r.base, &v), r.ok) << r.s;
        if (!r.ok) continue;
        EXPECT_EQ(v, r.v) << r.s;
        char buf[64];
        // The text is built from the returned length, so no terminator is needed in buf.
        EXPECT_EQ(std::string(buf, cfg_digits_format(v, r.base, buf)), r.s);
    }
    char buf[64];
    // Base 2 needs the most digits, one for each of the 64 bits, which fills buf exactly.
    EXPECT_EQ(std::string(buf, cfg_digits_format(~0ULL, 2, buf)), std::string(64, '1'));
    EXPECT_EQ(cfg_digits_format(5, 16, buf), 0u);  // no such base here
}
