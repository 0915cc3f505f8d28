/*
 * Packet filter and address translation: the IPv4 and IPv6 firewalls
 * ("settings.fw", "settings.fw6"), site blocking ("settings.fw_site") and
 * IPv4 and IPv6 NAT ("settings.nat", "settings.nat6").
 *
 * Records are filled by cfg_load() and written by cfg_save() with the
 * table named after them.
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_FIREWALL_H
#define KESTREL_FIREWALL_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

#define CFG_FW_RULES 16
#define CFG_NAT_PORTS 16

/* ---- IPv4 firewall: "settings.fw" --------------------------------------- */

typedef struct cfg_fw {
    uint32_t pre_enabled;
    uint32_t pre_rule_enabled[CFG_FW_RULES];
    char *pre_rule_proto[CFG_FW_RULES]; /* CFG_FW_PROTO */
    cfg_ipnet pre_rule_src_ipaddr[CFG_FW_RULES];
    char *pre_rule_dst_port[CFG_FW_RULES];
    char *pre_rule_action[CFG_FW_RULES]; /* CFG_FW_ACTION */
    char *pre_rule_description[CFG_FW_RULES];
    uint32_t fwd_enabled;
    uint32_t fwd_rule_enabled[CFG_FW_RULES];
    char *fwd_rule_proto[CFG_FW_RULES]; /* CFG_FW_PROTO */
    cfg_ipnet fwd_rule_src_ipaddr[CFG_FW_RULES];
    cfg_ipnet fwd_rule_dst_ipaddr[CFG_FW_RULES];
    char *fwd_rule_dst_port[CFG_FW_RULES];
    char *fwd_rule_action[CFG_FW_RULES]; /* CFG_FW_ACTION */
    char *fwd_rule_description[CFG_FW_RULES];
    uint32_t loc_enabled;
    uint32_t lim_enabled;
} cfg_fw;

KESTREL_API extern const cfg_entry CFG_FW_TABLE[];
KESTREL_API extern const cfg_choice CFG_FW_ACTION[]; /* texts */
KESTREL_API extern const cfg_choice CFG_FW_PROTO[];  /* texts */

/* Restarts /etc/rc.d/init.d/fw. Returns 1 when it ended with status 0,
 * else 0. */
KESTREL_API int cfg_fw_on_change(void);

/* ---- IPv6 firewall: "settings.fw6" -------------------------------------- */

typedef struct cfg_fw6 {
    uint32_t pre_enabled;
    uint32_t pre_rule_enabled[CFG_FW_RULES];
    char *pre_rule_proto[CFG_FW_RULES]; /* CFG_FW6_PROTO */
    cfg_ip6net pre_rule_src_net[CFG_FW_RULES];
    char *pre_rule_dst_port[CFG_FW_RULES];
    char *pre_rule_action[CFG_FW_RULES]; /* CFG_FW6_ACTION */
    char *pre_rule_description[CFG_FW_RULES];
    uint32_t fwd_enabled;
    uint32_t fwd_rule_enabled[CFG_FW_RULES];
    char *fwd_rule_proto[CFG_FW_RULES]; /* CFG_FW6_PROTO */
    cfg_ip6net fwd_rule_src_net[CFG_FW_RULES];
    cfg_ip6net fwd_rule_dst_net[CFG_FW_RULES];
    char *fwd_rule_dst_port[CFG_FW_RULES];
    char *fwd_rule_action[CFG_FW_RULES]; /* CFG_FW6_ACTION */
    char *fwd_rule_description[CFG_FW_RULES];
    uint32_t loc_enabled;
    uint32_t lim_enabled;
} cfg_fw6;

KESTREL_API extern const cfg_entry CFG_FW6_TABLE[];
KESTREL_API extern const cfg_choice CFG_FW6_ACTION[]; /* texts */
KESTREL_API extern const cfg_choice CFG_FW6_PROTO[];  /* texts */

