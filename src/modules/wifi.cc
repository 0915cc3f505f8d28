// Wi-Fi access points and station: tables, choice lists and hooks.
#include "kestrel/wifi.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "heron.h"
#include "modules/script.h"
#include "modules/table.h"
#include "store/guard.h"
#include "util/text.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// The check runs only where pointers are 32 bits wide, because the record holds pointers and grows
// on a 64-bit build. 96 words of 4 bytes give 384. A field added to, or dropped from, the record
// stops the board build here, which is the reminder to bring the table, the key knowledge and the
// texts into line.
static_assert(sizeof(cfg_wifi_ap) == 384, "cfg_wifi_ap is 96 words on the board");
// 36 words of 4 bytes give 144, checked under the same 32-bit condition.
static_assert(sizeof(cfg_wifi_sta) == 144, "cfg_wifi_sta is 36 words on the board");
#endif

// The 47 rows of one access point: A is the element (0 or 1), PFX the key
// prefix. The record's spare field has no row.
#define KST_WIFI_AP(A, PFX)                                                                       \
    KST_ROW(cfg_wifi_ap, enabled[A], PFX "_ENABLED", CFG_INT_ZERO, 0, 0),                         \
        KST_ROW(cfg_wifi_ap, ipaddr[A], PFX "_IPADDR", CFG_IP, 0, 0),                             \
        KST_ROW(cfg_wifi_ap, netmask[A], PFX "_NETMASK", CFG_IP, 0, 0),                           \
        KST_ROW(cfg_wifi_ap, bridged[A], PFX "_BRIDGED", CFG_INT_ZERO, 0, 0),                     \
        KST_ROW(cfg_wifi_ap, dhcp_pool_enabled[A], PFX "_DHCP_POOL_ENABLED", CFG_INT_ZERO, 0, 0), \
        KST_ROW(cfg_wifi_ap, dhcp_pool_lo[A], PFX "_DHCP_POOL_LO", CFG_IP, 0, 0),                 \
        KST_ROW(cfg_wifi_ap, dhcp_pool_hi[A], PFX "_DHCP_POOL_HI", CFG_IP, 0, 0),                 \
        KST_ROW(cfg_wifi_ap, dhcp_lease_time[A], PFX "_DHCP_LEASE_TIME", CFG_INT, 0, 0),          \
        KST_ROW(cfg_wifi_ap, ipaddr6[A], PFX "_IPADDR6", CFG_IP6, 0, 0),                          \
        KST_ROW(cfg_wifi_ap, netmask6[A], PFX "_NETMASK6", CFG_INT, 0, 0),                        \
        KST_ROW(cfg_wifi_ap, dhcp_pool_lo6[A], PFX "_DHCP_POOL_LO6", CFG_IP6, 0, 0),              \
        KST_ROW(cfg_wifi_ap, dhcp_pool_hi6[A], PFX "_DHCP_POOL_HI6", CFG_IP6, 0, 0),              \
        KST_ROW(cfg_wifi_ap, dhcp_lease_time6[A], PFX "_DHCP_LEASE_TIME6", CFG_INT, 0, 0),        \
        KST_ROW(cfg_wifi_ap, pd_enabled[A], PFX "_PD_ENABLED", CFG_INT_ZERO, 0, 0),               \
        KST_ROW(cfg_wifi_ap, pd_subnet_id[A], PFX "_PD_SUBNET_ID", CFG_INT, 0, 0),                \
        KST_ROW(cfg_wifi_ap, pd_subnet_id_width[A], PFX "_PD_SUBNET_ID_WIDTH", CFG_INT, 0, 0),    \
        KST_ROW(cfg_wifi_ap, ssid[A], PFX "_SSID", CFG_STR, 0, 0),                                \
        KST_ROW(cfg_wifi_ap, bcastssid[A], PFX "_BCASTSSID", CFG_INT_ZERO, 0, 0),                 \
        KST_ROW(cfg_wifi_ap, ssid_isolate[A], PFX "_SSID_ISOLATE", CFG_INT_ZERO, 0, 0),           \
        KST_ROW(cfg_wifi_ap, isolate[A], PFX "_ISOLATE", CFG_INT_ZERO, 0, 0),                     \
        KST_ROW(cfg_wifi_ap, wmm[A], PFX "_WMM", CFG_INT_ZERO, 0, 0),                             \
        KST_ROW(cfg_wifi_ap, ccode[A], PFX "_CCODE", CFG_STR, 0, 0),                              \
        KST_ROW(cfg_wifi_ap, hwmode[A], PFX "_HWMODE", CFG_STR, 0, 0),                            \
        KST_ROW(cfg_wifi_ap, channel[A], PFX "_CHANNEL", CFG_INT_ZERO, 0, 0),                     \
        KST_ROW(cfg_wifi_ap, follow_sta[A], PFX "_FOLLOW_STA", CFG_INT_ZERO, 0, 0),               \
        KST_ROW(cfg_wifi_ap, ht40[A], PFX "_HT40", CFG_INT_ZERO, 0, 0),                           \
        KST_ROW(cfg_wifi_ap, short_gi[A], PFX "_SHORT_GI", CFG_INT_ZERO, 0, 0),                   \
        KST_ROW(cfg_wifi_ap, authby[A], PFX "_AUTHBY", CFG_STR, 0, 0),                            \
        KST_ROW(cfg_wifi_ap, encrypt[A], PFX "_ENCRYPT", CFG_STR, 0, 0),                          \
        KST_ROW(cfg_wifi_ap, wepkeytype[A], PFX "_WEPKEYTYPE", CFG_STR, 0, 0),                    \
        KST_ROW(cfg_wifi_ap, wepkeydef[A], PFX "_WEPKEYDEF", CFG_INT_ZERO, 0, 0),                 \
        KST_ROW(cfg_wifi_ap, wepkey[A][0], PFX "_WEPKEY0", CFG_STR, 0, 0),                        \
        KST_ROW(cfg_wifi_ap, wepkey[A][1], PFX "_WEPKEY1", CFG_STR, 0, 0),                        \
        KST_ROW(cfg_wifi_ap, wepkey[A][2], PFX "_WEPKEY2", CFG_STR, 0, 0),                        \
        KST_ROW(cfg_wifi_ap, wepkey[A][3], PFX "_WEPKEY3", CFG_STR, 0, 0),                        \
        KST_ROW(cfg_wifi_ap, wpapsktype[A], PFX "_WPAPSKTYPE", CFG_STR, 0, 0),                    \
        KST_ROW(cfg_wifi_ap, wpapsk[A], PFX "_WPAPSK", CFG_STR, 0, 0),                            \
        KST_ROW(cfg_wifi_ap, radius[A].auth_addr, PFX "_RADIUS_AUTH0_ADDR", CFG_STR, 0, 0),       \
        KST_ROW(cfg_wifi_ap, radius[A].auth_pass, PFX "_RADIUS_AUTH0_PASS", CFG_STR, 0, 0),       \
        KST_ROW(cfg_wifi_ap, radius[A].auth_port, PFX "_RADIUS_AUTH0_PORT", CFG_INT, 0, 0),       \
        KST_ROW(cfg_wifi_ap, radius[A].acct_addr, PFX "_RADIUS_ACCT0_ADDR", CFG_STR, 0, 0),       \
        KST_ROW(cfg_wifi_ap, radius[A].acct_pass, PFX "_RADIUS_ACCT0_PASS", CFG_STR, 0, 0),       \
        KST_ROW(cfg_wifi_ap, radius[A].acct_port, PFX "_RADIUS_ACCT0_PORT", CFG_INT, 0, 0),       \
        KST_ROW(cfg_wifi_ap, acclsttype[A], PFX "_ACCLSTTYPE", CFG_STR, 0, 0),                    \
        KST_ROW(cfg_wifi_ap, acclst[A], PFX "_ACCLST", CFG_STR, 0, 0),                            \
        KST_ROW(cfg_wifi_ap, sysloglev[A], PFX "_SYSLOGLEV", CFG_INT_ZERO, 0, 0),                 \
        KST_ROW(cfg_wifi_ap, extra_opts[A], PFX "_EXTRA_OPTS", CFG_STR, 0, 0)

