// A restore's report of one changed file: its diff, then the restored
// values that break their rules.
#include "core/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "support/root.h"

namespace {

using ReportTest = kt::RootTest;
using Flags = std::vector<std::tuple<std::string, std::string, std::string>>;

// Key, value and rule, in the order the expected lists below use; tuples bring the == that
// EXPECT_EQ needs.
Flags tuples(const std::vector<tool::Flag> &flags) {
    Flags out;
    for (const tool::Flag &f : flags) out.emplace_back(f.key, f.value, f.rule);
    return out;
}

// A null before stands for a file that did not exist, a null after for one the restore removed. An
// empty string would instead be a file that is there but empty. The outcome is "changed" whatever
// the texts are, even when both are the same.
tool::FileReport file(const char *rel, const char *before, const char *after) {
    tool::FileReport f;
    f.rel = rel;
    f.path = std::string("/") + rel;
    f.outcome = CFG_RESTORE_FILE_CHANGED;
    f.existed = before != nullptr;
    if (before) f.before = before;
    f.removed = after == nullptr;
    if (after) f.after = after;
    return f;
}

// report_change() shows what print_change() and flags_of() show, one after
// the other, for every kind of file a restore reports.
TEST_F(ReportTest, ReportChangeIsPrintChangeThenFlagsOf) {
    const char *eth_before = "ETH_MTU=1500\nETH_NETMASK=255.255.255.0\n";
    const char *eth_after =
        "ETH_MTU=99999\nETH_NETMASK=255.0.255.0\nETH_IEEE8021X_CA_CERT=not*base64\n";
    // Flags depend on the restored text, not on what differs: with the same bad text on both sides
    // all three values are still flagged. A removed file has no restored text and so no flags.
    struct {
        const char *name;
        tool::FileReport f;
        size_t flags;  // how many values break their rules
    } cases[] = {
        {"module file with values that break rules",
         file("etc/settings.eth", eth_before, eth_after), 3},
        {"in a profile's directory", file("etc/p1/settings.eth", nullptr, eth_after), 3},
        {"same content", file("etc/settings.eth", eth_after, eth_after), 3},
        {"removed module file", file("etc/settings.eth", eth_before, nullptr), 0},
        {"valid values", file("etc/settings.eth", eth_before, "ETH_MTU=1400\n"), 0},
        {"script", file("etc/rc.d/rc.local", "a\n", "a\nb\n"), 0},
        {"a module's short name is no module file", file("etc/eth", "A=1\n", "ETH_MTU=99999\n"), 0},
        {"settings of no module", file("opt/app/settings", "A=1\n", "A=2\n"), 0},
    };
    for (auto &c : cases) {
        std::ostringstream separate, together;
        tool::print_change(c.f, separate);
        const Flags want = tuples(tool::flags_of(c.f));
        EXPECT_EQ(tuples(tool::report_change(c.f, together)), want) << c.name;
        EXPECT_EQ(together.str(), separate.str()) << c.name;
        // Without this count the comparisons above would also pass if both ways found no flags at
        // all.
        EXPECT_EQ(want.size(), c.flags) << c.name;
    }
}

TEST_F(ReportTest, FlagsNameTheKeyItsShownValueAndTheRule) {
    std::ostringstream out;
    // The "*" in the password makes it invalid Base64, so that a secret has to appear among the
    // flags as well as in the diff.
    const Flags got = tuples(tool::report_change(
        file("etc/settings.eth", nullptr,
             "ETH_IEEE8021X_CA_CERT=not*base64\nETH_MTU=99999\nETH_NETMASK=255.0.255.0\n"
             "ETH_IEEE8021X_PASSWORD=secret*\n"),
        out));
    // Values that are no Base64 first, then the rules in the library's order;
    // a secret is masked.
    EXPECT_EQ(
        got,
        (Flags{{"ETH_IEEE8021X_CA_CERT", "not*base64", "Base64: not valid Base64"},
               {"ETH_IEEE8021X_PASSWORD", "********", "Base64: not valid Base64"},
               {"ETH_NETMASK", "255.0.255.0", "IPv4 netmask: contiguous ones, like 255.255.255.0"},
               {"ETH_MTU", "99999", "MTU: 68 to 65535"}}));
    // The diff lists the keys as the file does, MTU before NETMASK, while the flags above have
    // these two the other way round.
    EXPECT_EQ(out.str(),
              "/etc/settings.eth (new file)\n"
              "  ETH_IEEE8021X_CA_CERT: added not*base64\n"
              "  ETH_MTU: added 99999\n"
              "  ETH_NETMASK: added 255.0.255.0\n"
              "  ETH_IEEE8021X_PASSWORD: added ********\n");
}

}  // namespace
