// The SIM migration of a merge with migrate on.
#include <cstdlib>
#include <cstring>

#include "kestrel/mwan.h"
#include "restore/restore_fixture.h"

using kt::value_of;

class SimMigrationTest : public kt::RestoreTest {};

// ---- SIM migration ----------------------------------------------------------

const char *const kSimKeys[21] = {
    "PPP_SW_TRAFFIC_LIMIT",  "PPP_SW_TRAFFIC_WARN",   "PPP_SW_TRAFFIC_START",
    "PPP_SIM_ENABLED",       "PPP_SW_ROAMING",        "PPP_SW_TRAFFIC",
    "PPP_SW_IO_BIN0",        "PPP_SW_TRAFFIC_LIMIT2", "PPP_SW_TRAFFIC_WARN2",
    "PPP_SW_TRAFFIC_START2", "PPP_SIM_ENABLED2",      "PPP_SW_ROAMING2",
    "PPP_SW_TRAFFIC2",       "PPP_SW_IO_BIN0_2",      "PPP_DEFAULT_SIM",
    "PPP_SW_INIT_STATE",     "PPP_SW_FAILURE",        "PPP_SW_TIMEOUT",
    "PPP_SW_TIMEOUT_1ST",    "PPP_SW_TIMEOUT_2ND",    "PPP_SW_TIMEOUT_ADD",
};

// The settings.ppp file every SIM case merges into: every migrated key with
// a value that no case produces, plus a PPP_ key the table does not hold.
std::string ppp_file() {
    std::string t;
    for (const char *k : kSimKeys) t += std::string(k) + "=77\n";
    t += "PPP_APN=internet\n";
    return t;
}

// Backup of the older layout: old block values R=3 T=4 L=500 W=400 A=5,
// F=6, timeouts 10/11/12/13, plus D, S and B per case.
std::string old_backup(const char *d, const char *s, const char *b) {
    std::string t =
        "PPP_SW_FAILURE=6\nPPP_SW_ROAMING=3\nPPP_SW_TRAFFIC=4\n"
        "PPP_SW_TRAFFIC_LIMIT=500\nPPP_SW_TRAFFIC_WARN=400\n"
        "PPP_SW_TRAFFIC_START=5\nPPP_SW_TIMEOUT=10\nPPP_SW_TIMEOUT_1ST=11\n"
        "PPP_SW_TIMEOUT_2ND=12\nPPP_SW_TIMEOUT_ADD=13\nPPP_APN=apn.old\n"
        // A value under a new key that the migration overrides.
        "PPP_SIM_ENABLED2=9\n";
    if (d) t += std::string("PPP_DEFAULT_SIM=") + d + "\n";
    if (s) t += std::string("PPP_BACKUP_SIM=") + s + "\n";
    if (b) t += std::string("PPP_SW_IO_BIN0=") + b + "\n";
    return t;
}

struct sim_case {
    const char *d, *s, *b;
    // Values of kSimKeys in order.
    unsigned want[21];
};

// Columns: LIMIT WARN START EN ROAM TRAF IO | LIMIT2 WARN2 START2 EN2 ROAM2
// TRAF2 IO2 | DEFAULT INIT FAILURE TIMEOUT 1ST 2ND ADD
const sim_case kSimCases[] = {
    // D = 0 (or absent), S and B decide the enables, inputs and state.
    {"0", "1", "1", {500, 400, 5, 1, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 6, 10, 11, 12, 13}},
    {"0", "2", "1", {500, 400, 5, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 6, 10, 11, 12, 13}},
    {"0", "0", "1", {500, 400, 5, 1, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 6, 10, 11, 12, 13}},
    {nullptr, "", nullptr, {500, 400, 5, 1, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 6, 10, 11, 12, 13}},
    {"x", "1", "0", {500, 400, 5, 1, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 6, 10, 11, 12, 13}},
    // D = 1.
    {"1", "1", "1", {500, 400, 5, 1, 3, 4, 2, 0, 0, 0, 1, 0, 0, 1, 1, 1, 6, 10, 11, 12, 13}},
    {"1", "0", "0", {500, 400, 5, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 6, 10, 11, 12, 13}},
    // D = 2: the old block goes to SIM 2.
    {"2", "1", "0", {0, 0, 0, 1, 0, 0, 0, 500, 400, 5, 1, 3, 4, 0, 2, 1, 6, 10, 11, 12, 13}},
    {"2", "2", "1", {0, 0, 0, 1, 0, 0, 1, 500, 400, 5, 1, 3, 4, 2, 2, 1, 6, 10, 11, 12, 13}},
    {"2", "0", "1", {0, 0, 0, 0, 0, 0, 0, 500, 400, 5, 1, 3, 4, 2, 2, 1, 6, 10, 11, 12, 13}},
    // D >= 3, also a negative number read unsigned.
    {"3", "1", "1", {500, 400, 5, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6, 10, 11, 12, 13}},
    {"-1", "1", "1", {500, 400, 5, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6, 10, 11, 12, 13}},
};

