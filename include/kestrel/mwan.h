/*
 * Mobile WAN on two SIMs ("settings.ppp"), SIM PINs and IDs
 * ("settings.sim") and the PPPoE client ("settings.pppoe").
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_MWAN_H
#define KESTREL_MWAN_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* ---- Records ----------------------------------------------------------- */

/* Settings of one SIM. Keys without a number fill block 0 (SIM 1), keys
 * with "2" (PPP_SW_IO_BIN0_2 for sw_io_bin0) block 1 (SIM 2). */
typedef struct cfg_mwan_sim {
    char *apn;                   /* PPP_APN */
    char *username;              /* PPP_USERNAME */
    char *password;              /* PPP_PASSWORD, plain text in the file */
    uint32_t auth;               /* PPP_AUTH (CFG_MWAN_AUTH) */
    uint32_t ipmode;             /* PPP_IPMODE: 4, 6 or 46 */
    uint32_t ipaddr;             /* PPP_IPADDR */
    char *phone;                 /* PPP_PHONE */
    uint32_t mru;                /* PPP_MRU */
    uint32_t mtu;                /* PPP_MTU */
    uint32_t oper;               /* PPP_OPERATOR: operator number */
    uint32_t nettype;            /* PPP_NETTYPE (CFG_MWAN_NETTYPE) */
    uint32_t usepeerdns;         /* PPP_USEPEERDNS: 1 from operator */
    uint32_t dns_ipaddr;         /* PPP_DNS_IPADDR */
    uint32_t dns2_ipaddr;        /* PPP_DNS2_IPADDR */
    unsigned char *dns_ipaddr6;  /* PPP_DNS_IPADDR6: 16 bytes */
    unsigned char *dns2_ipaddr6; /* PPP_DNS2_IPADDR6: 16 bytes */
    uint32_t ping;               /* PPP_PING: edited 0/1/2, stored 0/1 */
    uint32_t ping_bind;          /* PPP_PING_BIND: 0/1, derived */
    char *ping_ipaddr;           /* PPP_PING_IPADDR, as text */
    char *ping_ipaddr6;          /* PPP_PING_IPADDR6, as text */
    uint32_t ping_sintvl;        /* PPP_PING_SINTVL: seconds */
    uint32_t ping_intvl;         /* PPP_PING_INTVL: whole minutes, derived */
    uint32_t ping_tout;          /* PPP_PING_TOUT */
    uint32_t registration_tout;  /* PPP_REGISTRATION_TOUT */
    uint32_t sw_traffic_limit;   /* PPP_SW_TRAFFIC_LIMIT */
    uint32_t sw_traffic_warn;    /* PPP_SW_TRAFFIC_WARN */
    uint32_t sw_traffic_start;   /* PPP_SW_TRAFFIC_START */
    uint32_t sim_enabled;        /* PPP_SIM_ENABLED */
    uint32_t sw_roaming;         /* PPP_SW_ROAMING (CFG_MWAN_SW_ROAMING) */
    uint32_t sw_traffic;         /* PPP_SW_TRAFFIC (CFG_MWAN_SW_TRAFFIC) */
    uint32_t sw_io_bin0;         /* PPP_SW_IO_BIN0 (CFG_MWAN_SW_IO_BIN) */
} cfg_mwan_sim;

/* "settings.ppp" through CFG_MWAN_TABLE. */
typedef struct cfg_mwan {
    uint32_t enabled;        /* PPP_ENABLED */
    cfg_mwan_sim sim[2];     /* element 0: SIM 1, element 1: SIM 2 */
    uint32_t monitoring;     /* PPP_MONITORING (SIM 1) */
    uint32_t default_sim;    /* PPP_DEFAULT_SIM: 1 or 2 */
    uint32_t sw_init_state;  /* PPP_SW_INIT_STATE: 1 online, 2 offline */
    uint32_t sw_failure;     /* PPP_SW_FAILURE */
    uint32_t sw_timeout;     /* PPP_SW_TIMEOUT */
    uint32_t sw_timeout_1st; /* PPP_SW_TIMEOUT_1ST */
    uint32_t sw_timeout_2nd; /* PPP_SW_TIMEOUT_2ND */
    uint32_t sw_timeout_add; /* PPP_SW_TIMEOUT_ADD */
    uint32_t pppoe_bridge;   /* PPP_PPPOE_BRIDGE */
    uint32_t monitoring2;    /* PPP_MONITORING2 (SIM 2) */
} cfg_mwan;

/* "settings.sim" through CFG_SIM_TABLE. */
typedef struct cfg_sim {
    char *pin;  /* SIM_PIN, plain text in the file */
    char *pin2; /* SIM_PIN2 */
    char *id;   /* SIM_ID */
    char *id2;  /* SIM_ID2 */
} cfg_sim;

