// The structured diff of two versions of a file, and the settings texts it
// reads: each key by its first line with the value the library reads.
#include "core/revision/diff.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "core/revision/render.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the settings through their index accessors, so one comparison covers keys, values,
// order and number of entries.
Pairs pairs_of(const tool::rev::Settings &s) {
    Pairs out;
    for (size_t i = 0; i < s.size(); i++) out.emplace_back(s.key(i), s.value(i));
    return out;
}

// A line needs a nonempty name before its first = to count: "=x" and "noeq" yield nothing, while
// "A=b=c" splits into A and "b=c". An empty value still makes an entry.
TEST(DiffTest, SettingsHoldEachKeyOnceWithTheValueTheLookupReads) {
    struct {
        const char *name, *text;
        Pairs want;
    } cases[] = {
        {"lines in order", "A=1\nB=2\n", {{"A", "1"}, {"B", "2"}}},
        {"no final line feed", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
        {"a later line of a key is not its value", "A=1\nB=2\nA=3\n", {{"A", "1"}, {"B", "2"}}},
        {"keys compared ignoring case, spelled as first seen",
         "eth_mtu=1\nETH_MTU=2\n",
         {{"eth_mtu", "1"}}},
        {"quoted value", "A=\"x y\"\n", {{"A", "x y"}}},
        {"CR LF line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"comments, blank lines and lines without a key", "# c\n\n=x\nnoeq\nK=v\n", {{"K", "v"}}},
        {"a value holding =", "A=b=c\n", {{"A", "b=c"}}},
        {"empty value", "A=\nB=1\n", {{"A", ""}, {"B", "1"}}},
        {"empty text", "", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(pairs_of(tool::rev::Settings(c.text)), c.want) << c.name;
}

TEST(DiffTest, SettingsFindKeysIgnoringCase) {
    // The third line repeats a key, so it adds no entry and 1500 stays the value.
    const tool::rev::Settings s("ETH_MTU=1500\neth_ipaddr=10.0.0.1\nETH_MTU=9\n");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.find("ETH_MTU"), 0u);
    EXPECT_EQ(s.find("eth_mtu"), 0u);
    EXPECT_EQ(s.find("ETH_IPADDR"), 1u);
    EXPECT_EQ(s.value(s.find("Eth_Mtu")), "1500");
    // A miss returns size(). A name one character shorter or longer than a stored key must miss
    // too.
    EXPECT_EQ(s.find("ETH_MT"), s.size());
    EXPECT_EQ(s.find("ETH_MTU1"), s.size());
    const tool::rev::Settings none;
    EXPECT_EQ(none.size(), 0u);
    // With no entries, 0 equals size() and so means not found, not the first entry.
    EXPECT_EQ(none.find("ETH_MTU"), 0u);

    // Many keys that share their start: each one found, none mistaken.
    std::string text;
    // Each value repeats its key's number, so a lookup that lands on K1 or K10 instead of K100
    // shows up as a wrong value.
    for (int i = 0; i < 300; i++) text += "K" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    const tool::rev::Settings many(text);
    ASSERT_EQ(many.size(), 300u);
    for (int i = 0; i < 300; i++) {
        const size_t at = many.find("k" + std::to_string(i));
        // Stops the test here on a miss, before value() is called with an index past the end.
        ASSERT_LT(at, many.size()) << i;
        EXPECT_EQ(many.value(at), std::to_string(i));
    }
    EXPECT_EQ(many.find("K300"), many.size());
}

std::string printed(const tool::rev::FileDiff &d) {
    std::ostringstream out;
    tool::rev::print_diff(d, out);
    return out.str();
}

// A null pointer gives a version that does not exist, which differs from an existing file with
// empty text.
tool::rev::Version version(const char *data) {
    tool::rev::Version v;
    if (data) {
        v.exists = true;
        v.data = data;
    }
    return v;
}

// A diff of texts read beforehand is the diff of the texts.
TEST(DiffTest, SettingsReadOnceGiveTheSameDiff) {
    // The first case covers the order and spelling of the output: eth_mtu is named as the new file
    // spells it, the unchanged ETH_BRIDGED is left out, and the removed ETH_IPADDR comes last. The
    // IPSEC_PSK case expects neither value to be printed.
    struct {
        const char *rel, *before, *after, *want;
    } cases[] = {
        {"/etc/settings.eth", "ETH_MTU=1500\nETH_IPADDR=10.0.0.1\nETH_BRIDGED=0\n",
         "eth_mtu=1400\nETH_BRIDGED=0\nETH_NEW=1\n",
         "/etc/settings.eth\n  eth_mtu: 1500 -> 1400\n  ETH_NEW: added 1\n"
         "  ETH_IPADDR: removed (was 10.0.0.1)\n"},
        {"/etc/settings.ipsec", "IPSEC_PSK=old\n", "IPSEC_PSK=new\n",
         "/etc/settings.ipsec\n  IPSEC_PSK: (secret changed)\n"},
        {"/etc/settings.eth", nullptr, "ETH_MTU=1500\n",
         "/etc/settings.eth (new file)\n  ETH_MTU: added 1500\n"},
        {"/etc/settings.eth", "ETH_MTU=1500\n", nullptr,
         "/etc/settings.eth (removed)\n  ETH_MTU: removed (was 1500)\n"},
        {"/etc/settings.eth", "ETH_MTU=1500\n# a\n", "# b\nETH_MTU=\"1500\"\n",
         "/etc/settings.eth\n  (no setting changed: other lines or their order)\n"},
        {"/etc/rc.d/rc.local", "a\nb\n", "a\nc\n", "/etc/rc.d/rc.local\n  - b\n  + c\n"},
    };
    for (const auto &c : cases) {
        const tool::rev::Version before = version(c.before), after = version(c.after);
        const std::string direct = printed(tool::rev::diff_file(c.rel, before, after));
        EXPECT_EQ(direct, c.want) << c.rel;
        // A missing side is parsed as empty text; only the Version passed along with it tells
        // "(new file)" or "(removed)" from a file that lost its lines.
        const tool::rev::Settings was(c.before ? c.before : ""), now(c.after ? c.after : "");
        // Compares with the direct result, so both entry points must agree. For rc.local the
        // parsed settings are empty, as its lines hold no key, and the line diff has to come from
        // the versions' text.
        EXPECT_EQ(printed(tool::rev::diff_settings(c.rel, before, was, after, now)), direct)
            << c.rel;
    }
}

}  // namespace