// Each migrated key lands in the record field that the module's own table
// maps the key to.
TEST_F(SimMigrationTest, TableFieldsAreThoseOfTheMobileWanTable) {
    size_t n = 0;
    for (const kst::sim_row *r = kst::sim_migration_table; r->key; r++, n++) {
        ASSERT_LT(n, 21u);
        EXPECT_STREQ(r->key, kSimKeys[n]);
        const cfg_entry *e = CFG_MWAN_TABLE;
        while (e->name && strcmp(e->name, r->key) != 0) e++;
        ASSERT_NE(e->name, nullptr) << r->key;
        EXPECT_EQ(e->offset, r->offset) << r->key;
        EXPECT_NE(e->type, CFG_STR) << r->key;
    }
    EXPECT_EQ(n, 21u);
}

TEST_F(SimMigrationTest, Rows) {
    for (const sim_case &c : kSimCases) {
        kst::sim_migration_reset();
        module("settings.ppp", ppp_file());
        std::string bk = backup(old_backup(c.d, c.s, c.b));
        config_restore("settings.ppp", nullptr, bk.c_str(), 1);
        std::string text = module_text("settings.ppp");
        std::string label =
            std::string("D=") + (c.d ? c.d : "-") + " S=" + c.s + " B=" + (c.b ? c.b : "-");
        for (int i = 0; i < 21; i++)
            EXPECT_EQ(value_of(text, kSimKeys[i]), std::to_string(c.want[i]))
                << kSimKeys[i] << " with " << label;
        // Other PPP_ keys keep what the lookup gives.
        EXPECT_EQ(value_of(text, "PPP_APN"), "apn.old") << label;
    }
}

TEST_F(SimMigrationTest, OffOrNotNeeded) {
    // Without PPP_BACKUP_SIM, or with migrate off, the keys follow the
    // backup like any other key.
    for (int migrate : {0, 1}) {
        kst::sim_migration_reset();
        module("settings.ppp", ppp_file());
        std::string bk = backup(old_backup("2", migrate ? nullptr : "1", "1"));
        config_restore("settings.ppp", nullptr, bk.c_str(), migrate);
        std::string text = module_text("settings.ppp");
        EXPECT_EQ(value_of(text, "PPP_DEFAULT_SIM"), "2");
        EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT"), "500");
        EXPECT_EQ(value_of(text, "PPP_SIM_ENABLED2"), "9");
        EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT2"), "77");
        EXPECT_EQ(value_of(text, "PPP_SW_INIT_STATE"), "77");
    }
}

TEST_F(SimMigrationTest, IsDecidedAfreshPerCompleteRestore) {
    kt::write_file(p("/etc/settings.ppp"), ppp_file());
    std::string first = backup(old_backup("2", "1", "0"), "/first.txt");
    EXPECT_GT(complete_restore(first.c_str(), nullptr, 1), 0);
    EXPECT_EQ(value_of(module_text("settings.ppp"), "PPP_SW_TRAFFIC_LIMIT2"), "500");

    // A newer backup needs no migration: its own values land.
    std::string second =
        backup("PPP_DEFAULT_SIM=1\nPPP_SW_TRAFFIC_LIMIT2=42\nPPP_SIM_ENABLED=1\n", "/second.txt");
    EXPECT_GT(complete_restore(second.c_str(), nullptr, 1), 0);
    std::string text = module_text("settings.ppp");
    EXPECT_EQ(value_of(text, "PPP_DEFAULT_SIM"), "1");
    EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT2"), "42");
    EXPECT_EQ(value_of(text, "PPP_SW_INIT_STATE"), "1");  // from the first, unchanged

    // And an older backup with other values is converted from its own.
    std::string third = backup(old_backup("0", "1", "1"), "/third.txt");
    EXPECT_GT(complete_restore(third.c_str(), nullptr, 1), 0);
    text = module_text("settings.ppp");
    EXPECT_EQ(value_of(text, "PPP_DEFAULT_SIM"), "1");
    EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT"), "500");
    EXPECT_EQ(value_of(text, "PPP_SW_TRAFFIC_LIMIT2"), "0");
}
