// A module file's text with the lines of changed keys replaced, and the
// file read back through the library's lookup.
#include "core/modfile.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "support/root.h"

namespace {

using ModfileTest = kt::RootTest;

TEST_F(ModfileTest, ReplaceLinesPutsEachKeyInPlaceOfItsFirstLine) {
    struct {
        const char *text;
        std::vector<std::string> changed;
        const char *want;
    } cases[] = {
        {"", {"A=1"}, "A=1\n"},
        {"A=0\nB=2\n", {"A=1"}, "A=1\nB=2\n"},
        // Keys compare ignoring case; the new line is spelt as given.
        {"a=0\nB=2\n", {"A=1"}, "A=1\nB=2\n"},
        // Only the first line of a key is replaced.
        {"A=0\nA=5\n", {"A=1"}, "A=1\nA=5\n"},
        // The whole key: AB is not A.
        {"AB=1\nA=2\n", {"A=9"}, "AB=1\nA=9\n"},
        // Comments, blank lines and lines without "=" stay as they are.
        {"# note\n\nnot a setting\nB=2\n", {"B=3"}, "# note\n\nnot a setting\nB=3\n"},
        // Keys no line sets are appended in the order given.
        {"A=1\n", {"C=3", "B=2"}, "A=1\nC=3\nB=2\n"},
        {"A=1\nB=2\n", {"B=3", "C=4"}, "A=1\nB=3\nC=4\n"},
        // A last line without its line feed keeps it off when replaced, and
        // gains one before an appended line.
        {"A=0\nB=2", {"B=3"}, "A=0\nB=3"},
        {"A=0\nB=2", {"C=3"}, "A=0\nB=2\nC=3\n"},
        // Values with "=" in them: the key ends at the first one.
        {"A=x=y\n", {"A=p=q"}, "A=p=q\n"},
        // Nothing changed: the text as it was.
        {"A=0\n# c\n", {}, "A=0\n# c\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tool::replace_lines(c.text, c.changed), c.want) << "text: " << c.text;
}

TEST_F(ModfileTest, TextValuesAndUnknownKeysOfTheFile) {
    auto m = tool::find_module("eth");
    ASSERT_TRUE(m);
    {
        tool::ModuleText missing(*m);
        EXPECT_FALSE(missing.exists());
        EXPECT_EQ(missing.text(), "");
        std::string v;
        EXPECT_FALSE(missing.value("ETH_MTU", v));
        EXPECT_TRUE(missing.unknown_keys().empty());
    }
    const std::string text =
        "ETH_MTU=1400\nAPP_NAME=one\neth_gateway=\"10.0.0.1\"\napp_name=two\n# a note\nAPP_X=\n";
    module("settings.eth", text);
    tool::ModuleText file(*m);
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.text(), text);
    std::string v;
    ASSERT_TRUE(file.value("ETH_MTU", v));
    EXPECT_EQ(v, "1400");
    ASSERT_TRUE(file.value("ETH_GATEWAY", v));
    EXPECT_EQ(v, "10.0.0.1");
    ASSERT_TRUE(file.value("APP_X", v));
    EXPECT_EQ(v, "");
    EXPECT_FALSE(file.value("ETH_NETMASK", v));
    // In file order, each once whatever its case; known keys in any case
    // are known.
    EXPECT_EQ(file.unknown_keys(), (std::vector<std::string>{"APP_NAME", "APP_X"}));
    EXPECT_EQ(tool::module_path(*m), p("/etc/settings.eth"));
}

TEST_F(ModfileTest, UnreadableFileIsAFailureWithItsReason) {
    auto m = tool::find_module("eth");
    ASSERT_TRUE(m);
    kt::mkdirs(p("/etc/settings.eth"));
    try {
        tool::ModuleText file(*m);
        ADD_FAILURE() << "a directory read as a module file";
    } catch (const tool::Failure &f) {
        EXPECT_EQ(std::string(f.what()), "cannot read settings.eth: Is a directory");
    }
}

}  // namespace
