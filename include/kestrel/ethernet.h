/*
 * Ethernet ports ("settings.eth") and VLAN interfaces ("settings.vlan"):
 * records, descriptor tables, choice lists and hooks.
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_ETHERNET_H
#define KESTREL_ETHERNET_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* ---- Ethernet ------------------------------------------------------------ */

/* The two Ethernet ports. Three-element fields: [0] first port (ETH_ keys),
 * [1] second port (ETH2_ keys), [2] filled by no key (cfg_load and cfg_save
 * leave it as the caller set it). Two-element fields: one per port.
 * Static leases: [port][lease - 1]. */
typedef struct cfg_eth {
    char *bootproto[3]; /* "static" or "dhcp" */
    uint32_t ipaddr[3];
    uint32_t netmask[3];
    uint32_t bridged[3]; /* 0 or 1 */
    char *media[3];      /* "" is auto-negotiation */
    uint32_t mtu[3];
    uint32_t gateway[3];
    uint32_t primary_dns[3];
    uint32_t secondary_dns[3];
    uint32_t dhcp_pool_enabled[2];
    uint32_t dhcp_pool_lo[2];
    uint32_t dhcp_pool_hi[2];
    uint32_t dhcp_stat_enabled[2];
    char *dhcp_stat_mac[2][6]; /* released by cfg_eth_free() */
    uint32_t dhcp_stat_ipaddr[2][6];
    uint32_t dhcp_lease_time[2];
    char *bootproto6[3];
    unsigned char *ipaddr6[3];
    uint32_t netmask6[3]; /* prefix length */
    unsigned char *gateway6[3];
    unsigned char *primary_dns6[3];
    unsigned char *secondary_dns6[3];
    unsigned char *dhcp_pool_lo6[2];
    unsigned char *dhcp_pool_hi6[2];
    uint32_t dhcp_lease_time6[2];
    unsigned char *dhcp_stat_ipaddr6[2][6];
    uint32_t pd_enabled[3];
    uint32_t pd_subnet_id[3];
    uint32_t pd_subnet_id_width[3];
    uint32_t ieee8021x_enabled[3];
    char *ieee8021x_method[3];     /* "PEAP" or "TLS" */
    char *ieee8021x_ca_cert[3];    /* Base64 in the file */
    char *ieee8021x_local_cert[3]; /* Base64 in the file */
    char *ieee8021x_local_key[3];  /* Base64 in the file */
    char *ieee8021x_identity[3];   /* plain text in the file */
    char *ieee8021x_password[3];   /* Base64 in the file */
} cfg_eth;

/* 72 rows: the first port's 36 rows, then the second port's. */
KESTREL_API extern const cfg_entry CFG_ETH_TABLE[];

/* Choice lists. */
KESTREL_API extern const cfg_choice CFG_ETH_IEEE8021X_METHOD[]; /* texts */
KESTREL_API extern const cfg_choice CFG_ETH_MEDIA[];            /* texts */
KESTREL_API extern const cfg_choice CFG_ETH_BRIDGED[];          /* numbers */
KESTREL_API extern const cfg_choice CFG_ETH_BOOTPROTO[];        /* texts */

/* Base64-encodes the 802.1X CA certificate, own certificate, own key and
 * password of port (0 first, 1 second; any other index changes nothing).
 * Each field then points to a newly allocated text; the previous texts are
 * NOT released: the caller keeps its pointers to them and releases them
 * with free(), and releases the new texts with free() like any loaded
 * text. Call it once per edited port, right before cfg_save(). */
KESTREL_API void cfg_eth_pre_save(cfg_eth *rec, int port);
/* Restarts /etc/rc.d/init.d/backrt (waits), then starts
 * /etc/rc.d/init.d/eth restart without waiting. Always returns 1. */
KESTREL_API int cfg_eth_on_change(void);
/* Releases the twelve static-lease MAC texts with free() and sets them to
 * NULL; the record's other texts and addresses stay the caller's. A NULL
 * record is ignored. */
KESTREL_API void cfg_eth_free(cfg_eth *rec);

/* ---- VLAN ---------------------------------------------------------------- */

/* Three VLAN interfaces: [0] VLAN 1 (VLAN_ keys), [1] VLAN 2 (VLAN2_),
 * [2] VLAN 3 (VLAN3_). Static leases: [vlan][lease - 1]. */
typedef struct cfg_vlan {
    uint32_t enabled[3];
    char *bootproto[3]; /* "static" or "dhcp" */
    uint32_t ipaddr[3];
    uint32_t netmask[3];
    char *iface[3]; /* "eth0" or "eth1" */
    uint32_t id[3];
    uint32_t mtu[3];
    uint32_t dhcp_pool_enabled[3];
    uint32_t dhcp_pool_lo[3];
    uint32_t dhcp_pool_hi[3];
    uint32_t dhcp_stat_enabled[3];
    char *dhcp_stat_mac[3][6]; /* released by cfg_vlan_free() */
    uint32_t dhcp_stat_ipaddr[3][6];
    uint32_t dhcp_lease_time[3];
    char *bootproto6[3];
    unsigned char *ipaddr6[3];
    uint32_t netmask6[3]; /* prefix length */
    unsigned char *dhcp_pool_lo6[3];
    unsigned char *dhcp_pool_hi6[3];
    uint32_t dhcp_lease_time6[3];
    unsigned char *dhcp_stat_ipaddr6[3][6];
    uint32_t pd_enabled[3];
    uint32_t pd_subnet_id[3];
    uint32_t pd_subnet_id_width[3];
} cfg_vlan;

/* 72 rows: 24 per VLAN, VLAN 1 first. */
KESTREL_API extern const cfg_entry CFG_VLAN_TABLE[];

/* Texts. */
KESTREL_API extern const cfg_choice CFG_VLAN_BOOTPROTO[];
/* The Ethernet interfaces a VLAN can run on ("ETH0" = "eth0", "ETH1" =
 * "eth1"). Writable: the first
 * cfg_vlan_iface_settings() that finds an interface missing cuts the list
 * there for the rest of the process. */
KESTREL_API extern cfg_choice CFG_VLAN_IFACE_SETTINGS[];
/* "1st", "2nd", "3rd": no end entry. */
KESTREL_API extern const char *const CFG_VLAN_ID[3];

/* Cuts CFG_VLAN_IFACE_SETTINGS at its first row whose interface does not
 * exist and returns it. Points into the library's list; valid for the life
 * of the process. */
KESTREL_API cfg_choice *cfg_vlan_iface_settings(void);
/* Runs /etc/rc.d/init.d/vlan<index + 1> restart, or .../vlan for a
 * negative index. Returns 1 when its wait status is 0, else 0. */
KESTREL_API int cfg_vlan_on_change(int index);
/* Releases the eighteen static-lease MAC texts with free() and sets them to
 * NULL; the record's other texts and addresses stay the caller's. A NULL
 * record is ignored. */
KESTREL_API void cfg_vlan_free(cfg_vlan *rec);

KESTREL_END_DECL

#endif
