// Mobile WAN ("settings.ppp"), SIM ("settings.sim") and PPPoE
// ("settings.pppoe"): tables, choice lists and hooks.
#include "kestrel/mwan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "heron.h"
#include "modules/script.h"
#include "modules/table.h"
#include "store/guard.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// 31 members of 4 bytes each. KST_MWAN_SIM_ROWS writes one row more than that, because the
// monitoring setting it includes is a member of cfg_mwan and not of the block.
static_assert(sizeof(cfg_mwan_sim) == 124, "cfg_mwan_sim is 31 words");
// Two SIM blocks of 31 words make 62, and the 11 settings outside them bring the total to 73. That
// is also the number of rows in CFG_MWAN_TABLE.
static_assert(sizeof(cfg_mwan) == 292, "cfg_mwan is 73 words");
static_assert(sizeof(cfg_sim) == 16, "cfg_sim is 4 words");
// One word for each of the 14 rows of CFG_PPPOE_TABLE.
static_assert(sizeof(cfg_pppoe) == 56, "cfg_pppoe is 14 words");
#endif

// The rows of one SIM block, in the file's order. SIM 2's keys append "2",
// except the binary-input key, which appends "_2"; the monitoring setting of
// each SIM lies outside the blocks but is saved among the SIM's keys.
#define KST_MWAN_SIM_ROWS(n, sfx, io_sfx, mon)                                                   \
    KST_ROW(cfg_mwan, sim[n].apn, "PPP_APN" sfx, CFG_STR, 0, 0),                                 \
        KST_ROW(cfg_mwan, sim[n].username, "PPP_USERNAME" sfx, CFG_STR, 0, 0),                   \
        KST_ROW(cfg_mwan, sim[n].password, "PPP_PASSWORD" sfx, CFG_STR, 0, 0),                   \
        KST_ROW(cfg_mwan, sim[n].auth, "PPP_AUTH" sfx, CFG_INT_ZERO, 0, 0),                      \
        KST_ROW(cfg_mwan, sim[n].ipmode, "PPP_IPMODE" sfx, CFG_INT_ZERO, 0, 0),                  \
        KST_ROW(cfg_mwan, sim[n].ipaddr, "PPP_IPADDR" sfx, CFG_IP, 0, 0),                        \
        KST_ROW(cfg_mwan, sim[n].phone, "PPP_PHONE" sfx, CFG_STR, 0, 0),                         \
        KST_ROW(cfg_mwan, sim[n].mru, "PPP_MRU" sfx, CFG_INT, 0, 0),                             \
        KST_ROW(cfg_mwan, sim[n].mtu, "PPP_MTU" sfx, CFG_INT, 0, 0),                             \
        KST_ROW(cfg_mwan, sim[n].oper, "PPP_OPERATOR" sfx, CFG_INT, 0, 0),                       \
        KST_ROW(cfg_mwan, sim[n].nettype, "PPP_NETTYPE" sfx, CFG_INT_ZERO, 0, 0),                \
        KST_ROW(cfg_mwan, sim[n].usepeerdns, "PPP_USEPEERDNS" sfx, CFG_INT_ZERO, 0, 0),          \
        KST_ROW(cfg_mwan, sim[n].dns_ipaddr, "PPP_DNS_IPADDR" sfx, CFG_IP, 0, 0),                \
        KST_ROW(cfg_mwan, sim[n].dns_ipaddr6, "PPP_DNS_IPADDR6" sfx, CFG_IP6, 0, 0),             \
        KST_ROW(cfg_mwan, sim[n].dns2_ipaddr, "PPP_DNS2_IPADDR" sfx, CFG_IP, 0, 0),              \
        KST_ROW(cfg_mwan, sim[n].dns2_ipaddr6, "PPP_DNS2_IPADDR6" sfx, CFG_IP6, 0, 0),           \
        KST_ROW(cfg_mwan, sim[n].ping, "PPP_PING" sfx, CFG_INT_ZERO, 0, 0),                      \
        KST_ROW(cfg_mwan, sim[n].ping_bind, "PPP_PING_BIND" sfx, CFG_INT_ZERO, 0, 0),            \
        KST_ROW(cfg_mwan, sim[n].ping_ipaddr, "PPP_PING_IPADDR" sfx, CFG_STR, 0, 0),             \
        KST_ROW(cfg_mwan, sim[n].ping_ipaddr6, "PPP_PING_IPADDR6" sfx, CFG_STR, 0, 0),           \
        KST_ROW(cfg_mwan, sim[n].ping_sintvl, "PPP_PING_SINTVL" sfx, CFG_INT, 0, 0),             \
        KST_ROW(cfg_mwan, sim[n].ping_intvl, "PPP_PING_INTVL" sfx, CFG_INT, 0, 0),               \
        KST_ROW(cfg_mwan, sim[n].ping_tout, "PPP_PING_TOUT" sfx, CFG_INT, 0, 0),                 \
        KST_ROW(cfg_mwan, sim[n].registration_tout, "PPP_REGISTRATION_TOUT" sfx, CFG_INT, 0, 0), \
        KST_ROW(cfg_mwan, mon, "PPP_MONITORING" sfx, CFG_INT_ZERO, 0, 0),                        \
        KST_ROW(cfg_mwan, sim[n].sw_traffic_limit, "PPP_SW_TRAFFIC_LIMIT" sfx, CFG_INT, 0, 0),   \
        KST_ROW(cfg_mwan, sim[n].sw_traffic_warn, "PPP_SW_TRAFFIC_WARN" sfx, CFG_INT, 0, 0),     \
        KST_ROW(cfg_mwan, sim[n].sw_traffic_start, "PPP_SW_TRAFFIC_START" sfx, CFG_INT, 0, 0),   \
        KST_ROW(cfg_mwan, sim[n].sim_enabled, "PPP_SIM_ENABLED" sfx, CFG_INT_ZERO, 0, 0),        \
        KST_ROW(cfg_mwan, sim[n].sw_roaming, "PPP_SW_ROAMING" sfx, CFG_INT_ZERO, 0, 0),          \
        KST_ROW(cfg_mwan, sim[n].sw_traffic, "PPP_SW_TRAFFIC" sfx, CFG_INT_ZERO, 0, 0),          \
        KST_ROW(cfg_mwan, sim[n].sw_io_bin0, "PPP_SW_IO_BIN0" io_sfx, CFG_INT_ZERO, 0, 0)

