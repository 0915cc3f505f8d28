// Backup routes ("settings.backrt") and static routes ("settings.statrt",
// "settings.statrt6"): tables, choice lists and hooks.
#include "kestrel/routes.h"

#include <signal.h>

#include <cstdint>

#include "modules/daemon.h"
#include "modules/script.h"
#include "modules/table.h"
#include "store/guard.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// A field added to or dropped from cfg_backrt stops a 32-bit build here (51 x 4 = 204 bytes); a
// 64-bit build skips the check. The table below has 33 rows, fewer than the 51 words, so the size
// cannot be worked out by counting rows.
static_assert(sizeof(cfg_backrt) == 204, "cfg_backrt is 51 words");
// One word for the enabled field plus six per-route columns of eight entries: 1 + 6 x 8 = 49
// words, 196 bytes.
static_assert(sizeof(cfg_statrt) == 196, "cfg_statrt is 49 words");
// The same shape as cfg_statrt, although ipmask holds a number here and text there: each takes one
// word per route.
static_assert(sizeof(cfg_statrt6) == 196, "cfg_statrt6 is 49 words");
#endif

// The seven rows of a WAN connection that has a ping check, in file order.
#define KST_BACKRT_WAN_ROWS(slot, wan)                                                         \
    KST_ROW(cfg_backrt, wan_enabled[slot], "BACKRT_" wan "_ENABLED", CFG_INT_ZERO, 0, 0),      \
        KST_ROW(cfg_backrt, priority[slot], "BACKRT_" wan "_PRIORITY", CFG_INT_ZERO, 0, 0),    \
        KST_ROW(cfg_backrt, ping_ipaddr[slot], "BACKRT_" wan "_PING_IPADDR", CFG_STR, 0, 0),   \
        KST_ROW(cfg_backrt, ping_ipaddr6[slot], "BACKRT_" wan "_PING_IPADDR6", CFG_STR, 0, 0), \
        KST_ROW(cfg_backrt, ping_intvl[slot], "BACKRT_" wan "_PING_INTVL", CFG_INT, 0, 0),     \
        KST_ROW(cfg_backrt, ping_tout[slot], "BACKRT_" wan "_PING_TOUT", CFG_INT, 0, 0),       \
        KST_ROW(cfg_backrt, weight[slot], "BACKRT_" wan "_WEIGHT", CFG_INT, 0, 0)