extern "C" {

// Both access points live in one record whose fields are arrays of two, and the table spells out
// each element as rows of its own: WIFI_AP_SSID leads to ssid[0] and WIFI_AP2_SSID to ssid[1].
// That gives 2 x 47 = 94 rows before the end row. Since no row needs an index at run time,
// release() can walk the table with plain offsets. keys_wifi_ap follows the same order, so a new
// row has to go into the same place in both.
const cfg_entry CFG_WIFI_AP_TABLE[] = {
    KST_WIFI_AP(0, "WIFI_AP"),
    KST_WIFI_AP(1, "WIFI_AP2"),
    KST_END,
};

// 34 rows for the one station, with no index. The type of a row also settles ownership: release()
// frees the CFG_STR and CFG_IP6 fields as heap pointers and leaves CFG_IP and the integers alone.
// A row given the wrong type would therefore make cfg_wifi_sta_active free a number, or leak a
// text.
const cfg_entry CFG_WIFI_STA_TABLE[] = {
    KST_ROW(cfg_wifi_sta, enabled, "WIFI_STA_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_wifi_sta, bootproto, "WIFI_STA_BOOTPROTO", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, ipaddr, "WIFI_STA_IPADDR", CFG_IP, 0, 0),
    KST_ROW(cfg_wifi_sta, netmask, "WIFI_STA_NETMASK", CFG_IP, 0, 0),
    KST_ROW(cfg_wifi_sta, gateway, "WIFI_STA_GATEWAY", CFG_IP, 0, 0),
    KST_ROW(cfg_wifi_sta, primary_dns, "WIFI_STA_PRIMARY_DNS", CFG_IP, 0, 0),
    KST_ROW(cfg_wifi_sta, secondary_dns, "WIFI_STA_SECONDARY_DNS", CFG_IP, 0, 0),
    KST_ROW(cfg_wifi_sta, bootproto6, "WIFI_STA_BOOTPROTO6", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, ipaddr6, "WIFI_STA_IPADDR6", CFG_IP6, 0, 0),
    KST_ROW(cfg_wifi_sta, netmask6, "WIFI_STA_NETMASK6", CFG_INT, 0, 0),
    KST_ROW(cfg_wifi_sta, gateway6, "WIFI_STA_GATEWAY6", CFG_IP6, 0, 0),
    KST_ROW(cfg_wifi_sta, primary_dns6, "WIFI_STA_PRIMARY_DNS6", CFG_IP6, 0, 0),
    KST_ROW(cfg_wifi_sta, secondary_dns6, "WIFI_STA_SECONDARY_DNS6", CFG_IP6, 0, 0),
    KST_ROW(cfg_wifi_sta, ssid, "WIFI_STA_SSID", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, probe_ssid, "WIFI_STA_PROBE_SSID", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_wifi_sta, ccode, "WIFI_STA_CCODE", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, authby, "WIFI_STA_AUTHBY", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, encrypt, "WIFI_STA_ENCRYPT", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, wepkeytype, "WIFI_STA_WEPKEYTYPE", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, wepkeydef, "WIFI_STA_WEPKEYDEF", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_wifi_sta, wepkey[0], "WIFI_STA_WEPKEY0", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, wepkey[1], "WIFI_STA_WEPKEY1", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, wepkey[2], "WIFI_STA_WEPKEY2", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, wepkey[3], "WIFI_STA_WEPKEY3", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, wpapsktype, "WIFI_STA_WPAPSKTYPE", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, wpapsk, "WIFI_STA_WPAPSK", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, radius.eap_auth, "WIFI_STA_RADIUS_EAP_AUTH", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, radius.ca_cert, "WIFI_STA_RADIUS_CA_CERT", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, radius.local_cert, "WIFI_STA_RADIUS_LOCAL_CERT", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, radius.local_key, "WIFI_STA_RADIUS_LOCAL_KEY", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, radius.identity, "WIFI_STA_RADIUS_IDENTITY", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, radius.password, "WIFI_STA_RADIUS_PASSWORD", CFG_STR, 0, 0),
    KST_ROW(cfg_wifi_sta, sysloglev, "WIFI_STA_SYSLOGLEV", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_wifi_sta, extra_opts, "WIFI_STA_EXTRA_OPTS", CFG_STR, 0, 0),
    KST_END,
};

// In this and the other choice lists the first argument is the label for people and the second the
// value that is stored. Labels may be reworded freely; a changed value would no longer match
// settings saved earlier.
const cfg_choice CFG_WIFI_OPTION[] = {
    kst::num("disabled", 0),
    kst::num("enabled", 1),
    kst::choice_end,
};

// The numbers fall with detail: 0 writes the most and 4 only warnings. Access points and station
// share this list through their serve tables.
const cfg_choice CFG_WIFI_SYSLOGLEV[] = {
    kst::num("verbose debugging", 0), kst::num("debugging", 1), kst::num("informational", 2),
    kst::num("notification", 3),      kst::num("warning", 4),   kst::choice_end,
};

// The stored words are compared again in the texts of the access point: the passphrase row is tied
// to secret|passphrase, so the choice file leaves it out. Renaming a value here means renaming it
// there.
const cfg_choice CFG_WIFI_WPAPSKTYPE_AP[] = {
    kst::str("256-bit secret", "secret"),
    kst::str("ASCII passphrase", "passphrase"),
    kst::str("PSK file", "file"),
    kst::choice_end,
};

// The station list lacks the file choice of the access points. Both of its values need a key typed
// in, which is why the station's passphrase row depends on the authentication and not on this
// format.
const cfg_choice CFG_WIFI_WPAPSKTYPE_STA[] = {
    kst::str("256-bit secret", "secret"),
    kst::str("ASCII passphrase", "passphrase"),
    kst::choice_end,
};

// Labels count from 1 and stored values from 0. The label 3 is stored as 2 and so stands for
// WEPKEY2, which the texts call WEP key 3.
const cfg_choice CFG_WIFI_WEPKEYDEF[] = {
    kst::num("1", 0), kst::num("2", 1), kst::num("3", 2), kst::num("4", 3), kst::choice_end,
};

// Says how the four WEP keys are written. The same key takes twice as many hex digits as
// characters: 5 characters or 10 digits, 13 or 26, 16 or 32.
const cfg_choice CFG_WIFI_WEPKEYTYPE[] = {
    kst::str("ASCII", "ascii"),
    kst::str("hex", "hex"),
    kst::choice_end,
};

// The value wep is what the WEP rows of the texts are tied to, for the access points and the
// station alike; the other three leave those rows out.
const cfg_choice CFG_WIFI_ENCRYPT[] = {
    kst::str("none", "none"), kst::str("WEP", "wep"), kst::str("TKIP", "tkip"),
    kst::str("AES", "aes"),   kst::choice_end,
};

// The values fall into three groups that the texts tell apart by listing them: wp, wp2 and wp3
// work with a pre-shared key, the four ending in -radius with a login server, and open and shared
// with neither. A new mode has to be added to the matching lists of alternatives in the texts as
// well, or its key or server rows will not go with it.
const cfg_choice CFG_WIFI_AUTHBY[] = {
    kst::str("open", "open"),
    kst::str("shared", "shared"),
    kst::str("WPA-PSK", "wp"),
    kst::str("WPA2-PSK", "wp2"),
    kst::str("WPA3-PSK", "wp3"),
    kst::str("WPA-Enterprise", "wp-radius"),
    kst::str("WPA2-Enterprise", "wp2-radius"),
    kst::str("WPA3-Enterprise", "wp3-radius"),
    kst::str("802.1X", "1x-radius"),
    kst::choice_end,
};

// The order counts here: the texts replace these labels with three phrases of their own, given in
// the same order. The list of MAC addresses goes with every value but none.
const cfg_choice CFG_WIFI_AP_ACCLSTTYPE[] = {
    kst::str("disabled", "none"),
    kst::str("accept", "accept"),
    kst::str("deny", "deny"),
    kst::choice_end,
};

// The key is stored as a number but declared CHOICE in the key knowledge, so it is offered with
// these two words.
const cfg_choice CFG_WIFI_AP_BRIDGED[] = {
    kst::num("no", 0),
    kst::num("yes", 1),
    kst::choice_end,
};

// The three bandwidth lists start alike and each longer one only adds a width at its end, so a
// stored number means the same width in all of them: 1 is 40 MHz whichever list is used.
const cfg_choice CFG_WIFI_BANDWIDTH_40[] = {
    kst::num("20 MHz", 0),
    kst::num("40 MHz", 1),
    kst::choice_end,
};

// Holds the 20 and 40 MHz rows unchanged and adds 80 MHz as 2.
const cfg_choice CFG_WIFI_BANDWIDTH_80[] = {
    kst::num("20 MHz", 0),
    kst::num("40 MHz", 1),
    kst::num("80 MHz", 2),
    kst::choice_end,
};

// Adds 160 MHz as 3 to the rows of the 80 MHz list.
const cfg_choice CFG_WIFI_BANDWIDTH_160[] = {
    kst::num("20 MHz", 0),  kst::num("40 MHz", 1), kst::num("80 MHz", 2),
    kst::num("160 MHz", 3), kst::choice_end,
};

// The smallest of four hardware-mode lists, each of which repeats the shorter one and adds modes
// at its end. A mode put in here has to go into the three longer lists too, because the serve
// table relies on the longest holding them all.
const cfg_choice CFG_WIFI_HWMODE_BGN[] = {
    kst::str("IEEE 802.11b", "b"),
    kst::str("IEEE 802.11b+g", "bg"),
    kst::str("IEEE 802.11b+g+n", "bgn"),
    kst::choice_end,
};

// Adds the two 5 GHz modes a and an to the three of the BGN list.
const cfg_choice CFG_WIFI_HWMODE_BGNA[] = {
    kst::str("IEEE 802.11b", "b"),       kst::str("IEEE 802.11b+g", "bg"),
    kst::str("IEEE 802.11b+g+n", "bgn"), kst::str("IEEE 802.11a", "a"),
    kst::str("IEEE 802.11a+n", "an"),    kst::choice_end,
};

// Adds ac to the five modes of the BGNA list.
const cfg_choice CFG_WIFI_HWMODE_BGNAC[] = {
    kst::str("IEEE 802.11b", "b"),
    kst::str("IEEE 802.11b+g", "bg"),
    kst::str("IEEE 802.11b+g+n", "bgn"),
    kst::str("IEEE 802.11a", "a"),
    kst::str("IEEE 802.11a+n", "an"),
    kst::str("IEEE 802.11ac", "ac"),
    kst::choice_end,
};

// Adds ax and axe to the six modes of the BGNAC list. Though the name starts at G, the b mode is
// included, so all eight stored values are found here. This is the list that stands first for the
// _HWMODE keys.
const cfg_choice CFG_WIFI_HWMODE_GNACAX[] = {
    kst::str("IEEE 802.11b", "b"),
    kst::str("IEEE 802.11b+g", "bg"),
    kst::str("IEEE 802.11b+g+n", "bgn"),
    kst::str("IEEE 802.11a", "a"),
    kst::str("IEEE 802.11a+n", "an"),
    kst::str("IEEE 802.11ac", "ac"),
    kst::str("IEEE 802.11ax", "ax"),
    kst::str("IEEE 802.11ax@6GHz", "axe"),
    kst::choice_end,
};

// The scale runs against the name of the key: 0 announces the network, and both non-zero values
// hide it. Code that tests the field for being non-zero finds the hidden networks. The texts
// supply three labels of their own in this order.
const cfg_choice CFG_WIFI_AP_BCASTSSID[] = {
    kst::num("enabled", 0),
    kst::num("zero length", 1),
    kst::num("clear", 2),
    kst::choice_end,
};

// The value is a zone number, not a switch: access points with the same non-zero zone are kept
// apart from each other's clients, as the texts explain. Isolation within one access point is the
// separate _ISOLATE key.
const cfg_choice CFG_WIFI_AP_SSID_ISOLATE[] = {
    kst::num("disabled", 0),
    kst::num("zone 1", 1),
    kst::num("zone 2", 2),
    kst::choice_end,
};

// The upper-case values are what the texts compare with: TLS goes with the station's own
// certificate and private key, PEAP with the password.
const cfg_choice CFG_WIFI_STA_EAP_AUTH[] = {
    kst::str("EAP-PEAP/MSCHAPv2", "PEAP"),
    kst::str("EAP-TLS", "TLS"),
    kst::choice_end,
};

// The labels answer whether DHCP is on, hence disabled for static and enabled for dhcp. The texts
// put clearer labels in their place, in the same order, so the two rows must not be swapped here
// alone.
const cfg_choice CFG_WIFI_STA_BOOTPROTO[] = {
    kst::str("disabled", "static"),
    kst::str("enabled", "dhcp"),
    kst::choice_end,
};

}  // extern "C"

// The hardware-mode keys are served by one list per radio ability; the
// largest set stands first, so a caller that takes the first match accepts
// every stored mode.
#define KST_WIFI_AP_SERVES(PFX)                                                                 \
    {PFX "_BRIDGED", CFG_WIFI_AP_BRIDGED, 1}, {PFX "_BCASTSSID", CFG_WIFI_AP_BCASTSSID, 1},     \
        {PFX "_SSID_ISOLATE", CFG_WIFI_AP_SSID_ISOLATE, 1},                                     \
        {PFX "_HWMODE", CFG_WIFI_HWMODE_GNACAX, 0}, {PFX "_HWMODE", CFG_WIFI_HWMODE_BGNAC, 0},  \
        {PFX "_HWMODE", CFG_WIFI_HWMODE_BGNA, 0}, {PFX "_HWMODE", CFG_WIFI_HWMODE_BGN, 0},      \
        {PFX "_AUTHBY", CFG_WIFI_AUTHBY, 0}, {PFX "_ENCRYPT", CFG_WIFI_ENCRYPT, 0},             \
        {PFX "_WEPKEYTYPE", CFG_WIFI_WEPKEYTYPE, 0}, {PFX "_WEPKEYDEF", CFG_WIFI_WEPKEYDEF, 1}, \
        {PFX "_WPAPSKTYPE", CFG_WIFI_WPAPSKTYPE_AP, 0},                                         \
        {PFX "_ACCLSTTYPE", CFG_WIFI_AP_ACCLSTTYPE, 0}, {                                       \
        PFX "_SYSLOGLEV", CFG_WIFI_SYSLOGLEV, 1                                                 \
    }

namespace kst {

// A const array at namespace scope is private to its source file unless it was declared extern
// before. Without these declarations the definitions below could not be linked to from elsewhere.
extern const cfg_serve serves_wifi_ap[];
extern const cfg_serve serves_wifi_sta[];

// Ties keys to choice lists, 14 rows for each access point. The last field is 1 where the list
// holds numbers and 0 where it holds texts, so it has to change together with the kind of list.
// The 11 different keys named for an access point are exactly those declared CHOICE in
// keys_wifi_ap. A row with a null key ends the table.
const cfg_serve serves_wifi_ap[] = {
    KST_WIFI_AP_SERVES("WIFI_AP"),
    KST_WIFI_AP_SERVES("WIFI_AP2"),
    {nullptr, nullptr, 0},
};

// Eight rows, one for each key that keys_wifi_sta declares CHOICE. Five of the lists are shared
// with the access points, so an edit to one of those changes both; the addressing, the pre-shared
// key format and the EAP method have lists for the station alone.
const cfg_serve serves_wifi_sta[] = {
    {"WIFI_STA_BOOTPROTO", CFG_WIFI_STA_BOOTPROTO, 0},
    {"WIFI_STA_AUTHBY", CFG_WIFI_AUTHBY, 0},
    {"WIFI_STA_ENCRYPT", CFG_WIFI_ENCRYPT, 0},
    {"WIFI_STA_WEPKEYTYPE", CFG_WIFI_WEPKEYTYPE, 0},
    {"WIFI_STA_WEPKEYDEF", CFG_WIFI_WEPKEYDEF, 1},
    {"WIFI_STA_WPAPSKTYPE", CFG_WIFI_WPAPSKTYPE_STA, 0},
    {"WIFI_STA_RADIUS_EAP_AUTH", CFG_WIFI_STA_EAP_AUTH, 0},
    {"WIFI_STA_SYSLOGLEV", CFG_WIFI_SYSLOGLEV, 1},
    {nullptr, nullptr, 0},
};

}  // namespace kst

namespace {

// Replaces *field with its Base64 text. The previous text is the caller's.
void encode(char **field) { *field = base64_encode_str(*field); }

// Gives *to its own copy of from. The previous text is the caller's; on
// exhausted memory *to is left as it was.
void copy_text(char **to, const char *from) {
    // A null source means there is nothing to hand over, and *to keeps the text it had rather than
    // being cleared.
    if (!from) return;
    // The copy is made before *to is touched, so a failed strdup cannot leave a null or half-made
    // text behind.
    if (char *c = strdup(from)) *to = c;
}

// Releases every text and address that cfg_load put into a record of a
// table without index groups.
void release(const cfg_entry *table, void *record) {
    // Row offsets count bytes, so the record is addressed through a char pointer.
    char *rec = static_cast<char *>(record);
    for (const cfg_entry *row = table; row->name; row++) {
        // Only these two types keep a heap pointer in the record. The other types hold their value
        // in the field itself, and passing that to free would treat a number as an address.
        if (row->type == CFG_STR || row->type == CFG_IP6) {
            // The field is read as a pointer whatever its declared type, which lets one loop serve
            // every table of this kind.
            void **slot = reinterpret_cast<void **>(rec + row->offset);
            // A field that was never filled is null, and free accepts that. Setting the slot to
            // null afterwards makes a second release of the same record harmless.
            free(*slot);
            *slot = nullptr;
        }
    }
}

// Runs the radio script wifi<radio + 1> and reports as the Wi-Fi
// _on_change hooks do.
int radio_restart(int *exit_code, long long radio) {
    // Radios count from 0 and scripts from 1: radio 0 restarts wifi1 and radio 1 restarts wifi2.
    int status = kst::script_status("wifi" + std::to_string(radio + 1), "restart");
    // The caller may pass null when the script's exit code is of no interest. The raw status goes
    // through kst::exit_code first; the result below is judged on the raw status.
    if (exit_code) *exit_code = kst::exit_code(status);
    // The sense is turned round here: a script reports success with 0, the hook with 1.
    return status == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

// Prepares one element of the record for saving, in place: it upper-cases the country code, hands
// the radio settings to the other access point, then encodes the texts that are stored as Base64.
// Only the texts of element ap are encoded, so each access point needs a call of its own, and a
// second call for the same one would encode its texts twice. Replaced pointers are not freed here;
// the caller must still hold the earlier ones to release them.
void cfg_wifi_ap_pre_save(cfg_wifi_ap *rec, int ap) {
    // The record's arrays have two elements, so any other index is turned away before it can reach
    // memory outside them. Nothing is changed in that case.
    if (!rec || ap < 0 || ap > 1) return;
    // Flipping the lowest bit names the partner: 0 gives 1 and 1 gives 0.
    const int other = ap ^ 1;

    // Country codes are two letters; only those two are upper-cased.
    if (char *cc = rec->ccode[ap]) {
        // The change is made in the caller's own buffer, before the copy below, so the other
        // access point receives the upper-case code too: us becomes US in both. The cast to
        // unsigned char keeps bytes above 127 from arriving as negative numbers.
        cc[0] = static_cast<char>(kst::ascii_upper(static_cast<unsigned char>(cc[0])));
        // An empty text consists of its terminator alone, and cc[1] would lie beyond it. With one
        // letter cc[1] is the terminator, which is still inside the text.
        if (cc[0] != '\0')
            cc[1] = static_cast<char>(kst::ascii_upper(static_cast<unsigned char>(cc[1])));
    }

    // Both access points share the radio: the other one takes ap's radio
    // settings. Texts are copied so every element keeps a text of its own.
    copy_text(&rec->ccode[other], rec->ccode[ap]);
    // As with the country code, a null mode in ap leaves the other access point with the mode it
    // had.
    copy_text(&rec->hwmode[other], rec->hwmode[ap]);
    // Numbers are copied whatever they are, zero included, unlike the null texts above. If ap has
    // channel 0 for automatic choice and the other one had 6, both end with 0. The access point
    // saved last thus decides for the radio.
    rec->follow_sta[other] = rec->follow_sta[ap];
    rec->channel[other] = rec->channel[ap];
    rec->ht40[other] = rec->ht40[ap];
    rec->short_gi[other] = rec->short_gi[ap];

    // The loop variable is a reference to the pointer in the record, so encode() replaces the
    // field itself and not a copy of it.
    for (char *&key : rec->wepkey[ap]) encode(&key);
    // This and the following fields, with the four WEP keys, are the ones marked kBase64 in
    // keys_wifi_ap. The two places have to agree: a field encoded here but not marked there would
    // be described as plain text, and the reverse.
    encode(&rec->wpapsk[ap]);
    encode(&rec->radius[ap].auth_pass);
    encode(&rec->radius[ap].acct_pass);
    // The access list is not marked secret, yet it is encoded like the passwords; its plain form
    // holds one MAC address a line.
    encode(&rec->acclst[ap]);
    encode(&rec->extra_opts[ap]);
}

// Called with an access point index, not a radio index. Access point 1 gives 1 >> 1 = 0 and
// restarts wifi1; access point 3 gives 1 and restarts wifi2. The result is 1 if the script
// succeeded and 0 if it failed, and the guard is given the same 0 as its fallback, which keeps the
// C interface to these two results.
int cfg_wifi_ap_on_change(int *exit_code, int ap) {
    // Two access points per radio: 0 and 1 use radio 0, 2 and 3 radio 1.
    return kst::guard(0, [&] { return radio_restart(exit_code, ap >> 1); });
}

// Counts the enabled access points on a radio, 0 to 2. A caller with a record at hand has that one
// counted, saved or not; with null the stored settings are read into a local record, which is
// released before the return.
int cfg_wifi_ap_active(const cfg_wifi_ap *rec, int radio) {
    // The braces set every field to zero or null. Fields the load does not fill then count as
    // disabled, and release() finds null instead of stray pointers.
    cfg_wifi_ap own{};
    if (!rec) {
        // The result of the load is not looked at; what matters is only what it left in the
        // record.
        cfg_load("settings.wifi_ap", CFG_WIFI_AP_TABLE, &own);
        // From here on one pointer serves both cases, and comparing it with &own later tells which
        // case it was.
        rec = &own;
    }
    // The record describes only the two access points of radio 0, so every other radio number
    // gives 0.
    int n = 0;
    // Each comparison yields 0 or 1, so a field holding some other non-zero number still counts as
    // one access point.
    if (radio == 0) n = (rec->enabled[0] != 0) + (rec->enabled[1] != 0);
    // Only the texts loaded here are released. A record passed in still belongs to its caller, and
    // its pointers must stay valid.
    if (rec == &own) release(CFG_WIFI_AP_TABLE, &own);
    return n;
}

// The station's counterpart to the access point hook, but with encoding only: no upper-casing and
// nothing to mirror. It encodes in place, so it may run only once on a record before saving, and
// the replaced texts remain the caller's to free.
void cfg_wifi_sta_pre_save(cfg_wifi_sta *rec, int sta) {
    (void)sta;  // the one station has index 0
    if (!rec) return;
    // Again a reference to each of the four pointers, so that the record receives the encoded
    // texts.
    for (char *&key : rec->wepkey) encode(&key);
    encode(&rec->wpapsk);
    // The ten texts encoded in this function, counting the four WEP keys, are those marked kBase64
    // in keys_wifi_sta. The identity is not among them and is stored as it was typed.
    encode(&rec->radius.ca_cert);
    encode(&rec->radius.local_cert);
    encode(&rec->radius.local_key);
    encode(&rec->radius.password);
    encode(&rec->extra_opts);
}

// Returns like the access point hook, 1 for success and 0 for failure, but runs two scripts in a
// fixed order: backrt first, then the radio.
int cfg_wifi_sta_on_change(int *exit_code, int sta) {
    // The index is passed on by reference together with exit_code; both outlive the lambda, which
    // is run before the function returns.
    return kst::guard(0, [&] {
        (void)kst::script_status("backrt", "restart");
        // The result of backrt is dropped above, so success and exit code speak for the radio
        // script alone. The station index is used as the radio index without the shift the access
        // points need: station 0 restarts wifi1.
        return radio_restart(exit_code, sta);
    });
}

// Tells with 1 or 0 whether the station is enabled, from the given record or, with null, from the
// stored settings.
int cfg_wifi_sta_active(const cfg_wifi_sta *rec, int sta) {
    // Zeroed for the same reasons as in cfg_wifi_ap_active: unfilled fields read as disabled and
    // can be released.
    cfg_wifi_sta own{};
    if (!rec) {
        // The load happens for any sta, even one that the test below will answer with 0.
        cfg_load("settings.wifi_sta", CFG_WIFI_STA_TABLE, &own);
        rec = &own;
    }
    // The conditional operator binds weakest, so the whole of the && decides between 1 and 0. An
    // index other than 0 is answered with 0, as there is only one station.
    int on = sta == 0 && rec->enabled != 0 ? 1 : 0;
    // The answer is already in on, so the loaded texts can go; a caller's record is left alone.
    if (rec == &own) release(CFG_WIFI_STA_TABLE, &own);
    return on;
}

}  // extern "C"

// ---- Key knowledge ----------------------------------------------------------

// The 47 rows of one access point, in table order.
#define KST_WIFI_AP_INFO(PFX)                                                                      \
    KST_INFO(PFX "_ENABLED", BOOL), KST_INFO(PFX "_IPADDR", IPV4),                                 \
        KST_INFO(PFX "_NETMASK", NETMASK), KST_INFO(PFX "_BRIDGED", CHOICE),                       \
        KST_INFO(PFX "_DHCP_POOL_ENABLED", BOOL), KST_INFO(PFX "_DHCP_POOL_LO", IPV4),             \
        KST_INFO(PFX "_DHCP_POOL_HI", IPV4), KST_INFO(PFX "_DHCP_LEASE_TIME", NUMBER),             \
        KST_INFO(PFX "_IPADDR6", IPV6), KST_INFO(PFX "_NETMASK6", PREFIX6), KST_DHCP6_INFO(PFX),   \
        KST_INFO(PFX "_SSID", SSID), KST_INFO(PFX "_BCASTSSID", CHOICE),                           \
        KST_INFO(PFX "_SSID_ISOLATE", CHOICE), KST_INFO(PFX "_ISOLATE", BOOL),                     \
        KST_INFO(PFX "_WMM", BOOL), KST_INFO(PFX "_CCODE", COUNTRY),                               \
        KST_INFO(PFX "_HWMODE", CHOICE), KST_INFO(PFX "_CHANNEL", NUMBER),                         \
        KST_INFO(PFX "_FOLLOW_STA", BOOL), KST_INFO(PFX "_HT40", NUMBER),                          \
        KST_INFO(PFX "_SHORT_GI", BOOL), KST_INFO(PFX "_AUTHBY", CHOICE),                          \
        KST_INFO(PFX "_ENCRYPT", CHOICE), KST_INFO(PFX "_WEPKEYTYPE", CHOICE),                     \
        KST_INFO(PFX "_WEPKEYDEF", CHOICE), KST_INFO(PFX "_WEPKEY0", WEP_KEY, kBase64 | kSecret),  \
        KST_INFO(PFX "_WEPKEY1", WEP_KEY, kBase64 | kSecret),                                      \
        KST_INFO(PFX "_WEPKEY2", WEP_KEY, kBase64 | kSecret),                                      \
        KST_INFO(PFX "_WEPKEY3", WEP_KEY, kBase64 | kSecret), KST_INFO(PFX "_WPAPSKTYPE", CHOICE), \
        KST_INFO(PFX "_WPAPSK", WPA_PSK, kBase64 | kSecret),                                       \
        KST_INFO(PFX "_RADIUS_AUTH0_ADDR", HOST),                                                  \
        KST_INFO(PFX "_RADIUS_AUTH0_PASS", TEXT, kBase64 | kSecret),                               \
        KST_INFO(PFX "_RADIUS_AUTH0_PORT", PORT), KST_INFO(PFX "_RADIUS_ACCT0_ADDR", HOST),        \
        KST_INFO(PFX "_RADIUS_ACCT0_PASS", TEXT, kBase64 | kSecret),                               \
        KST_INFO(PFX "_RADIUS_ACCT0_PORT", PORT), KST_INFO(PFX "_ACCLSTTYPE", CHOICE),             \
        KST_INFO(PFX "_ACCLST", TEXT, kBase64), KST_INFO(PFX "_SYSLOGLEV", CHOICE),                \
        KST_INFO(PFX "_EXTRA_OPTS", TEXT, kBase64)

namespace kst {

// As with the serve tables, the extern declarations give the const arrays below a name that other
// source files can link to.
extern const cfg_key_info keys_wifi_ap[];
extern const cfg_key_info keys_wifi_sta[];

// Two blocks of 47 rows and an end row, in the order of CFG_WIFI_AP_TABLE. Counting the macro
// gives 41 rows written out; KST_DHCP6_INFO stands in the place of the six from _DHCP_POOL_LO6 to
// _PD_SUBNET_ID_WIDTH. The kind tells what a value must look like, which the storage type cannot:
// CFG_STR covers an SSID, a country code and a host alike.
const cfg_key_info keys_wifi_ap[] = {KST_WIFI_AP_INFO("WIFI_AP"), KST_WIFI_AP_INFO("WIFI_AP2"),
                                     info_end};

// 34 rows in the order of CFG_WIFI_STA_TABLE. The two flags are independent: kBase64 marks what
// cfg_wifi_sta_pre_save encodes, kSecret what is confidential. The two certificates carry only the
// first, the private key both, and the identity neither. WIFI_STA_BOOTPROTO6 is plain TEXT, unlike
// its IPv4 partner, and has no choice list.
const cfg_key_info keys_wifi_sta[] = {
    KST_INFO("WIFI_STA_ENABLED", BOOL),
    KST_INFO("WIFI_STA_BOOTPROTO", CHOICE),
    KST_INFO("WIFI_STA_IPADDR", IPV4),
    KST_INFO("WIFI_STA_NETMASK", NETMASK),
    KST_INFO("WIFI_STA_GATEWAY", IPV4),
    KST_INFO("WIFI_STA_PRIMARY_DNS", IPV4),
    KST_INFO("WIFI_STA_SECONDARY_DNS", IPV4),
    KST_INFO("WIFI_STA_BOOTPROTO6", TEXT),
    KST_INFO("WIFI_STA_IPADDR6", IPV6),
    KST_INFO("WIFI_STA_NETMASK6", PREFIX6),
    KST_INFO("WIFI_STA_GATEWAY6", IPV6),
    KST_INFO("WIFI_STA_PRIMARY_DNS6", IPV6),
    KST_INFO("WIFI_STA_SECONDARY_DNS6", IPV6),
    KST_INFO("WIFI_STA_SSID", SSID),
    KST_INFO("WIFI_STA_PROBE_SSID", BOOL),
    KST_INFO("WIFI_STA_CCODE", COUNTRY),
    KST_INFO("WIFI_STA_AUTHBY", CHOICE),
    KST_INFO("WIFI_STA_ENCRYPT", CHOICE),
    KST_INFO("WIFI_STA_WEPKEYTYPE", CHOICE),
    KST_INFO("WIFI_STA_WEPKEYDEF", CHOICE),
    KST_INFO("WIFI_STA_WEPKEY0", WEP_KEY, kBase64 | kSecret),
    KST_INFO("WIFI_STA_WEPKEY1", WEP_KEY, kBase64 | kSecret),
    KST_INFO("WIFI_STA_WEPKEY2", WEP_KEY, kBase64 | kSecret),
    KST_INFO("WIFI_STA_WEPKEY3", WEP_KEY, kBase64 | kSecret),
    KST_INFO("WIFI_STA_WPAPSKTYPE", CHOICE),
    KST_INFO("WIFI_STA_WPAPSK", WPA_PSK, kBase64 | kSecret),
    KST_INFO("WIFI_STA_RADIUS_EAP_AUTH", CHOICE),
    KST_INFO("WIFI_STA_RADIUS_CA_CERT", CERT, kBase64),
    KST_INFO("WIFI_STA_RADIUS_LOCAL_CERT", CERT, kBase64),
    KST_INFO("WIFI_STA_RADIUS_LOCAL_KEY", CERT, kBase64 | kSecret),
    KST_INFO("WIFI_STA_RADIUS_IDENTITY", TEXT),
    KST_INFO("WIFI_STA_RADIUS_PASSWORD", TEXT, kBase64 | kSecret),
    KST_INFO("WIFI_STA_SYSLOGLEV", CHOICE),
    KST_INFO("WIFI_STA_EXTRA_OPTS", TEXT, kBase64),
    info_end,
};

}  // namespace kst
