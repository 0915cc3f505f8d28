// Ethernet and VLAN modules: layout, saved files, choice lists, hooks.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>

#include "heron.h"
#include "support/handshake.h"
#include "support/module_checks.h"

using kt::N;
using EthernetTest = kt::RootTest;
using kt::S;

namespace {

// ---- Expected keys, written out field by field --------------------------

std::vector<kt::Want> eth_keys() {
    // A zeroed record serves purely as a measuring stick: kt::at turns a reference to one of its
    // members into that member's byte offset, so its values are never used. The offsets come from
    // the struct itself, independent of the tables under test.
    static const cfg_eth r{};
    std::vector<kt::Want> w;
    // Only elements 0 and 1 have keys; element 2 of the three-element fields is covered by
    // eth_keyless. Each pass adds 51 keys (13 settings, 6 leases of 3 keys, 20 more settings), 102
    // for both ports. The order of the add calls is the expected order of the keys, so a new table
    // row needs its add call at the same position here.
    for (int p = 0; p < 2; p++) {
        const std::string x = p ? "ETH2" : "ETH";
        // The first port writes a zero lease time as an empty value.
        const cfg_type lease = p ? CFG_INT_ZERO : CFG_INT;
        // The suffix is copied into the new string at once, which is why the lease loop below may
        // pass c_str() of a temporary.
        auto add = [&](const char *suffix, cfg_type kind, size_t off) {
            w.push_back({x + suffix, kind, off});
        };
        add("_BOOTPROTO", CFG_STR, kt::at(r, r.bootproto[p]));
        add("_IPADDR", CFG_IP, kt::at(r, r.ipaddr[p]));
        add("_NETMASK", CFG_IP, kt::at(r, r.netmask[p]));
        add("_BRIDGED", CFG_INT_ZERO, kt::at(r, r.bridged[p]));
        add("_MEDIA", CFG_STR, kt::at(r, r.media[p]));
        add("_MTU", CFG_INT, kt::at(r, r.mtu[p]));
        add("_GATEWAY", CFG_IP, kt::at(r, r.gateway[p]));
        add("_PRIMARY_DNS", CFG_IP, kt::at(r, r.primary_dns[p]));
        add("_SECONDARY_DNS", CFG_IP, kt::at(r, r.secondary_dns[p]));
        add("_DHCP_POOL_ENABLED", CFG_INT_ZERO, kt::at(r, r.dhcp_pool_enabled[p]));
        add("_DHCP_POOL_LO", CFG_IP, kt::at(r, r.dhcp_pool_lo[p]));
        add("_DHCP_POOL_HI", CFG_IP, kt::at(r, r.dhcp_pool_hi[p]));
        add("_DHCP_STAT_ENABLED", CFG_INT_ZERO, kt::at(r, r.dhcp_stat_enabled[p]));
        // Keys count leases from 1 while the arrays count from 0, hence the n - 1. The three keys
        // of one lease stay together, so the order is MAC1, IPADDR1, IPADDR61, MAC2 and so on, not
        // all MACs first.
        for (int n = 1; n <= 6; n++) {
            const std::string s = std::to_string(n);
            add(("_DHCP_STAT_MAC" + s).c_str(), CFG_STR, kt::at(r, r.dhcp_stat_mac[p][n - 1]));
            add(("_DHCP_STAT_IPADDR" + s).c_str(), CFG_IP, kt::at(r, r.dhcp_stat_ipaddr[p][n - 1]));
            // The 6 of IPv6 stands before the lease number: lease 1 gives _DHCP_STAT_IPADDR61,
            // while _DHCP_STAT_IPADDR6 is the IPv4 address of lease 6.
            add(("_DHCP_STAT_IPADDR6" + s).c_str(), CFG_IP6,
                kt::at(r, r.dhcp_stat_ipaddr6[p][n - 1]));
        }
        add("_DHCP_LEASE_TIME", lease, kt::at(r, r.dhcp_lease_time[p]));
        add("_BOOTPROTO6", CFG_STR, kt::at(r, r.bootproto6[p]));
        add("_IPADDR6", CFG_IP6, kt::at(r, r.ipaddr6[p]));
        add("_NETMASK6", CFG_INT, kt::at(r, r.netmask6[p]));
        add("_GATEWAY6", CFG_IP6, kt::at(r, r.gateway6[p]));
        add("_PRIMARY_DNS6", CFG_IP6, kt::at(r, r.primary_dns6[p]));
        add("_SECONDARY_DNS6", CFG_IP6, kt::at(r, r.secondary_dns6[p]));
        add("_DHCP_POOL_LO6", CFG_IP6, kt::at(r, r.dhcp_pool_lo6[p]));
        add("_DHCP_POOL_HI6", CFG_IP6, kt::at(r, r.dhcp_pool_hi6[p]));
        add("_DHCP_LEASE_TIME6", lease, kt::at(r, r.dhcp_lease_time6[p]));
        add("_PD_ENABLED", CFG_INT_ZERO, kt::at(r, r.pd_enabled[p]));
        add("_PD_SUBNET_ID", CFG_INT, kt::at(r, r.pd_subnet_id[p]));
        add("_PD_SUBNET_ID_WIDTH", CFG_INT, kt::at(r, r.pd_subnet_id_width[p]));
        add("_IEEE8021X_ENABLED", CFG_INT_ZERO, kt::at(r, r.ieee8021x_enabled[p]));
        add("_IEEE8021X_METHOD", CFG_STR, kt::at(r, r.ieee8021x_method[p]));
        add("_IEEE8021X_CA_CERT", CFG_STR, kt::at(r, r.ieee8021x_ca_cert[p]));
        add("_IEEE8021X_LOCAL_CERT", CFG_STR, kt::at(r, r.ieee8021x_local_cert[p]));
        add("_IEEE8021X_LOCAL_KEY", CFG_STR, kt::at(r, r.ieee8021x_local_key[p]));
        add("_IEEE8021X_IDENTITY", CFG_STR, kt::at(r, r.ieee8021x_identity[p]));
        add("_IEEE8021X_PASSWORD", CFG_STR, kt::at(r, r.ieee8021x_password[p]));
    }
    return w;
}

std::vector<kt::Want> vlan_keys() {
    static const cfg_vlan r{};
    std::vector<kt::Want> w;
    // All three elements have keys here, with the prefixes VLAN, VLAN2 and VLAN3; the first
    // carries no number. Each pass adds 39 keys (11 settings, 18 lease keys, 10 more settings),
    // which makes 117.
    for (int v = 0; v < 3; v++) {
        const std::string x = v ? "VLAN" + std::to_string(v + 1) : "VLAN";
        // VLAN 1 writes a zero lease time as an empty value.
        const cfg_type lease = v ? CFG_INT_ZERO : CFG_INT;
        auto add = [&](const std::string &suffix, cfg_type kind, size_t off) {
            w.push_back({x + suffix, kind, off});
        };
        add("_ENABLED", CFG_INT_ZERO, kt::at(r, r.enabled[v]));
        add("_BOOTPROTO", CFG_STR, kt::at(r, r.bootproto[v]));
        add("_IPADDR", CFG_IP, kt::at(r, r.ipaddr[v]));
        add("_NETMASK", CFG_IP, kt::at(r, r.netmask[v]));
        add("_IFACE", CFG_STR, kt::at(r, r.iface[v]));
        add("_ID", CFG_INT, kt::at(r, r.id[v]));
        add("_MTU", CFG_INT, kt::at(r, r.mtu[v]));
        add("_DHCP_POOL_ENABLED", CFG_INT_ZERO, kt::at(r, r.dhcp_pool_enabled[v]));
        add("_DHCP_POOL_LO", CFG_IP, kt::at(r, r.dhcp_pool_lo[v]));
        add("_DHCP_POOL_HI", CFG_IP, kt::at(r, r.dhcp_pool_hi[v]));
        add("_DHCP_STAT_ENABLED", CFG_INT_ZERO, kt::at(r, r.dhcp_stat_enabled[v]));
        for (int n = 1; n <= 6; n++) {
            const std::string s = std::to_string(n);
            add("_DHCP_STAT_MAC" + s, CFG_STR, kt::at(r, r.dhcp_stat_mac[v][n - 1]));
            add("_DHCP_STAT_IPADDR" + s, CFG_IP, kt::at(r, r.dhcp_stat_ipaddr[v][n - 1]));
            add("_DHCP_STAT_IPADDR6" + s, CFG_IP6, kt::at(r, r.dhcp_stat_ipaddr6[v][n - 1]));
        }
        add("_DHCP_LEASE_TIME", lease, kt::at(r, r.dhcp_lease_time[v]));
        add("_BOOTPROTO6", CFG_STR, kt::at(r, r.bootproto6[v]));
        add("_IPADDR6", CFG_IP6, kt::at(r, r.ipaddr6[v]));
        add("_NETMASK6", CFG_INT, kt::at(r, r.netmask6[v]));
        add("_DHCP_POOL_LO6", CFG_IP6, kt::at(r, r.dhcp_pool_lo6[v]));
        add("_DHCP_POOL_HI6", CFG_IP6, kt::at(r, r.dhcp_pool_hi6[v]));
        add("_DHCP_LEASE_TIME6", lease, kt::at(r, r.dhcp_lease_time6[v]));
        add("_PD_ENABLED", CFG_INT_ZERO, kt::at(r, r.pd_enabled[v]));
        add("_PD_SUBNET_ID", CFG_INT, kt::at(r, r.pd_subnet_id[v]));
        add("_PD_SUBNET_ID_WIDTH", CFG_INT, kt::at(r, r.pd_subnet_id_width[v]));
    }
    return w;
}

// The third element of every three-element field of cfg_eth.
std::vector<kt::Span> eth_keyless() {
    // Being static, the record can be used inside the lambda below without a capture.
    static const cfg_eth r{};
    // Taking the member by reference keeps an array type intact, so sizeof covers a whole address
    // array and not just a pointer to it. For a text field the span is the char pointer itself,
    // not the characters.
    auto el = [](const auto &m) { return kt::Span{kt::at(r, m), sizeof m}; };
    return {el(r.bootproto[2]),
            el(r.ipaddr[2]),
            el(r.netmask[2]),
            el(r.bridged[2]),
            el(r.media[2]),
            el(r.mtu[2]),
            el(r.gateway[2]),
            el(r.primary_dns[2]),
            el(r.secondary_dns[2]),
            el(r.bootproto6[2]),
            el(r.ipaddr6[2]),
            el(r.netmask6[2]),
            el(r.gateway6[2]),
            el(r.primary_dns6[2]),
            el(r.secondary_dns6[2]),
            el(r.pd_enabled[2]),
            el(r.pd_subnet_id[2]),
            el(r.pd_subnet_id_width[2]),
            el(r.ieee8021x_enabled[2]),
            el(r.ieee8021x_method[2]),
            el(r.ieee8021x_ca_cert[2]),
            el(r.ieee8021x_local_cert[2]),
            el(r.ieee8021x_local_key[2]),
            el(r.ieee8021x_identity[2]),
            el(r.ieee8021x_password[2])};
}

const std::vector<kt::ChoiceList> &lists() {
    // Built once and returned by reference, so the address that the catalogue test passes on stays
    // valid for the whole run. The flag is true just for the list whose rows are numbers (N); the
    // lists of texts (S) have false.
    static const std::vector<kt::ChoiceList> l = {
        {"CFG_ETH_BOOTPROTO",
         CFG_ETH_BOOTPROTO,
         false,
         {S("disabled", "static"), S("enabled", "dhcp")}},
        {"CFG_ETH_BRIDGED", CFG_ETH_BRIDGED, true, {N("no", 0), N("yes", 1)}},
        {"CFG_ETH_MEDIA",
         CFG_ETH_MEDIA,
         false,
         {S("auto-negotiation", ""), S("100 Mbps Full Duplex", "100BaseTx-FD"),
          S("100 Mbps Half Duplex", "100BaseTx-HD"), S("10 Mbps Full Duplex", "10BaseT-FD"),
          S("10 Mbps Half Duplex", "10BaseT-HD")}},
        {"CFG_ETH_IEEE8021X_METHOD",
         CFG_ETH_IEEE8021X_METHOD,
         false,
         {S("EAP-PEAP/MSCHAPv2", "PEAP"), S("EAP-TLS", "TLS")}},
        {"CFG_VLAN_BOOTPROTO",
         CFG_VLAN_BOOTPROTO,
         false,
         {S("disabled", "static"), S("enabled", "dhcp")}},
        {"CFG_VLAN_IFACE_SETTINGS",
         CFG_VLAN_IFACE_SETTINGS,
         false,
         {S("ETH0", "eth0"), S("ETH1", "eth1")}},
    };
    return l;
}

}  // namespace

