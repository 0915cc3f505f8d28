/*
 * Backup routes ("settings.backrt") and the IPv4 and IPv6 static routes
 * ("settings.statrt", "settings.statrt6").
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_ROUTES_H
#define KESTREL_ROUTES_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* ---- Records ----------------------------------------------------------- */

/* "settings.backrt" through CFG_BACKRT_TABLE. The per-WAN arrays have one
 * element per WAN slot: 0 mobile WAN (BACKRT_MWAN_), 1 PPPoE (BACKRT_PPPOE_),
 * 2 Wi-Fi (BACKRT_WIFI_), 3 ETH0 (BACKRT_ETH0_), 4 ETH1 (BACKRT_ETH1_);
 * slots 5 and 6 have no keys, nor has slot 0 of the ping fields. Elements
 * without a key are neither read nor written. */
typedef struct cfg_backrt {
    uint32_t enabled;        /* BACKRT_ENABLED */
    uint32_t mode;           /* BACKRT_MODE (CFG_BACKRT_MODE) */
    uint32_t wan_enabled[7]; /* BACKRT_<WAN>_ENABLED */
    uint32_t priority[7];    /* BACKRT_<WAN>_PRIORITY: 1 to 5 */
    char *ping_ipaddr[7];    /* BACKRT_<WAN>_PING_IPADDR, slots 1 to 4 */
    char *ping_ipaddr6[7];   /* BACKRT_<WAN>_PING_IPADDR6, slots 1 to 4 */
    uint32_t ping_intvl[7];  /* BACKRT_<WAN>_PING_INTVL, slots 1 to 4 */
    uint32_t ping_tout[7];   /* BACKRT_<WAN>_PING_TOUT, slots 1 to 4 */
    uint32_t weight[7];      /* BACKRT_<WAN>_WEIGHT */
} cfg_backrt;

/* "settings.statrt" through CFG_STATRT_TABLE; element n - 1 is route n. */
typedef struct cfg_statrt {
    uint32_t enabled;          /* STATRT_ENABLED */
    uint32_t route_enabled[8]; /* STATRT_ROUTE<n>_ENABLED */
    uint32_t ipaddr[8];        /* STATRT_ROUTE<n>_IPADDR: network */
    char *ipmask[8];           /* STATRT_ROUTE<n>_IPMASK: mask, as text */
    uint32_t gateway[8];       /* STATRT_ROUTE<n>_GATEWAY */
    uint32_t metric[8];        /* STATRT_ROUTE<n>_METRIC */
    char *iface[8];            /* STATRT_ROUTE<n>_IFACE (CFG_STATRT_IFACE) */
} cfg_statrt;

/* "settings.statrt6" through CFG_STATRT6_TABLE; element n - 1 is route n. */
typedef struct cfg_statrt6 {
    uint32_t enabled;          /* STATRT6_ENABLED */
    uint32_t route_enabled[8]; /* STATRT6_ROUTE<n>_ENABLED */
    unsigned char *ipaddr[8];  /* STATRT6_ROUTE<n>_IPADDR: 16 bytes */
    uint32_t ipmask[8];        /* STATRT6_ROUTE<n>_IPMASK: prefix length */
    unsigned char *gateway[8]; /* STATRT6_ROUTE<n>_GATEWAY: 16 bytes */
    uint32_t metric[8];        /* STATRT6_ROUTE<n>_METRIC */
    char *iface[8];            /* STATRT6_ROUTE<n>_IFACE (CFG_STATRT6_IFACE) */
} cfg_statrt6;

/* ---- Tables and choice lists ------------------------------------------ */

KESTREL_API extern const cfg_entry CFG_BACKRT_TABLE[];
KESTREL_API extern const cfg_entry CFG_STATRT_TABLE[];
KESTREL_API extern const cfg_entry CFG_STATRT6_TABLE[];

/* Choice lists. */
KESTREL_API extern const cfg_choice CFG_BACKRT_MODE[];     /* numeric */
KESTREL_API extern const cfg_choice CFG_BACKRT_PRIORITY[]; /* numeric */
KESTREL_API extern const cfg_choice CFG_STATRT_IFACE[];    /* texts */
KESTREL_API extern const cfg_choice CFG_STATRT6_IFACE[];   /* texts */

/* ---- Hooks ------------------------------------------------------------- */

/* Restarts the backup routes; 1 when the script ends with status 0, else
 * 0. */
KESTREL_API int cfg_backrt_on_change(void);
/* Sends SIGUSR2 to the daemon whose process number /var/run/wend.pid holds;
 * 1 when the signal was delivered, else 0. An unopenable or unreadable pid
 * file is logged (LOG_ERR, the caller's default facility). */
KESTREL_API int cfg_statrt_on_change(void);
/* The same with /var/run/wend6.pid. */
KESTREL_API int cfg_statrt6_on_change(void);

KESTREL_END_DECL

#endif