/* "settings.pppoe" through CFG_PPPOE_TABLE. */
typedef struct cfg_pppoe {
    uint32_t enabled;              /* PPPOE_ENABLED */
    char *username;                /* PPPOE_USERNAME */
    char *password;                /* PPPOE_PASSWORD, plain text in the file */
    uint32_t auth;                 /* PPPOE_AUTH (CFG_PPPOE_AUTH) */
    uint32_t ipmode;               /* PPPOE_IPMODE: 4, 6 or 46 */
    uint32_t mru;                  /* PPPOE_MRU */
    uint32_t mtu;                  /* PPPOE_MTU */
    uint32_t clampmss;             /* PPPOE_CLAMPMSS */
    uint32_t usepeerdns;           /* PPPOE_USEPEERDNS: 1 from server */
    uint32_t primary_dns;          /* PPPOE_PRIMARY_DNS */
    unsigned char *primary_dns6;   /* PPPOE_PRIMARY_DNS6: 16 bytes */
    uint32_t secondary_dns;        /* PPPOE_SECONDARY_DNS */
    unsigned char *secondary_dns6; /* PPPOE_SECONDARY_DNS6: 16 bytes */
    char *iface;                   /* PPPOE_IFACE (CFG_PPPOE_IFACE_SETTINGS) */
} cfg_pppoe;

/* ---- Tables and choice lists ------------------------------------------ */

KESTREL_API extern const cfg_entry CFG_MWAN_TABLE[];
KESTREL_API extern const cfg_entry CFG_SIM_TABLE[];
KESTREL_API extern const cfg_entry CFG_PPPOE_TABLE[];

/* Numeric choice lists. */
KESTREL_API extern const cfg_choice CFG_MWAN_AUTH[];
KESTREL_API extern const cfg_choice CFG_MWAN_IPMODE[];
KESTREL_API extern const cfg_choice CFG_MWAN_NETTYPE[];
KESTREL_API extern const cfg_choice CFG_MWAN_DNS_SETTINGS[];
/* The edited form of PPP_PING: 2 is "enabled + bind". */
KESTREL_API extern const cfg_choice CFG_MWAN_PING[];
/* An on/off switching setting; no key carries its name. */
KESTREL_API extern const cfg_choice CFG_MWAN_SW_ENABLED[];
KESTREL_API extern const cfg_choice CFG_MWAN_SW_ROAMING[];
KESTREL_API extern const cfg_choice CFG_MWAN_SW_TRAFFIC[];
KESTREL_API extern const cfg_choice CFG_MWAN_SW_IO_BIN[];
KESTREL_API extern const cfg_choice CFG_MWAN_DEFAULT_ENT[];
KESTREL_API extern const cfg_choice CFG_MWAN_SW_INIT_STATE[];
KESTREL_API extern const cfg_choice CFG_PPPOE_AUTH[];
KESTREL_API extern const cfg_choice CFG_PPPOE_IPMODE[];
KESTREL_API extern const cfg_choice CFG_PPPOE_DNS_SETTINGS[];
/* String list of the interfaces that can carry PPPoE. Writable:
 * cfg_pppoe_iface_settings() cuts it in place for the life of the
 * process. */
KESTREL_API extern cfg_choice CFG_PPPOE_IFACE_SETTINGS[];

/* ---- Hooks ------------------------------------------------------------- */

/* Router SIM index (2 * module + slot) of a module's SIM slot; -1 when the
 * slot is above 1 or the index would be 2 or more. */
KESTREL_API int cfg_mwan_rtr_sim_get(int module, int slot);
/* Splits a router SIM index into module (index / 2) and slot (index % 2),
 * each stored only through a non-NULL pointer. */
KESTREL_API void cfg_mwan_mod_sim_get(int *module, int *slot, int index);
/* Turns the edited ping settings of count consecutive SIM blocks into their
 * stored form: ping_intvl = ping_sintvl rounded up to minutes, ping_bind =
 * (ping == 2), ping = (ping != 0). The first argument is not read. NULL
 * blocks or a count of 0 change nothing. */
KESTREL_API void cfg_ppp_pre_save(const void *unused, cfg_mwan_sim *blocks, unsigned count);
/* The reverse of cfg_ppp_pre_save() for the ping settings of both SIM
 * blocks of a loaded record: ping becomes 2 where it is on and bound, else
 * 0 or 1, the form that the user edits and cfg_ppp_pre_save() expects. A
 * NULL record is ignored. */
KESTREL_API void cfg_ppp_edit_form(cfg_mwan *rec);
/* Restarts the backup routes (result ignored), then the mobile WAN script;
 * 1 when the latter ends with status 0, else 0. */
KESTREL_API int cfg_ppp_on_change(void);
/* Empties both SIM IDs; the PINs stay. The previous ID texts are neither
 * released nor kept: the caller still owns them. The new IDs are newly
 * allocated "" that the caller releases with free(), like any text that
 * cfg_load() puts into the record. */
KESTREL_API void cfg_sim_pre_save(cfg_sim *sim);
/* Cuts CFG_PPPOE_IFACE_SETTINGS at the first non-VLAN row whose interface
 * the device lacks and returns it. Points to the library's list. */
KESTREL_API cfg_choice *cfg_pppoe_iface_settings(void);
/* Restarts the backup routes (result ignored), then the PPPoE script;
 * 1 when the latter ends with status 0, else 0. */
KESTREL_API int cfg_pppoe_on_change(void);

KESTREL_END_DECL

#endif