// ---- Layout and files -----------------------------------------------------

TEST(EthernetLayout, TablesFollowTheRecordsFieldByField) {
    {
        SCOPED_TRACE("CFG_ETH_TABLE");
        kt::expect_layout(CFG_ETH_TABLE, eth_keys());
    }
    {
        SCOPED_TRACE("CFG_VLAN_TABLE");
        kt::expect_layout(CFG_VLAN_TABLE, vlan_keys());
    }
    // The table row counts (72 each) and the static-lease groups.
    size_t rows = 0;
    while (CFG_ETH_TABLE[rows].name) rows++;
    // Each port has 36 rows: 13 settings, 3 lease rows and 20 more settings. A lease row stands
    // for six keys, so 72 rows expand to 102 keys.
    EXPECT_EQ(rows, 72u);
    // Rows 0 to 12 are the plain settings of the first port, so its lease group fills rows 13 to
    // 15. The %u is replaced by each number from first to last, here 1 to 6.
    EXPECT_STREQ(CFG_ETH_TABLE[13].name, "ETH_DHCP_STAT_MAC%u");
    EXPECT_EQ(CFG_ETH_TABLE[13].first, 1);
    EXPECT_EQ(CFG_ETH_TABLE[15].last, 6);
    EXPECT_STREQ(CFG_ETH_TABLE[16].name, "ETH_DHCP_LEASE_TIME");
    rows = 0;
    while (CFG_VLAN_TABLE[rows].name) rows++;
    // The same total comes from a different split: 3 VLANs with 24 rows each (11 settings, 3 lease
    // rows, 10 more settings).
    EXPECT_EQ(rows, 72u);
    // Row 72 is the end marker with the null name. Its other fields must be zero as well.
    EXPECT_EQ(CFG_ETH_TABLE[72].offset, 0u);
    // The OR is zero only if both bounds are zero, so one check covers the two.
    EXPECT_EQ(CFG_ETH_TABLE[72].first | CFG_ETH_TABLE[72].last, 0);
}

