// Ethernet ports and VLAN interfaces: tables, choice lists and hooks.
#include "kestrel/ethernet.h"

#include <cstdlib>

#include "heron.h"
#include "modules/script.h"
#include "modules/table.h"
#include "store/guard.h"
#include "store/internal.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// 508 bytes are 127 words of 4 bytes. The check is compiled only where a pointer has 32 bits,
// since string fields widen the record elsewhere. It catches a field added, dropped or resized,
// but not two fields of equal size that trade places.
static_assert(sizeof(cfg_eth) == 508, "cfg_eth is 127 words on the board");
// 468 / 4 = 117 words, under the same 32-bit condition as the record above.
static_assert(sizeof(cfg_vlan) == 468, "cfg_vlan is 117 words on the board");
#endif

// The 36 rows of one port: P is the element (0 or 1), PFX the key prefix,
// LEASE the kind of the two lease-time keys (the first port writes a zero
// lease time as an empty value, the second as "0"). The static-lease rows
// form the group of leases 1 to 6; its third row fills the IPv6 lease
// addresses, which lie after the lease times in the record.
#define KST_ETH_PORT(P, PFX, LEASE)                                                            \
    KST_ROW(cfg_eth, bootproto[P], PFX "_BOOTPROTO", CFG_STR, 0, 0),                           \
        KST_ROW(cfg_eth, ipaddr[P], PFX "_IPADDR", CFG_IP, 0, 0),                              \
        KST_ROW(cfg_eth, netmask[P], PFX "_NETMASK", CFG_IP, 0, 0),                            \
        KST_ROW(cfg_eth, bridged[P], PFX "_BRIDGED", CFG_INT_ZERO, 0, 0),                      \
        KST_ROW(cfg_eth, media[P], PFX "_MEDIA", CFG_STR, 0, 0),                               \
        KST_ROW(cfg_eth, mtu[P], PFX "_MTU", CFG_INT, 0, 0),                                   \
        KST_ROW(cfg_eth, gateway[P], PFX "_GATEWAY", CFG_IP, 0, 0),                            \
        KST_ROW(cfg_eth, primary_dns[P], PFX "_PRIMARY_DNS", CFG_IP, 0, 0),                    \
        KST_ROW(cfg_eth, secondary_dns[P], PFX "_SECONDARY_DNS", CFG_IP, 0, 0),                \
        KST_ROW(cfg_eth, dhcp_pool_enabled[P], PFX "_DHCP_POOL_ENABLED", CFG_INT_ZERO, 0, 0),  \
        KST_ROW(cfg_eth, dhcp_pool_lo[P], PFX "_DHCP_POOL_LO", CFG_IP, 0, 0),                  \
        KST_ROW(cfg_eth, dhcp_pool_hi[P], PFX "_DHCP_POOL_HI", CFG_IP, 0, 0),                  \
        KST_ROW(cfg_eth, dhcp_stat_enabled[P], PFX "_DHCP_STAT_ENABLED", CFG_INT_ZERO, 0, 0),  \
        KST_ROW(cfg_eth, dhcp_stat_mac[P], PFX "_DHCP_STAT_MAC%u", CFG_STR, 1, 0),             \
        KST_ROW(cfg_eth, dhcp_stat_ipaddr[P], PFX "_DHCP_STAT_IPADDR%u", CFG_IP, 0, 0),        \
        KST_ROW(cfg_eth, dhcp_stat_ipaddr6[P], PFX "_DHCP_STAT_IPADDR6%u", CFG_IP6, 0, 6),     \
        KST_ROW(cfg_eth, dhcp_lease_time[P], PFX "_DHCP_LEASE_TIME", LEASE, 0, 0),             \
        KST_ROW(cfg_eth, bootproto6[P], PFX "_BOOTPROTO6", CFG_STR, 0, 0),                     \
        KST_ROW(cfg_eth, ipaddr6[P], PFX "_IPADDR6", CFG_IP6, 0, 0),                           \
        KST_ROW(cfg_eth, netmask6[P], PFX "_NETMASK6", CFG_INT, 0, 0),                         \
        KST_ROW(cfg_eth, gateway6[P], PFX "_GATEWAY6", CFG_IP6, 0, 0),                         \
        KST_ROW(cfg_eth, primary_dns6[P], PFX "_PRIMARY_DNS6", CFG_IP6, 0, 0),                 \
        KST_ROW(cfg_eth, secondary_dns6[P], PFX "_SECONDARY_DNS6", CFG_IP6, 0, 0),             \
        KST_ROW(cfg_eth, dhcp_pool_lo6[P], PFX "_DHCP_POOL_LO6", CFG_IP6, 0, 0),               \
        KST_ROW(cfg_eth, dhcp_pool_hi6[P], PFX "_DHCP_POOL_HI6", CFG_IP6, 0, 0),               \
        KST_ROW(cfg_eth, dhcp_lease_time6[P], PFX "_DHCP_LEASE_TIME6", LEASE, 0, 0),           \
        KST_ROW(cfg_eth, pd_enabled[P], PFX "_PD_ENABLED", CFG_INT_ZERO, 0, 0),                \
        KST_ROW(cfg_eth, pd_subnet_id[P], PFX "_PD_SUBNET_ID", CFG_INT, 0, 0),                 \
        KST_ROW(cfg_eth, pd_subnet_id_width[P], PFX "_PD_SUBNET_ID_WIDTH", CFG_INT, 0, 0),     \
        KST_ROW(cfg_eth, ieee8021x_enabled[P], PFX "_IEEE8021X_ENABLED", CFG_INT_ZERO, 0, 0),  \
        KST_ROW(cfg_eth, ieee8021x_method[P], PFX "_IEEE8021X_METHOD", CFG_STR, 0, 0),         \
        KST_ROW(cfg_eth, ieee8021x_ca_cert[P], PFX "_IEEE8021X_CA_CERT", CFG_STR, 0, 0),       \
        KST_ROW(cfg_eth, ieee8021x_local_cert[P], PFX "_IEEE8021X_LOCAL_CERT", CFG_STR, 0, 0), \
        KST_ROW(cfg_eth, ieee8021x_local_key[P], PFX "_IEEE8021X_LOCAL_KEY", CFG_STR, 0, 0),   \
        KST_ROW(cfg_eth, ieee8021x_identity[P], PFX "_IEEE8021X_IDENTITY", CFG_STR, 0, 0),     \
        KST_ROW(cfg_eth, ieee8021x_password[P], PFX "_IEEE8021X_PASSWORD", CFG_STR, 0, 0)

