// L2TP and PPTP modules: tables, saved files, role lists and hooks.
#include <cstddef>

#include "support/module_checks.h"

namespace {

using VpnTest = kt::RootTest;

// Builds one expected row from a record member, so the offset comes from the compiler's own layout
// of the struct: a member that moves takes its expected offset with it, while a table row pointing
// at the wrong member still fails. The arguments run member, key, kind and match the order key,
// kind, offset inside the braces.
#define R(rec, member, key, kind) \
    kt::Want { key, kind, offsetof(rec, member) }

const kt::KeyedModule &l2tp() {
    // Built on the first call and kept for the whole run, which lets the tests hold pointers such
    // as &l2tp() in their loops. The rows stand in saved-file order, and the test of absent values
    // below picks lines by that order.
    static const kt::KeyedModule m{
        "settings.l2tp",
        CFG_L2TP_TABLE,
        sizeof(cfg_l2tp),
        {
            R(cfg_l2tp, enabled, "L2TP_ENABLED", CFG_INT_ZERO),
            R(cfg_l2tp, client, "L2TP_CLIENT", CFG_INT_ZERO),
            R(cfg_l2tp, server_ipaddr, "L2TP_SERVER_IPADDR", CFG_STR),
            R(cfg_l2tp, client_ipaddr_lo, "L2TP_CLIENT_IPADDR_LO", CFG_IP),
            R(cfg_l2tp, client_ipaddr_hi, "L2TP_CLIENT_IPADDR_HI", CFG_IP),
            R(cfg_l2tp, local_ipaddr, "L2TP_LOCAL_IPADDR", CFG_IP),
            R(cfg_l2tp, remote_ipaddr, "L2TP_REMOTE_IPADDR", CFG_IP),
            R(cfg_l2tp, remote_network, "L2TP_REMOTE_NETWORK", CFG_IP),
            R(cfg_l2tp, remote_netmask, "L2TP_REMOTE_NETMASK", CFG_IP),
            R(cfg_l2tp, mru, "L2TP_MRU", CFG_INT),
            R(cfg_l2tp, mtu, "L2TP_MTU", CFG_INT),
            R(cfg_l2tp, username, "L2TP_USERNAME", CFG_STR),
            R(cfg_l2tp, password, "L2TP_PASSWORD", CFG_STR),
        },
        0};
    return m;
}

const kt::KeyedModule &pptp() {
    static const kt::KeyedModule m{"settings.pptp",
                                   CFG_PPTP_TABLE,
                                   sizeof(cfg_pptp),
                                   {
                                       R(cfg_pptp, enabled, "PPTP_ENABLED", CFG_INT_ZERO),
                                       R(cfg_pptp, client, "PPTP_CLIENT", CFG_INT_ZERO),
                                       R(cfg_pptp, server_ipaddr, "PPTP_SERVER_IPADDR", CFG_STR),
                                       R(cfg_pptp, local_ipaddr, "PPTP_LOCAL_IPADDR", CFG_IP),
                                       R(cfg_pptp, remote_ipaddr, "PPTP_REMOTE_IPADDR", CFG_IP),
                                       R(cfg_pptp, remote_network, "PPTP_REMOTE_NETWORK", CFG_IP),
                                       R(cfg_pptp, remote_netmask, "PPTP_REMOTE_NETMASK", CFG_IP),
                                       R(cfg_pptp, mru, "PPTP_MRU", CFG_INT),
                                       R(cfg_pptp, mtu, "PPTP_MTU", CFG_INT),
                                       R(cfg_pptp, username, "PPTP_USERNAME", CFG_STR),
                                       R(cfg_pptp, password, "PPTP_PASSWORD", CFG_STR),
                                   },
                                   0};
    return m;
}

#undef R

TEST(VpnModules, TablesHaveTheRowsKindsAndFields) {
    // The counts are fixed here as well, so a row dropped from both the table and the expected
    // list still fails. PPTP has two rows fewer because it has no client address range (LO and
    // HI).
    EXPECT_EQ(l2tp().rows.size(), 13u);
    EXPECT_EQ(pptp().rows.size(), 11u);
    for (const kt::KeyedModule *m : {&l2tp(), &pptp()}) kt::expect_keyed_table(*m);
}

TEST_F(VpnTest, VpnSavedFromNothingHasEveryLineWithAbsentValues) {
    for (const kt::KeyedModule *m : {&l2tp(), &pptp()}) kt::expect_saved_from_nothing(m->module());
    // The role key is a number that keeps its 0; MRU and addresses go empty.
    std::vector<std::string> lines = kt::lines_of(module_text("settings.l2tp"));
    // Stops the test on a short file, since the indexes below would otherwise read past the end of
    // the vector. Index 1 is the second row, 5 the local address and 9 the MRU, counted from 0 in
    // the row order of l2tp().
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[1], "L2TP_CLIENT=0");
    EXPECT_EQ(lines[5], "L2TP_LOCAL_IPADDR=");
    EXPECT_EQ(lines[9], "L2TP_MRU=");
}

