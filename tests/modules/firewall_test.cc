// Firewall, site blocking and NAT modules: saved files, round trips, field
// placement, choice lists, catalogue entries and hooks.
#include "kestrel/firewall.h"

#include <arpa/inet.h>

#include "support/golden.h"
#include "support/module_checks.h"

namespace {

using FieldCase = kt::LineCase;
using ModuleCase = kt::Module;

// The lines of a file saved from nothing are the module's listing
// (tests/golden/<name>.txt).
const ModuleCase kModules[] = {
    {"settings.fw", CFG_FW_TABLE, sizeof(cfg_fw), 212, kt::golden_lines("fw", kt::kFromNothing)},
    {"settings.fw6", CFG_FW6_TABLE, sizeof(cfg_fw6), 212,
     kt::golden_lines("fw6", kt::kFromNothing)},
    {"settings.fw_site", CFG_FW_SITE_TABLE, sizeof(cfg_fw_site), 2,
     kt::golden_lines("fw_site", kt::kFromNothing)},
    {"settings.nat", CFG_NAT_TABLE, sizeof(cfg_nat), 100,
     kt::golden_lines("nat", kt::kFromNothing)},
    {"settings.nat6", CFG_NAT6_TABLE, sizeof(cfg_nat6), 98,
     kt::golden_lines("nat6", kt::kFromNothing)},
};

// The empty class gives the suite its own name, which TEST_P and INSTANTIATE_TEST_SUITE_P need to
// bind tests to parameters. The three tests below run once for each of the five kModules entries,
// so a module added to that array gets all three without further code.
class FirewallModule : public kt::ParamRootTest<kt::Module> {};

TEST_P(FirewallModule, SavedFromNothing) { kt::expect_saved_from_nothing(GetParam()); }
// Distinct values are what make this strict: if two rows shared a field, the value loaded last
// would come back on both lines, which equal values would hide.
TEST_P(FirewallModule, DistinctValuesRoundTrip) { kt::expect_round_trip(GetParam()); }
// A stray write between the described fields would not show in a saved file, so the round trip
// above cannot catch it.
TEST_P(FirewallModule, BytesOutsideRowsUntouched) { kt::expect_keyless(GetParam(), 0); }

INSTANTIATE_TEST_SUITE_P(Modules, FirewallModule, ::testing::ValuesIn(kModules), kt::CaseName());

// Turns IPv6 text into its 16 bytes in network order, to compare with a loaded address. "fd00::1"
// gives 0xfd first, 0x01 last and fourteen zero bytes between.
std::vector<unsigned char> ip6(const char *text) {
    std::vector<unsigned char> a(16);
    // inet_pton returns 1 only for a well-formed address and takes no "/48" suffix. The check is
    // EXPECT because ASSERT returns without a value, which does not compile in a function that
    // returns a vector.
    EXPECT_EQ(inet_pton(AF_INET6, text, a.data()), 1) << text;
    return a;
}

// Compares the 16 bytes at got with the address written in want; got must point to at least 16
// readable bytes.
void expect_ip6(const unsigned char *got, const char *want) {
    // The vector below would read through a null pointer. ASSERT leaves only this helper, so a
    // caller goes on with its own remaining checks.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(got, got + 16), ip6(want)) << want;
}

// Lines of the edge cases land in the field the record names for them, and
// a save puts them back at their line.
const FieldCase kFields[] = {
    {"settings.fw", CFG_FW_TABLE, sizeof(cfg_fw), "FW_PRE_RULE3_ACTION=deny",
     offsetof(cfg_fw, pre_rule_action[2]), 17,
     [](void *r) { EXPECT_STREQ(static_cast<cfg_fw *>(r)->pre_rule_action[2], "deny"); }},
    {"settings.fw", CFG_FW_TABLE, sizeof(cfg_fw), "FW_FWD_RULE2_DST_IPADDR=192.168.1.0/24",
     offsetof(cfg_fw, fwd_rule_dst_ipaddr[1]), 108,
     [](void *r) {
         const cfg_ipnet &n = static_cast<cfg_fw *>(r)->fwd_rule_dst_ipaddr[1];
         EXPECT_EQ(n.addr, 0xC0A80100u);
         EXPECT_EQ(n.prefix, 24u);
     }},
    {"settings.fw", CFG_FW_TABLE, sizeof(cfg_fw), "FW_FWD_RULE16_DST_PORT=8080",
     offsetof(cfg_fw, fwd_rule_dst_port[15]), 207,
     [](void *r) { EXPECT_STREQ(static_cast<cfg_fw *>(r)->fwd_rule_dst_port[15], "8080"); }},
    {"settings.fw", CFG_FW_TABLE, sizeof(cfg_fw), "FW_LIM_ENABLED=1", offsetof(cfg_fw, lim_enabled),
     211, [](void *r) { EXPECT_EQ(static_cast<cfg_fw *>(r)->lim_enabled, 1u); }},
    {"settings.fw6", CFG_FW6_TABLE, sizeof(cfg_fw6), "FW6_FWD_RULE1_SRC_NET=2001:db8:1::/48",
     offsetof(cfg_fw6, fwd_rule_src_net[0]), 100,
     [](void *r) {
         const cfg_ip6net &n = static_cast<cfg_fw6 *>(r)->fwd_rule_src_net[0];
         // The text has no "/48" here because the prefix length is a member of its own, checked
         // next. The bytes expected are 20 01 0d b8 00 01 and then ten zeros.
         expect_ip6(n.addr, "2001:db8:1::");
         EXPECT_EQ(n.prefix, 48u);
     }},
    {"settings.fw6", CFG_FW6_TABLE, sizeof(cfg_fw6), "FW6_PRE_RULE16_PROTO=icmpv6",
     offsetof(cfg_fw6, pre_rule_proto[15]), 92,
     [](void *r) { EXPECT_STREQ(static_cast<cfg_fw6 *>(r)->pre_rule_proto[15], "icmpv6"); }},
    {"settings.fw_site", CFG_FW_SITE_TABLE, sizeof(cfg_fw_site),
     "FW_SITE_LIST=\"ads.example tracker.example\"", offsetof(cfg_fw_site, list), 1,
     [](void *r) {
         // The quotes in the file line are syntax and not part of the value: the field holds both
         // names as one string, with the space between them.
         EXPECT_STREQ(static_cast<cfg_fw_site *>(r)->list, "ads.example tracker.example");
     }},
    {"settings.nat", CFG_NAT_TABLE, sizeof(cfg_nat), "NAT_REMOTE_SSH_PORT=2222",
     offsetof(cfg_nat, remote_ssh_port), 15,
     [](void *r) { EXPECT_EQ(static_cast<cfg_nat *>(r)->remote_ssh_port, 2222u); }},
    {"settings.nat", CFG_NAT_TABLE, sizeof(cfg_nat), "NAT_PORT5_IPADDR=192.168.1.20",
     offsetof(cfg_nat, port_ipaddr[4]), 43,
     [](void *r) { EXPECT_EQ(static_cast<cfg_nat *>(r)->port_ipaddr[4], 0xC0A80114u); }},
    {"settings.nat6", CFG_NAT6_TABLE, sizeof(cfg_nat6), "NAT6_NAT64_ENABLED=1",
     offsetof(cfg_nat6, nat64_enabled), 15,
     [](void *r) { EXPECT_EQ(static_cast<cfg_nat6 *>(r)->nat64_enabled, 1u); }},
    {"settings.nat6", CFG_NAT6_TABLE, sizeof(cfg_nat6), "NAT6_DEFAULT_IPADDR=fd00::1",
     offsetof(cfg_nat6, default_ipaddr), 4,
     [](void *r) { expect_ip6(static_cast<cfg_nat6 *>(r)->default_ipaddr, "fd00::1"); }},
    {"settings.nat6", CFG_NAT6_TABLE, sizeof(cfg_nat6), "NAT6_PORT2_IPADDR=2001:db8::20",
     offsetof(cfg_nat6, port_ipaddr[1]), 26,
     [](void *r) { expect_ip6(static_cast<cfg_nat6 *>(r)->port_ipaddr[1], "2001:db8::20"); }},
};

// Runs one test per kFields line. Keys number their rules and ports from 1 while the arrays start
// at 0, so FW_PRE_RULE3_ACTION belongs in pre_rule_action[2] and FW_FWD_RULE16_DST_PORT in
// fwd_rule_dst_port[15].
class FirewallField : public kt::ParamRootTest<kt::LineCase> {};

TEST_P(FirewallField, LandsInNamedField) { kt::expect_one_line(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lines, FirewallField, ::testing::ValuesIn(kFields), kt::CaseName());

TEST(FirewallChoices, ListsHoldTheirRows) {
    // Each row pairs a label with its stored value. Where the flag is true the value is a number
    // written here as decimal text, so the label "TCP" stands for 0 in the NAT port lists but for
    // the string "tcp" in the firewall ones.
    const kt::ChoiceList cases[] = {
        {"CFG_FW_ACTION", CFG_FW_ACTION, false, {{"allow", "allow"}, {"deny", "deny"}}},
        {"CFG_FW_PROTO",
         CFG_FW_PROTO,
         false,
         {{"all", "all"},
          {"TCP", "tcp"},
          {"UDP", "udp"},
          {"GRE", "gre"},
          {"ESP", "esp"},
          {"ICMP", "icmp"}}},
        {"CFG_FW6_ACTION", CFG_FW6_ACTION, false, {{"allow", "allow"}, {"deny", "deny"}}},
        {"CFG_FW6_PROTO",
         CFG_FW6_PROTO,
         false,
         {{"all", "all"},
          {"TCP", "tcp"},
          {"UDP", "udp"},
          {"GRE", "gre"},
          {"ESP", "esp"},
          {"ICMPv6", "icmpv6"}}},
        {"CFG_NAT_PORT_TYPE", CFG_NAT_PORT_TYPE, true, {{"TCP", "0"}, {"UDP", "1"}}},
        {"CFG_NAT6_PORT_TYPE", CFG_NAT6_PORT_TYPE, true, {{"TCP", "0"}, {"UDP", "1"}}},
    };
    for (const auto &c : cases) kt::expect_list(c);
}

TEST(FirewallCatalogue, EntriesAndServedKeys) {
    // One %u pattern covers a whole numbered group, such as FW_PRE_RULE3_ACTION and its siblings.
    // The last value is 1 for the lists with numeric values and 0 for those with strings, so it
    // has to agree with the flags in the choice test above. An empty set means the module serves
    // no lists.
    const kt::CatalogueCase cases[] = {
        {"settings.fw",
         CFG_FW_TABLE,
         sizeof(cfg_fw),
         {{"FW_PRE_RULE%u_PROTO", CFG_FW_PROTO, 0},
          {"FW_PRE_RULE%u_ACTION", CFG_FW_ACTION, 0},
          {"FW_FWD_RULE%u_PROTO", CFG_FW_PROTO, 0},
          {"FW_FWD_RULE%u_ACTION", CFG_FW_ACTION, 0}}},
        {"settings.fw6",
         CFG_FW6_TABLE,
         sizeof(cfg_fw6),
         {{"FW6_PRE_RULE%u_PROTO", CFG_FW6_PROTO, 0},
          {"FW6_PRE_RULE%u_ACTION", CFG_FW6_ACTION, 0},
          {"FW6_FWD_RULE%u_PROTO", CFG_FW6_PROTO, 0},
          {"FW6_FWD_RULE%u_ACTION", CFG_FW6_ACTION, 0}}},
        {"settings.fw_site", CFG_FW_SITE_TABLE, sizeof(cfg_fw_site), {}},
        {"settings.nat",
         CFG_NAT_TABLE,
         sizeof(cfg_nat),
         {{"NAT_PORT%u_TYPE", CFG_NAT_PORT_TYPE, 1}}},
        {"settings.nat6",
         CFG_NAT6_TABLE,
         sizeof(cfg_nat6),
         {{"NAT6_PORT%u_TYPE", CFG_NAT6_PORT_TYPE, 1}}},
    };
    for (const auto &c : cases) kt::expect_catalogue(c);
    // settings.userware has no case above; it is named here only to pin the place of these modules
    // relative to it.
    kt::expect_catalogue_order({"settings.fw", "settings.fw6", "settings.fw_site", "settings.nat",
                                "settings.nat6", "settings.userware"});
}

// The first column names the test and the third the service script. They differ for fw_site, whose
// change restarts dns and not a service of its own.
const kt::ScriptHook kHooks[] = {
    {"fw", cfg_fw_on_change, "fw", "/etc/rc.d/init.d/fw restart"},
    {"fw6", cfg_fw6_on_change, "fw6", "/etc/rc.d/init.d/fw6 restart"},
    {"fw_site", cfg_fw_site_on_change, "dns", "/etc/rc.d/init.d/dns restart"},
    {"nat", cfg_nat_on_change, "nat", "/etc/rc.d/init.d/nat restart"},
    {"nat6", cfg_nat6_on_change, "nat6", "/etc/rc.d/init.d/nat6 restart"},
};

class FirewallHook : public kt::ParamRootTest<kt::ScriptHook> {};

TEST_P(FirewallHook, ResultFollowsScriptStatus) { kt::expect_script_hook(GetParam()); }

// The name is used as it stands, so it must be unique in kHooks and hold only letters, digits and
// underscores: "fw_site" is accepted by GoogleTest, while "settings.fw_site" would be refused for
// its dot.
INSTANTIATE_TEST_SUITE_P(Hooks, FirewallHook, ::testing::ValuesIn(kHooks),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
