// What is shared by all modules: the profile names and the catalogue.
#include "kestrel/catalogue.h"
#include "kestrel/ethernet.h"
#include "kestrel/wifi.h"
#include "kestrel/mwan.h"
#include "kestrel/routes.h"
#include "kestrel/ipsec.h"
#include "kestrel/tunnels.h"
#include "kestrel/vpn.h"
#include "kestrel/firewall.h"
#include "kestrel/services.h"
#include "kestrel/system.h"
#include "modules/table.h"

namespace kst {
// Gathers the constant data of the configuration modules into one array, CFG_CATALOGUE, so that
// other code can reach a module through its entry instead of naming its tables. The lists declared
// here are defined elsewhere and only their addresses are taken. An entry ties a settings name and
// a short name to a row table, the size of the struct it belongs to, and the module's choice, key
// and hook lists. Nothing here runs or changes: a reader goes through the array up to its all-null
// entry, and the value checks receive one such entry and work from its table and lists.
extern const cfg_serve serves_autoup[];
extern const cfg_serve serves_backrt[];
extern const cfg_serve serves_dyndns[];
extern const cfg_serve serves_eth[];
extern const cfg_serve serves_ftp[];
extern const cfg_serve serves_fw[];
extern const cfg_serve serves_fw6[];
extern const cfg_serve serves_fw_site[];
extern const cfg_serve serves_gre[];
extern const cfg_serve serves_http[];
extern const cfg_serve serves_ipsec[];
extern const cfg_serve serves_l2tp[];
extern const cfg_serve serves_module[];
extern const cfg_serve serves_nat[];
extern const cfg_serve serves_nat6[];
extern const cfg_serve serves_ntp[];
extern const cfg_serve serves_openvpn[];
extern const cfg_serve serves_pam[];
extern const cfg_serve serves_port[];
// The "ppp" entry pairs this list with CFG_MWAN_TABLE and sizeof(cfg_mwan): there is no table
// named after ppp, so a change to the mwan struct reaches the module called "ppp".
extern const cfg_serve serves_ppp[];
extern const cfg_serve serves_pppoe[];
extern const cfg_serve serves_pptp[];
extern const cfg_serve serves_sim[];
extern const cfg_serve serves_sms[];
extern const cfg_serve serves_smtp[];
extern const cfg_serve serves_snmp[];
extern const cfg_serve serves_ssh[];
extern const cfg_serve serves_statrt[];
extern const cfg_serve serves_statrt6[];
extern const cfg_serve serves_syslog[];
extern const cfg_serve serves_telnet[];
// The vlan entry gives 3 next to CFG_VLAN_ID, which matches the three prefixes VLAN, VLAN2 and
// VLAN3 that the cross-value checks go through. Adding an instance means changing both places.
extern const cfg_serve serves_vlan[];
extern const cfg_serve serves_vrrp[];
extern const cfg_serve serves_wifi_ap[];
extern const cfg_serve serves_wifi_sta[];
extern const cfg_serve serves_wireguard[];
// Arrays of unknown bound, as all the lists here: sizeof cannot be applied to them in this file,
// so a reader has to find the end by a closing element, such as the kst::info_end that makes up
// kNoKeys. The definitions must have external linkage in namespace kst. A const array is internal
// by default in C++, and a definition without a prior extern declaration would leave the catalogue
// unresolved at link time.
extern const cfg_key_info keys_autoup[];
extern const cfg_key_info keys_backrt[];
extern const cfg_key_info keys_dyndns[];
extern const cfg_key_info keys_eth[];
extern const cfg_key_info keys_ftp[];
extern const cfg_key_info keys_fw[];
extern const cfg_key_info keys_fw6[];
extern const cfg_key_info keys_fw_site[];
extern const cfg_key_info keys_gre[];
extern const cfg_key_info keys_http[];
extern const cfg_key_info keys_ipsec[];
extern const cfg_key_info keys_l2tp[];
extern const cfg_key_info keys_module[];
extern const cfg_key_info keys_nat[];
extern const cfg_key_info keys_nat6[];
extern const cfg_key_info keys_ntp[];
extern const cfg_key_info keys_openvpn[];
extern const cfg_key_info keys_pam[];
extern const cfg_key_info keys_port[];
extern const cfg_key_info keys_ppp[];
extern const cfg_key_info keys_pppoe[];
extern const cfg_key_info keys_pptp[];
extern const cfg_key_info keys_sim[];
extern const cfg_key_info keys_sms[];
extern const cfg_key_info keys_smtp[];
extern const cfg_key_info keys_snmp[];
extern const cfg_key_info keys_ssh[];
extern const cfg_key_info keys_statrt[];
extern const cfg_key_info keys_statrt6[];
extern const cfg_key_info keys_syslog[];
extern const cfg_key_info keys_telnet[];
extern const cfg_key_info keys_vlan[];
extern const cfg_key_info keys_vrrp[];
extern const cfg_key_info keys_wifi_ap[];
extern const cfg_key_info keys_wifi_sta[];
extern const cfg_key_info keys_wireguard[];
}  // namespace kst

