// Mobile WAN, SIM and PPPoE modules: files, lists, numbering and hooks.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/module_checks.h"

namespace {

using Exp = kt::Want;

// Checks three modules, settings.ppp, settings.sim and settings.pppoe, first through one shared
// loop and then through tests of their special functions. The expected key lists are built by hand
// or by ppp_keys() and gathered by modules(), which feeds the layout, save and round-trip tests.
// The later tests call the index conversions, the pre-save and edit-form functions and the
// on-change hooks directly, mostly with tables of cases. The PPPoE interface list is process-wide
// state that a call can shorten, so its tests save and restore it around each run.
#define SIM_FIELD(m) offsetof(cfg_mwan_sim, m)

// The keys of one SIM in file order, SIM 1's names, with the block field
// each fills; the monitoring key fills a record field outside the blocks.
struct SimKey {
    // Name as SIM 1 has it; ppp_keys() derives SIM 2's name from it.
    const char *key;
    // Also fixes the size of the field: CFG_STR and CFG_IP6 fields are pointers, the other kinds
    // used here are 32-bit words.
    cfg_type kind;
    size_t field;  // offset inside cfg_mwan_sim; SIZE_MAX: monitoring
};
// The 32 rows stand in saved order, so moving one shifts the fixed positions tested later.
// SIZE_MAX can mark the monitoring row because it can never be a real offset inside the block.
const std::vector<SimKey> kSimKeys = {
    {"PPP_APN", CFG_STR, SIM_FIELD(apn)},
    {"PPP_USERNAME", CFG_STR, SIM_FIELD(username)},
    {"PPP_PASSWORD", CFG_STR, SIM_FIELD(password)},
    {"PPP_AUTH", CFG_INT_ZERO, SIM_FIELD(auth)},
    {"PPP_IPMODE", CFG_INT_ZERO, SIM_FIELD(ipmode)},
    {"PPP_IPADDR", CFG_IP, SIM_FIELD(ipaddr)},
    {"PPP_PHONE", CFG_STR, SIM_FIELD(phone)},
    {"PPP_MRU", CFG_INT, SIM_FIELD(mru)},
    {"PPP_MTU", CFG_INT, SIM_FIELD(mtu)},
    {"PPP_OPERATOR", CFG_INT, SIM_FIELD(oper)},
    {"PPP_NETTYPE", CFG_INT_ZERO, SIM_FIELD(nettype)},
    {"PPP_USEPEERDNS", CFG_INT_ZERO, SIM_FIELD(usepeerdns)},
    {"PPP_DNS_IPADDR", CFG_IP, SIM_FIELD(dns_ipaddr)},
    {"PPP_DNS_IPADDR6", CFG_IP6, SIM_FIELD(dns_ipaddr6)},
    {"PPP_DNS2_IPADDR", CFG_IP, SIM_FIELD(dns2_ipaddr)},
    {"PPP_DNS2_IPADDR6", CFG_IP6, SIM_FIELD(dns2_ipaddr6)},
    {"PPP_PING", CFG_INT_ZERO, SIM_FIELD(ping)},
    {"PPP_PING_BIND", CFG_INT_ZERO, SIM_FIELD(ping_bind)},
    {"PPP_PING_IPADDR", CFG_STR, SIM_FIELD(ping_ipaddr)},
    {"PPP_PING_IPADDR6", CFG_STR, SIM_FIELD(ping_ipaddr6)},
    {"PPP_PING_SINTVL", CFG_INT, SIM_FIELD(ping_sintvl)},
    {"PPP_PING_INTVL", CFG_INT, SIM_FIELD(ping_intvl)},
    {"PPP_PING_TOUT", CFG_INT, SIM_FIELD(ping_tout)},
    {"PPP_REGISTRATION_TOUT", CFG_INT, SIM_FIELD(registration_tout)},
    {"PPP_MONITORING", CFG_INT_ZERO, SIZE_MAX},
    {"PPP_SW_TRAFFIC_LIMIT", CFG_INT, SIM_FIELD(sw_traffic_limit)},
    {"PPP_SW_TRAFFIC_WARN", CFG_INT, SIM_FIELD(sw_traffic_warn)},
    {"PPP_SW_TRAFFIC_START", CFG_INT, SIM_FIELD(sw_traffic_start)},
    {"PPP_SIM_ENABLED", CFG_INT_ZERO, SIM_FIELD(sim_enabled)},
    {"PPP_SW_ROAMING", CFG_INT_ZERO, SIM_FIELD(sw_roaming)},
    {"PPP_SW_TRAFFIC", CFG_INT_ZERO, SIM_FIELD(sw_traffic)},
    {"PPP_SW_IO_BIN0", CFG_INT_ZERO, SIM_FIELD(sw_io_bin0)},
};

// Builds the 73 expected keys as 1 + 2 * 32 + 8: the enable key at 0, SIM 1 at 1 to 32, SIM 2 at
// 33 to 64 and the common keys at 65 to 72.
std::vector<Exp> ppp_keys() {
    std::vector<Exp> v = {{"PPP_ENABLED", CFG_INT_ZERO, offsetof(cfg_mwan, enabled)}};
    for (int sim = 0; sim < 2; sim++) {
        for (const SimKey &k : kSimKeys) {
            std::string key = k.key;
            // SIM 2's keys end in a plain 2 even after a digit, so PPP_DNS_IPADDR6 becomes
            // PPP_DNS_IPADDR62. PPP_SW_IO_BIN0 is the one exception and becomes PPP_SW_IO_BIN0_2.
            // The comparison is evaluated before the append, so it sees the unsuffixed name.
            if (sim == 1) key += key == "PPP_SW_IO_BIN0" ? "_2" : "2";
            // The two monitoring words lie outside the SIM array, so they need their own offsets.
            // Other keys use array start + SIM index * block size + field, which makes the same
            // row land exactly one block later for SIM 2.
            size_t off =
                k.field == SIZE_MAX
                    ? (sim ? offsetof(cfg_mwan, monitoring2) : offsetof(cfg_mwan, monitoring))
                    : offsetof(cfg_mwan, sim) + sim * sizeof(cfg_mwan_sim) + k.field;
            v.push_back({key, k.kind, off});
        }
    }
    // These settings apply to both SIMs together and follow the second block in the file.
    std::vector<Exp> tail = {
        {"PPP_DEFAULT_SIM", CFG_INT_ZERO, offsetof(cfg_mwan, default_sim)},
        {"PPP_SW_INIT_STATE", CFG_INT_ZERO, offsetof(cfg_mwan, sw_init_state)},
        {"PPP_SW_FAILURE", CFG_INT_ZERO, offsetof(cfg_mwan, sw_failure)},
        {"PPP_SW_TIMEOUT", CFG_INT_ZERO, offsetof(cfg_mwan, sw_timeout)},
        {"PPP_SW_TIMEOUT_1ST", CFG_INT, offsetof(cfg_mwan, sw_timeout_1st)},
        {"PPP_SW_TIMEOUT_2ND", CFG_INT, offsetof(cfg_mwan, sw_timeout_2nd)},
        {"PPP_SW_TIMEOUT_ADD", CFG_INT, offsetof(cfg_mwan, sw_timeout_add)},
        {"PPP_PPPOE_BRIDGE", CFG_INT_ZERO, offsetof(cfg_mwan, pppoe_bridge)},
    };
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// All four fields are strings, so the record is four pointers and no 32-bit words.
const std::vector<Exp> kSimFile = {
    {"SIM_PIN", CFG_STR, offsetof(cfg_sim, pin)},
    {"SIM_ID", CFG_STR, offsetof(cfg_sim, id)},
    {"SIM_PIN2", CFG_STR, offsetof(cfg_sim, pin2)},
    {"SIM_ID2", CFG_STR, offsetof(cfg_sim, id2)},
};

// Of the 14 rows, three CFG_STR and two CFG_IP6 fields are pointers and the remaining nine are
// 32-bit words; modules() repeats these counts as 9 and 5.
const std::vector<Exp> kPppoeFile = {
    {"PPPOE_ENABLED", CFG_INT_ZERO, offsetof(cfg_pppoe, enabled)},
    {"PPPOE_USERNAME", CFG_STR, offsetof(cfg_pppoe, username)},
    {"PPPOE_PASSWORD", CFG_STR, offsetof(cfg_pppoe, password)},
    {"PPPOE_AUTH", CFG_INT_ZERO, offsetof(cfg_pppoe, auth)},
    {"PPPOE_IPMODE", CFG_INT_ZERO, offsetof(cfg_pppoe, ipmode)},
    {"PPPOE_MRU", CFG_INT, offsetof(cfg_pppoe, mru)},
    {"PPPOE_MTU", CFG_INT, offsetof(cfg_pppoe, mtu)},
    {"PPPOE_CLAMPMSS", CFG_INT_ZERO, offsetof(cfg_pppoe, clampmss)},
    {"PPPOE_USEPEERDNS", CFG_INT_ZERO, offsetof(cfg_pppoe, usepeerdns)},
    {"PPPOE_PRIMARY_DNS", CFG_IP, offsetof(cfg_pppoe, primary_dns)},
    {"PPPOE_PRIMARY_DNS6", CFG_IP6, offsetof(cfg_pppoe, primary_dns6)},
    {"PPPOE_SECONDARY_DNS", CFG_IP, offsetof(cfg_pppoe, secondary_dns)},
    {"PPPOE_SECONDARY_DNS6", CFG_IP6, offsetof(cfg_pppoe, secondary_dns6)},
    {"PPPOE_IFACE", CFG_STR, offsetof(cfg_pppoe, iface)},
};

struct ModuleCase {
    const char *file;
    const cfg_entry *table;
    size_t size;
    std::vector<Exp> keys;
    // Written as a literal, not taken from keys, so a row lost from a key list is noticed.
    size_t lines;
    // Used to work out how many bytes of the record are padding; the two counts add up to the
    // number of keys.
    size_t words, pointers;  // 32-bit fields and pointer fields of the record
};

// Builds the cases anew on each call, so tests cannot affect each other through them. For
// settings.ppp each SIM block has 8 pointers, giving 16 in all and 73 - 16 = 57 words.
std::vector<ModuleCase> modules() {
    return {
        {"settings.ppp", CFG_MWAN_TABLE, sizeof(cfg_mwan), ppp_keys(), 73, 57, 16},
        {"settings.sim", CFG_SIM_TABLE, sizeof(cfg_sim), kSimFile, 4, 0, 4},
        {"settings.pppoe", CFG_PPPOE_TABLE, sizeof(cfg_pppoe), kPppoeFile, 14, 9, 5},
    };
}

using MwanTest = kt::RootTest;

TEST_F(MwanTest, TablesDescribeEveryKeyAndFieldInFileOrder) {
    for (const ModuleCase &m : modules()) {
        SCOPED_TRACE(m.file);
        EXPECT_EQ(m.keys.size(), m.lines);
        kt::expect_layout(m.table, m.keys);
        // Every field of these records has a key: only alignment padding
        // (none on the 32-bit board) is left over.
        size_t fields = m.words * 4 + m.pointers * sizeof(void *);
        // Must stop the test when it fails: the sizes are unsigned, and the subtraction on the
        // next line would otherwise wrap to a huge padding allowance. For settings.ppp with 8-byte
        // pointers the fields take 57 * 4 + 16 * 8 = 356 bytes.
        ASSERT_LE(fields, m.size);
        kt::expect_keyless(kt::keyed(m.file, m.table, m.size, m.keys), 0, m.size - fields);
        kt::expect_catalogue_entry(m.file, m.table, m.size, nullptr, 0);
    }
}

TEST_F(MwanTest, SaveFromNothingWritesAbsentForms) {
    for (const ModuleCase &m : modules()) {
        SCOPED_TRACE(m.file);
        kt::expect_saved_from_nothing(kt::keyed(m.file, m.table, m.size, m.keys));
    }
    // The points the file layout is known by.
    std::vector<std::string> keys = kt::keys_of(module_text("settings.ppp"));
    // Guards the fixed positions below. They follow from the layout in ppp_keys(): PPP_MONITORING
    // is row 24 of its block, so it sits at 1 + 24 = 25 for SIM 1 and at 1 + 32 + 24 = 57 for SIM
    // 2.
    ASSERT_EQ(keys.size(), 73u);
    EXPECT_EQ(keys.front(), "PPP_ENABLED");
    EXPECT_EQ(keys.back(), "PPP_PPPOE_BRIDGE");
    EXPECT_EQ(keys[13], "PPP_DNS_IPADDR");
    EXPECT_EQ(keys[14], "PPP_DNS_IPADDR6");
    EXPECT_EQ(keys[15], "PPP_DNS2_IPADDR");
    EXPECT_EQ(keys[25], "PPP_MONITORING");
    EXPECT_EQ(keys[57], "PPP_MONITORING2");
    EXPECT_EQ(keys[64], "PPP_SW_IO_BIN0_2");
}

TEST_F(MwanTest, DistinctValuesRoundTrip) {
    for (const ModuleCase &m : modules()) {
        SCOPED_TRACE(m.file);
        kt::expect_round_trip(kt::keyed(m.file, m.table, m.size, m.keys));
    }
}

// Sets the same key for both SIMs to different values, so a swapped or shared block shows at once.
// It covers the irregular names as well: both monitoring words and the _2 suffix.
TEST_F(MwanTest, SimKeysLandInTheirOwnBlock) {
    module("settings.ppp",
           "PPP_APN=one\nPPP_APN2=two\nPPP_MONITORING=3\nPPP_MONITORING2=4\n"
           "PPP_SW_IO_BIN0=1\nPPP_SW_IO_BIN0_2=2\nPPP_DNS2_IPADDR62=2001:db8::2\n"
           "PPP_DEFAULT_SIM=2\n");
    cfg_mwan r;
    memset(&r, 0, sizeof r);
    cfg_load("settings.ppp", CFG_MWAN_TABLE, &r);
    EXPECT_STREQ(r.sim[0].apn, "one");
    EXPECT_STREQ(r.sim[1].apn, "two");
    EXPECT_EQ(r.monitoring, 3u);
    EXPECT_EQ(r.monitoring2, 4u);
    EXPECT_EQ(r.sim[0].sw_io_bin0, 1u);
    EXPECT_EQ(r.sim[1].sw_io_bin0, 2u);
    EXPECT_EQ(r.sim[1].dns2_ipaddr6[15], 2);
    // SIM 1 had no line for this address, yet the pointer can be followed: an absent CFG_IP6 value
    // is a 16-byte zero address, not null.
    EXPECT_EQ(r.sim[0].dns2_ipaddr6[15], 0);
    EXPECT_EQ(r.default_sim, 2u);
    kt::free_record(CFG_MWAN_TABLE, &r);
}

// Rows are compared in order, which is why the DNS lists have 1 before 0. An ipmode of 46 stands
// for IPv4 and IPv6 together.
TEST(MwanLists, RowsAsOffered) {
    const auto n = kt::N;
    const auto s = kt::S;
    const std::vector<kt::ChoiceList> cases = {
        {"CFG_MWAN_AUTH", CFG_MWAN_AUTH, true, {n("PAP or CHAP", 0), n("PAP", 1), n("CHAP", 2)}},
        {"CFG_MWAN_IPMODE",
         CFG_MWAN_IPMODE,
         true,
         {n("IPv4", 4), n("IPv6", 6), n("IPv4/IPv6", 46)}},
        {"CFG_MWAN_NETTYPE",
         CFG_MWAN_NETTYPE,
         true,
         {n("automatic selection", 0), n("GPRS/EDGE", 1), n("UMTS/HSPA", 2), n("LTE", 3)}},
        {"CFG_MWAN_DNS_SETTINGS",
         CFG_MWAN_DNS_SETTINGS,
         true,
         {n("get from operator", 1), n("set manually", 0)}},
        {"CFG_MWAN_PING",
         CFG_MWAN_PING,
         true,
         {n("disabled", 0), n("enabled", 1), n("enabled + bind", 2)}},
        {"CFG_MWAN_SW_ENABLED", CFG_MWAN_SW_ENABLED, true, {n("disabled", 0), n("enabled", 1)}},
        {"CFG_MWAN_SW_ROAMING",
         CFG_MWAN_SW_ROAMING,
         true,
         {n("not applicable", 0), n("home network only", 1)}},
        {"CFG_MWAN_SW_TRAFFIC",
         CFG_MWAN_SW_TRAFFIC,
         true,
         {n("not applicable", 0), n("not exceeded", 1)}},
        {"CFG_MWAN_SW_IO_BIN",
         CFG_MWAN_SW_IO_BIN,
         true,
         {n("not applicable", 0), n("on", 1), n("off", 2)}},
        {"CFG_MWAN_DEFAULT_ENT", CFG_MWAN_DEFAULT_ENT, true, {n("1st", 1), n("2nd", 2)}},
        {"CFG_MWAN_SW_INIT_STATE", CFG_MWAN_SW_INIT_STATE, true, {n("online", 1), n("offline", 2)}},
        {"CFG_PPPOE_AUTH", CFG_PPPOE_AUTH, true, {n("PAP or CHAP", 0), n("PAP", 1), n("CHAP", 2)}},
        {"CFG_PPPOE_IPMODE",
         CFG_PPPOE_IPMODE,
         true,
         {n("IPv4", 4), n("IPv6", 6), n("IPv4/IPv6", 46)}},
        {"CFG_PPPOE_DNS_SETTINGS",
         CFG_PPPOE_DNS_SETTINGS,
         true,
         {n("get from server", 1), n("set manually", 0)}},
        {"CFG_PPPOE_IFACE_SETTINGS",
         CFG_PPPOE_IFACE_SETTINGS,
         false,
         {s("1st VLAN", "vlan1"), s("2nd VLAN", "vlan2"), s("3rd VLAN", "vlan3"), s("ETH0", "eth0"),
          s("ETH1", "eth1")}},
    };
    for (const kt::ChoiceList &c : cases) kt::expect_list(c);

    // Both names of a per-SIM key must be served, each pair by the same list. That gives 2 * 8
    // patterns plus the two common ones, 18 in all.
    kt::expect_serves("settings.ppp", {{"PPP_AUTH", CFG_MWAN_AUTH, 1},
                                       {"PPP_IPMODE", CFG_MWAN_IPMODE, 1},
                                       {"PPP_NETTYPE", CFG_MWAN_NETTYPE, 1},
                                       {"PPP_USEPEERDNS", CFG_MWAN_DNS_SETTINGS, 1},
                                       {"PPP_PING", CFG_MWAN_PING, 1},
                                       {"PPP_SW_ROAMING", CFG_MWAN_SW_ROAMING, 1},
                                       {"PPP_SW_TRAFFIC", CFG_MWAN_SW_TRAFFIC, 1},
                                       {"PPP_SW_IO_BIN0", CFG_MWAN_SW_IO_BIN, 1},
                                       {"PPP_AUTH2", CFG_MWAN_AUTH, 1},
                                       {"PPP_IPMODE2", CFG_MWAN_IPMODE, 1},
                                       {"PPP_NETTYPE2", CFG_MWAN_NETTYPE, 1},
                                       {"PPP_USEPEERDNS2", CFG_MWAN_DNS_SETTINGS, 1},
                                       {"PPP_PING2", CFG_MWAN_PING, 1},
                                       {"PPP_SW_ROAMING2", CFG_MWAN_SW_ROAMING, 1},
                                       {"PPP_SW_TRAFFIC2", CFG_MWAN_SW_TRAFFIC, 1},
                                       {"PPP_SW_IO_BIN0_2", CFG_MWAN_SW_IO_BIN, 1},
                                       {"PPP_DEFAULT_SIM", CFG_MWAN_DEFAULT_ENT, 1},
                                       {"PPP_SW_INIT_STATE", CFG_MWAN_SW_INIT_STATE, 1}});
    kt::expect_serves("settings.sim", {});
    kt::expect_serves("settings.pppoe", {{"PPPOE_AUTH", CFG_PPPOE_AUTH, 1},
                                         {"PPPOE_IPMODE", CFG_PPPOE_IPMODE, 1},
                                         {"PPPOE_USEPEERDNS", CFG_PPPOE_DNS_SETTINGS, 1},
                                         {"PPPOE_IFACE", CFG_PPPOE_IFACE_SETTINGS, 0}});
}

// The expected index is 2 * module + slot, and results above 1 become -1. Negative results come
// back unchanged, as in 2 * -3 + 1 = -5, so a caller has to treat any negative value as no SIM,
// not just -1. Slot 1 of module -1 yields -1 by plain arithmetic. A sum below INT_MIN, such as 2 *
// -1073741825 + 1, also gives -1.
TEST(MwanSimNumbering, RouterIndexOfModuleSlot) {
    struct Case {
        int module, slot, want;
    } cases[] = {
        {0, 0, 0},
        {0, 1, 1},
        {1, 0, -1},
        {0, 2, -1},
        {1, 1, -1},
        {5, 0, -1},
        {0, 99, -1},
        {-1, 0, -2},
        {-1, 1, -1},
        {0, -1, -1},
        {-3, 1, -5},
        {0, INT_MIN, INT_MIN},
        {-1073741824, 0, INT_MIN},
        {INT_MAX, 0, -1},
        {INT_MAX, 1, -1},
        // 2 * INT_MIN does not fit an int: no wrap round to index 0 or 1.
        {INT_MIN, 0, -1},
        {INT_MIN, 1, -1},
        {-1073741825, 1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cfg_mwan_rtr_sim_get(c.module, c.slot), c.want)
            << "module " << c.module << " slot " << c.slot;
}

// The expected pairs are index / 2 and index % 2 with C++ rounding toward zero, so negative
// indexes give a slot of 0 or -1: -3 splits into module -1 and slot -1.
TEST(MwanSimNumbering, ModuleSlotOfRouterIndex) {
    struct Case {
        int index, module, slot;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 1},
        {2, 1, 0},
        {3, 1, 1},
        {7, 3, 1},
        {-1, 0, -1},
        {-2, -1, 0},
        {-3, -1, -1},
        {INT_MAX, INT_MAX / 2, 1},
        {INT_MIN, INT_MIN / 2, 0},
    };
    for (const Case &c : cases) {
        // 12345 is not an expected result for either value, so an output that was never stored
        // fails the comparison.
        int module = 12345, slot = 12345;
        cfg_mwan_mod_sim_get(&module, &slot, c.index);
        EXPECT_EQ(module, c.module) << "index " << c.index;
        EXPECT_EQ(slot, c.slot) << "index " << c.index;
    }
    // Either pointer may be missing; the other is still stored.
    int module = 12345, slot = 12345;
    cfg_mwan_mod_sim_get(nullptr, &slot, 3);
    EXPECT_EQ(slot, 1);
    cfg_mwan_mod_sim_get(&module, nullptr, 3);
    EXPECT_EQ(module, 1);
    cfg_mwan_mod_sim_get(nullptr, nullptr, 3);
    // The two numberings agree on the router's own SIMs.
    for (int index = 0; index < 2; index++) {
        cfg_mwan_mod_sim_get(&module, &slot, index);
        // The loop stops at index 1 because the way back exists just for module 0: index 2 splits
        // into module 1, slot 0, which converts to -1.
        EXPECT_EQ(cfg_mwan_rtr_sim_get(module, slot), index);
    }
}

// Before saving, the edited ping of 0, 1 or 2 is split into an on flag and a bind flag, and
// seconds are rounded up to minutes. Only 2 sets the bind flag; 7 is stored as plain on. 61
// seconds become 2 minutes, 59 become 1 and 0 stays 0. The interval is converted even while ping
// is off, as 3600 to 60 shows. From 4294967237 on, adding 59 before dividing by 60 would wrap in
// 32 bits.
TEST(MwanPreSave, StoredPingForm) {
    struct Case {
        uint32_t ping, sintvl;
        uint32_t want_ping, want_bind, want_intvl;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {1, 1, 1, 0, 1},
        {2, 60, 1, 1, 1},
        {2, 61, 1, 1, 2},
        {1, 120, 1, 0, 2},
        {7, 59, 1, 0, 1},
        {0, 3600, 0, 0, 60},
        // The largest intervals round up without wrapping to 0 minutes.
        {1, 4294967237u, 1, 0, 71582788u},
        {1, 0xFFFFFFFFu, 1, 0, 71582789u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("ping " + std::to_string(c.ping) + " sintvl " + std::to_string(c.sintvl));
        cfg_mwan r;
        // Fills all bytes, padding and pointers included, with a pattern, so a stray write is
        // visible. The pointers are not valid here, so the function under test must not follow
        // them.
        memset(&r, 0x5A, sizeof r);
        // SIM 2 gets the case too, offset by one second, to tell blocks apart.
        r.sim[0].ping = c.ping;
        r.sim[0].ping_sintvl = c.sintvl;
        r.sim[1].ping = c.ping;
        // The blocks differ just in the zero case, where SIM 2 gets 60 seconds and must end at 1
        // minute while SIM 1 stays at 0.
        r.sim[1].ping_sintvl = c.sintvl == 0 ? 60 : c.sintvl;
        cfg_mwan before;
        memcpy(&before, &r, sizeof r);
        cfg_ppp_pre_save(nullptr, r.sim, 2);
        EXPECT_EQ(r.sim[0].ping, c.want_ping);
        EXPECT_EQ(r.sim[0].ping_bind, c.want_bind);
        EXPECT_EQ(r.sim[0].ping_intvl, c.want_intvl);
        EXPECT_EQ(r.sim[1].ping, c.want_ping);
        EXPECT_EQ(r.sim[1].ping_bind, c.want_bind);
        EXPECT_EQ(r.sim[1].ping_intvl, c.sintvl == 0 ? 1u : c.want_intvl);
        // Nothing else changes, the seconds included.
        for (int b = 0; b < 2; b++) {
            // The three fields that may change are copied over from the result, so the byte
            // comparison afterwards covers everything else in the record.
            before.sim[b].ping = r.sim[b].ping;
            before.sim[b].ping_bind = r.sim[b].ping_bind;
            before.sim[b].ping_intvl = r.sim[b].ping_intvl;
        }
        EXPECT_EQ(memcmp(&before, &r, sizeof r), 0);
    }
}

// A count of 0 or a null block pointer must leave the record as it was, even when the count says
// 2. With a count of 1, just the first block is converted: 90 seconds round up to 2 minutes.
TEST(MwanPreSave, CountAndNullBlocks) {
    cfg_mwan r;
    memset(&r, 0, sizeof r);
    r.sim[0].ping = r.sim[1].ping = 2;
    r.sim[0].ping_sintvl = r.sim[1].ping_sintvl = 90;
    cfg_mwan before;
    memcpy(&before, &r, sizeof r);
    cfg_ppp_pre_save(nullptr, r.sim, 0);
    cfg_ppp_pre_save(&r, nullptr, 2);
    EXPECT_EQ(memcmp(&before, &r, sizeof r), 0);
    cfg_ppp_pre_save(&r, r.sim, 1);  // the first argument is never read
    EXPECT_EQ(r.sim[0].ping_bind, 1u);
    EXPECT_EQ(r.sim[0].ping_intvl, 2u);
    EXPECT_EQ(r.sim[1].ping, 2u);  // second block untouched
    EXPECT_EQ(r.sim[1].ping_intvl, 0u);
}

// The edit form undoes the pre-save hook's ping: every edited ping 0, 1 or
// 2 comes back after the two, each SIM on its own; a stored ping that is on
// without the bind flag stays 1, and the bind flag alone means nothing.
TEST(MwanEditForm, UndoesThePreSavePing) {
    for (uint32_t p1 : {0u, 1u, 2u})
        for (uint32_t p2 : {0u, 1u, 2u}) {
            cfg_mwan r;
            memset(&r, 0, sizeof r);
            r.sim[0].ping = p1;
            r.sim[1].ping = p2;
            cfg_ppp_pre_save(nullptr, r.sim, 2);
            // For an edited 2, the pre-save step leaves ping 1 with bind 1, and this call must
            // combine them into 2 again. Running all nine pairs shows that neither SIM's flag
            // leaks into the other.
            cfg_ppp_edit_form(&r);
            EXPECT_EQ(r.sim[0].ping, p1);
            EXPECT_EQ(r.sim[1].ping, p2);
        }
    cfg_mwan r;
    memset(&r, 0, sizeof r);
    // Stored states set by hand: off with the bind flag, which must stay 0, and on without it,
    // which must stay 1.
    r.sim[0].ping = 0;
    r.sim[0].ping_bind = 1;
    r.sim[1].ping = 1;
    cfg_ppp_edit_form(&r);
    EXPECT_EQ(r.sim[0].ping, 0u);
    EXPECT_EQ(r.sim[1].ping, 1u);
    cfg_ppp_edit_form(nullptr);
}

// Follows an edit through the order a real save needs: load, change the fields, run the pre-save
// conversion, then write. Skipping the conversion would write the edit value 2 as PPP_PING.
TEST_F(MwanTest, EditedPingSavesStoredForm) {
    cfg_mwan r;
    cfg_load("settings.ppp", CFG_MWAN_TABLE, &r);
    r.sim[0].ping = 2;
    r.sim[0].ping_sintvl = 61;
    r.sim[1].ping = 1;
    r.sim[1].ping_sintvl = 30;
    cfg_ppp_pre_save(nullptr, r.sim, 2);
    ASSERT_EQ(cfg_save("settings.ppp", CFG_MWAN_TABLE, &r), 1);
    std::string text = module_text("settings.ppp");
    // Each text covers two neighbouring lines, so their order is checked too. The leading newline
    // ties the match to a full key, and it works because none of these keys is the first line of
    // the file.
    for (const char *line :
         {"\nPPP_PING=1\nPPP_PING_BIND=1\n", "\nPPP_PING_SINTVL=61\nPPP_PING_INTVL=2\n",
          "\nPPP_PING2=1\nPPP_PING_BIND2=0\n", "\nPPP_PING_SINTVL2=30\nPPP_PING_INTVL2=1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    kt::free_record(CFG_MWAN_TABLE, &r);
}

TEST_F(MwanTest, SimPreSaveEmptiesIdsOnly) {
    module("settings.sim", "SIM_PIN=1234\nSIM_ID=8944100\nSIM_PIN2=\"9 9\"\nSIM_ID2=8944200\n");
    cfg_sim r;
    cfg_load("settings.sim", CFG_SIM_TABLE, &r);
    // The call replaces both ID pointers without freeing the old strings, so they must be
    // remembered here or they would leak.
    char *old_id = r.id, *old_id2 = r.id2;
    cfg_sim_pre_save(&r);
    // The old IDs are left to the caller, still intact.
    EXPECT_STREQ(old_id, "8944100");
    EXPECT_STREQ(old_id2, "8944200");
    EXPECT_STREQ(r.id, "");
    EXPECT_STREQ(r.id2, "");
    ASSERT_EQ(cfg_save("settings.sim", CFG_SIM_TABLE, &r), 1);
    // The PIN with a space is written back in quotes, and both PINs survive while the ID lines
    // remain with empty values.
    EXPECT_EQ(module_text("settings.sim"), "SIM_PIN=1234\nSIM_ID=\nSIM_PIN2=\"9 9\"\nSIM_ID2=\n");
    free(old_id);
    free(old_id2);
    kt::free_record(CFG_SIM_TABLE, &r);  // the new IDs are the caller's too
}

// Restores the process-wide interface list after each test, so tests do
// not depend on which ran before.
class PppoeIfaces : public kt::RootTest {
  protected:
    // The base class is set up first and torn down last, so the list is saved and restored while
    // the test root is in place.
    void SetUp() override {
        kt::RootTest::SetUp();
        // Copying the rows is enough, since a cut clears the pointers in a row and leaves the
        // strings they point to alone.
        memcpy(saved_, CFG_PPPOE_IFACE_SETTINGS, sizeof saved_);
    }
    void TearDown() override {
        memcpy(CFG_PPPOE_IFACE_SETTINGS, saved_, sizeof saved_);
        kt::RootTest::TearDown();
    }
    // Stops at the first null label, so it sees just the rows before the cut. It reads the text
    // member of the value and therefore suits text lists only.
    static std::vector<std::string> values(const cfg_choice *list) {
        std::vector<std::string> v;
        for (; list->label; list++) v.push_back(list->value.str);
        return v;
    }
    // Five interface rows and the end row; the copies use sizeof saved_, so a longer list would
    // need a larger array here to be restored in full.
    cfg_choice saved_[6];
};

// The three VLAN rows are kept without a lookup, then the list ends at the first Ethernet
// interface that is missing. With eth1 present but eth0 absent, eth1 is lost as well, because its
// row comes after the cut.
TEST_F(PppoeIfaces, CutAtFirstMissingEthernet) {
    struct Case {
        std::vector<std::string> present;
        std::vector<std::string> want;
    } cases[] = {
        {{}, {"vlan1", "vlan2", "vlan3"}},
        {{"eth0"}, {"vlan1", "vlan2", "vlan3", "eth0"}},
        {{"eth1"}, {"vlan1", "vlan2", "vlan3"}},
        {{"eth0", "eth1"}, {"vlan1", "vlan2", "vlan3", "eth0", "eth1"}},
        // VLAN rows stay without a test; other interfaces do not matter.
        {{"eth0", "vlan1", "wlan0"}, {"vlan1", "vlan2", "vlan3", "eth0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.present));
        // Undoes the cut of the previous case; without it, a full list could not appear again
        // after a shorter one.
        memcpy(CFG_PPPOE_IFACE_SETTINGS, saved_, sizeof saved_);
        std::string dir = p("/sys/class/net");
        kt::mkdirs(dir);
        // Clears interfaces left by earlier cases. Most of these directories do not exist at that
        // point, and the resulting errors are deliberately ignored.
        for (const char *i : {"eth0", "eth1", "vlan1", "wlan0"}) rmdir((dir + "/" + i).c_str());
        for (const std::string &i : c.present) iface(i);
        cfg_choice *list = cfg_pppoe_iface_settings();
        EXPECT_EQ(list, CFG_PPPOE_IFACE_SETTINGS);
        EXPECT_EQ(values(list), c.want);
        // The cut row is a proper end row and the labels before it stay.
        size_t cut = c.want.size();
        EXPECT_EQ(list[cut].label, nullptr);
        EXPECT_EQ(list[cut].value.str, nullptr);
        // Row 3 is ETH0 only when the cut falls after it; at a cut of 3 that row is the end row
        // and has no label.
        if (cut > 3) {
            EXPECT_STREQ(list[3].label, "ETH0");
        }
    }
}

// The list is shortened in place and never grown again: interfaces that appear after the first
// call stay hidden until the rows are restored, which here happens in TearDown.
TEST_F(PppoeIfaces, CutLastsForTheProcess) {
    ASSERT_EQ(values(cfg_pppoe_iface_settings()).size(), 3u);
    iface("eth0");
    iface("eth1");
    EXPECT_EQ(values(cfg_pppoe_iface_settings()).size(), 3u);
    EXPECT_EQ(values(CFG_PPPOE_IFACE_SETTINGS).size(), 3u);
}

struct HookCase {
    const char *name;
    int (*hook)();
    // Name under /etc/rc.d/init.d, used to create the script and to build the expected log line.
    const char *script;
};

// Only the module's own script decides the result: status 0 gives 1, and a missing script or a
// non-zero exit gives 0. A backrt script that is missing or exits with 4 changes nothing in the
// result and does not stop the second restart.
TEST_F(MwanTest, OnChangeRestartsBackupRoutesThenOwnScript) {
    const HookCase hooks[] = {{"ppp", cfg_ppp_on_change, "ppp"},
                              {"pppoe", cfg_pppoe_on_change, "pppoe"}};
    struct Status {
        int backrt;  // -1: script missing
        int own;
        int want;
    } statuses[] = {{0, 0, 1}, {4, 0, 1}, {-1, 0, 1}, {0, 1, 0}, {0, 127, 0}, {0, -1, 0}};
    for (const HookCase &h : hooks) {
        for (const Status &st : statuses) {
            SCOPED_TRACE(std::string(h.name) + " backrt " + std::to_string(st.backrt) + " own " +
                         std::to_string(st.own));
            // Log and both scripts are removed first, so a status of -1 really means no script and
            // the log holds just this case's runs.
            unlink(log_path().c_str());
            unlink(p("/etc/rc.d/init.d/backrt").c_str());
            unlink(p(std::string("/etc/rc.d/init.d/") + h.script).c_str());
            if (st.backrt >= 0) service("backrt", st.backrt);
            if (st.own >= 0) service(h.script, st.own);
            EXPECT_EQ(h.hook(), st.want);
            std::vector<std::string> want;
            if (st.backrt >= 0) want.push_back("/etc/rc.d/init.d/backrt restart");
            if (st.own >= 0)
                want.push_back(std::string("/etc/rc.d/init.d/") + h.script + " restart");
            // Compares the whole log in order, so backrt must run before the module's script, each
            // at most once. A missing script leaves no entry.
            EXPECT_EQ(runs(), want);
        }
    }
}

}  // namespace
