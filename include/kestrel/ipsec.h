/*
 * IPsec module ("settings.ipsec"): four tunnels, their record, descriptor
 * table, choice lists, instance labels and the stop/start hooks.
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_IPSEC_H
#define KESTREL_IPSEC_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* Record of CFG_IPSEC_TABLE; element i of every array is tunnel i + 1. */
typedef struct cfg_ipsec {
    uint32_t enabled[4];
    char *description[4];
    char *type[4];
    uint32_t host_ipmode[4];
    char *remote_ipaddr[4];
    char *remote_ipaddr2[4];
    uint32_t tunnel_ipmode[4];
    char *remote_id[4];
    char *local_id[4];
    uint32_t install_routes[4];
    char *remote_network[4];
    char *remote_netmask[4];
    char *remote_network2[4];
    char *remote_netmask2[4];
    char *remote_protoport[4];
    char *local_network[4];
    char *local_netmask[4];
    char *local_network2[4];
    char *local_netmask2[4];
    char *local_protoport[4];
    uint32_t mtu[4];
    char *remote_virtual_network[4];
    char *remote_virtual_mask[4];
    char *local_virtual_ip[4];
    uint32_t cisco_flexvpn[4];
    char *ike_protocol[4];
    char *ike_alg[4];
    char *ike_enc[4];
    char *ike_hash[4];
    char *ike_dh[4];
    uint32_t ike_reauth[4];
    uint32_t xauth_enabled[4];
    char *xauth_mode[4];
    char *xauth_user[4];
    char *xauth_pass[4];
    char *esp_alg[4];
    char *esp_enc[4];
    char *esp_hash[4];
    uint32_t pfs[4];
    char *pfs_dh[4];
    uint32_t key_life[4];
    uint32_t ike_life[4];
    uint32_t rekey_margin[4];
    uint32_t rekey_fuzz[4];
    uint32_t dpd_delay[4];
    uint32_t dpd_timeout[4];
    char *encap[4];
    uint32_t force_encaps[4];
    uint32_t aggressive[4];
    char *authby[4];
    char *psk[4];
    char *remote_psk[4];
    char *ca_cert[4];
    char *remote_cert[4];
    char *local_cert[4];
    char *local_key[4];
    char *local_pass[4];
    char *revocation[4];
    char *debug[4];
} cfg_ipsec;

/* Descriptor table of "settings.ipsec": one index group over tunnels 1-4. */
KESTREL_API extern const cfg_entry CFG_IPSEC_TABLE[];

/* Choice lists. Numeric lists
 * serve CFG_INT_ZERO keys, string lists CFG_STR keys. */
KESTREL_API extern const cfg_choice CFG_IPSEC_ENABLED[];        /* num */
KESTREL_API extern const cfg_choice CFG_IPSEC_TYPE[];           /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_IPMODE[];         /* num */
KESTREL_API extern const cfg_choice CFG_IPSEC_INSTALL_ROUTES[]; /* num */
KESTREL_API extern const cfg_choice CFG_IPSEC_CISCO_FLEXVPN[];  /* num */
KESTREL_API extern const cfg_choice CFG_IPSEC_IKE_PROTOCOL[];   /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_ALG[];            /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_IKE_ENC[];        /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_ESP_ENC[];        /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_HASH[];           /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_DH[];             /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_IKE_REAUTH[];     /* num */
KESTREL_API extern const cfg_choice CFG_IPSEC_XAUTH_ENABLED[];  /* num */
KESTREL_API extern const cfg_choice CFG_IPSEC_XAUTH_MODE[];     /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_PFS[];            /* num */
KESTREL_API extern const cfg_choice CFG_IPSEC_ENCAP[];          /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_FORCE_ENCAPS[];   /* num */
/* Serves IPSEC%s_AGGRESSIVE (the list's name has one S). */
KESTREL_API extern const cfg_choice CFG_IPSEC_AGGRESIVE[];  /* num */
KESTREL_API extern const cfg_choice CFG_IPSEC_AUTHBY[];     /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_REVOCATION[]; /* str */
KESTREL_API extern const cfg_choice CFG_IPSEC_DEBUG[];      /* str */

/* Labels of tunnels 1-4 ("1st" ... "4th"); no end entry. */
KESTREL_API extern const char *const CFG_IPSEC_ID[4];

/* Stops a tunnel's service before its settings are saved: runs
 * /etc/rc.d/init.d/ipsec<index + 1> (or /etc/rc.d/init.d/ipsec for a
 * negative index) with "stop" and waits. Returns 1 when it exited with
 * status 0, else 0. The index is not checked against the tunnel count. */
KESTREL_API int cfg_ipsec_pre_change(int index);
/* The same with "start", after the settings are saved. */
KESTREL_API int cfg_ipsec_post_change(int index);

KESTREL_END_DECL

#endif
