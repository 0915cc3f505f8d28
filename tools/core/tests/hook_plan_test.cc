// Which hook runs for which instances, for every shape of change hook the
// catalogue has.
#include "core/hook_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

tool::Module module(const char *name) {
    std::optional<tool::Module> m = tool::find_module(name);
    if (!m) throw std::runtime_error(std::string("no module ") + name);
    return *m;
}

TEST(HookPlanTest, CallsForEachShapeOfHook) {
    struct {
        const char *module;
        std::set<int> instances;
        std::vector<int> calls;
        bool whole;
    } cases[] = {
        // No index: once, for the whole module.
        {"eth", {0, 1}, {-1}, true},
        {"ntp", {-1}, {-1}, true},  // takes the record
        // An index: each instance, -1 being the module-wide script.
        {"gre", {-1, 2}, {-1, 2}, false},
        {"gre", {}, {}, false},
        // A number: a module-wide key concerns every instance.
        {"port", {1}, {1}, false},
        {"port", {-1}, {0, 1}, false},
        {"port", {-1, 1}, {0, 1}, false},
        // The radio script: once, for the lowest instance concerned.
        {"wifi_ap", {-1, 1}, {1}, false},
        {"wifi_ap", {0, 1}, {0}, false},
        {"wifi_ap", {-1}, {0}, false},
        {"wifi_ap", {}, {0}, false},
        // A stop and start pair: the start hook plans the calls.
        {"ipsec", {-1, 3}, {-1, 3}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.module);
        const tool::Module m = module(c.module);
        const tool::HookPlan plan = tool::plan_hooks(m, c.instances);
        ASSERT_NE(plan.change, nullptr);
        EXPECT_EQ(plan.calls, c.calls);
        EXPECT_EQ(plan.whole, c.whole);
        EXPECT_EQ(plan.stop != nullptr, std::string(c.module) == "ipsec")
            << "only a stop and start pair stops";
    }
}

TEST(HookPlanTest, StopAndStartPairAndModulesWithoutHook) {
    const tool::Module ipsec = module("ipsec");
    const tool::HookPlan plan = tool::plan_hooks(ipsec, {0});
    ASSERT_NE(plan.stop, nullptr);
    ASSERT_NE(plan.change, nullptr);
    EXPECT_EQ(plan.stop->kind, CFG_HOOK_PRE_CHANGE);
    EXPECT_EQ(plan.change->kind, CFG_HOOK_POST_CHANGE);
    EXPECT_EQ(plan.change, tool::change_hook(ipsec));

    // A module with a pre-save hook only plans nothing.
    const tool::HookPlan none = tool::plan_hooks(module("sim"), {-1, 0});
    EXPECT_EQ(none.change, nullptr);
    EXPECT_EQ(none.stop, nullptr);
    EXPECT_TRUE(none.calls.empty());
}

TEST(HookPlanTest, KeptInstancesDropTheModuleWideIndexOnlyForTheRadioScript) {
    EXPECT_EQ(tool::kept_instances(module("wifi_ap"), {-1, 1}), (std::set<int>{1}));
    EXPECT_EQ(tool::kept_instances(module("gre"), {-1, 1}), (std::set<int>{-1, 1}));
    EXPECT_EQ(tool::kept_instances(module("port"), {-1}), (std::set<int>{-1}));
}

}  // namespace