// The 24 rows of one VLAN, laid out like a port's (no gateway, DNS, link
// mode, bridging or 802.1X).
#define KST_VLAN_BLOCK(V, PFX, LEASE)                                                          \
    KST_ROW(cfg_vlan, enabled[V], PFX "_ENABLED", CFG_INT_ZERO, 0, 0),                         \
        KST_ROW(cfg_vlan, bootproto[V], PFX "_BOOTPROTO", CFG_STR, 0, 0),                      \
        KST_ROW(cfg_vlan, ipaddr[V], PFX "_IPADDR", CFG_IP, 0, 0),                             \
        KST_ROW(cfg_vlan, netmask[V], PFX "_NETMASK", CFG_IP, 0, 0),                           \
        KST_ROW(cfg_vlan, iface[V], PFX "_IFACE", CFG_STR, 0, 0),                              \
        KST_ROW(cfg_vlan, id[V], PFX "_ID", CFG_INT, 0, 0),                                    \
        KST_ROW(cfg_vlan, mtu[V], PFX "_MTU", CFG_INT, 0, 0),                                  \
        KST_ROW(cfg_vlan, dhcp_pool_enabled[V], PFX "_DHCP_POOL_ENABLED", CFG_INT_ZERO, 0, 0), \
        KST_ROW(cfg_vlan, dhcp_pool_lo[V], PFX "_DHCP_POOL_LO", CFG_IP, 0, 0),                 \
        KST_ROW(cfg_vlan, dhcp_pool_hi[V], PFX "_DHCP_POOL_HI", CFG_IP, 0, 0),                 \
        KST_ROW(cfg_vlan, dhcp_stat_enabled[V], PFX "_DHCP_STAT_ENABLED", CFG_INT_ZERO, 0, 0), \
        KST_ROW(cfg_vlan, dhcp_stat_mac[V], PFX "_DHCP_STAT_MAC%u", CFG_STR, 1, 0),            \
        KST_ROW(cfg_vlan, dhcp_stat_ipaddr[V], PFX "_DHCP_STAT_IPADDR%u", CFG_IP, 0, 0),       \
        KST_ROW(cfg_vlan, dhcp_stat_ipaddr6[V], PFX "_DHCP_STAT_IPADDR6%u", CFG_IP6, 0, 6),    \
        KST_ROW(cfg_vlan, dhcp_lease_time[V], PFX "_DHCP_LEASE_TIME", LEASE, 0, 0),            \
        KST_ROW(cfg_vlan, bootproto6[V], PFX "_BOOTPROTO6", CFG_STR, 0, 0),                    \
        KST_ROW(cfg_vlan, ipaddr6[V], PFX "_IPADDR6", CFG_IP6, 0, 0),                          \
        KST_ROW(cfg_vlan, netmask6[V], PFX "_NETMASK6", CFG_INT, 0, 0),                        \
        KST_ROW(cfg_vlan, dhcp_pool_lo6[V], PFX "_DHCP_POOL_LO6", CFG_IP6, 0, 0),              \
        KST_ROW(cfg_vlan, dhcp_pool_hi6[V], PFX "_DHCP_POOL_HI6", CFG_IP6, 0, 0),              \
        KST_ROW(cfg_vlan, dhcp_lease_time6[V], PFX "_DHCP_LEASE_TIME6", LEASE, 0, 0),          \
        KST_ROW(cfg_vlan, pd_enabled[V], PFX "_PD_ENABLED", CFG_INT_ZERO, 0, 0),               \
        KST_ROW(cfg_vlan, pd_subnet_id[V], PFX "_PD_SUBNET_ID", CFG_INT, 0, 0),                \
        KST_ROW(cfg_vlan, pd_subnet_id_width[V], PFX "_PD_SUBNET_ID_WIDTH", CFG_INT, 0, 0)

