// What is shared by all modules: the profile names and the catalogue.
#include "kestrel.h"
#include "modules/table.h"

namespace kst {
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
extern const cfg_serve serves_vlan[];
extern const cfg_serve serves_vrrp[];
extern const cfg_serve serves_wifi_ap[];
extern const cfg_serve serves_wifi_sta[];
extern const cfg_serve serves_wireguard[];
}  // namespace kst

extern "C" {

const char *const CFG_PROFILES[5] = {"", "alt1", "alt2", "alt3", nullptr};

static const cfg_serve kNoServes[] = {{nullptr, nullptr, 0}};

const cfg_catalogue_entry CFG_CATALOGUE[] = {
    {"settings.autoup", CFG_AUTOUP_TABLE, sizeof(cfg_autoup), nullptr, 0,
     kst::serves_autoup},
    {"settings.backrt", CFG_BACKRT_TABLE, sizeof(cfg_backrt), nullptr, 0,
     kst::serves_backrt},
    {"settings.dyndns", CFG_DYNDNS_TABLE, sizeof(cfg_dyndns), nullptr, 0,
     kst::serves_dyndns},
    {"settings.eth", CFG_ETH_TABLE, sizeof(cfg_eth), nullptr, 0,
     kst::serves_eth},
    {"settings.ftp", CFG_FTP_TABLE, sizeof(cfg_ftp), nullptr, 0,
     kst::serves_ftp},
    {"settings.fw", CFG_FW_TABLE, sizeof(cfg_fw), nullptr, 0,
     kst::serves_fw},
    {"settings.fw6", CFG_FW6_TABLE, sizeof(cfg_fw6), nullptr, 0,
     kst::serves_fw6},
    {"settings.fw_site", CFG_FW_SITE_TABLE, sizeof(cfg_fw_site), nullptr, 0,
     kst::serves_fw_site},
    {"settings.gre", CFG_GRE_TABLE, sizeof(cfg_gre), CFG_GRE_ID, 4,
     kst::serves_gre},
    {"settings.http", CFG_HTTP_TABLE, sizeof(cfg_http), nullptr, 0,
     kst::serves_http},
    {"settings.ipsec", CFG_IPSEC_TABLE, sizeof(cfg_ipsec), CFG_IPSEC_ID, 4,
     kst::serves_ipsec},
    {"settings.l2tp", CFG_L2TP_TABLE, sizeof(cfg_l2tp), nullptr, 0,
     kst::serves_l2tp},
    {"settings.module", CFG_MODULE_TABLE, sizeof(cfg_module), nullptr, 0,
     kst::serves_module},
    {"settings.nat", CFG_NAT_TABLE, sizeof(cfg_nat), nullptr, 0,
     kst::serves_nat},
    {"settings.nat6", CFG_NAT6_TABLE, sizeof(cfg_nat6), nullptr, 0,
     kst::serves_nat6},
    {"settings.ntp", CFG_NTP_TABLE, sizeof(cfg_ntp), nullptr, 0,
     kst::serves_ntp},
    {"settings.openvpn", CFG_OPENVPN_TABLE, sizeof(cfg_openvpn), CFG_OPENVPN_ID, 4,
     kst::serves_openvpn},
    {"settings.pam", CFG_PAM_TABLE, sizeof(cfg_pam), nullptr, 0,
     kst::serves_pam},
    {"settings.port", CFG_PORT_TABLE, sizeof(cfg_port), nullptr, 0,
     kst::serves_port},
    {"settings.ppp", CFG_MWAN_TABLE, sizeof(cfg_mwan), nullptr, 0,
     kst::serves_ppp},
    {"settings.pppoe", CFG_PPPOE_TABLE, sizeof(cfg_pppoe), nullptr, 0,
     kst::serves_pppoe},
    {"settings.pptp", CFG_PPTP_TABLE, sizeof(cfg_pptp), nullptr, 0,
     kst::serves_pptp},
    {"settings.sim", CFG_SIM_TABLE, sizeof(cfg_sim), nullptr, 0,
     kst::serves_sim},
    {"settings.sms", CFG_SMS_TABLE, sizeof(cfg_sms), nullptr, 0,
     kst::serves_sms},
    {"settings.smtp", CFG_SMTP_TABLE, sizeof(cfg_smtp), nullptr, 0,
     kst::serves_smtp},
    {"settings.snmp", CFG_SNMP_TABLE, sizeof(cfg_snmp), nullptr, 0,
     kst::serves_snmp},
    {"settings.ssh", CFG_SSH_TABLE, sizeof(cfg_ssh), nullptr, 0,
     kst::serves_ssh},
    {"settings.statrt", CFG_STATRT_TABLE, sizeof(cfg_statrt), nullptr, 0,
     kst::serves_statrt},
    {"settings.statrt6", CFG_STATRT6_TABLE, sizeof(cfg_statrt6), nullptr, 0,
     kst::serves_statrt6},
    {"settings.syslog", CFG_SYSLOG_TABLE, sizeof(cfg_syslog), nullptr, 0,
     kst::serves_syslog},
    {"settings.telnet", CFG_TELNET_TABLE, sizeof(cfg_telnet), nullptr, 0,
     kst::serves_telnet},
    {"settings.userware", nullptr, 0, nullptr, 0, kNoServes},
    {"settings.vlan", CFG_VLAN_TABLE, sizeof(cfg_vlan), CFG_VLAN_ID, 3,
     kst::serves_vlan},
    {"settings.vrrp", CFG_VRRP_TABLE, sizeof(cfg_vrrp), CFG_VRRP_ID, 2,
     kst::serves_vrrp},
    {"settings.wifi_ap", CFG_WIFI_AP_TABLE, sizeof(cfg_wifi_ap), nullptr, 0,
     kst::serves_wifi_ap},
    {"settings.wifi_sta", CFG_WIFI_STA_TABLE, sizeof(cfg_wifi_sta), nullptr, 0,
     kst::serves_wifi_sta},
    {"settings.wireguard", CFG_WIREGUARD_TABLE, sizeof(cfg_wireguard), CFG_WIREGUARD_ID, 4,
     kst::serves_wireguard},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
};

}  // extern "C"
