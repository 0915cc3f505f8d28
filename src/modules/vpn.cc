// L2TP and PPTP: tables, the role lists and the restart hooks.
#include "kestrel/vpn.h"

#include "modules/script.h"
#include "modules/table.h"
#include "store/guard.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Describes the L2TP and PPTP settings as constant data: a table from key to record field, a list
// for the role, and a description of what each key may hold. Both protocols have a single
// instance, so the keys are complete strings without %s and the hooks take no index. The key
// string is what joins the three descriptions, and it must be spelled alike in them.
static_assert(sizeof(cfg_l2tp) == 52, "cfg_l2tp is 13 words on the board");
// PPTP has 11 fields of 4 bytes, which gives 44. L2TP has 13 and so 52, the two extra being
// client_ipaddr_lo and client_ipaddr_hi.
static_assert(sizeof(cfg_pptp) == 44, "cfg_pptp is 11 words on the board");
#endif

extern "C" {

// The last two columns are 0 throughout, as there is no index group to open or close. enabled and
// client use CFG_INT_ZERO, and for client 0 is a real value: the server role.
const cfg_entry CFG_L2TP_TABLE[] = {
    KST_ROW(cfg_l2tp, enabled, "L2TP_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_l2tp, client, "L2TP_CLIENT", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_l2tp, server_ipaddr, "L2TP_SERVER_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_l2tp, client_ipaddr_lo, "L2TP_CLIENT_IPADDR_LO", CFG_IP, 0, 0),
    KST_ROW(cfg_l2tp, client_ipaddr_hi, "L2TP_CLIENT_IPADDR_HI", CFG_IP, 0, 0),
    KST_ROW(cfg_l2tp, local_ipaddr, "L2TP_LOCAL_IPADDR", CFG_IP, 0, 0),
    KST_ROW(cfg_l2tp, remote_ipaddr, "L2TP_REMOTE_IPADDR", CFG_IP, 0, 0),
    KST_ROW(cfg_l2tp, remote_network, "L2TP_REMOTE_NETWORK", CFG_IP, 0, 0),
    KST_ROW(cfg_l2tp, remote_netmask, "L2TP_REMOTE_NETMASK", CFG_IP, 0, 0),
    KST_ROW(cfg_l2tp, mru, "L2TP_MRU", CFG_INT, 0, 0),
    KST_ROW(cfg_l2tp, mtu, "L2TP_MTU", CFG_INT, 0, 0),
    KST_ROW(cfg_l2tp, username, "L2TP_USERNAME", CFG_STR, 0, 0),
    KST_ROW(cfg_l2tp, password, "L2TP_PASSWORD", CFG_STR, 0, 0),
    KST_END,
};

// Same rows as L2TP except for the client address range.
const cfg_entry CFG_PPTP_TABLE[] = {
    KST_ROW(cfg_pptp, enabled, "PPTP_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pptp, client, "PPTP_CLIENT", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pptp, server_ipaddr, "PPTP_SERVER_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_pptp, local_ipaddr, "PPTP_LOCAL_IPADDR", CFG_IP, 0, 0),
    KST_ROW(cfg_pptp, remote_ipaddr, "PPTP_REMOTE_IPADDR", CFG_IP, 0, 0),
    KST_ROW(cfg_pptp, remote_network, "PPTP_REMOTE_NETWORK", CFG_IP, 0, 0),
    KST_ROW(cfg_pptp, remote_netmask, "PPTP_REMOTE_NETMASK", CFG_IP, 0, 0),
    KST_ROW(cfg_pptp, mru, "PPTP_MRU", CFG_INT, 0, 0),
    KST_ROW(cfg_pptp, mtu, "PPTP_MTU", CFG_INT, 0, 0),
    KST_ROW(cfg_pptp, username, "PPTP_USERNAME", CFG_STR, 0, 0),
    KST_ROW(cfg_pptp, password, "PPTP_PASSWORD", CFG_STR, 0, 0),
    KST_END,
};

// One number decides the role: 0 acts as server, 1 as client.
const cfg_choice CFG_L2TP_CLIENT[] = {
    kst::num("L2TP server", 0),
    kst::num("L2TP client", 1),
    kst::choice_end,
};

const cfg_choice CFG_PPTP_CLIENT[] = {
    kst::num("PPTP server", 0),
    kst::num("PPTP client", 1),
    kst::choice_end,
};

// Hands back the result of run_script as it is.
int cfg_l2tp_on_change(void) { return kst::run_script("l2tp"); }

int cfg_pptp_on_change(void) { return kst::run_script("pptp"); }

}  // extern "C"

namespace kst {

extern const cfg_serve serves_l2tp[];
extern const cfg_serve serves_pptp[];

// Only the role is offered as a list; the enabled flag is a BOOL key and needs none.
const cfg_serve serves_l2tp[] = {
    {"L2TP_CLIENT", CFG_L2TP_CLIENT, 1},
    {nullptr, nullptr, 0},
};

const cfg_serve serves_pptp[] = {
    {"PPTP_CLIENT", CFG_PPTP_CLIENT, 1},
    {nullptr, nullptr, 0},
};

}  // namespace kst

// ---- Key knowledge ----------------------------------------------------------

namespace kst {

extern const cfg_key_info keys_l2tp[];
extern const cfg_key_info keys_pptp[];

// The server address is HOST, fitting its CFG_STR storage, while the other addresses are IPv4
// values stored as CFG_IP. Only the password is marked secret.
const cfg_key_info keys_l2tp[] = {
    KST_INFO("L2TP_ENABLED", BOOL),
    KST_INFO("L2TP_CLIENT", CHOICE),
    KST_INFO("L2TP_SERVER_IPADDR", HOST),
    KST_INFO("L2TP_CLIENT_IPADDR_LO", IPV4),
    KST_INFO("L2TP_CLIENT_IPADDR_HI", IPV4),
    KST_INFO("L2TP_LOCAL_IPADDR", IPV4),
    KST_INFO("L2TP_REMOTE_IPADDR", IPV4),
    KST_INFO("L2TP_REMOTE_NETWORK", IPV4),
    KST_INFO("L2TP_REMOTE_NETMASK", NETMASK),
    KST_INFO("L2TP_MRU", NUMBER),
    KST_INFO("L2TP_MTU", MTU),
    KST_INFO("L2TP_USERNAME", TEXT),
    KST_INFO("L2TP_PASSWORD", TEXT, kSecret),
    info_end,
};

const cfg_key_info keys_pptp[] = {
    KST_INFO("PPTP_ENABLED", BOOL),
    KST_INFO("PPTP_CLIENT", CHOICE),
    KST_INFO("PPTP_SERVER_IPADDR", HOST),
    KST_INFO("PPTP_LOCAL_IPADDR", IPV4),
    KST_INFO("PPTP_REMOTE_IPADDR", IPV4),
    KST_INFO("PPTP_REMOTE_NETWORK", IPV4),
    KST_INFO("PPTP_REMOTE_NETMASK", NETMASK),
    KST_INFO("PPTP_MRU", NUMBER),
    KST_INFO("PPTP_MTU", MTU),
    KST_INFO("PPTP_USERNAME", TEXT),
    KST_INFO("PPTP_PASSWORD", TEXT, kSecret),
    info_end,
};

}  // namespace kst