extern "C" {

// Expands to 36 rows for element 0, 36 for element 1 and the end row. The key prefix counts from
// one and leaves out the first number, so element 1 of a field belongs to "ETH2". Keep the row
// order in step with keys_eth, which lists the same keys in the same order.
const cfg_entry CFG_ETH_TABLE[] = {
    KST_ETH_PORT(0, "ETH", CFG_INT),
    KST_ETH_PORT(1, "ETH2", CFG_INT_ZERO),
    KST_END,
};

// Three blocks of 24 rows, 72 in all, before the end row. As with the ports, the first block
// writes a zero lease time as an empty value and the later ones as "0", so the LEASE argument is
// not interchangeable between blocks. keys_vlan follows the same order.
const cfg_entry CFG_VLAN_TABLE[] = {
    KST_VLAN_BLOCK(0, "VLAN", CFG_INT),
    KST_VLAN_BLOCK(1, "VLAN2", CFG_INT_ZERO),
    KST_VLAN_BLOCK(2, "VLAN3", CFG_INT_ZERO),
    KST_END,
};

// The label says whether DHCP is on, while the stored value names the address method: "disabled"
// stores static, "enabled" stores dhcp. The IPv6 counterpart, BOOTPROTO6, has no choice list and
// is described as plain text.
const cfg_choice CFG_ETH_BOOTPROTO[] = {
    kst::str("disabled", "static"),
    kst::str("enabled", "dhcp"),
    kst::choice_end,
};

// A numeric list. Its zero is a real answer ("no"), which fits the CFG_INT_ZERO kind of the
// BRIDGED rows: a zero is written as "0" and not as an empty value.
const cfg_choice CFG_ETH_BRIDGED[] = {
    kst::num("no", 0),
    kst::num("yes", 1),
    kst::choice_end,
};

// Labels are for display and the second string is what gets stored, so "100 Mbps Full Duplex" is
// saved as 100BaseTx-FD. A label can be reworded freely, but changing a stored string would orphan
// values already saved.
const cfg_choice CFG_ETH_MEDIA[] = {
    kst::str("auto-negotiation", ""),
    kst::str("100 Mbps Full Duplex", "100BaseTx-FD"),
    kst::str("100 Mbps Half Duplex", "100BaseTx-HD"),
    kst::str("10 Mbps Full Duplex", "10BaseT-FD"),
    kst::str("10 Mbps Half Duplex", "10BaseT-HD"),
    kst::choice_end,
};

// The choice decides which other 802.1X fields matter: EAP-TLS proves the client with the local
// certificate and key, PEAP with MSCHAPv2 does it with the identity and password.
const cfg_choice CFG_ETH_IEEE8021X_METHOD[] = {
    kst::str("EAP-PEAP/MSCHAPv2", "PEAP"),
    kst::str("EAP-TLS", "TLS"),
    kst::choice_end,
};

// Holds the same rows as CFG_ETH_BOOTPROTO but is an array of its own, so an edit to the port list
// does not reach the VLANs.
const cfg_choice CFG_VLAN_BOOTPROTO[] = {
    kst::str("disabled", "static"),
    kst::str("enabled", "dhcp"),
    kst::choice_end,
};

// Not const, unlike the other choice lists here, because cfg_vlan_iface_settings() shortens it in
// place. The IFACE rows of serves_vlan point at this same array and therefore see the shortened
// list too.
cfg_choice CFG_VLAN_IFACE_SETTINGS[] = {
    kst::str("ETH0", "eth0"),
    kst::str("ETH1", "eth1"),
    kst::choice_end,
};

// Holds ordinal words for display, not VLAN ids. It is indexed by the element number in cfg_vlan:
// 0 gives "1st", the VLAN with the unnumbered prefix, and 2 gives "3rd".
const char *const CFG_VLAN_ID[3] = {"1st", "2nd", "3rd"};

}  // extern "C"