extern "C" {

// The slot number picks the array element and the text in the key picks the name, so both must
// stay paired: 0 MWAN, 1 PPPOE, 2 WIFI, 3 ETH0, 4 ETH1. Swapping two slots would keep the file
// looking the same but put its values in another connection's place in the record.
const cfg_entry CFG_BACKRT_TABLE[] = {
    KST_ROW(cfg_backrt, enabled, "BACKRT_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_backrt, mode, "BACKRT_MODE", CFG_INT_ZERO, 0, 0),
    // The mobile WAN's ping check lives in its own module.
    KST_ROW(cfg_backrt, wan_enabled[0], "BACKRT_MWAN_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_backrt, priority[0], "BACKRT_MWAN_PRIORITY", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_backrt, weight[0], "BACKRT_MWAN_WEIGHT", CFG_INT, 0, 0),
    KST_BACKRT_WAN_ROWS(1, "PPPOE"),
    KST_BACKRT_WAN_ROWS(2, "WIFI"),
    KST_BACKRT_WAN_ROWS(3, "ETH0"),
    KST_BACKRT_WAN_ROWS(4, "ETH1"),
    KST_END,
};

// The rows with %u form one unbroken run: its first row carries the 1 and its last row the 8. A
// new per-route column belongs between those two, and the 8 must stay on the last row and agree
// with the array length in cfg_statrt.
const cfg_entry CFG_STATRT_TABLE[] = {
    KST_ROW(cfg_statrt, enabled, "STATRT_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_statrt, route_enabled, "STATRT_ROUTE%u_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(cfg_statrt, ipaddr, "STATRT_ROUTE%u_IPADDR", CFG_IP, 0, 0),
    KST_ROW(cfg_statrt, ipmask, "STATRT_ROUTE%u_IPMASK", CFG_STR, 0, 0),
    KST_ROW(cfg_statrt, gateway, "STATRT_ROUTE%u_GATEWAY", CFG_IP, 0, 0),
    KST_ROW(cfg_statrt, metric, "STATRT_ROUTE%u_METRIC", CFG_INT, 0, 0),
    KST_ROW(cfg_statrt, iface, "STATRT_ROUTE%u_IFACE", CFG_STR, 0, 8),
    KST_END,
};

// Laid out like CFG_STATRT_TABLE, with two differences in kind: addresses use CFG_IP6, and IPMASK
// is an integer prefix length instead of a mask in text form.
const cfg_entry CFG_STATRT6_TABLE[] = {
    KST_ROW(cfg_statrt6, enabled, "STATRT6_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_statrt6, route_enabled, "STATRT6_ROUTE%u_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(cfg_statrt6, ipaddr, "STATRT6_ROUTE%u_IPADDR", CFG_IP6, 0, 0),
    KST_ROW(cfg_statrt6, ipmask, "STATRT6_ROUTE%u_IPMASK", CFG_INT, 0, 0),
    KST_ROW(cfg_statrt6, gateway, "STATRT6_ROUTE%u_GATEWAY", CFG_IP6, 0, 0),
    KST_ROW(cfg_statrt6, metric, "STATRT6_ROUTE%u_METRIC", CFG_INT, 0, 0),
    KST_ROW(cfg_statrt6, iface, "STATRT6_ROUTE%u_IFACE", CFG_STR, 0, 8),
    KST_END,
};

// The numbers are what BACKRT_MODE stores, so they must not be renumbered when labels change.
const cfg_choice CFG_BACKRT_MODE[] = {
    kst::num("Single WAN", 0),
    kst::num("Multiple WANs", 1),
    kst::num("Load Balancing", 2),
    kst::choice_end,
};
// Five ranks for the five connections. Ranks start at 1, so a stored 0 matches no label.
const cfg_choice CFG_BACKRT_PRIORITY[] = {
    kst::num("1st", 1), kst::num("2nd", 2), kst::num("3rd", 3),
    kst::num("4th", 4), kst::num("5th", 5), kst::choice_end,
};
// Maps a label to the stored interface name, for example "1st VLAN" to "vlan1" and "WiFi STA" to
// "wifi1".
const cfg_choice CFG_STATRT_IFACE[] = {
    kst::str("ETH0", "eth0"),      kst::str("ETH1", "eth1"),      kst::str("1st VLAN", "vlan1"),
    kst::str("2nd VLAN", "vlan2"), kst::str("3rd VLAN", "vlan3"), kst::str("Mobile WAN", "mwan"),
    kst::str("PPPoE", "pppoe"),    kst::str("WiFi STA", "wifi1"), kst::choice_end,
};
// Holds the same eight entries as CFG_STATRT_IFACE but is a separate array, so a new interface
// must be added to both.
const cfg_choice CFG_STATRT6_IFACE[] = {
    kst::str("ETH0", "eth0"),      kst::str("ETH1", "eth1"),      kst::str("1st VLAN", "vlan1"),
    kst::str("2nd VLAN", "vlan2"), kst::str("3rd VLAN", "vlan3"), kst::str("Mobile WAN", "mwan"),
    kst::str("PPPoE", "pppoe"),    kst::str("WiFi STA", "wifi1"), kst::choice_end,
};

}  // extern "C"

namespace kst {

// A const array at namespace scope has internal linkage by default. Declaring it extern first
// gives the definition below external linkage, so that other source files can link to it.
extern const cfg_serve serves_backrt[];
extern const cfg_serve serves_statrt[];
extern const cfg_serve serves_statrt6[];

// Connects a key to its choice list; the key text must match the table row exactly. The last field
// is 1 for lists built with num() and 0 for those built with str(). The five priority keys share
// one list, and the null row must stay last because the array carries no length.
const cfg_serve serves_backrt[] = {
    {"BACKRT_MODE", CFG_BACKRT_MODE, 1},
    {"BACKRT_MWAN_PRIORITY", CFG_BACKRT_PRIORITY, 1},
    {"BACKRT_PPPOE_PRIORITY", CFG_BACKRT_PRIORITY, 1},
    {"BACKRT_WIFI_PRIORITY", CFG_BACKRT_PRIORITY, 1},
    {"BACKRT_ETH0_PRIORITY", CFG_BACKRT_PRIORITY, 1},
    {"BACKRT_ETH1_PRIORITY", CFG_BACKRT_PRIORITY, 1},
    {nullptr, nullptr, 0},
};

// One entry covers the interface key of all the routes, since it is written with the same %u
// pattern as the table row.
const cfg_serve serves_statrt[] = {
    {"STATRT_ROUTE%u_IFACE", CFG_STATRT_IFACE, 0},
    {nullptr, nullptr, 0},
};

const cfg_serve serves_statrt6[] = {
    {"STATRT6_ROUTE%u_IFACE", CFG_STATRT6_IFACE, 0},
    {nullptr, nullptr, 0},
};

}  // namespace kst

extern "C" {

// Passes no action, so the script gets the default "restart". The call waits for the script and
// returns 1 only when its wait status is 0.
int cfg_backrt_on_change(void) { return kst::run_script("backrt"); }

// Signals the running daemon instead of running a service script as the backup route hook does.
int cfg_statrt_on_change(void) {
    // SIGUSR2 ends a process that has no handler for it, so wend must have its handler installed
    // by the time its pid file can be found.
    return kst::guard(0, [&] { return kst::daemon_signal("/var/run/wend.pid", "wend", SIGUSR2); });
}

// IPv6 routes belong to a second daemon with its own pid file; a change here does not signal wend.
int cfg_statrt6_on_change(void) {
    return kst::guard(0,
                      [&] { return kst::daemon_signal("/var/run/wend6.pid", "wend6", SIGUSR2); });
}

}  // extern "C"

// ---- Key knowledge ----------------------------------------------------------

// The seven rows of a backup connection with a ping check.
#define KST_BACKRT_INFO(PFX)                                                     \
    KST_INFO(PFX "_ENABLED", BOOL), KST_INFO(PFX "_PRIORITY", CHOICE),           \
        KST_INFO(PFX "_PING_IPADDR", IPV4), KST_INFO(PFX "_PING_IPADDR6", IPV6), \
        KST_INFO(PFX "_PING_INTVL", NUMBER), KST_INFO(PFX "_PING_TOUT", NUMBER), \
        KST_INFO(PFX "_WEIGHT", NUMBER)

namespace kst {

extern const cfg_key_info keys_backrt[];
extern const cfg_key_info keys_statrt[];
extern const cfg_key_info keys_statrt6[];

// The macro glues the prefix to each suffix, so "BACKRT_PPPOE" yields "BACKRT_PPPOE_PRIORITY" and
// six more. That makes 2 + 3 + 4 x 7 = 33 entries, one for each row of CFG_BACKRT_TABLE; a row
// added there needs its entry here.
const cfg_key_info keys_backrt[] = {
    KST_INFO("BACKRT_ENABLED", BOOL),       KST_INFO("BACKRT_MODE", CHOICE),
    KST_INFO("BACKRT_MWAN_ENABLED", BOOL),  KST_INFO("BACKRT_MWAN_PRIORITY", CHOICE),
    KST_INFO("BACKRT_MWAN_WEIGHT", NUMBER), KST_BACKRT_INFO("BACKRT_PPPOE"),
    KST_BACKRT_INFO("BACKRT_WIFI"),         KST_BACKRT_INFO("BACKRT_ETH0"),
    KST_BACKRT_INFO("BACKRT_ETH1"),         info_end,
};

// Keys marked CHOICE need a matching entry in serves_statrt; here that is the interface key alone.
const cfg_key_info keys_statrt[] = {
    KST_INFO("STATRT_ENABLED", BOOL),         KST_INFO("STATRT_ROUTE%u_ENABLED", BOOL),
    KST_INFO("STATRT_ROUTE%u_IPADDR", IPV4),  KST_INFO("STATRT_ROUTE%u_IPMASK", NETMASK),
    KST_INFO("STATRT_ROUTE%u_GATEWAY", IPV4), KST_INFO("STATRT_ROUTE%u_METRIC", NUMBER),
    KST_INFO("STATRT_ROUTE%u_IFACE", CHOICE), info_end,
};

// IPMASK is a PREFIX6 where the IPv4 module has a NETMASK, matching the integer row in the table.
const cfg_key_info keys_statrt6[] = {
    KST_INFO("STATRT6_ENABLED", BOOL),         KST_INFO("STATRT6_ROUTE%u_ENABLED", BOOL),
    KST_INFO("STATRT6_ROUTE%u_IPADDR", IPV6),  KST_INFO("STATRT6_ROUTE%u_IPMASK", PREFIX6),
    KST_INFO("STATRT6_ROUTE%u_GATEWAY", IPV6), KST_INFO("STATRT6_ROUTE%u_METRIC", NUMBER),
    KST_INFO("STATRT6_ROUTE%u_IFACE", CHOICE), info_end,
};

}  // namespace kst