/* Restarts /etc/rc.d/init.d/fw6. Returns 1 when it ended with status 0,
 * else 0. */
KESTREL_API int cfg_fw6_on_change(void);

/* ---- Site blocking: "settings.fw_site" ---------------------------------- */

typedef struct cfg_fw_site {
    uint32_t enabled;
    char *list;
} cfg_fw_site;

KESTREL_API extern const cfg_entry CFG_FW_SITE_TABLE[];

/* Restarts the DNS service, /etc/rc.d/init.d/dns, which applies the block
 * list. Returns 1 when it ended with status 0, else 0. */
KESTREL_API int cfg_fw_site_on_change(void);

/* ---- IPv4 NAT: "settings.nat" ------------------------------------------- */

typedef struct cfg_nat {
    uint32_t sip_alg;
    uint32_t ftp_helper_enabled;
    uint32_t pptp_helper_enabled;
    char *ftp_helper_ports;
    char *pptp_helper_ports;
    uint32_t masquerade;
    uint32_t default_enabled;
    uint32_t default_ipaddr;
    uint32_t remote_http;
    uint32_t remote_http_port;
    uint32_t remote_https;
    uint32_t remote_https_port;
    uint32_t remote_ftp;
    uint32_t remote_ftp_port;
    uint32_t remote_ssh;
    uint32_t remote_ssh_port;
    uint32_t remote_telnet;
    uint32_t remote_telnet_port;
    uint32_t remote_snmp;
    uint32_t remote_snmp_port;
    char *port_public[CFG_NAT_PORTS];
    char *port_private[CFG_NAT_PORTS];
    uint32_t port_type[CFG_NAT_PORTS]; /* CFG_NAT_PORT_TYPE */
    uint32_t port_ipaddr[CFG_NAT_PORTS];
    char *port_description[CFG_NAT_PORTS];
} cfg_nat;

KESTREL_API extern const cfg_entry CFG_NAT_TABLE[];
KESTREL_API extern const cfg_choice CFG_NAT_PORT_TYPE[]; /* numbers */

/* Restarts /etc/rc.d/init.d/nat. Returns 1 when it ended with status 0,
 * else 0. */
KESTREL_API int cfg_nat_on_change(void);

/* ---- IPv6 NAT: "settings.nat6" ------------------------------------------ */

/* nat64_enabled is the third field but NAT6_NAT64_ENABLED is the 16th line
 * of the file (after NAT6_REMOTE_TELNET_PORT). */
typedef struct cfg_nat6 {
    uint32_t ftp_helper_enabled;
    char *ftp_helper_ports;
    uint32_t nat64_enabled;
    uint32_t masquerade;
    uint32_t default_enabled;
    unsigned char *default_ipaddr;
    uint32_t remote_http;
    uint32_t remote_http_port;
    uint32_t remote_https;
    uint32_t remote_https_port;
    uint32_t remote_ftp;
    uint32_t remote_ftp_port;
    uint32_t remote_ssh;
    uint32_t remote_ssh_port;
    uint32_t remote_telnet;
    uint32_t remote_telnet_port;
    uint32_t remote_snmp;
    uint32_t remote_snmp_port;
    char *port_public[CFG_NAT_PORTS];
    char *port_private[CFG_NAT_PORTS];
    uint32_t port_type[CFG_NAT_PORTS]; /* CFG_NAT6_PORT_TYPE */
    unsigned char *port_ipaddr[CFG_NAT_PORTS];
    char *port_description[CFG_NAT_PORTS];
} cfg_nat6;

KESTREL_API extern const cfg_entry CFG_NAT6_TABLE[];
KESTREL_API extern const cfg_choice CFG_NAT6_PORT_TYPE[]; /* numbers */

/* Restarts /etc/rc.d/init.d/nat6. Returns 1 when it ended with status 0,
 * else 0. */
KESTREL_API int cfg_nat6_on_change(void);

KESTREL_END_DECL

#endif
