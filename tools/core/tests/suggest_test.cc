// "Did you mean": edit distance and the nearest candidate.
#include "core/suggest.h"

#include <gtest/gtest.h>

namespace {

TEST(SuggestTest, EditDistance) {
    struct {
        const char *a, *b;
        size_t d;
    } cases[] = {
        {"", "", 0},         {"abc", "abc", 0},
        {"ABC", "abc", 0},  // case ignored
        {"abc", "abd", 1},   {"abc", "ab", 1},
        {"ab", "abc", 1},    {"abc", "acb", 1},  // a swap of neighbours is one edit
        {"abcd", "badc", 2}, {"kitten", "sitting", 3},
        {"", "abc", 3},      {"ETH_MTU", "eth_mut", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tool::edit_distance(c.a, c.b), c.d) << c.a << " / " << c.b;
        EXPECT_EQ(tool::edit_distance(c.b, c.a), c.d) << c.b << " / " << c.a;
    }
}

TEST(SuggestTest, NearestWhenNearEnough) {
    const std::vector<std::string> keys = {"ETH_MTU", "ETH_MEDIA", "ETH_IPADDR", "ETH_IPADDR6"};
    struct {
        const char *word;
        std::optional<std::string> want;
    } cases[] = {
        {"ETH_MTUU", "ETH_MTU"},
        {"eth_ipaddr", "ETH_IPADDR"},    // case ignored: no edit at all
        {"ETH_IPADR", "ETH_IPADDR"},     // the first of the nearest
        {"ETH_PIADDR6", "ETH_IPADDR6"},  // a swap
        {"ETH_M", std::nullopt},         // 2 edits from ETH_MTU, limit 1
        {"WIFI_SSID", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(tool::nearest(c.word, keys), c.want) << c.word;
    // Short words get one edit; long ones a third of their length.
    EXPECT_EQ(tool::nearest("ab", {"ba"}), std::optional<std::string>("ba"));
    EXPECT_EQ(tool::nearest("abc", {"xbz"}), std::nullopt);
    EXPECT_EQ(tool::nearest("abcdefghijkl", {"abcdefghXXXX"}),
              std::optional<std::string>("abcdefghXXXX"));
    EXPECT_EQ(tool::nearest("abcdefghijkl", {"abcdefgXXXXX"}), std::nullopt);
    EXPECT_EQ(tool::nearest("ETH_MTU", {}), std::nullopt);
}

TEST(SuggestTest, DidYouMeanText) {
    EXPECT_EQ(tool::did_you_mean("ETH_MTUU", {"ETH_MEDIA", "ETH_MTU"}), "; did you mean ETH_MTU?");
    EXPECT_EQ(tool::did_you_mean("WIFI", {"ETH_MEDIA", "ETH_MTU"}), "");
}

}  // namespace