TEST_F(EthernetTest, EthernetSavedFromNothingHasEveryKeyInOrder) {
    std::vector<kt::Want> eth = eth_keys(), vlan = vlan_keys();
    // The sizes are pinned first, since a key dropped from both the table and the expected list
    // would otherwise go unnoticed.
    ASSERT_EQ(eth.size(), 102u);
    ASSERT_EQ(vlan.size(), 117u);
    {
        SCOPED_TRACE("settings.eth");
        kt::expect_saved_from_nothing(
            kt::keyed("settings.eth", CFG_ETH_TABLE, sizeof(cfg_eth), eth));
    }
    {
        SCOPED_TRACE("settings.vlan");
        kt::expect_saved_from_nothing(
            kt::keyed("settings.vlan", CFG_VLAN_TABLE, sizeof(cfg_vlan), vlan));
    }
    // The lease-time forms, spelled out.
    std::string eth_text = module_text("settings.eth");
    // The line breaks on both sides force a match of the whole line, so ETH_DHCP_LEASE_TIME=
    // cannot be satisfied by the LEASE_TIME6 key or by a longer value. The first port uses
    // CFG_INT, which writes zero as nothing; the second uses CFG_INT_ZERO, which writes 0.
    for (const char *line : {"\nETH_DHCP_LEASE_TIME=\n", "\nETH2_DHCP_LEASE_TIME=0\n",
                             "\nETH_DHCP_LEASE_TIME6=\n", "\nETH2_DHCP_LEASE_TIME6=0\n"})
        EXPECT_NE(eth_text.find(line), std::string::npos) << line;
    std::string vlan_text = module_text("settings.vlan");
    for (const char *line : {"\nVLAN_DHCP_LEASE_TIME=\n", "\nVLAN2_DHCP_LEASE_TIME=0\n",
                             "\nVLAN3_DHCP_LEASE_TIME=0\n", "\nVLAN_DHCP_LEASE_TIME6=\n",
                             "\nVLAN2_DHCP_LEASE_TIME6=0\n", "\nVLAN3_DHCP_LEASE_TIME6=0\n"})
        EXPECT_NE(vlan_text.find(line), std::string::npos) << line;
}

