// The page's words for modules, instances and keys: the catalogue's, and
// the fallbacks for a module it has no words for.
#include "words.h"

#include <gtest/gtest.h>

#include "core/module.h"
#include "kestrel.h"

namespace {

// Builds a value list parallel to m.keys, the shape ModuleWords expects. Keys not named in set
// stay empty strings, and a name the module lacks is skipped without failing the test.
std::vector<std::string> values_of(const tool::Module &m,
                                   const std::vector<std::pair<std::string, std::string>> &set) {
    std::vector<std::string> v(m.keys.size());
    for (auto &[key, value] : set)
        for (size_t i = 0; i < m.keys.size(); i++)
            if (m.keys[i].name == key) v[i] = value;
    return v;
}

size_t index_of(const tool::Module &m, const std::string &key) {
    for (size_t i = 0; i < m.keys.size(); i++)
        if (m.keys[i].name == key) return i;
    // A missing key fails the test but does not stop it; index 0 is returned so that the caller
    // still has something to index with.
    ADD_FAILURE() << key;
    return 0;
}

TEST(Words, InstancesNamedByWhatOneIsCalledAndChoicesByTheirDisplayLabels) {
    auto ipsec = tool::find_module("ipsec");
    ASSERT_TRUE(ipsec);
    web::ModuleWords w(*ipsec);
    auto v = values_of(*ipsec, {{"IPSEC_ENABLED", "1"}, {"IPSEC_DESCRIPTION", "Headquarters"}});
    EXPECT_EQ(w.legend(0, w.state(0, v)), "IPsec tunnel 1: Headquarters, enabled");
    // No value was set for the second tunnel: an empty switch reads as disabled, and an empty
    // description adds nothing.
    EXPECT_EQ(w.legend(1, w.state(1, v)), "IPsec tunnel 2: disabled");

    auto eth = tool::find_module("eth");
    ASSERT_TRUE(eth);
    web::ModuleWords e(*eth);
    size_t proto = index_of(*eth, "ETH2_BOOTPROTO");
    const tool::Key &k = eth->keys[proto];
    EXPECT_EQ(web::choice_label(k, e.key(proto), "dhcp"), "DHCP client");
    EXPECT_EQ(web::choice_label(k, e.key(proto), "static"), "Static address");
    // A value that is not among the key's choices has no label at all, rather than being echoed
    // back.
    EXPECT_EQ(web::choice_label(k, e.key(proto), "bootp"), std::nullopt);
    std::string why;
    size_t ip = index_of(*eth, "ETH2_IPADDR");
    EXPECT_FALSE(e.applies(ip, values_of(*eth, {{"ETH2_BOOTPROTO", "dhcp"}}), &why));
    EXPECT_EQ(why, "Used only when IPv4 addressing is Static address.");
    EXPECT_TRUE(e.applies(ip, values_of(*eth, {{"ETH2_BOOTPROTO", "static"}})));
}

TEST(Words, WithoutTheCatalogueWordsAKeyIsItsNameInOneSection) {
    auto vlan = tool::find_module("vlan");
    ASSERT_TRUE(vlan);
    // A copy of the entry is no entry of the catalogue: it has no words.
    cfg_catalogue_entry copy = *vlan->entry;
    // The module keeps its keys and their order, so only the entry pointer differs. The local
    // entry must outlive bare and w, which refer to it.
    tool::Module bare = *vlan;
    bare.entry = &copy;
    EXPECT_EQ(web::module_title(bare), "vlan");
    EXPECT_EQ(web::module_area(bare), "Other");
    web::ModuleWords w(bare);
    size_t mtu = index_of(bare, "VLAN_MTU");
    EXPECT_EQ(w.key(mtu).label, "VLAN_MTU");
    EXPECT_FALSE(w.key(mtu).has_label);
    EXPECT_EQ(w.key(mtu).section, "Settings");
    EXPECT_TRUE(w.key(mtu).help.empty());
    // No condition: every field applies.
    EXPECT_TRUE(w.applies(index_of(bare, "VLAN_IPADDR"), values_of(bare, {{"VLAN_ENABLED", "0"}})));
    auto v = values_of(bare, {{"VLAN_ENABLED", "1"}});
    // With no noun the title is used, and with no title the module's name, hence "vlan 1".
    EXPECT_EQ(w.legend(0, w.state(0, v)), "vlan 1: enabled");

    // The same module with its words.
    web::ModuleWords real(*vlan);
    // The index and the values made from bare serve here too, as both modules hold the same keys
    // in the same order.
    EXPECT_EQ(real.key(mtu).label, "MTU");
    EXPECT_EQ(real.legend(0, real.state(0, v)), "VLAN interface 1: enabled");
}

}  // namespace
