// The catalogue's key search (kst::match_key): every key the walk expands
// is found at its row and number, in any case; keys the expansion never
// writes are not; the index finds what a walk of the whole table finds;
// and a search allocates nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel.h"
#include "modules/keys.h"
#include "support/alloc_fail.h"

namespace {

struct walked {
    std::string name;
    size_t row;
    unsigned number;
};

std::vector<walked> walk(const cfg_entry *table) {
    std::vector<walked> out;
    cfg_walk w;
    cfg_key k;
    cfg_walk_init(&w, table);
    while (cfg_walk_next(&w, &k))
        out.push_back({k.name, static_cast<size_t>(k.row - table), k.number});
    return out;
}

std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Keys near the walked ones that the expansion does not write: numbers
// with a leading zero, one past the group, a digit more, a letter less.
std::vector<std::string> near_misses(const std::string &key) {
    std::vector<std::string> out = {key + "X", key.substr(0, key.size() - 1), "X" + key, key + "1"};
    for (size_t i = 0; i < key.size(); i++) {
        if (key[i] < '0' || key[i] > '9') continue;
        out.push_back(key.substr(0, i) + "0" + key.substr(i));
        out.push_back(key.substr(0, i) + "9" + key.substr(i));
        out.push_back(key.substr(0, i) + key.substr(i + 1));
        std::string up = key;
        up[i] = up[i] == '9' ? '0' : static_cast<char>(up[i] + 1);
        out.push_back(up);
    }
    return out;
}

TEST(KeysTest, EveryWalkedKeyIsFoundAtItsRow) {
    for (const cfg_catalogue_entry *m = CFG_CATALOGUE; m->file; m++) {
        if (!m->table) continue;
        for (const walked &k : walk(m->table)) {
            if (k.name.size() >= 63) continue;  // cut by the walk
            for (const std::string &spelled : {k.name, lower(k.name)}) {
                size_t row = SIZE_MAX;
                unsigned n = 99;
                ASSERT_TRUE(kst::match_key(m->table, spelled, row, n)) << m->name << " " << spelled;
                // The first row that yields the key: its own, unless an
                // earlier row spells the same key.
                ASSERT_LE(row, k.row) << m->name << " " << spelled;
                if (row == k.row) {
                    EXPECT_EQ(n, k.number) << m->name << " " << spelled;
                }
            }
        }
    }
}

TEST(KeysTest, IndexFindsWhatAWalkOfTheTableFinds) {
    // A copy of a table is not the catalogue's, so it is searched by one
    // walk of its rows: both must agree on every key and near miss.
    size_t compared = 0, found = 0;
    for (const cfg_catalogue_entry *m = CFG_CATALOGUE; m->file; m++) {
        if (!m->table) continue;
        std::vector<cfg_entry> copy;
        for (const cfg_entry *e = m->table; e->name; e++) copy.push_back(*e);
        copy.push_back(cfg_entry{});
        std::vector<std::string> keys = {"", "0", "%u", m->name};
        for (const walked &k : walk(m->table)) {
            keys.push_back(k.name);
            for (std::string &miss : near_misses(k.name)) keys.push_back(std::move(miss));
        }
        for (const std::string &key : keys) {
            size_t r1 = 0, r2 = 0;
            unsigned n1 = 0, n2 = 0;
            bool a = kst::match_key(m->table, key, r1, n1);
            bool b = kst::match_key(copy.data(), key, r2, n2);
            ASSERT_EQ(a, b) << m->name << " " << key;
            if (a) {
                ASSERT_EQ(r1, r2) << m->name << " " << key;
                ASSERT_EQ(n1, n2) << m->name << " " << key;
                found++;
            }
            compared++;
        }
    }
    EXPECT_GT(found, 0u);
    EXPECT_GT(compared, found) << "near misses were tried";
}

TEST(KeysTest, SearchAllocatesNothing) {
    const cfg_catalogue_entry *m = cfg_catalogue_find("ipsec");
    ASSERT_TRUE(m && m->table);
    std::vector<walked> keys = walk(m->table);
    size_t row = 0;
    unsigned n = 0;
    // The first searches build what a process keeps: the table's index, the
    // lengths of the key information lists.
    ASSERT_TRUE(kst::match_key(m->table, keys.back().name, row, n));
    ASSERT_NE(cfg_key_info_find(m, keys.back().name.c_str()), nullptr);
    size_t hits = 0;
    const cfg_key_info *info = nullptr;
    int instance = -1;
    bool fired = false;
    {
        kt::fail_allocations none(1);
        for (const walked &k : keys) hits += kst::match_key(m->table, k.name, row, n);
        hits += kst::match_key(m->table, "IPSEC_NO_SUCH_KEY", row, n);
        info = cfg_key_info_find(m, keys.front().name.c_str());
        instance = cfg_key_instance(m, keys.back().name.c_str());
        fired = none.fired();
    }
    EXPECT_FALSE(fired) << "a search allocated";
    EXPECT_EQ(hits, keys.size());
    EXPECT_NE(info, nullptr);
    EXPECT_GE(instance, 0);
}

TEST(KeysTest, KeysTheExpansionNeverWrites) {
    const cfg_catalogue_entry *m = cfg_catalogue_find("ipsec");
    ASSERT_TRUE(m && m->table);
    std::vector<walked> keys = walk(m->table);
    ASSERT_FALSE(keys.empty());
    size_t row = 0;
    unsigned n = 0;
    for (const char *bad : {"", "IPSEC", "IPSEC_NO_SUCH_KEY", "%u", "IPSEC%u_ENABLED"})
        EXPECT_FALSE(kst::match_key(m->table, bad, row, n)) << bad;
    EXPECT_FALSE(kst::match_key(nullptr, "IPSEC", row, n));
}

}  // namespace