TEST_F(EthernetTest, EthernetDistinctValuesRoundTrip) {
    {
        SCOPED_TRACE("settings.eth");
        kt::expect_round_trip(
            kt::keyed("settings.eth", CFG_ETH_TABLE, sizeof(cfg_eth), eth_keys()));
    }
    {
        SCOPED_TRACE("settings.vlan");
        kt::expect_round_trip(
            kt::keyed("settings.vlan", CFG_VLAN_TABLE, sizeof(cfg_vlan), vlan_keys()));
    }
}

TEST_F(EthernetTest, EthernetKeylessElementsKeepTheCallersValues) {
    {
        SCOPED_TRACE("settings.eth");
        kt::expect_keyless(kt::keyed("settings.eth", CFG_ETH_TABLE, sizeof(cfg_eth), eth_keys()),
                           eth_keyless());
    }
    {
        SCOPED_TRACE("settings.vlan: every element has a key");
        // The empty span list is the claim itself: vlan_keys covers index 0 to 2 of its fields, so
        // no element is left without a key.
        kt::expect_keyless(
            kt::keyed("settings.vlan", CFG_VLAN_TABLE, sizeof(cfg_vlan), vlan_keys()),
            std::vector<kt::Span>{});
    }
}

TEST_F(EthernetTest, EthernetLeaseSixAndIpv6LeaseOneAreDifferentKeys) {
    // Read by the rule of prefix, then number, these are port 1 IPv4 lease 6, port 1 IPv6 lease 1
    // and port 2 IPv6 lease 6. A parser that took the first key for an IPv6 one would put it in
    // the wrong array.
    module("settings.eth",
           "ETH_DHCP_STAT_IPADDR6=192.168.1.66\n"
           "ETH_DHCP_STAT_IPADDR61=fd00::61\n"
           "ETH2_DHCP_STAT_IPADDR66=fd00::266\n");
    cfg_eth r{};
    cfg_load("settings.eth", CFG_ETH_TABLE, &r);
    EXPECT_EQ(r.dhcp_stat_ipaddr[0][5], 0xC0A80142u);
    unsigned char want[16];
    // Asserted because a failed conversion would leave the buffer unset and make the comparison
    // below meaningless.
    ASSERT_EQ(inet_pton(AF_INET6, "fd00::61", want), 1);
    EXPECT_EQ(memcmp(r.dhcp_stat_ipaddr6[0][0], want, 16), 0);
    ASSERT_EQ(inet_pton(AF_INET6, "fd00::266", want), 1);
    EXPECT_EQ(memcmp(r.dhcp_stat_ipaddr6[1][5], want, 16), 0);
    // Guards against the ...IPADDR61 line being taken for IPv4 lease 1.
    EXPECT_EQ(r.dhcp_stat_ipaddr[0][0], 0u);
    kt::free_record(CFG_ETH_TABLE, &r);
}

