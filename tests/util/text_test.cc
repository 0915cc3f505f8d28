// The helper layer's text helpers: line splitting, ASCII case and the
// module path composition.
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/module_path.h"
#include "util/number.h"

namespace {

using lines = std::vector<std::string_view>;

// An empty text has no lines, yet "\n" has one empty line: a newline ends a line and does not open
// another, so "a" and "a\n" split alike.
TEST(TextTest, SplitLines) {
    struct {
        std::string_view text;
        lines plain, drop_cr;
    } cases[] = {
        {"", {}, {}},
        {"\n", {""}, {""}},
        {"a", {"a"}, {"a"}},
        {"a\n", {"a"}, {"a"}},
        {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}, {"a", "b"}},
        // Only the carriage return that ends a line goes, one of them.
        {"a\rb\n", {"a\rb"}, {"a\rb"}},
        {"a\r\r\n", {"a\r\r"}, {"a\r"}},
        {"a\r", {"a\r"}, {"a"}},
        {"\r\n", {"\r"}, {""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(kst::split_lines(c.text), c.plain);
        EXPECT_EQ(kst::split_lines(c.text, true), c.drop_cr);
    }
}

TEST(TextTest, AsciiUpperChangesOnlyAsciiLetters) {
    EXPECT_EQ(kst::ascii_upper("eth_mtu2"), "ETH_MTU2");
    // The characters just outside the two letter ranges: @ and [ around A to Z, ` and { around a
    // to z. A bound off by one would change one of them.
    EXPECT_EQ(kst::ascii_upper("Az_@[`{"), "AZ_@[`{");
    EXPECT_EQ(kst::ascii_upper(""), "");
    // Bytes above ASCII stay whatever the locale would make of them.
    EXPECT_EQ(kst::ascii_upper("\xe9i\xff"), "\xe9I\xff");
    EXPECT_EQ(kst::ascii_upper(static_cast<unsigned char>('q')), 'Q');
    EXPECT_EQ(kst::ascii_upper(static_cast<unsigned char>(0xe0)), 0xe0);
}

// An empty profile still keeps its slashes, so "/etc//" + "" + "/" + name has three in a row, and
// a named one has two before it.
TEST(TextTest, ModulePathAndItsSingleSlashForm) {
    struct {
        const char *profile, *name, *composed, *single;
    } cases[] = {
        {"", "settings.eth", "/etc///settings.eth", "/etc/settings.eth"},
        {"alt1", "settings.eth", "/etc//alt1/settings.eth", "/etc/alt1/settings.eth"},
        {"", "scripts/ip-up.local", "/etc///scripts/ip-up.local", "/etc/scripts/ip-up.local"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kst::module_file_path(c.profile, c.name), c.composed);
        EXPECT_EQ(kst::single_slashes(c.composed), c.single);
    }
    EXPECT_EQ(kst::single_slashes(""), "");
    EXPECT_EQ(kst::single_slashes("//"), "/");
    // A slash at the end is reduced like the others but not removed.
    EXPECT_EQ(kst::single_slashes("a//b/"), "a/b/");
}

TEST(TextTest, FieldsRoundTripThroughTheirEscapes) {
    // The last field holds a backslash and a t: unless the backslash itself is escaped, it would
    // read back as a tab.
    const std::vector<std::string> fields = {"plain", "", "a\tb", "two\nlines", "back\\slash",
                                             "\\t is not a tab"};
    std::string line;
    // Six fields are joined by five bare tabs; a tab left bare inside a field would split it and
    // give a seventh.
    for (size_t i = 0; i < fields.size(); i++) {
        if (i) line += '\t';
        kst::put_field(line, fields[i]);
    }
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(kst::get_fields(line), fields);
    // Unlike split_lines, an empty line is one empty field, not none.
    EXPECT_EQ(kst::get_fields(""), std::vector<std::string>{""});
}

// The largest 64-bit value passes. One more overflows only when its last digit is added, while the
// twenty nines already overflow in the multiplication by ten.
TEST(TextTest, DigitsInABaseWithinSixtyFourBits) {
    struct {
        const char *text;
        unsigned base;
        bool ok;
        unsigned long long value;
    } cases[] = {
        {"0", 10, true, 0},
        {"644", 8, true, 0644},
        {"18446744073709551615", 10, true, 18446744073709551615ULL},
        {"18446744073709551616", 10, false, 0},
        {"99999999999999999999", 10, false, 0},
        {"8", 8, false, 0},
        {"", 10, false, 0},
        {"12a", 10, false, 0},
        {"-1", 10, false, 0},
        {" 1", 10, false, 0},
    };
    for (const auto &c : cases) {
        unsigned long long v = 0;
        EXPECT_EQ(kst::parse_digits(c.text, c.base, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            std::string back;
            kst::append_digits(back, v, c.base);
            // Comparing with the text holds only for rows without leading zeros: an accepted "007"
            // would come back as "7".
            EXPECT_EQ(back, c.text);
        }
    }
}

}  // namespace
