// Refusals of edit_module(): every value is checked before anything is
// written, and a refused one is named in the user's words, secrets masked.
#include "core/edit.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "support/root.h"

namespace {

using EditTest = kt::RootTest;

// A change as the command line makes it, without applying.
const tool::rev::Context kSet{"set", "kestrel set (test)", "test"};

TEST_F(EditTest, RefusedValuesAreNamedAndNothingIsWritten) {
    auto m = tool::find_module("eth");
    ASSERT_TRUE(m);
    const std::string old = "ETH_MTU=1500\nETH_BRIDGED=0\n";
    module("settings.eth", old);
    struct {
        tool::Assignment a;
        const char *refusal;  // the start of its text
    } cases[] = {
        {{"ETH_MTUU", "1400"}, "ETH_MTUU is not a key of settings.eth; did you mean ETH_MTU?"},
        {{"NO_SUCH", "1"}, "NO_SUCH is not a key of settings.eth"},
        {{"ETH_BRIDGED", "maybe"}, "ETH_BRIDGED=maybe: not one of its choices: 0 (no), 1 (yes)"},
        {{"eth_mtu", "99999"}, "ETH_MTU=99999: "},  // the key as the table spells it
    };
    for (const auto &c : cases) {
        // Each refusal stops a valid change given with it.
        tool::EditResult r = tool::edit_module(kSet, *m, {{"ETH_BRIDGED", "yes"}, c.a});
        ASSERT_EQ(r.refused.size(), 1u) << c.a.key;
        EXPECT_EQ(r.refused[0].rfind(c.refusal, 0), 0u) << r.refused[0];
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(module_text("settings.eth"), old);
    }
    // All refusals at once, in the order given.
    tool::EditResult r = tool::edit_module(kSet, *m, {{"ETH_BRIDGED", "maybe"}, {"ETH_MTUU", "1"}});
    ASSERT_EQ(r.refused.size(), 2u);
    EXPECT_EQ(r.refused[0].rfind("ETH_BRIDGED=maybe", 0), 0u);
    EXPECT_EQ(r.refused[1].rfind("ETH_MTUU is not", 0), 0u);
    EXPECT_EQ(module_text("settings.eth"), old);

    // A refused secret is named, its value masked.
    auto wifi = tool::find_module("wifi_ap");
    ASSERT_TRUE(wifi);
    r = tool::edit_module(kSet, *wifi, {{"WIFI_AP_WPAPSK", "short"}});
    ASSERT_EQ(r.refused.size(), 1u);
    EXPECT_EQ(r.refused[0].rfind("WIFI_AP_WPAPSK=********: ", 0), 0u) << r.refused[0];
    EXPECT_EQ(r.refused[0].find("short"), std::string::npos) << r.refused[0];
    EXPECT_FALSE(kt::exists(p("/etc/settings.wifi_ap")));
}

TEST_F(EditTest, AcceptedValuesAreSavedInTheirStoredForm) {
    auto m = tool::find_module("eth");
    ASSERT_TRUE(m);
    module("settings.eth", "# kept\nETH_MTU=1500\nETH_BRIDGED=0\n");
    tool::EditResult r = tool::edit_module(
        kSet, *m,
        {{"ETH_BRIDGED", "yes"}, {"ETH_MEDIA", "10 Mbps Full Duplex"}, {"eth_mtu", "1400"}});
    EXPECT_TRUE(r.refused.empty()) << r.refused.front();
    EXPECT_TRUE(r.saved);
    std::string text = module_text("settings.eth");
    EXPECT_NE(text.find("ETH_MTU=1400\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ETH_BRIDGED=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ETH_MEDIA=10BaseT-FD\n"), std::string::npos) << text;
}

TEST_F(EditTest, ModuleWithoutATableIsRefusedWhole) {
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++) {
        if (c->table) continue;
        tool::Module m = tool::make_module(*c);
        try {
            tool::edit_module(kSet, m, {{"A", "1"}});
            ADD_FAILURE() << c->file;
        } catch (const tool::Failure &f) {
            EXPECT_EQ(std::string(f.what()),
                      std::string(c->file) + " has no schema; kestrel cannot change it");
        }
        return;
    }
    GTEST_SKIP() << "every module has a table";
}

}  // namespace