// ---- Choice lists and catalogue -------------------------------------------

TEST(EthernetLists, EveryListHasThePartsRowsAndEnds) {
    // This needs CFG_VLAN_IFACE_SETTINGS at full length in this process. cfg_vlan_iface_settings
    // can shorten that list for good, so the tests that call it do so in a child process.
    for (const kt::ChoiceList &l : lists()) kt::expect_list(l);
    EXPECT_STREQ(CFG_VLAN_ID[0], "1st");
    EXPECT_STREQ(CFG_VLAN_ID[1], "2nd");
    EXPECT_STREQ(CFG_VLAN_ID[2], "3rd");
    // The array has exactly one label per VLAN and no end marker, so its users must be given the
    // count, as the catalogue test does with 3.
    EXPECT_EQ(sizeof CFG_VLAN_ID / sizeof CFG_VLAN_ID[0], 3u);
}

TEST(EthernetLists, CatalogueEntriesServeTheirKeys) {
    // Both ports share one list per setting, so each list appears under two keys. No element
    // labels are given for this module, hence the null pointer and 0.
    kt::expect_catalogue("settings.eth", CFG_ETH_TABLE, sizeof(cfg_eth), nullptr, 0,
                         {{"ETH_BOOTPROTO", CFG_ETH_BOOTPROTO},
                          {"ETH2_BOOTPROTO", CFG_ETH_BOOTPROTO},
                          {"ETH_BRIDGED", CFG_ETH_BRIDGED},
                          {"ETH2_BRIDGED", CFG_ETH_BRIDGED},
                          {"ETH_MEDIA", CFG_ETH_MEDIA},
                          {"ETH2_MEDIA", CFG_ETH_MEDIA},
                          {"ETH_IEEE8021X_METHOD", CFG_ETH_IEEE8021X_METHOD},
                          {"ETH2_IEEE8021X_METHOD", CFG_ETH_IEEE8021X_METHOD}},
                         kt::Order::kAny, &lists());
    // Unlike the Ethernet entry, this one carries the labels from CFG_VLAN_ID, one for each of the
    // three VLANs.
    kt::expect_catalogue("settings.vlan", CFG_VLAN_TABLE, sizeof(cfg_vlan), CFG_VLAN_ID, 3,
                         {{"VLAN_BOOTPROTO", CFG_VLAN_BOOTPROTO},
                          {"VLAN2_BOOTPROTO", CFG_VLAN_BOOTPROTO},
                          {"VLAN3_BOOTPROTO", CFG_VLAN_BOOTPROTO},
                          {"VLAN_IFACE", CFG_VLAN_IFACE_SETTINGS},
                          {"VLAN2_IFACE", CFG_VLAN_IFACE_SETTINGS},
                          {"VLAN3_IFACE", CFG_VLAN_IFACE_SETTINGS}},
                         kt::Order::kAny, &lists());
    // Catalogue order: eth before userware before vlan.
    ptrdiff_t eth = kt::catalogue_index("settings.eth");
    ptrdiff_t userware = kt::catalogue_index("settings.userware");
    ptrdiff_t vlan = kt::catalogue_index("settings.vlan");
    // Only the first index needs a check against zero: the two strict comparisons that follow
    // place the others above it.
    EXPECT_GE(eth, 0);
    EXPECT_LT(eth, userware);
    EXPECT_LT(userware, vlan);
}