namespace kst {

// A const array at namespace scope has internal linkage in C++. Declaring it extern first gives
// the definition below external linkage, so other source files can link to it.
extern const cfg_serve serves_eth[];
extern const cfg_serve serves_vlan[];

// Ties a key to its choice list. The last member is 1 for the list of numbers and 0 for the lists
// of strings, so it has to change if a list changes type. The four key names repeated for both
// ports are exactly the ones keys_eth marks CHOICE; a new CHOICE key needs a row here as well.
const cfg_serve serves_eth[] = {
    {"ETH_BOOTPROTO", CFG_ETH_BOOTPROTO, 0},
    {"ETH_BRIDGED", CFG_ETH_BRIDGED, 1},
    {"ETH_MEDIA", CFG_ETH_MEDIA, 0},
    {"ETH_IEEE8021X_METHOD", CFG_ETH_IEEE8021X_METHOD, 0},
    {"ETH2_BOOTPROTO", CFG_ETH_BOOTPROTO, 0},
    {"ETH2_BRIDGED", CFG_ETH_BRIDGED, 1},
    {"ETH2_MEDIA", CFG_ETH_MEDIA, 0},
    {"ETH2_IEEE8021X_METHOD", CFG_ETH_IEEE8021X_METHOD, 0},
    {nullptr, nullptr, 0},
};

// Covers the two CHOICE keys of a VLAN, three times over. The IFACE rows hold the address of the
// mutable list and not a copy, so they need no update after it is trimmed.
const cfg_serve serves_vlan[] = {
    {"VLAN_BOOTPROTO", CFG_VLAN_BOOTPROTO, 0},
    {"VLAN_IFACE", CFG_VLAN_IFACE_SETTINGS, 0},
    {"VLAN2_BOOTPROTO", CFG_VLAN_BOOTPROTO, 0},
    {"VLAN2_IFACE", CFG_VLAN_IFACE_SETTINGS, 0},
    {"VLAN3_BOOTPROTO", CFG_VLAN_BOOTPROTO, 0},
    {"VLAN3_IFACE", CFG_VLAN_IFACE_SETTINGS, 0},
    {nullptr, nullptr, 0},
};

}  // namespace kst

