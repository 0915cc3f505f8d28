/*
 * Tunnel modules with four tunnels each: OpenVPN ("settings.openvpn"),
 * WireGuard ("settings.wireguard") and GRE ("settings.gre"): records,
 * descriptor tables, choice lists, instance labels and restart hooks.
 *
 * In every record element i of each array is tunnel i + 1.
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_TUNNELS_H
#define KESTREL_TUNNELS_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* ---- OpenVPN ------------------------------------------------------------ */

/* Record of CFG_OPENVPN_TABLE. seclevel lies after password, although its
 * key comes right after OPENVPN%s_SECURITY in the file. */
typedef struct cfg_openvpn {
    uint32_t enabled[4];
    char *description[4];
    char *if_type[4];
    char *proto[4];
    uint32_t port[4];
    char *remote_ipaddr[4];
    char *remote_ipaddr2[4];
    uint32_t remote_network[4];
    uint32_t remote_netmask[4];
    uint32_t redirect_gw[4];
    uint32_t local_if_ipaddr[4];
    uint32_t remote_if_ipaddr[4];
    unsigned char *remote_network6[4];
    uint32_t remote_prefix6[4];
    unsigned char *local_if_ipaddr6[4];
    unsigned char *remote_if_ipaddr6[4];
    uint32_t ping_intvl[4];
    uint32_t ping_tout[4];
    uint32_t reneg_sec[4];
    uint32_t fragment[4];
    char *comp[4];
    uint32_t nat[4];
    char *auth[4];
    char *security[4];
    char *secret[4];
    char *ca_cert[4];
    char *dh_params[4];
    char *local_cert[4];
    char *local_key[4];
    char *local_passphrase[4];
    char *username[4];
    char *password[4];
    uint32_t seclevel[4];
    char *extra_opts[4];
} cfg_openvpn;

KESTREL_API extern const cfg_entry CFG_OPENVPN_TABLE[];

/* Choice lists. */
KESTREL_API extern const cfg_choice CFG_OPENVPN_ENABLED[];     /* num */
KESTREL_API extern const cfg_choice CFG_OPENVPN_IF_TYPE[];     /* str */
KESTREL_API extern const cfg_choice CFG_OPENVPN_PROTO[];       /* str */
KESTREL_API extern const cfg_choice CFG_OPENVPN_REDIRECT_GW[]; /* num */
KESTREL_API extern const cfg_choice CFG_OPENVPN_COMP[];        /* str */
KESTREL_API extern const cfg_choice CFG_OPENVPN_NAT[];         /* num */
KESTREL_API extern const cfg_choice CFG_OPENVPN_AUTH[];        /* str */
KESTREL_API extern const cfg_choice CFG_OPENVPN_SECURITY[];    /* str */
KESTREL_API extern const cfg_choice CFG_OPENVPN_SECLEVEL[];    /* num */

/* Labels of tunnels 1-4 ("1st" ... "4th"); no end entry. */
KESTREL_API extern const char *const CFG_OPENVPN_ID[4];

/* Restarts a tunnel: runs /etc/rc.d/init.d/openvpn<index + 1> (or
 * /etc/rc.d/init.d/openvpn for a negative index) with "restart" and waits.
 * Returns 1 when it exited with status 0, else 0. */
KESTREL_API int cfg_openvpn_on_change(int index);

/* ---- WireGuard ---------------------------------------------------------- */

/* Record of CFG_WIREGUARD_TABLE. */
typedef struct cfg_wireguard {
    uint32_t enabled[4];
    char *description[4];
    uint32_t host_ipmode[4];
    char *remote_ipaddr[4];
    uint32_t remote_port[4];
    uint32_t local_port[4];
    uint32_t nat_t[4];
    char *if_ipv4addr[4];
    uint32_t if_ipv4prefix[4];
    char *if_ipv6addr[4];
    uint32_t if_ipv6prefix[4];
    uint32_t install_routes[4];
    char *ts[4];
    char *remote_subnet1[4];
    char *remote_subnet2[4];
    char *remote_subnet3[4];
    char *remote_subnet4[4];
    char *psk[4];
    char *local_privkey[4];
    char *local_pubkey[4];
    char *remote_pubkey[4];
} cfg_wireguard;

KESTREL_API extern const cfg_entry CFG_WIREGUARD_TABLE[];

/* Choice lists. The numeric ones
 * serve CFG_INT keys, so their 0 is saved as the empty value. */
KESTREL_API extern const cfg_choice CFG_WIREGUARD_HOST_IPMODE[];    /* num */
KESTREL_API extern const cfg_choice CFG_WIREGUARD_NAT_T[];          /* num */
KESTREL_API extern const cfg_choice CFG_WIREGUARD_INSTALL_ROUTES[]; /* num */
KESTREL_API extern const cfg_choice CFG_WIREGUARD_TS[];             /* str */

/* Labels of tunnels 1-4 ("1st" ... "4th"); no end entry. */
KESTREL_API extern const char *const CFG_WIREGUARD_ID[4];

/* Restarts a tunnel: /etc/rc.d/init.d/wireguard<index + 1> (or .../wireguard
 * for a negative index) with "restart". Returns 1 on exit status 0, else 0. */
KESTREL_API int cfg_wireguard_on_change(int index);

/* ---- GRE ---------------------------------------------------------------- */

/* Record of CFG_GRE_TABLE. */
typedef struct cfg_gre {
    uint32_t enabled[4];
    char *description[4];
    uint32_t remote_ipaddr[4];
    uint32_t local_ipaddr[4];
    uint32_t remote_network[4];
    uint32_t remote_netmask[4];
    uint32_t src_ipaddr[4];
    uint32_t dst_ipaddr[4];
    uint32_t multicast[4];
    char *psk[4];
} cfg_gre;

KESTREL_API extern const cfg_entry CFG_GRE_TABLE[];

/* Choice lists. */
KESTREL_API extern const cfg_choice CFG_GRE_ENABLED[];   /* num */
KESTREL_API extern const cfg_choice CFG_GRE_MULTICAST[]; /* num */

/* Labels of tunnels 1-4 ("1st" ... "4th"); no end entry. */
KESTREL_API extern const char *const CFG_GRE_ID[4];

/* Restarts a tunnel: /etc/rc.d/init.d/gre<index + 1> (or .../gre for a
 * negative index) with "restart". Returns 1 on exit status 0, else 0. */
KESTREL_API int cfg_gre_on_change(int index);

KESTREL_END_DECL

#endif