// The hook lists, constant data of hooks.c.
extern "C" {
// Declared outside namespace kst and with C linkage, because the definitions are C data whose
// symbols carry no namespace. Moving them into kst without the extern "C" block would make the
// linker look for mangled names.
extern const cfg_hook kst_hooks_autoup[];
extern const cfg_hook kst_hooks_backrt[];
extern const cfg_hook kst_hooks_dyndns[];
extern const cfg_hook kst_hooks_eth[];
extern const cfg_hook kst_hooks_ftp[];
extern const cfg_hook kst_hooks_fw[];
extern const cfg_hook kst_hooks_fw6[];
extern const cfg_hook kst_hooks_fw_site[];
extern const cfg_hook kst_hooks_gre[];
extern const cfg_hook kst_hooks_http[];
extern const cfg_hook kst_hooks_ipsec[];
extern const cfg_hook kst_hooks_l2tp[];
// No list for "module" stands between l2tp and nat: that entry takes kNoHooks instead. A module
// that gains hooks needs a declaration here and its entry changed.
extern const cfg_hook kst_hooks_nat[];
extern const cfg_hook kst_hooks_nat6[];
extern const cfg_hook kst_hooks_ntp[];
extern const cfg_hook kst_hooks_openvpn[];
extern const cfg_hook kst_hooks_pam[];
extern const cfg_hook kst_hooks_port[];
extern const cfg_hook kst_hooks_ppp[];
extern const cfg_hook kst_hooks_pppoe[];
extern const cfg_hook kst_hooks_pptp[];
extern const cfg_hook kst_hooks_sim[];
extern const cfg_hook kst_hooks_sms[];
// "smtp" has no hook list either and shares kNoHooks, although it has choice and key lists of its
// own.
extern const cfg_hook kst_hooks_snmp[];
extern const cfg_hook kst_hooks_ssh[];
extern const cfg_hook kst_hooks_statrt[];
extern const cfg_hook kst_hooks_statrt6[];
extern const cfg_hook kst_hooks_syslog[];
extern const cfg_hook kst_hooks_telnet[];
extern const cfg_hook kst_hooks_vlan[];
extern const cfg_hook kst_hooks_vrrp[];
extern const cfg_hook kst_hooks_wifi_ap[];
extern const cfg_hook kst_hooks_wifi_sta[];
extern const cfg_hook kst_hooks_wireguard[];
}

