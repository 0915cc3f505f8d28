// The packed words of a table: unpacked row for row with their table, each
// row's pattern the table's own; words that do not line up are refused.
#include "modules/texts.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kst::kNoUnit;
using kst::shown;
using kst::text;
using kst::text_end;
using kst::when;

constexpr cfg_key_text rows_demo[] = {
    shown(text("DEMO_MODE", "Mode", "How it runs", kNoUnit, "General"), "Off|On"),
    when(text("DEMO_TIMEOUT%u", "Timeout", "How long it waits", "s", "General"), "DEMO_MODE",
         "1"),
    text("DEMO_NAME", "Name", "How it runs", kNoUnit, "Naming"),
    text_end,
};

// Texts made of shared words, next to each other and at either end, inside
// longer words, and bytes that are codes in the packed form: UTF-8 and the
// literal mark itself.
constexpr const char *kOdd[] = {
    "the",
    " the",
    "the the the",
    "Remote address of the tunnel through the router's network",
    "theirs, other, others; authentication",
    "Temperature in \xc2\xb0" "C, \xe2\x80\x9cquoted\xe2\x80\x9d",
    "\x01 and \x01\x01 stay",
    "\x80\xff",
    "tab\tand\nline\x1f",
    "",
};

constexpr cfg_key_text rows_odd[] = {
    text("ODD_A", kOdd[0], kOdd[1], kOdd[2], kOdd[3]),
    shown(when(text("ODD_B", kOdd[4], kOdd[5], kOdd[6], kOdd[7]), "ODD_A", kOdd[8]), kOdd[9]),
    text_end,
};

}  // namespace

namespace kst {
KST_PACKED_TEXTS(texts_demo, rows_demo);
KST_PACKED_TEXTS(texts_odd, rows_odd);
}  // namespace kst

namespace {

struct freed {
    void operator()(cfg_key_text *p) const { free(p); }
};

cfg_entry row(const char *name) { return cfg_entry{name, 0, CFG_STR, 0, 0}; }

TEST(PackedTexts, UnpackTakesEachPatternFromItsTableRow) {
    // Patterns of their own storage: the rows must point at the table's.
    static const char mode[] = "DEMO_MODE", timeout[] = "DEMO_TIMEOUT%u", name[] = "DEMO_NAME";
    const cfg_entry table[] = {row(mode), row(timeout), row(name), row(nullptr)};
    std::unique_ptr<cfg_key_text, freed> rows(kst::unpack_texts(kst::texts_demo, table));
    ASSERT_NE(rows, nullptr);
    const cfg_key_text *t = rows.get();
    EXPECT_EQ(t[0].pattern, mode);
    EXPECT_EQ(t[1].pattern, timeout);
    EXPECT_EQ(t[2].pattern, name);
    EXPECT_EQ(t[3].pattern, nullptr);
    EXPECT_STREQ(t[0].label, "Mode");
    EXPECT_STREQ(t[0].choice_labels, "Off|On");
    EXPECT_EQ(t[0].unit, nullptr);
    EXPECT_EQ(t[0].when_pattern, nullptr);
    EXPECT_STREQ(t[1].unit, "s");
    EXPECT_EQ(t[1].when_pattern, mode);  // a condition names its row of the table
    EXPECT_STREQ(t[1].when_values, "1");
    EXPECT_EQ(t[1].choice_labels, nullptr);
    EXPECT_STREQ(t[2].section, "Naming");
    // An equal text is stored once: in the row before and further up.
    EXPECT_EQ(t[1].section, t[0].section);
    EXPECT_EQ(t[2].help, t[0].help);
    EXPECT_NE(t[2].section, t[1].section);
}

TEST(PackedTexts, TextsComeBackByteForByte) {
    const cfg_entry table[] = {row("ODD_A"), row("ODD_B"), row(nullptr)};
    std::unique_ptr<cfg_key_text, freed> rows(kst::unpack_texts(kst::texts_odd, table));
    ASSERT_NE(rows, nullptr);
    const cfg_key_text &a = rows.get()[0], &b = rows.get()[1];
    const char *got[] = {a.label, a.help,    a.unit,        a.section, b.label,
                         b.help,  b.unit,    b.section,     b.when_values, b.choice_labels};
    for (size_t i = 0; i < std::size(kOdd); i++) {
        ASSERT_NE(got[i], nullptr) << i;
        EXPECT_STREQ(got[i], kOdd[i]) << i;
    }
    EXPECT_STREQ(b.when_pattern, "ODD_A");
    // The shared words took less room than the texts.
    EXPECT_LT(kst::texts_odd.bytes, kst::texts_odd.plain);
}

TEST(PackedTexts, WordsThatDoNotLineUpWithTheTableAreRefused) {
    struct {
        const char *why;
        std::vector<const char *> names;
    } cases[] = {
        {"a row more", {"DEMO_MODE", "DEMO_TIMEOUT%u", "DEMO_NAME", "DEMO_EXTRA"}},
        {"a row less", {"DEMO_MODE", "DEMO_TIMEOUT%u"}},
        {"two rows swapped", {"DEMO_MODE", "DEMO_NAME", "DEMO_TIMEOUT%u"}},
        {"a row renamed", {"DEMO_MODE", "DEMO_TIMEOUT%s", "DEMO_NAME"}},
        {"no rows", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<cfg_entry> table;
        for (const char *n : c.names) table.push_back(row(n));
        table.push_back(row(nullptr));
        EXPECT_EQ(kst::unpack_texts(kst::texts_demo, table.data()), nullptr);
    }
}

}  // namespace