extern "C" {

// The two SIMs are not an index group: the first and last numbers are 0 throughout and the names
// are spelled out in full. match_key therefore compares whole names and reports instance number 0
// for both PPP_APN and PPP_APN2; the SIM is told apart by the row alone.
const cfg_entry CFG_MWAN_TABLE[] = {
    KST_ROW(cfg_mwan, enabled, "PPP_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_MWAN_SIM_ROWS(0, "", "", monitoring),
    KST_MWAN_SIM_ROWS(1, "2", "_2", monitoring2),
    KST_ROW(cfg_mwan, default_sim, "PPP_DEFAULT_SIM", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_mwan, sw_init_state, "PPP_SW_INIT_STATE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_mwan, sw_failure, "PPP_SW_FAILURE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_mwan, sw_timeout, "PPP_SW_TIMEOUT", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_mwan, sw_timeout_1st, "PPP_SW_TIMEOUT_1ST", CFG_INT, 0, 0),
    KST_ROW(cfg_mwan, sw_timeout_2nd, "PPP_SW_TIMEOUT_2ND", CFG_INT, 0, 0),
    KST_ROW(cfg_mwan, sw_timeout_add, "PPP_SW_TIMEOUT_ADD", CFG_INT, 0, 0),
    KST_ROW(cfg_mwan, pppoe_bridge, "PPP_PPPOE_BRIDGE", CFG_INT_ZERO, 0, 0),
    KST_END,
};

// The two ID rows are part of the table although cfg_sim_pre_save replaces their values with empty
// texts, so the keys still have rows but carry no ID.
const cfg_entry CFG_SIM_TABLE[] = {
    KST_ROW(cfg_sim, pin, "SIM_PIN", CFG_STR, 0, 0),
    KST_ROW(cfg_sim, id, "SIM_ID", CFG_STR, 0, 0),
    KST_ROW(cfg_sim, pin2, "SIM_PIN2", CFG_STR, 0, 0),
    KST_ROW(cfg_sim, id2, "SIM_ID2", CFG_STR, 0, 0),
    KST_END,
};

// A single instance with fixed names. keys_pppoe repeats these rows in the same order, which lets
// row_info find an entry at the row's own index.
const cfg_entry CFG_PPPOE_TABLE[] = {
    KST_ROW(cfg_pppoe, enabled, "PPPOE_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pppoe, username, "PPPOE_USERNAME", CFG_STR, 0, 0),
    KST_ROW(cfg_pppoe, password, "PPPOE_PASSWORD", CFG_STR, 0, 0),
    KST_ROW(cfg_pppoe, auth, "PPPOE_AUTH", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pppoe, ipmode, "PPPOE_IPMODE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pppoe, mru, "PPPOE_MRU", CFG_INT, 0, 0),
    KST_ROW(cfg_pppoe, mtu, "PPPOE_MTU", CFG_INT, 0, 0),
    KST_ROW(cfg_pppoe, clampmss, "PPPOE_CLAMPMSS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pppoe, usepeerdns, "PPPOE_USEPEERDNS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pppoe, primary_dns, "PPPOE_PRIMARY_DNS", CFG_IP, 0, 0),
    KST_ROW(cfg_pppoe, primary_dns6, "PPPOE_PRIMARY_DNS6", CFG_IP6, 0, 0),
    KST_ROW(cfg_pppoe, secondary_dns, "PPPOE_SECONDARY_DNS", CFG_IP, 0, 0),
    KST_ROW(cfg_pppoe, secondary_dns6, "PPPOE_SECONDARY_DNS6", CFG_IP6, 0, 0),
    KST_ROW(cfg_pppoe, iface, "PPPOE_IFACE", CFG_STR, 0, 0),
    KST_END,
};

const cfg_choice CFG_MWAN_AUTH[] = {
    kst::num("PAP or CHAP", 0),
    kst::num("PAP", 1),
    kst::num("CHAP", 2),
    kst::choice_end,
};
// 46 is a code for both versions, made by putting 4 and 6 side by side; it is not a bit mask, so
// testing for IPv4 means comparing with 4 and with 46.
const cfg_choice CFG_MWAN_IPMODE[] = {
    kst::num("IPv4", 4),
    kst::num("IPv6", 6),
    kst::num("IPv4/IPv6", 46),
    kst::choice_end,
};
const cfg_choice CFG_MWAN_NETTYPE[] = {
    kst::num("automatic selection", 0),
    kst::num("GPRS/EDGE", 1),
    kst::num("UMTS/HSPA", 2),
    kst::num("LTE", 3),
    kst::choice_end,
};
// The values belong to the key USEPEERDNS, so 1 means that the peer's servers are used. The row
// for 1 stands first because the order is that of display, not of value.
const cfg_choice CFG_MWAN_DNS_SETTINGS[] = {
    kst::num("get from operator", 1),
    kst::num("set manually", 0),
    kst::choice_end,
};
// The value 2 exists in the form only. cfg_ppp_pre_save splits it into ping 1 and ping_bind 1, and
// cfg_ppp_edit_form joins them again, so a new value here needs a change in both.
const cfg_choice CFG_MWAN_PING[] = {
    kst::num("disabled", 0),
    kst::num("enabled", 1),
    kst::num("enabled + bind", 2),
    kst::choice_end,
};
const cfg_choice CFG_MWAN_SW_ENABLED[] = {
    kst::num("disabled", 0),
    kst::num("enabled", 1),
    kst::choice_end,
};
// 0 means that roaming plays no part in the SIM choice; it is not a demand for a foreign network.
const cfg_choice CFG_MWAN_SW_ROAMING[] = {
    kst::num("not applicable", 0),
    kst::num("home network only", 1),
    kst::choice_end,
};
const cfg_choice CFG_MWAN_SW_TRAFFIC[] = {
    kst::num("not applicable", 0),
    kst::num("not exceeded", 1),
    kst::choice_end,
};
// 0 already means that the input is ignored, so the "off" state of the input is 2 and the value
// can't be compared directly with an input level.
const cfg_choice CFG_MWAN_SW_IO_BIN[] = {
    kst::num("not applicable", 0),
    kst::num("on", 1),
    kst::num("off", 2),
    kst::choice_end,
};
// Counts from 1, while the SIM blocks in cfg_mwan are indexed from 0: the value 2 refers to
// sim[1].
const cfg_choice CFG_MWAN_DEFAULT_ENT[] = {
    kst::num("1st", 1),
    kst::num("2nd", 2),
    kst::choice_end,
};
// Has no row for 0, so a setting of 0 matches none of the choices.
const cfg_choice CFG_MWAN_SW_INIT_STATE[] = {
    kst::num("online", 1),
    kst::num("offline", 2),
    kst::choice_end,
};
const cfg_choice CFG_PPPOE_AUTH[] = {
    kst::num("PAP or CHAP", 0),
    kst::num("PAP", 1),
    kst::num("CHAP", 2),
    kst::choice_end,
};
// Uses the same codes as CFG_MWAN_IPMODE, including 46 for both versions.
const cfg_choice CFG_PPPOE_IPMODE[] = {
    kst::num("IPv4", 4),
    kst::num("IPv6", 6),
    kst::num("IPv4/IPv6", 46),
    kst::choice_end,
};
// Same values as the mobile WAN list; the separate array allows the label to say "server" instead
// of "operator".
const cfg_choice CFG_PPPOE_DNS_SETTINGS[] = {
    kst::num("get from server", 1),
    kst::num("set manually", 0),
    kst::choice_end,
};

// Writable: cfg_pppoe_iface_settings() ends it early on devices that lack
// an Ethernet port.
cfg_choice CFG_PPPOE_IFACE_SETTINGS[] = {
    kst::str("1st VLAN", "vlan1"), kst::str("2nd VLAN", "vlan2"), kst::str("3rd VLAN", "vlan3"),
    kst::str("ETH0", "eth0"),      kst::str("ETH1", "eth1"),      kst::choice_end,
};

}  // extern "C"

namespace kst {

// Without these declarations the const arrays below would have internal linkage in C++ and could
// not be named from another file.
extern const cfg_serve serves_ppp[];
extern const cfg_serve serves_sim[];
extern const cfg_serve serves_pppoe[];

// row_serve compares whole names, so the second SIM needs rows of its own even though they point
// to the same lists. Mind the suffix: it is "2" for most keys but "_2" for PPP_SW_IO_BIN0. With a
// wrong suffix the lookup fails quietly and the key has no choices. The 1 in each row marks lists
// with numeric values.
const cfg_serve serves_ppp[] = {
    {"PPP_AUTH", CFG_MWAN_AUTH, 1},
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
    {"PPP_SW_INIT_STATE", CFG_MWAN_SW_INIT_STATE, 1},
    {nullptr, nullptr, 0},
};

// Just the terminator, as no SIM key is a choice; row_serve stops at once and returns nullptr.
const cfg_serve serves_sim[] = {{nullptr, nullptr, 0}};

// PPPOE_IFACE is the one text list here, hence its 0. Its entry points to the writable array, so
// rows cut off by cfg_pppoe_iface_settings vanish for users of this list too.
const cfg_serve serves_pppoe[] = {
    {"PPPOE_AUTH", CFG_PPPOE_AUTH, 1},
    {"PPPOE_IPMODE", CFG_PPPOE_IPMODE, 1},
    {"PPPOE_USEPEERDNS", CFG_PPPOE_DNS_SETTINGS, 1},
    {"PPPOE_IFACE", CFG_PPPOE_IFACE_SETTINGS, 0},
    {nullptr, nullptr, 0},
};

}  // namespace kst

extern "C" {

// Joins a module and a SIM slot into one index, two slots to a module, and accepts indexes below
// 2. Module 0 with slot 1 gives 1; module 1 with slot 0 would give 2 and is refused with -1.
int cfg_mwan_rtr_sim_get(int module, int slot) {
    if (slot > 1) return -1;
    // Wide arithmetic: a module number near the int limits must not wrap
    // round into a valid-looking index.
    long long index = 2LL * module + slot;
    // The lower bound protects the cast: for the smallest int as module and slot 0 the index is
    // -4294967296, whose low 32 bits are 0 and would pass for the first SIM.
    if (index >= 2 || index < INT32_MIN) return -1;
    return static_cast<int>(index);
}

// Inverse of cfg_mwan_rtr_sim_get for valid indexes: 1 gives module 0 and slot 1. Either pointer
// may be null when that half isn't wanted. Division truncates toward zero, so -1 gives module 0
// and slot -1; check the index before the call.
void cfg_mwan_mod_sim_get(int *module, int *slot, int index) {
    if (slot) *slot = index % 2;
    if (module) *module = index / 2;
}

// Turns form values into stored ones, in place. Run it once per edit: a second pass would find
// ping at 1 instead of 2 and clear ping_bind. An interval of 61 seconds becomes (61 + 59) / 60 = 2
// minutes, 60 becomes 1 and 0 stays 0. The first argument is ignored and is there to fit the
// hook's signature.
void cfg_ppp_pre_save(const void *, cfg_mwan_sim *blocks, unsigned count) {
    if (!blocks) return;
    for (unsigned i = 0; i < count; i++) {
        cfg_mwan_sim &b = blocks[i];
        // Rounded up to whole minutes; 64-bit so the largest intervals do
        // not wrap round to 0 minutes.
        b.ping_intvl = static_cast<uint32_t>((static_cast<uint64_t>(b.ping_sintvl) + 59) / 60);
        // Has to come before the next line, which reduces ping to 0 or 1 and so loses the 2 that
        // asks for binding.
        b.ping_bind = b.ping == 2 ? 1 : 0;
        b.ping = b.ping != 0 ? 1 : 0;
    }
}

// Rebuilds the form's three-way value from the two stored fields: ping 1 with ping_bind 1 becomes
// 2, ping 1 alone stays 1, and ping 0 stays 0 whatever ping_bind holds. Afterwards the record
// holds form values, so it must go through cfg_ppp_pre_save before it is stored.
void cfg_ppp_edit_form(cfg_mwan *rec) {
    if (!rec) return;
    for (cfg_mwan_sim &b : rec->sim) b.ping = b.ping == 0 ? 0 : (b.ping_bind ? 2 : 1);
}

// The result reflects the ppp script alone. The status of the backrt restart is dropped, so a
// failure there doesn't show in the return value.
int cfg_ppp_on_change(void) {
    return kst::guard(0, [&] {
        kst::script_status("backrt", "restart");
        return kst::script_ok("ppp");
    });
}

// Both IDs are replaced whatever they held, while the PINs are left alone. calloc returns one zero
// byte, which is an empty string; if memory runs out the field becomes null.
void cfg_sim_pre_save(cfg_sim *sim) {
    if (!sim) return;
    // Fresh allocations, so the record's texts are all released alike.
    sim->id = static_cast<char *>(calloc(1, 1));
    sim->id2 = static_cast<char *>(calloc(1, 1));
}

// Returns the shared array itself, not a copy, so the caller must not free it. The list is cut at
// the first missing port, and later rows go with it: without eth1 it ends after ETH0, without eth0
// it ends after the third VLAN. The cut is lasting, since no code here restores a row.
cfg_choice *cfg_pppoe_iface_settings(void) {
    for (cfg_choice *row = CFG_PPPOE_IFACE_SETTINGS; row->value.str; row++) {
        // VLAN rows are kept without asking whether the interface exists at the moment.
        if (strncmp(row->value.str, "vlan", 4) == 0) continue;
        if (!iface_exists(row->value.str)) {
            // Both fields are cleared, so the row reads as an end whether a reader tests the label
            // or the value.
            row->label = nullptr;
            row->value.str = nullptr;
            // Going on would step past the new end and test rows that no longer belong to the
            // list.
            break;
        }
    }
    return CFG_PPPOE_IFACE_SETTINGS;
}

// Follows the same pattern as cfg_ppp_on_change: backrt is restarted first with its status
// ignored, and the pppoe script decides the result.
int cfg_pppoe_on_change(void) {
    return kst::guard(0, [&] {
        kst::script_status("backrt", "restart");
        return kst::script_ok("pppoe");
    });
}

}  // extern "C"

// ---- Key knowledge ----------------------------------------------------------

// The 31 rows of one SIM block: S is the SIM 2 suffix ("" or "2"), IOS that
// of the binary input key ("" or "_2").
#define KST_SIM_INFO(S, IOS)                                                                       \
    KST_INFO("PPP_APN" S, TEXT), KST_INFO("PPP_USERNAME" S, TEXT),                                 \
        KST_INFO("PPP_PASSWORD" S, TEXT, kSecret), KST_INFO("PPP_AUTH" S, CHOICE),                 \
        KST_INFO("PPP_IPMODE" S, CHOICE), KST_INFO("PPP_IPADDR" S, IPV4),                          \
        KST_INFO("PPP_PHONE" S, PHONE), KST_INFO("PPP_MRU" S, NUMBER), KST_INFO("PPP_MTU" S, MTU), \
        KST_INFO("PPP_OPERATOR" S, NUMBER), KST_INFO("PPP_NETTYPE" S, CHOICE),                     \
        KST_INFO("PPP_USEPEERDNS" S, CHOICE), KST_INFO("PPP_DNS_IPADDR" S, IPV4),                  \
        KST_INFO("PPP_DNS_IPADDR6" S, IPV6), KST_INFO("PPP_DNS2_IPADDR" S, IPV4),                  \
        KST_INFO("PPP_DNS2_IPADDR6" S, IPV6), KST_INFO("PPP_PING" S, CHOICE),                      \
        KST_INFO("PPP_PING_BIND" S, BOOL, kDerived), KST_INFO("PPP_PING_IPADDR" S, IPV4),          \
        KST_INFO("PPP_PING_IPADDR6" S, IPV6), KST_INFO("PPP_PING_SINTVL" S, NUMBER),               \
        KST_INFO("PPP_PING_INTVL" S, NUMBER, kDerived), KST_INFO("PPP_PING_TOUT" S, NUMBER),       \
        KST_INFO("PPP_REGISTRATION_TOUT" S, NUMBER), KST_INFO("PPP_MONITORING" S, NUMBER),         \
        KST_INFO("PPP_SW_TRAFFIC_LIMIT" S, NUMBER), KST_INFO("PPP_SW_TRAFFIC_WARN" S, NUMBER),     \
        KST_INFO("PPP_SW_TRAFFIC_START" S, NUMBER), KST_INFO("PPP_SIM_ENABLED" S, BOOL),           \
        KST_INFO("PPP_SW_ROAMING" S, CHOICE), KST_INFO("PPP_SW_TRAFFIC" S, CHOICE),                \
        KST_INFO("PPP_SW_IO_BIN0" IOS, CHOICE)

namespace kst {

// Declared ahead for external linkage, like the serves lists above.
extern const cfg_key_info keys_ppp[];
extern const cfg_key_info keys_pppoe[];
extern const cfg_key_info keys_sim[];

// Follows CFG_MWAN_TABLE row by row, which is why the monitoring key sits inside the SIM rows here
// as well. The two keys marked kDerived in each block, PPP_PING_BIND and PPP_PING_INTVL, are
// computed by cfg_ppp_pre_save, so a value set by hand is overwritten on saving. Edit PPP_PING and
// PPP_PING_SINTVL instead.
const cfg_key_info keys_ppp[] = {
    KST_INFO("PPP_ENABLED", BOOL),
    KST_SIM_INFO("", ""),
    KST_SIM_INFO("2", "_2"),
    KST_INFO("PPP_DEFAULT_SIM", CHOICE),
    KST_INFO("PPP_SW_INIT_STATE", CHOICE),
    KST_INFO("PPP_SW_FAILURE", NUMBER),
    KST_INFO("PPP_SW_TIMEOUT", NUMBER),
    KST_INFO("PPP_SW_TIMEOUT_1ST", NUMBER),
    KST_INFO("PPP_SW_TIMEOUT_2ND", NUMBER),
    KST_INFO("PPP_SW_TIMEOUT_ADD", NUMBER),
    KST_INFO("PPP_PPPOE_BRIDGE", NUMBER),
    info_end,
};

// The four CHOICE rows are those listed in serves_pppoe; making another key a choice takes an
// entry there too.
const cfg_key_info keys_pppoe[] = {
    KST_INFO("PPPOE_ENABLED", BOOL),
    KST_INFO("PPPOE_USERNAME", TEXT),
    KST_INFO("PPPOE_PASSWORD", TEXT, kSecret),
    KST_INFO("PPPOE_AUTH", CHOICE),
    KST_INFO("PPPOE_IPMODE", CHOICE),
    KST_INFO("PPPOE_MRU", NUMBER),
    KST_INFO("PPPOE_MTU", MTU),
    KST_INFO("PPPOE_CLAMPMSS", BOOL),
    KST_INFO("PPPOE_USEPEERDNS", CHOICE),
    KST_INFO("PPPOE_PRIMARY_DNS", IPV4),
    KST_INFO("PPPOE_PRIMARY_DNS6", IPV6),
    KST_INFO("PPPOE_SECONDARY_DNS", IPV4),
    KST_INFO("PPPOE_SECONDARY_DNS6", IPV6),
    KST_INFO("PPPOE_IFACE", CHOICE),
    info_end,
};

// The IDs are marked kDerived because cfg_sim_pre_save overwrites them on each save, while the
// PINs are real input and marked kSecret.
const cfg_key_info keys_sim[] = {
    KST_INFO("SIM_PIN", PIN, kSecret),
    KST_INFO("SIM_ID", TEXT, kDerived),
    KST_INFO("SIM_PIN2", PIN, kSecret),
    KST_INFO("SIM_ID2", TEXT, kDerived),
    info_end,
};

}  // namespace kst
