/* The hook lists of the catalogue's modules. Written in C: a function
 * address converted to the common pointer type is constant data here, so
 * the lists are complete before any code runs. */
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

/* The cast drops the function's parameter list, so args is the record of how fn has to be called.
   It must agree with fn's real signature, and the pointer has to be cast back to that signature
   before the call, since C leaves a call through a different type undefined. The compiler does not
   catch a mismatch here. HOOK(ON_CHANGE, INDEX, cfg_gre_on_change) becomes CFG_HOOK_ON_CHANGE,
   CFG_ARGS_INDEX, the text "cfg_gre_on_change" and the address. */
#define HOOK(kind, args, fn) \
    { CFG_HOOK_##kind, CFG_ARGS_##args, #fn, (void (*)(void))fn }
/* PRE_SAVE is a filler here and real rows use it too, so the end of a list shows in the null name
   and null function, not in the kind. */
#define HOOK_END \
    { CFG_HOOK_PRE_SAVE, CFG_ARGS_VOID, NULL, NULL }

const cfg_hook kst_hooks_autoup[] = {
    HOOK(ON_CHANGE, VOID, cfg_autoup_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_backrt[] = {
    HOOK(ON_CHANGE, VOID, cfg_backrt_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_dyndns[] = {
    HOOK(ON_CHANGE, VOID, cfg_dyndns_on_change),
    HOOK_END,
};

/* The argument tag differs from row to row: saving passes the record with its index, the change
   hook takes nothing, and the free hook gets the record alone. */
const cfg_hook kst_hooks_eth[] = {
    HOOK(PRE_SAVE, RECORD_INDEX, cfg_eth_pre_save),
    HOOK(ON_CHANGE, VOID, cfg_eth_on_change),
    HOOK(FREE, RECORD, cfg_eth_free),
    HOOK_END,
};

const cfg_hook kst_hooks_ftp[] = {
    HOOK(ON_CHANGE, VOID, cfg_ftp_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_fw[] = {
    HOOK(ON_CHANGE, VOID, cfg_fw_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_fw6[] = {
    HOOK(ON_CHANGE, VOID, cfg_fw6_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_fw_site[] = {
    HOOK(ON_CHANGE, VOID, cfg_fw_site_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_gre[] = {
    HOOK(ON_CHANGE, INDEX, cfg_gre_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_http[] = {
    HOOK(ON_CHANGE, VOID, cfg_http_on_change),
    HOOK_END,
};

/* Two hooks take the place of ON_CHANGE: the first stops the service of the tunnel at that index
   and the second starts it again, so both need the same index. */
const cfg_hook kst_hooks_ipsec[] = {
    HOOK(PRE_CHANGE, INDEX, cfg_ipsec_pre_change),
    HOOK(POST_CHANGE, INDEX, cfg_ipsec_post_change),
    HOOK_END,
};

const cfg_hook kst_hooks_l2tp[] = {
    HOOK(ON_CHANGE, VOID, cfg_l2tp_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_nat[] = {
    HOOK(ON_CHANGE, VOID, cfg_nat_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_nat6[] = {
    HOOK(ON_CHANGE, VOID, cfg_nat6_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_ntp[] = {
    HOOK(ON_CHANGE, RECORD, cfg_ntp_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_openvpn[] = {
    HOOK(ON_CHANGE, INDEX, cfg_openvpn_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_pam[] = {
    HOOK(ON_CHANGE, VOID, cfg_pam_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_port[] = {
    HOOK(ON_CHANGE, NUMBER, cfg_port_on_change),
    HOOK_END,
};

/* The form hook and the save hook are inverses for the ping setting, so they belong together.
   SIM_BLOCKS stands for three arguments: a pointer the hook ignores, the SIM block array and its
   length. */
const cfg_hook kst_hooks_ppp[] = {
    HOOK(EDIT_FORM, RECORD, cfg_ppp_edit_form),
    HOOK(PRE_SAVE, SIM_BLOCKS, cfg_ppp_pre_save),
    HOOK(ON_CHANGE, VOID, cfg_ppp_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_pppoe[] = {
    HOOK(IFACE_SETTINGS, VOID, cfg_pppoe_iface_settings),
    HOOK(ON_CHANGE, VOID, cfg_pppoe_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_pptp[] = {
    HOOK(ON_CHANGE, VOID, cfg_pptp_on_change),
    HOOK_END,
};

/* Saving only rewrites fields of the record; no service is restarted from this list. */
const cfg_hook kst_hooks_sim[] = {
    HOOK(PRE_SAVE, RECORD, cfg_sim_pre_save),
    HOOK_END,
};

const cfg_hook kst_hooks_sms[] = {
    HOOK(ON_CHANGE, VOID, cfg_sms_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_snmp[] = {
    HOOK(ON_CHANGE, VOID, cfg_snmp_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_ssh[] = {
    HOOK(ON_CHANGE, VOID, cfg_ssh_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_statrt[] = {
    HOOK(ON_CHANGE, VOID, cfg_statrt_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_statrt6[] = {
    HOOK(ON_CHANGE, VOID, cfg_statrt6_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_syslog[] = {
    HOOK(ON_CHANGE, VOID, cfg_syslog_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_telnet[] = {
    HOOK(ON_CHANGE, VOID, cfg_telnet_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_vlan[] = {
    HOOK(IFACE_SETTINGS, VOID, cfg_vlan_iface_settings),
    HOOK(ON_CHANGE, INDEX, cfg_vlan_on_change),
    HOOK(FREE, RECORD, cfg_vlan_free),
    HOOK_END,
};

const cfg_hook kst_hooks_vrrp[] = {
    HOOK(ON_CHANGE, VOID, cfg_vrrp_on_change),
    HOOK_END,
};

const cfg_hook kst_hooks_wifi_ap[] = {
    HOOK(PRE_SAVE, RECORD_INDEX, cfg_wifi_ap_pre_save),
    HOOK(ON_CHANGE, EXIT_INDEX, cfg_wifi_ap_on_change),
    HOOK(ACTIVE, RECORD_INDEX, cfg_wifi_ap_active),
    HOOK_END,
};

const cfg_hook kst_hooks_wifi_sta[] = {
    HOOK(PRE_SAVE, RECORD_INDEX, cfg_wifi_sta_pre_save),
    HOOK(ON_CHANGE, EXIT_INDEX, cfg_wifi_sta_on_change),
    HOOK(ACTIVE, RECORD_INDEX, cfg_wifi_sta_active),
    HOOK_END,
};

const cfg_hook kst_hooks_wireguard[] = {
    HOOK(ON_CHANGE, INDEX, cfg_wireguard_on_change),
    HOOK_END,
};