extern "C" {

// Four profile names and a closing nullptr, so the array can be walked without knowing its length.
// The bound of 5 counts the nullptr: a further name needs a larger bound, or the initialiser no
// longer compiles. Being const, the array is visible to other files only through an earlier extern
// declaration, since the extern "C" block by itself sets just the language linkage.
const char *const CFG_PROFILES[5] = {"", "alt1", "alt2", "alt3", nullptr};

// A list made of its closing element alone. An entry without choices points here rather than to
// nullptr, so code that walks the list stops at once and needs no null test.
static const cfg_serve kNoServes[] = {{nullptr, nullptr, 0}};
// The same for key details. Only the "userware" entry, which has no row table either, uses this
// and kNoServes.
static const cfg_key_info kNoKeys[] = {kst::info_end};
// Shared by the "module", "smtp" and "userware" entries, so it must stay empty: a hook added here
// would appear in all three.
static const cfg_hook kNoHooks[] = {kst::hook_end};

// The table, the sizeof and the lists of an entry must belong together, as the compiler cannot
// notice a size taken from another module's struct. The ID array and its count also go together: 4
// for gre, ipsec, openvpn and wireguard, 3 for vlan, 2 for vrrp, and nullptr with 0 elsewhere. The
// "userware" entry has a null table and size 0, so users of the table must test for it, as
// cfg_module_check does. Entries are in alphabetical order, and the all-null one has to stay last
// because it marks the end.
const cfg_catalogue_entry CFG_CATALOGUE[] = {
    {"settings.autoup", CFG_AUTOUP_TABLE, sizeof(cfg_autoup), nullptr, 0, kst::serves_autoup,
     "autoup", kst::keys_autoup, kst_hooks_autoup, nullptr},
    {"settings.backrt", CFG_BACKRT_TABLE, sizeof(cfg_backrt), nullptr, 0, kst::serves_backrt,
     "backrt", kst::keys_backrt, kst_hooks_backrt, nullptr},
    {"settings.dyndns", CFG_DYNDNS_TABLE, sizeof(cfg_dyndns), nullptr, 0, kst::serves_dyndns,
     "dyndns", kst::keys_dyndns, kst_hooks_dyndns, nullptr},
    {"settings.eth", CFG_ETH_TABLE, sizeof(cfg_eth), nullptr, 0, kst::serves_eth, "eth",
     kst::keys_eth, kst_hooks_eth, "ETH"},
    {"settings.ftp", CFG_FTP_TABLE, sizeof(cfg_ftp), nullptr, 0, kst::serves_ftp, "ftp",
     kst::keys_ftp, kst_hooks_ftp, nullptr},
    {"settings.fw", CFG_FW_TABLE, sizeof(cfg_fw), nullptr, 0, kst::serves_fw, "fw", kst::keys_fw,
     kst_hooks_fw, nullptr},
    {"settings.fw6", CFG_FW6_TABLE, sizeof(cfg_fw6), nullptr, 0, kst::serves_fw6, "fw6",
     kst::keys_fw6, kst_hooks_fw6, nullptr},
    {"settings.fw_site", CFG_FW_SITE_TABLE, sizeof(cfg_fw_site), nullptr, 0, kst::serves_fw_site,
     "fw_site", kst::keys_fw_site, kst_hooks_fw_site, nullptr},
    {"settings.gre", CFG_GRE_TABLE, sizeof(cfg_gre), CFG_GRE_ID, 4, kst::serves_gre, "gre",
     kst::keys_gre, kst_hooks_gre, nullptr},
    {"settings.http", CFG_HTTP_TABLE, sizeof(cfg_http), nullptr, 0, kst::serves_http, "http",
     kst::keys_http, kst_hooks_http, nullptr},
    {"settings.ipsec", CFG_IPSEC_TABLE, sizeof(cfg_ipsec), CFG_IPSEC_ID, 4, kst::serves_ipsec,
     "ipsec", kst::keys_ipsec, kst_hooks_ipsec, nullptr},
    {"settings.l2tp", CFG_L2TP_TABLE, sizeof(cfg_l2tp), nullptr, 0, kst::serves_l2tp, "l2tp",
     kst::keys_l2tp, kst_hooks_l2tp, nullptr},
    {"settings.module", CFG_MODULE_TABLE, sizeof(cfg_module), nullptr, 0, kst::serves_module,
     "module", kst::keys_module, kNoHooks, nullptr},
    {"settings.nat", CFG_NAT_TABLE, sizeof(cfg_nat), nullptr, 0, kst::serves_nat, "nat",
     kst::keys_nat, kst_hooks_nat, nullptr},
    {"settings.nat6", CFG_NAT6_TABLE, sizeof(cfg_nat6), nullptr, 0, kst::serves_nat6, "nat6",
     kst::keys_nat6, kst_hooks_nat6, nullptr},
    {"settings.ntp", CFG_NTP_TABLE, sizeof(cfg_ntp), nullptr, 0, kst::serves_ntp, "ntp",
     kst::keys_ntp, kst_hooks_ntp, nullptr},
    {"settings.openvpn", CFG_OPENVPN_TABLE, sizeof(cfg_openvpn), CFG_OPENVPN_ID, 4,
     kst::serves_openvpn, "openvpn", kst::keys_openvpn, kst_hooks_openvpn, nullptr},
    {"settings.pam", CFG_PAM_TABLE, sizeof(cfg_pam), nullptr, 0, kst::serves_pam, "pam",
     kst::keys_pam, kst_hooks_pam, nullptr},
    {"settings.port", CFG_PORT_TABLE, sizeof(cfg_port), nullptr, 0, kst::serves_port, "port",
     kst::keys_port, kst_hooks_port, "PORT"},
    {"settings.ppp", CFG_MWAN_TABLE, sizeof(cfg_mwan), nullptr, 0, kst::serves_ppp, "ppp",
     kst::keys_ppp, kst_hooks_ppp, nullptr},
    {"settings.pppoe", CFG_PPPOE_TABLE, sizeof(cfg_pppoe), nullptr, 0, kst::serves_pppoe, "pppoe",
     kst::keys_pppoe, kst_hooks_pppoe, nullptr},
    {"settings.pptp", CFG_PPTP_TABLE, sizeof(cfg_pptp), nullptr, 0, kst::serves_pptp, "pptp",
     kst::keys_pptp, kst_hooks_pptp, nullptr},
    {"settings.sim", CFG_SIM_TABLE, sizeof(cfg_sim), nullptr, 0, kst::serves_sim, "sim",
     kst::keys_sim, kst_hooks_sim, nullptr},
    {"settings.sms", CFG_SMS_TABLE, sizeof(cfg_sms), nullptr, 0, kst::serves_sms, "sms",
     kst::keys_sms, kst_hooks_sms, nullptr},
    {"settings.smtp", CFG_SMTP_TABLE, sizeof(cfg_smtp), nullptr, 0, kst::serves_smtp, "smtp",
     kst::keys_smtp, kNoHooks, nullptr},
    {"settings.snmp", CFG_SNMP_TABLE, sizeof(cfg_snmp), nullptr, 0, kst::serves_snmp, "snmp",
     kst::keys_snmp, kst_hooks_snmp, nullptr},
    {"settings.ssh", CFG_SSH_TABLE, sizeof(cfg_ssh), nullptr, 0, kst::serves_ssh, "ssh",
     kst::keys_ssh, kst_hooks_ssh, nullptr},
    {"settings.statrt", CFG_STATRT_TABLE, sizeof(cfg_statrt), nullptr, 0, kst::serves_statrt,
     "statrt", kst::keys_statrt, kst_hooks_statrt, nullptr},
    {"settings.statrt6", CFG_STATRT6_TABLE, sizeof(cfg_statrt6), nullptr, 0, kst::serves_statrt6,
     "statrt6", kst::keys_statrt6, kst_hooks_statrt6, nullptr},
    {"settings.syslog", CFG_SYSLOG_TABLE, sizeof(cfg_syslog), nullptr, 0, kst::serves_syslog,
     "syslog", kst::keys_syslog, kst_hooks_syslog, nullptr},
    {"settings.telnet", CFG_TELNET_TABLE, sizeof(cfg_telnet), nullptr, 0, kst::serves_telnet,
     "telnet", kst::keys_telnet, kst_hooks_telnet, nullptr},
    {"settings.userware", nullptr, 0, nullptr, 0, kNoServes, "userware", kNoKeys, kNoHooks,
     nullptr},
    {"settings.vlan", CFG_VLAN_TABLE, sizeof(cfg_vlan), CFG_VLAN_ID, 3, kst::serves_vlan, "vlan",
     kst::keys_vlan, kst_hooks_vlan, "VLAN"},
    {"settings.vrrp", CFG_VRRP_TABLE, sizeof(cfg_vrrp), CFG_VRRP_ID, 2, kst::serves_vrrp, "vrrp",
     kst::keys_vrrp, kst_hooks_vrrp, "VRRP"},
    {"settings.wifi_ap", CFG_WIFI_AP_TABLE, sizeof(cfg_wifi_ap), nullptr, 0, kst::serves_wifi_ap,
     "wifi_ap", kst::keys_wifi_ap, kst_hooks_wifi_ap, "WIFI_AP"},
    {"settings.wifi_sta", CFG_WIFI_STA_TABLE, sizeof(cfg_wifi_sta), nullptr, 0,
     kst::serves_wifi_sta, "wifi_sta", kst::keys_wifi_sta, kst_hooks_wifi_sta, "WIFI_STA"},
    {"settings.wireguard", CFG_WIREGUARD_TABLE, sizeof(cfg_wireguard), CFG_WIREGUARD_ID, 4,
     kst::serves_wireguard, "wireguard", kst::keys_wireguard, kst_hooks_wireguard, nullptr},
    {nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // extern "C"