// ---- Hooks ------------------------------------------------------------------

namespace {

// The four 802.1X fields that cfg_eth_pre_save encodes, and the two of the
// same port that it leaves alone.
struct Eth8021x {
    // These point at the record's slots, not at the texts, so reading through them after the hook
    // shows whatever pointer it stored. They own nothing and are valid only as long as the record
    // is.
    char **ca, **cert, **key, **pass, **identity, **method;
};

// The initialisers are matched by position, so they must follow the member order of Eth8021x: ca,
// cert, key, pass, identity, method. All are char **, so the compiler would not notice a swap.
Eth8021x fields_of(cfg_eth &r, int p) {
    return {&r.ieee8021x_ca_cert[p],  &r.ieee8021x_local_cert[p], &r.ieee8021x_local_key[p],
            &r.ieee8021x_password[p], &r.ieee8021x_identity[p],   &r.ieee8021x_method[p]};
}

std::string b64(const char *s) {
    // The encoder hands over allocated memory, which is copied and then freed here. A null result
    // becomes an empty string, since std::string must not be built from null.
    char *e = base64_encode_str(s);
    std::string out = e ? e : "";
    free(e);
    return out;
}

}  // namespace

TEST(EthernetHooks, PreSaveEncodesOnlyThePortsSecrets) {
    for (int port : {0, 1}) {
        SCOPED_TRACE("port " + std::to_string(port));
        cfg_eth r{};
        // Every 802.1X text of all three elements, distinct and owned here.
        std::vector<char *> owned;
        // Six texts in each of three elements, numbered by the size of owned: "text 0" to "text
        // 17". The line break inside each one lets the test show later that the encoded form has
        // none.
        for (int e = 0; e < 3; e++) {
            Eth8021x f = fields_of(r, e);
            for (char **slot : {f.ca, f.cert, f.key, f.pass, f.identity, f.method}) {
                std::string v = "text " + std::to_string(owned.size()) + "\nline";
                *slot = strdup(v.c_str());
                // Kept separately because the hook overwrites four of the slots, after which the
                // record no longer leads to those texts.
                owned.push_back(*slot);
            }
        }
        // A shallow copy: it holds the old addresses, and the texts behind them stay alive through
        // owned.
        cfg_eth before = r;
        cfg_eth_pre_save(&r, port);

        for (int e = 0; e < 3; e++) {
            Eth8021x f = fields_of(r, e), b = fields_of(before, e);
            // For the other elements the pointers are compared, not the characters, so even
            // replacing a text by an equal copy counts as a change.
            if (e != port) {
                // Only the first entry has to name std::pair; it fixes the element type, and the
                // remaining braces convert to it.
                for (auto [now, was] : {std::pair{f.ca, b.ca},
                                        {f.cert, b.cert},
                                        {f.key, b.key},
                                        {f.pass, b.pass},
                                        {f.identity, b.identity},
                                        {f.method, b.method}})
                    EXPECT_EQ(*now, *was) << "element " << e << " changed";
                continue;
            }
            for (auto [now, was] :
                 {std::pair{f.ca, b.ca}, {f.cert, b.cert}, {f.key, b.key}, {f.pass, b.pass}}) {
                // Must come before the lines that read the text, as building a string from null is
                // undefined.
                ASSERT_NE(*now, nullptr);
                // A new address shows that the hook allocated a text of its own. That matters for
                // the free below, because the old address is released again through owned.
                EXPECT_NE(*now, *was);
                // Reads the old text after the hook has run, so it also depends on the hook
                // leaving that text allocated.
                EXPECT_EQ(std::string(*now), b64(*was));
                EXPECT_EQ(strchr(*now, '\n'), nullptr);
                free(*now);  // the new text is the caller's
            }
            EXPECT_EQ(*f.identity, *b.identity) << "identity stays plain text";
            EXPECT_EQ(*f.method, *b.method);
        }
        for (char *s : owned) free(s);  // the previous texts stayed the caller's
    }
}

