// What is refused as no backup by its content, and what reads as an
// encrypted one.
#include "core/input.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace {

TEST(InputTest, LooksEncryptedByItsFirstBytes) {
    EXPECT_TRUE(tool::looks_encrypted("U2FsdGVkX1+abc\nrest"));
    EXPECT_TRUE(tool::looks_encrypted("U2FsdGVkX1"));
    EXPECT_FALSE(tool::looks_encrypted("U2FsdGVkX"));
    EXPECT_FALSE(tool::looks_encrypted("u2FsdGVkX1+abc"));
    EXPECT_FALSE(tool::looks_encrypted("ETH_IPADDR=10.0.0.1\n"));
    EXPECT_FALSE(tool::looks_encrypted(""));
}

TEST(InputTest, RefusesWhatIsNoBackupByItsContent) {
    using namespace std::string_literals;
    struct {
        std::string data;
        const char *why;  // "" for a backup
    } cases[] = {
        {"", "is empty"},
        {"ETH_IPADDR=10.0.0.1\0\n"s, "holds binary data"},
        {"just some text\nwithout a setting\n", "holds no KEY=VALUE line"},
        {"=1\n", "holds no KEY=VALUE line"},          // no key
        {"A B=1\n", "holds no KEY=VALUE line"},       // a blank in the key
        {" ETH_MTU=1\n", "holds no KEY=VALUE line"},  // not at the line's start
        {"ETH_MTU\n=1500\n", "holds no KEY=VALUE line"},
        {"ETH_IPADDR=10.0.0.1", ""},
        {"# a comment\n\nAPP_1_X=\n", ""},
        {"text first\nETH_MTU=1500\n", ""},
        {"U2FsdGVkX1+vGx8=\n", ""},  // the start of an encrypted backup
    };
    for (const auto &c : cases) {
        std::string got;
        try {
            tool::refuse_non_backup(c.data, "up.txt");
        } catch (const tool::Failure &f) {
            got = f.what();
            EXPECT_EQ(f.status, tool::kFail);
        }
        EXPECT_EQ(got, *c.why ? "not a backup: up.txt " + std::string(c.why) + "; nothing changed"
                              : std::string())
            << c.data;
    }
}

}  // namespace