namespace {

// Replaces *field with its Base64 text. The previous text is the caller's.
void encode(char **field) { *field = base64_encode_str(*field); }

// Takes the array by reference so that both dimensions are deduced from the record's type. One
// template can then serve cfg_eth and cfg_vlan, and the loops follow a change of either array's
// size without an edit here.
template <std::size_t N, std::size_t M>
void release(char *(&macs)[N][M]) {
    // The reference is required: a plain auto would decay the row to a char ** and the inner loop
    // could not iterate over it.
    for (auto &row : macs)
        for (char *&mac : row) {
            // free() accepts null, so unused lease slots need no test. Clearing the slot
            // afterwards lets the same record be released twice without freeing a text twice.
            free(mac);
            mac = nullptr;
        }
}

}  // namespace

extern "C" {

// Converts the certificate, key and password fields of one port to Base64, the form keys_eth
// declares with kBase64. Call it once per save: a second call would encode the encoded text,
// turning "abc" into "YWJj" and then into "WVdKag==". The old pointers are overwritten and not
// freed, so a caller that owns those texts must keep its own copies of the pointers beforehand. A
// null record or a port other than 0 or 1 leaves everything unchanged.
void cfg_eth_pre_save(cfg_eth *rec, int port) {
    // Only the two ports have keys; the third element is the caller's.
    if (!rec || port < 0 || port > 1) return;
    encode(&rec->ieee8021x_ca_cert[port]);
    encode(&rec->ieee8021x_local_cert[port]);
    // Base64 changes the form of the key, not its sensitivity, which is why keys_eth marks it
    // kSecret as well.
    encode(&rec->ieee8021x_local_key[port]);
    // The identity is left out on purpose of the format: keys_eth describes it as TEXT without
    // kBase64, so encoding it would store a wrong name.
    encode(&rec->ieee8021x_password[port]);
}

// Restarts backrt first and eth second. Neither result is looked at, so the 1 returned by the body
// means that both steps were attempted, not that they succeeded.
int cfg_eth_on_change(void) {
    return kst::guard(0, [&] {
        (void)kst::script_status("backrt", "restart");
        // The path stays in a named string so that the pointer from c_str() remains valid
        // throughout the call below.
        std::string eth = kst::script_path("eth");
        // The typed null pointer closes the argument list in the manner of execl(); the script is
        // given the single argument "restart".
        process_start(eth.c_str(), "restart", static_cast<char *>(nullptr));
        return 1;
    });
}

// Releases the static-lease MAC texts and nothing else: the record itself and its other string
// fields stay as they are. A null record is accepted.
void cfg_eth_free(cfg_eth *rec) {
    if (rec) release(rec->dhcp_stat_mac);
}

// Cuts the list at the first interface that does not exist. With eth0 present and eth1 absent the
// result is ETH0 alone; with eth0 absent it is empty, even if eth1 exists. The cut lasts for the
// life of the process, so an interface that appears later is not offered again. The result is the
// static array itself and must not be freed.
cfg_choice *cfg_vlan_iface_settings(void) {
    // A null value.str marks the end, so a call after a cut stops at the same place.
    for (cfg_choice *row = CFG_VLAN_IFACE_SETTINGS; row->value.str; row++) {
        if (!iface_exists(row->value.str)) {
            // Clearing label and value together turns this row into an end row for code that tests
            // either member.
            row->label = nullptr;
            row->value.str = nullptr;
            // The rows after the new end can no longer be reached, so testing their interfaces
            // would be wasted work.
            break;
        }
    }
    return CFG_VLAN_IFACE_SETTINGS;
}

// The index goes to the script helper unchanged and without a range check, and the helper's result
// is returned as it is.
int cfg_vlan_on_change(int index) { return kst::run_numbered_script("vlan", index); }

// Same contract as cfg_eth_free(): MAC texts only, null accepted, and repeatable because the slots
// are cleared.
void cfg_vlan_free(cfg_vlan *rec) {
    if (rec) release(rec->dhcp_stat_mac);
}

}  // extern "C"

// ---- Key knowledge ----------------------------------------------------------