TEST_F(VpnTest, VpnDistinctValuesRoundTrip) {
    for (const kt::KeyedModule *m : {&l2tp(), &pptp()}) kt::expect_round_trip(m->module());
}

TEST_F(VpnTest, VpnLoadsNamedFields) {
    // Seven of the thirteen keys are given. The other six, among them the MRU and the user name,
    // are left out on purpose to show what a load puts in their fields.
    module("settings.l2tp",
           "L2TP_ENABLED=1\nL2TP_CLIENT=1\nL2TP_SERVER_IPADDR=vpn.example.net\n"
           "L2TP_CLIENT_IPADDR_LO=192.168.1.10\nL2TP_CLIENT_IPADDR_HI=192.168.1.20\n"
           "L2TP_MTU=1400\nL2TP_PASSWORD=\"a b\"\n");
    cfg_l2tp r{};
    cfg_load("settings.l2tp", CFG_L2TP_TABLE, &r);
    EXPECT_EQ(r.enabled, 1u);
    EXPECT_EQ(r.client, 1u);
    EXPECT_STREQ(r.server_ipaddr, "vpn.example.net");
    EXPECT_EQ(r.client_ipaddr_lo, 0xC0A8010Au);
    EXPECT_EQ(r.client_ipaddr_hi, 0xC0A80114u);
    // An absent number reads as 0, the same as a stored 0 would; an absent text, such as the user
    // name below, becomes an empty string and not a null pointer.
    EXPECT_EQ(r.mru, 0u);
    EXPECT_EQ(r.mtu, 1400u);
    EXPECT_STREQ(r.username, "");
    // The quotes around the value in the file are not part of the loaded text, and the space
    // between them is kept.
    EXPECT_STREQ(r.password, "a b");
    kt::free_record(CFG_L2TP_TABLE, &r);
}

TEST(VpnModules, RoleListsAndCatalogue) {
    const std::vector<kt::ChoiceList> lists = {
        {"CFG_L2TP_CLIENT",
         CFG_L2TP_CLIENT,
         true,
         {{"L2TP server", 0, nullptr}, {"L2TP client", 1, nullptr}}},
        {"CFG_PPTP_CLIENT",
         CFG_PPTP_CLIENT,
         true,
         {{"PPTP server", 0, nullptr}, {"PPTP client", 1, nullptr}}},
    };
    for (const kt::ChoiceList &c : lists) kt::expect_list(c);
    // The final 1 marks the key's list as numeric, in line with the value 0 or 1 that each role
    // row carries; the null pointer and 0 say that the module has no labels of its own.
    kt::expect_catalogue(l2tp(), nullptr, 0, {{"L2TP_CLIENT", CFG_L2TP_CLIENT, 1}});
    kt::expect_catalogue(pptp(), nullptr, 0, {{"PPTP_CLIENT", CFG_PPTP_CLIENT, 1}});
}

TEST_F(VpnTest, VpnHooksRestartTheirScript) {
    // A hook gives 1 only when its script ran and exited with 0. Exit statuses 3 and 1 both give 0
    // although the run is logged, and a missing script gives 0 with an empty log.
    const std::vector<kt::HookCase> cases = {
        {"l2tp ok", cfg_l2tp_on_change, {{"l2tp", 0}}, {"/etc/rc.d/init.d/l2tp restart"}, 1},
        {"l2tp fails", cfg_l2tp_on_change, {{"l2tp", 3}}, {"/etc/rc.d/init.d/l2tp restart"}, 0},
        {"l2tp missing", cfg_l2tp_on_change, {}, {}, 0},
        {"pptp ok", cfg_pptp_on_change, {{"pptp", 0}}, {"/etc/rc.d/init.d/pptp restart"}, 1},
        {"pptp fails", cfg_pptp_on_change, {{"pptp", 1}}, {"/etc/rc.d/init.d/pptp restart"}, 0},
    };
    kt::expect_hook_cases(cases);
}

}  // namespace
