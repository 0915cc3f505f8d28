// The words of the catalogue: every key of every module has a label, a help
// line and a section; every condition names a row of its own table and
// values that row can hold; every module has a title and a known area.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel.h"

namespace {

bool filled(const char *s) { return s && *s; }

const cfg_entry *row_named(const cfg_entry *table, const char *pattern) {
    for (const cfg_entry *r = table; r->name; r++)
        if (strcmp(r->name, pattern) == 0) return r;
    return nullptr;
}

std::vector<std::string> split(const char *s) {
    std::vector<std::string> out;
    std::string cur;
    for (; *s; s++) {
        if (*s == '|') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *s;
        }
    }
    out.push_back(cur);
    return out;
}

// The values a row can hold as stored text: its choice list's values, or
// "0" and "1" for a switch; empty when the row is free text or a number.
std::set<std::string> held_values(const cfg_catalogue_entry &m, const char *pattern) {
    std::set<std::string> out;
    for (const cfg_serve *s = m.serves; s->pattern; s++) {
        if (strcmp(s->pattern, pattern) != 0) continue;
        for (const cfg_choice *c = s->list; c->label; c++)
            out.insert(s->numeric ? std::to_string(c->value.num) : std::string(c->value.str));
        return out;
    }
    for (const cfg_key_info *k = m.keys; k->pattern; k++)
        if (strcmp(k->pattern, pattern) == 0 && k->meaning == CFG_MEAN_BOOL) return {"0", "1"};
    return out;
}

size_t choices_of(const cfg_catalogue_entry &m, const char *pattern) {
    for (const cfg_serve *s = m.serves; s->pattern; s++) {
        if (strcmp(s->pattern, pattern) != 0) continue;
        size_t n = 0;
        while (s->list[n].label) n++;
        return n;
    }
    return 0;
}

TEST(Knowledge, EveryKeyOfEveryModuleHasItsWords) {
    size_t keys = 0;
    for (const cfg_catalogue_entry *m = CFG_CATALOGUE; m->file; m++) {
        cfg_walk w;
        cfg_walk_init(&w, m->table);
        cfg_key k;
        while (cfg_walk_next(&w, &k)) {
            keys++;
            SCOPED_TRACE(k.name);
            const cfg_key_text *t = cfg_key_text_find(m, k.name);
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t->pattern, k.row->name);
            EXPECT_TRUE(filled(t->label));
            EXPECT_TRUE(filled(t->help));
            EXPECT_TRUE(filled(t->section));
            EXPECT_TRUE(t->unit == nullptr || *t->unit);
            // Lower case too: the lookup ignores ASCII case like the key index.
            std::string lower = k.name;
            for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(cfg_key_text_find(m, lower.c_str()), t);

            ASSERT_EQ(t->when_pattern == nullptr, t->when_values == nullptr);
            if (t->when_pattern) {
                EXPECT_STRNE(t->when_pattern, t->pattern);
                ASSERT_NE(row_named(m->table, t->when_pattern), nullptr) << t->when_pattern;
                // A condition of a port, VLAN or access point is its own instance's.
                if (!strchr(t->when_pattern, '%')) {
                    EXPECT_EQ(cfg_key_instance(m, t->when_pattern), cfg_key_instance(m, k.name))
                        << t->when_pattern;
                }
                std::set<std::string> held = held_values(*m, t->when_pattern);
                ASSERT_FALSE(held.empty()) << t->when_pattern << " holds no fixed values";
                const char *v = t->when_values[0] == '!' ? t->when_values + 1 : t->when_values;
                for (const std::string &one : split(v))
                    EXPECT_TRUE(held.count(one)) << t->when_pattern << " cannot hold " << one;
            }
            if (t->choice_labels) {
                size_t n = choices_of(*m, t->pattern);
                EXPECT_EQ(split(t->choice_labels).size(), n) << t->choice_labels;
            }
        }
        const cfg_module_text *mt = cfg_module_text_find(m);
        ASSERT_NE(mt, nullptr) << m->name;
        EXPECT_TRUE(filled(mt->title));
        EXPECT_TRUE(filled(mt->instance)) << m->name;
        bool known = false;
        for (const char *const *a = CFG_AREAS; *a; a++) known = known || strcmp(*a, mt->area) == 0;
        EXPECT_TRUE(known) << m->name << ": " << mt->area;
    }
    EXPECT_GT(keys, 0u);
}

TEST(Knowledge, LookupsAnswerNullOutsideTheCatalogue) {
    const cfg_catalogue_entry *eth = cfg_catalogue_find("eth");
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(cfg_key_text_find(eth, "ETH_NO_SUCH_KEY"), nullptr);
    EXPECT_EQ(cfg_key_text_find(eth, "ETH_DHCP_STAT_MAC7"), nullptr);
    EXPECT_EQ(cfg_key_text_find(eth, nullptr), nullptr);
    EXPECT_EQ(cfg_key_text_find(nullptr, "ETH_MTU"), nullptr);
    EXPECT_EQ(cfg_module_text_find(nullptr), nullptr);
    cfg_catalogue_entry copy = *eth;  // not an entry of the catalogue
    EXPECT_EQ(cfg_module_text_find(&copy), nullptr);
    EXPECT_EQ(cfg_key_text_find(cfg_catalogue_find("userware"), "USERWARE_X"), nullptr);

    // The words an operator looks for, and the instance's own condition.
    const cfg_key_text *lease = cfg_key_text_find(eth, "ETH2_DHCP_LEASE_TIME");
    ASSERT_NE(lease, nullptr);
    EXPECT_STREQ(lease->label, "Lease time");
    EXPECT_STREQ(lease->unit, "s");
    EXPECT_STREQ(lease->section, "DHCP server");
    EXPECT_STREQ(lease->when_pattern, "ETH2_DHCP_POOL_ENABLED");
    const cfg_key_text *proto = cfg_key_text_find(eth, "ETH_BOOTPROTO");
    ASSERT_NE(proto, nullptr);
    EXPECT_STREQ(proto->choice_labels, "Static address|DHCP client");
    EXPECT_STREQ(cfg_module_text_find(eth)->area, "Network");
    EXPECT_STREQ(cfg_module_text_find(eth)->instance, "Ethernet port");
    const cfg_key_text *wep = cfg_key_text_find(cfg_catalogue_find("wifi_ap"), "WIFI_AP2_WEPKEY3");
    ASSERT_NE(wep, nullptr);
    EXPECT_STREQ(wep->when_pattern, "WIFI_AP2_ENCRYPT");
    EXPECT_STREQ(wep->when_values, "wep");
}

}  // namespace