// The rows of an interface's IPv4 DHCP pool and static leases and of its
// IPv6 address, in table order (ports and VLANs alike).
#define KST_DHCP_INFO(PFX)                                                                    \
    KST_INFO(PFX "_DHCP_POOL_ENABLED", BOOL), KST_INFO(PFX "_DHCP_POOL_LO", IPV4),            \
        KST_INFO(PFX "_DHCP_POOL_HI", IPV4), KST_INFO(PFX "_DHCP_STAT_ENABLED", BOOL),        \
        KST_INFO(PFX "_DHCP_STAT_MAC%u", MAC), KST_INFO(PFX "_DHCP_STAT_IPADDR%u", IPV4),     \
        KST_INFO(PFX "_DHCP_STAT_IPADDR6%u", IPV6), KST_INFO(PFX "_DHCP_LEASE_TIME", NUMBER), \
        KST_INFO(PFX "_BOOTPROTO6", TEXT), KST_INFO(PFX "_IPADDR6", IPV6),                    \
        KST_INFO(PFX "_NETMASK6", PREFIX6)

// The 36 rows of one port, in table order.
#define KST_ETH_PORT_INFO(PFX)                                                                     \
    KST_INFO(PFX "_BOOTPROTO", CHOICE), KST_INFO(PFX "_IPADDR", IPV4),                             \
        KST_INFO(PFX "_NETMASK", NETMASK), KST_INFO(PFX "_BRIDGED", CHOICE),                       \
        KST_INFO(PFX "_MEDIA", CHOICE), KST_INFO(PFX "_MTU", MTU), KST_INFO(PFX "_GATEWAY", IPV4), \
        KST_INFO(PFX "_PRIMARY_DNS", IPV4), KST_INFO(PFX "_SECONDARY_DNS", IPV4),                  \
        KST_DHCP_INFO(PFX), KST_INFO(PFX "_GATEWAY6", IPV6), KST_INFO(PFX "_PRIMARY_DNS6", IPV6),  \
        KST_INFO(PFX "_SECONDARY_DNS6", IPV6), KST_DHCP6_INFO(PFX),                                \
        KST_INFO(PFX "_IEEE8021X_ENABLED", BOOL), KST_INFO(PFX "_IEEE8021X_METHOD", CHOICE),       \
        KST_INFO(PFX "_IEEE8021X_CA_CERT", CERT, kBase64),                                         \
        KST_INFO(PFX "_IEEE8021X_LOCAL_CERT", CERT, kBase64),                                      \
        KST_INFO(PFX "_IEEE8021X_LOCAL_KEY", CERT, kBase64 | kSecret),                             \
        KST_INFO(PFX "_IEEE8021X_IDENTITY", TEXT),                                                 \
        KST_INFO(PFX "_IEEE8021X_PASSWORD", TEXT, kBase64 | kSecret)

// The 24 rows of one VLAN.
#define KST_VLAN_INFO(PFX)                                                                       \
    KST_INFO(PFX "_ENABLED", BOOL), KST_INFO(PFX "_BOOTPROTO", CHOICE),                          \
        KST_INFO(PFX "_IPADDR", IPV4), KST_INFO(PFX "_NETMASK", NETMASK),                        \
        KST_INFO(PFX "_IFACE", CHOICE), KST_INFO(PFX "_ID", VLAN_ID), KST_INFO(PFX "_MTU", MTU), \
        KST_DHCP_INFO(PFX), KST_DHCP6_INFO(PFX)

namespace kst {

// Needed for external linkage, as with the serves_ arrays above.
extern const cfg_key_info keys_eth[];
extern const cfg_key_info keys_vlan[];

// Describes what a value means, where CFG_ETH_TABLE says how it is stored. The two can differ:
// ETH_NETMASK is stored as CFG_IP but described as NETMASK, and ETH_NETMASK6 is stored as CFG_INT
// but described as PREFIX6.
const cfg_key_info keys_eth[] = {KST_ETH_PORT_INFO("ETH"), KST_ETH_PORT_INFO("ETH2"), info_end};
// The blocks follow CFG_VLAN_TABLE. The prefix must be a string literal, because the macros build
// each key by joining adjacent literals.
const cfg_key_info keys_vlan[] = {KST_VLAN_INFO("VLAN"), KST_VLAN_INFO("VLAN2"),
                                  KST_VLAN_INFO("VLAN3"), info_end};

}  // namespace kst
