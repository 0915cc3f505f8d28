/*
 * L2TP and PPTP tunnels: one tunnel each, acting as server or client.
 * Module files "settings.l2tp" and "settings.pptp".
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_VPN_H
#define KESTREL_VPN_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* ---- L2TP ("settings.l2tp") -------------------------------------------- */

/* Record of CFG_L2TP_TABLE. */
typedef struct cfg_l2tp {
    uint32_t enabled;
    uint32_t client;     /* CFG_L2TP_CLIENT: 0 server, 1 client */
    char *server_ipaddr; /* free text */
    uint32_t client_ipaddr_lo;
    uint32_t client_ipaddr_hi;
    uint32_t local_ipaddr;
    uint32_t remote_ipaddr;
    uint32_t remote_network;
    uint32_t remote_netmask;
    uint32_t mru;
    uint32_t mtu;
    char *username;
    char *password;
} cfg_l2tp;

KESTREL_API extern const cfg_entry CFG_L2TP_TABLE[];
KESTREL_API extern const cfg_choice CFG_L2TP_CLIENT[];

/* Runs /etc/rc.d/init.d/l2tp restart; 1 when it ends with status 0, else 0. */
KESTREL_API int cfg_l2tp_on_change(void);

/* ---- PPTP ("settings.pptp") -------------------------------------------- */

/* Record of CFG_PPTP_TABLE. */
typedef struct cfg_pptp {
    uint32_t enabled;
    uint32_t client;     /* CFG_PPTP_CLIENT: 0 server, 1 client */
    char *server_ipaddr; /* free text */
    uint32_t local_ipaddr;
    uint32_t remote_ipaddr;
    uint32_t remote_network;
    uint32_t remote_netmask;
    uint32_t mru;
    uint32_t mtu;
    char *username;
    char *password;
} cfg_pptp;

KESTREL_API extern const cfg_entry CFG_PPTP_TABLE[];
KESTREL_API extern const cfg_choice CFG_PPTP_CLIENT[];

/* Runs /etc/rc.d/init.d/pptp restart; 1 when it ends with status 0, else 0. */
KESTREL_API int cfg_pptp_on_change(void);

KESTREL_END_DECL

#endif
