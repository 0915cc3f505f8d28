// The per-key summary of a revision: which keys a change of a settings file
// changed, in the order of the new file, then the removed ones.
#include "core/revision/keys.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// Both sides get the same mode and ids, so a case differs in its text alone.
tool::rev::Version text(const char *data) { return {true, data, 0644, 0, 0}; }

// Two cases guard against comparing part of a line: B=2 is the head of B=20, and AB=1 ends in B=1.
// In the reordering case Z changed, Y kept its value though it moved, W is new and X is gone,
// hence Z, W, X.
TEST(ChangedKeysTest, KeysWhoseFirstLineChanged) {
    struct {
        const char *name, *before, *after;
        Names want;
    } cases[] = {
        {"one value", "A=1\nB=2\nC=3\n", "A=1\nB=5\nC=3\n", {"B"}},
        {"added at the end", "A=1\n", "A=1\nD=4\n", {"D"}},
        {"added without a final newline", "A=1", "A=1\nD=4", {"D"}},
        {"removed", "A=1\nB=2\n", "A=1\n", {"B"}},
        {"a later line of a key is not its value", "A=1\nB=2\nA=9\n", "A=1\nB=2\nA=8\n", {}},
        {"the first line goes, the second counts", "A=1\nB=2\nB=3\n", "A=1\nB=3\n", {"B"}},
        {"spelled otherwise, named as now", "eth_mtu=1\n", "ETH_MTU=1\n", {"ETH_MTU"}},
        {"CRLF lines", "A=1\r\nB=2\r\n", "A=1\r\nB=3\r\n", {"B"}},
        {"a CR at a line's end is no change", "A=1\nB=2\n", "A=1\r\nB=2\n", {}},
        {"comments and blank lines only", "# a\nA=1\n\n", "# b\nA=1\n", {}},
        {"new order, then the removed", "X=1\nY=1\nZ=1\n", "Z=2\nY=1\nW=1\n", {"Z", "W", "X"}},
        {"same text", "A=1\nB=2\n", "A=1\nB=2\n", {}},
        {"a value's tail", "A=10\nB=20\n", "A=10\nB=2\n", {"B"}},
        {"a key's head", "AB=1\nB=1\n", "B=1\nB=1\n", {"AB"}},
    };
    for (const auto &c : cases) {
        // No case expects 99, so a count that is never written fails even where no key changed.
        size_t count = 99;
        EXPECT_EQ(tool::rev::changed_keys(text(c.before), text(c.after), count), c.want) << c.name;
        EXPECT_EQ(count, c.want.size()) << c.name;
    }
}

TEST(ChangedKeysTest, CreatedRemovedAndManyChangedFiles) {
    size_t count = 0;
    // A default Version stands for a file that does not exist, so every key of the other side
    // counts as changed, here and with the sides exchanged below.
    EXPECT_EQ(tool::rev::changed_keys({}, text("A=1\nB=2\n"), count), (Names{"A", "B"}));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(tool::rev::changed_keys(text("A=1\nB=2\n"), {}, count), (Names{"A", "B"}));
    EXPECT_EQ(count, 2u);

    // Every line of 30 keys changed, one removed: the first kShownKeys are
    // named in the new order, all are counted.
    std::string before, after;
    Names first;
    for (int i = 0; i < 30; i++) {
        // Names run down from K29 to K0, so a result sorted by name instead of by file order would
        // fail.
        const std::string k = "K" + std::to_string(29 - i);
        before += k + "=old\n";
        after += k + "=new\n";
        // Stops after 20 names, K29 to K10.
        if (first.size() < tool::rev::kShownKeys) first.push_back(k);
    }
    before += "GONE=1\n";
    EXPECT_EQ(tool::rev::changed_keys(text(before.c_str()), text(after.c_str()), count), first);
    // 30 changed values and GONE; the removed key comes last, past the named ones, and shows only
    // in the count.
    EXPECT_EQ(count, 31u);
}

}  // namespace