TEST(EthernetHooks, PreSaveWithAnotherIndexChangesNothing) {
    // One index below the range, the third element that has no keys, and one past the arrays. None
    // of them may be touched, not even index 2, which does exist in the record.
    for (int port : {-1, 2, 7}) {
        cfg_eth r{};
        // Stack buffers shared by all elements are enough here, because the hook is expected
        // neither to free nor to replace them.
        char ca[] = "ca", pw[] = "pw";
        for (int e = 0; e < 3; e++) {
            r.ieee8021x_ca_cert[e] = ca;
            r.ieee8021x_password[e] = pw;
        }
        cfg_eth before = r;
        cfg_eth_pre_save(&r, port);
        // Comparing the bytes of the whole record also catches a write to a field unrelated to
        // 802.1X.
        EXPECT_EQ(memcmp(&r, &before, sizeof r), 0) << "port " << port;
    }
    // A null record with a valid port must simply return; there is no result to check.
    cfg_eth_pre_save(nullptr, 0);
}

TEST_F(EthernetTest, EthernetOnChangeRestartsBackupRoutesThenStartsEth) {
    // The eth stand-in waits until the test lets it go on, which the test
    // does only once the hook has returned: a hook that waited for it would
    // never return.
    const std::string go = p("/go"), ended = p("/ended");
    // Opening a FIFO to read waits for a writer, which is what holds the eth script back until the
    // test sends its line.
    kt::make_fifo(go);
    kt::make_fifo(ended);
    service("backrt", 3);
    service("eth", 5, "read x < '" + go + "'; echo \"$x\" > '" + ended + "'");
    EXPECT_EQ(cfg_eth_on_change(), 1);
    kt::fifo_send(go, "on\n");
    // Getting the same line back proves that the script outlived the hook's return. It also makes
    // the test wait for the script before it reads the log of runs.
    EXPECT_EQ(kt::fifo_receive(ended), "on\n")
        << "the eth script did not run on after the hook returned";
    std::vector<std::string> want = {"/etc/rc.d/init.d/backrt restart",
                                     "/etc/rc.d/init.d/eth restart"};
    // The order is part of the contract: backrt comes first, eth second, each with the restart
    // argument.
    EXPECT_EQ(runs(), want);
}

TEST_F(EthernetTest, EthernetOnChangeIsOneWithoutScripts) {
    // With no scripts installed the hook still reports 1, unlike cfg_vlan_on_change, which returns
    // 0 when its script is missing.
    EXPECT_EQ(cfg_eth_on_change(), 1);
    EXPECT_TRUE(runs().empty());
}

TEST_F(EthernetTest, EthernetFreeReleasesExactlyTheLeaseMacs) {
    // Files with a value for each key make the loaded records hold real texts, so that there is
    // something to release and something to leave alone.
    module("settings.eth", kt::distinct_file(CFG_ETH_TABLE));
    module("settings.vlan", kt::distinct_file(CFG_VLAN_TABLE));
    cfg_eth e{};
    cfg_vlan v{};
    cfg_load("settings.eth", CFG_ETH_TABLE, &e);
    cfg_load("settings.vlan", CFG_VLAN_TABLE, &v);
    // These copies keep the loaded pointers for the comparison below. They share the texts with e
    // and v, so only one side may be freed.
    cfg_eth e_before = e;
    cfg_vlan v_before = v;

    cfg_eth_free(&e);
    cfg_vlan_free(&v);
    size_t released = 0;
    // A released MAC is recognised by its slot being reset to null, so the free functions must
    // clear the pointers and not just free them.
    for (auto &row : e.dhcp_stat_mac)
        for (char *m : row) released += m == nullptr;
    for (auto &row : v.dhcp_stat_mac)
        for (char *m : row) released += m == nullptr;
    // Six leases for each of 2 ports and each of 3 VLANs.
    EXPECT_EQ(released, 12u + 18u);
    // Everything else is as loaded (and still owned by the caller, so the
    // record's other texts are released here; under the sanitizer a double
    // release or a leak of them would fail the run).
    memcpy(static_cast<void *>(e_before.dhcp_stat_mac), e.dhcp_stat_mac, sizeof e.dhcp_stat_mac);
    // Carries the cleared MAC slots over into the saved copies, so the byte comparison looks only
    // at the remaining fields.
    memcpy(static_cast<void *>(v_before.dhcp_stat_mac), v.dhcp_stat_mac, sizeof v.dhcp_stat_mac);
    EXPECT_EQ(memcmp(&e, &e_before, sizeof e), 0);
    EXPECT_EQ(memcmp(&v, &v_before, sizeof v), 0);
    // The MAC slots are null by now, so this releases just the texts that the two free functions
    // left behind.
    kt::free_record(CFG_ETH_TABLE, &e);
    kt::free_record(CFG_VLAN_TABLE, &v);
    cfg_eth_free(nullptr);
    cfg_vlan_free(nullptr);
}

namespace {

// Runs cfg_vlan_iface_settings in a child process (the list's cut lasts
// for the process) after making the given interfaces, then makes the
// later ones and calls it again. Returns the labels of both calls as
// "ETH0,ETH1|ETH0".
std::string iface_lists_in_child(const std::string &root, const std::vector<std::string> &first,
                                 const std::vector<std::string> &later) {
    int fd[2];
    // Failures come back as text. It matches no expected list, so the caller's comparison fails
    // and shows the reason.
    if (pipe(fd) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        // From here to _exit is the child. It inherits the library's root directory as the caller
        // set it before the fork.
        close(fd[0]);
        std::string out;
        for (const auto &i : first) kt::mkdirs(root + "/sys/class/net/" + i);
        // Appends each entry as label=value, up to the null label that ends the list. A comma is
        // added unless the entry is the first of its call, so two empty lists give just "|".
        auto walk = [&] {
            for (const cfg_choice *c = cfg_vlan_iface_settings(); c->label; c++) {
                if (out.size() && out.back() != '|') out += ',';
                out += c->label;
                out += '=';
                out += c->value.str;
            }
        };
        walk();
        out += '|';
        for (const auto &i : later) kt::mkdirs(root + "/sys/class/net/" + i);
        walk();
        ssize_t n = write(fd[1], out.data(), out.size());
        // _exit skips the exit handlers and buffered output inherited from the test process, which
        // must not run twice. A short write is reported as a failure through the status.
        _exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    // The parent has to drop its own write end before reading, or the pipe would never reach its
    // end once the child is gone.
    close(fd[1]);
    std::string got;
    if (kt::collect_child(pid, fd[0], got) != 0) return "child failed";
    return got;
}

}  // namespace

TEST_F(EthernetTest, VlanIfaceSettingsCutsAtTheFirstMissingInterface) {
    struct Case {
        std::vector<std::string> first, later;
        std::string want;
    } cases[] = {
        {{"eth0", "eth1"}, {}, "ETH0=eth0,ETH1=eth1|ETH0=eth0,ETH1=eth1"},
        {{"eth0"}, {"eth1"}, "ETH0=eth0|ETH0=eth0"},
        {{"eth1"}, {"eth0"}, "|"},
        {{}, {"eth0", "eth1"}, "|"},
    };
    for (const Case &c : cases) {
        // The index comes from pointer subtraction, which works only because c is a reference into
        // the array. Each case gets its own directory (c0, c1 and so on), so interfaces made for
        // one do not show up in the next.
        std::string r = root() + "/c" + std::to_string(&c - cases);
        kt::mkdirs(r);
        // The child points the library at its own root for the interfaces.
        std::string got;
        {
            // Has to be set before the fork for the child to inherit it.
            cfg_root_set(r.c_str());
            got = iface_lists_in_child(r, c.first, c.later);
            // The setting also changed this process, so the fixture's root is put back before
            // anything else uses the library.
            cfg_root_set(root().c_str());
        }
        EXPECT_EQ(got, c.want) << "interfaces " << c.first.size();
    }
}

TEST_F(EthernetTest, VlanOnChangeRunsTheNumberedScript) {
    // The script number is the index plus one, so 0 runs vlan1 and 2 runs vlan3. A negative index,
    // be it -1 or -5, runs the plain vlan script. The result is 1 for exit status 0 and 0 for the
    // failing statuses 4 and 1, so this hook has to wait for its script.
    struct Case {
        int index;
        const char *script;
        int status;
        int want;
    } cases[] = {
        {-1, "vlan", 0, 1}, {0, "vlan1", 0, 1}, {2, "vlan3", 0, 1},
        {1, "vlan2", 4, 0}, {-5, "vlan", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // Clears the log of the previous case, so that runs() holds exactly the one call expected
        // below.
        unlink(log_path().c_str());
        service(c.script, c.status);
        EXPECT_EQ(cfg_vlan_on_change(c.index), c.want);
        std::vector<std::string> want = {std::string("/etc/rc.d/init.d/") + c.script + " restart"};
        EXPECT_EQ(runs(), want);
    }
    // A script that is not there fails.
    EXPECT_EQ(cfg_vlan_on_change(6), 0);
}
