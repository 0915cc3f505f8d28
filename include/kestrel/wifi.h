/*
 * Wi-Fi access points ("settings.wifi_ap") and station ("settings.wifi_sta"):
 * records, descriptor tables, choice lists and hooks.
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_WIFI_H
#define KESTREL_WIFI_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* ---- Access points --------------------------------------------------------- */

/* The RADIUS servers of one access point. */
typedef struct cfg_wifi_ap_radius {
    char *auth_addr;
    char *auth_pass; /* Base64 in the file */
    uint32_t auth_port;
    char *acct_addr;
    char *acct_pass; /* Base64 in the file */
    uint32_t acct_port;
} cfg_wifi_ap_radius;

/* Two access points on one radio: [0] AP 1 (WIFI_AP_ keys), [1] AP 2
 * (WIFI_AP2_ keys). The radio settings (ccode, hwmode, channel, follow_sta,
 * ht40, short_gi) are kept per access point; cfg_wifi_ap_pre_save() makes
 * the two copies equal. */
typedef struct cfg_wifi_ap {
    uint32_t enabled[2];
    uint32_t ipaddr[2];
    uint32_t netmask[2];
    uint32_t bridged[2];
    uint32_t dhcp_pool_enabled[2];
    uint32_t dhcp_pool_lo[2];
    uint32_t dhcp_pool_hi[2];
    uint32_t dhcp_lease_time[2];
    uint32_t spare[2]; /* no key: never read or written */
    unsigned char *ipaddr6[2];
    uint32_t netmask6[2]; /* prefix length */
    unsigned char *dhcp_pool_lo6[2];
    unsigned char *dhcp_pool_hi6[2];
    uint32_t dhcp_lease_time6[2];
    uint32_t pd_enabled[2];
    uint32_t pd_subnet_id[2];
    uint32_t pd_subnet_id_width[2];
    char *ssid[2]; /* plain text in the file */
    uint32_t bcastssid[2];
    uint32_t ssid_isolate[2];
    uint32_t isolate[2];
    uint32_t wmm[2];
    char *ccode[2];         /* radio setting */
    char *hwmode[2];        /* radio setting */
    uint32_t channel[2];    /* radio setting */
    uint32_t follow_sta[2]; /* radio setting */
    uint32_t ht40[2];       /* radio setting */
    uint32_t short_gi[2];   /* radio setting */
    char *authby[2];
    char *encrypt[2];
    char *wepkeytype[2];
    uint32_t wepkeydef[2]; /* 0 to 3 */
    char *wepkey[2][4];    /* Base64 in the file */
    char *wpapsktype[2];
    char *wpapsk[2]; /* Base64 in the file */
    cfg_wifi_ap_radius radius[2];
    char *acclsttype[2];
    char *acclst[2]; /* Base64 in the file */
    uint32_t sysloglev[2];
    char *extra_opts[2]; /* Base64 in the file */
} cfg_wifi_ap;

/* 94 rows: AP 1's 47 rows, then AP 2's. */
KESTREL_API extern const cfg_entry CFG_WIFI_AP_TABLE[];

/* ---- Station ---------------------------------------------------------------- */

/* The enterprise login of the station. */
typedef struct cfg_wifi_sta_radius {
    char *eap_auth;   /* "PEAP" or "TLS" */
    char *ca_cert;    /* Base64 in the file */
    char *local_cert; /* Base64 in the file */
    char *local_key;  /* Base64 in the file */
    char *identity;   /* plain text in the file */
    char *password;   /* Base64 in the file */
} cfg_wifi_sta_radius;

typedef struct cfg_wifi_sta {
    uint32_t enabled;
    char *bootproto; /* "static" or "dhcp" */
    uint32_t ipaddr;
    uint32_t netmask;
    uint32_t gateway;
    uint32_t primary_dns;
    uint32_t secondary_dns;
    char *bootproto6;
    unsigned char *ipaddr6;
    uint32_t netmask6; /* prefix length */
    unsigned char *gateway6;
    unsigned char *primary_dns6;
    unsigned char *secondary_dns6;
    char *ssid; /* plain text in the file */
    uint32_t probe_ssid;
    char *ccode; /* stored as entered */
    char *authby;
    char *encrypt;
    char *wepkeytype;
    uint32_t wepkeydef; /* 0 to 3 */
    char *wepkey[4];    /* Base64 in the file */
    char *wpapsktype;
    char *wpapsk; /* Base64 in the file */
    cfg_wifi_sta_radius radius;
    uint32_t spare[2]; /* no key: never read or written */
    uint32_t sysloglev;
    char *extra_opts; /* Base64 in the file */
} cfg_wifi_sta;

/* 34 rows. */
KESTREL_API extern const cfg_entry CFG_WIFI_STA_TABLE[];

/* ---- Choice lists of both modules. Numeric lists hold numbers, the others
 * texts. ------------------------------------------------------------------ */

KESTREL_API extern const cfg_choice CFG_WIFI_OPTION[];    /* numbers */
KESTREL_API extern const cfg_choice CFG_WIFI_SYSLOGLEV[]; /* numbers */
KESTREL_API extern const cfg_choice CFG_WIFI_WPAPSKTYPE_AP[];
KESTREL_API extern const cfg_choice CFG_WIFI_WPAPSKTYPE_STA[];
KESTREL_API extern const cfg_choice CFG_WIFI_WEPKEYDEF[]; /* numbers */
KESTREL_API extern const cfg_choice CFG_WIFI_WEPKEYTYPE[];
KESTREL_API extern const cfg_choice CFG_WIFI_ENCRYPT[];
KESTREL_API extern const cfg_choice CFG_WIFI_AUTHBY[];
KESTREL_API extern const cfg_choice CFG_WIFI_AP_ACCLSTTYPE[];
KESTREL_API extern const cfg_choice CFG_WIFI_AP_BRIDGED[]; /* numbers */
/* Channel widths, by the radio's abilities (offer the one that fits). */
KESTREL_API extern const cfg_choice CFG_WIFI_BANDWIDTH_40[];  /* numbers */
KESTREL_API extern const cfg_choice CFG_WIFI_BANDWIDTH_80[];  /* numbers */
KESTREL_API extern const cfg_choice CFG_WIFI_BANDWIDTH_160[]; /* numbers */
/* Hardware modes, by the radio's abilities (offer the one that fits). */
KESTREL_API extern const cfg_choice CFG_WIFI_HWMODE_BGN[];
KESTREL_API extern const cfg_choice CFG_WIFI_HWMODE_BGNA[];
KESTREL_API extern const cfg_choice CFG_WIFI_HWMODE_BGNAC[];
KESTREL_API extern const cfg_choice CFG_WIFI_HWMODE_GNACAX[];
KESTREL_API extern const cfg_choice CFG_WIFI_AP_BCASTSSID[];    /* numbers */
KESTREL_API extern const cfg_choice CFG_WIFI_AP_SSID_ISOLATE[]; /* numbers */
KESTREL_API extern const cfg_choice CFG_WIFI_STA_EAP_AUTH[];
KESTREL_API extern const cfg_choice CFG_WIFI_STA_BOOTPROTO[];

/* ---- Hooks ------------------------------------------------------------------ */

/* Prepares access point ap (0 or 1; any other index changes nothing) for
 * cfg_save(): upper-cases the first two characters of its country code in
 * place, gives the other access point of the radio its radio settings
 * (the country code and hardware mode as newly allocated copies), and
 * replaces its WEP keys, pre-shared key, RADIUS secrets, access list and
 * extra options with newly allocated Base64 texts. No text is released:
 * the other access point's previous country code and hardware mode and
 * ap's previous secret texts stay the caller's, who keeps its pointers to
 * them and releases them with free(); the new texts are released with
 * free() like any loaded text. */
KESTREL_API void cfg_wifi_ap_pre_save(cfg_wifi_ap *rec, int ap);
/* Runs /etc/rc.d/init.d/wifi<ap / 2 rounded down, + 1> restart (access
 * points 0 and 1 share wifi1). When exit_code is not NULL it receives the script's exit
 * code, or 0 when the script did not end normally. Returns 1 when the wait
 * status is 0, else 0. */
KESTREL_API int cfg_wifi_ap_on_change(int *exit_code, int ap);
/* Number of enabled access points (0 to 2) of radio 0; 0 for any other
 * radio. With a NULL record, "settings.wifi_ap" of the active profile is
 * loaded into a private record and released again. */
KESTREL_API int cfg_wifi_ap_active(const cfg_wifi_ap *rec, int radio);

/* Prepares the station (index 0; the index is not used) for cfg_save():
 * replaces its WEP keys, pre-shared key, CA certificate, own certificate,
 * own key, enterprise password and extra options with newly allocated
 * Base64 texts. The previous texts are not released: the caller keeps its
 * pointers to them and releases them with free(); the new texts are
 * released with free() like any loaded text. */
KESTREL_API void cfg_wifi_sta_pre_save(cfg_wifi_sta *rec, int sta);
/* Restarts /etc/rc.d/init.d/backrt (its result is ignored), then runs
 * /etc/rc.d/init.d/wifi<sta + 1> restart. exit_code and the result as for
 * cfg_wifi_ap_on_change(). */
KESTREL_API int cfg_wifi_sta_on_change(int *exit_code, int sta);
/* 1 when station sta is 0 and enabled, else 0. With a NULL record,
 * "settings.wifi_sta" of the active profile is loaded into a private
 * record and released again. */
KESTREL_API int cfg_wifi_sta_active(const cfg_wifi_sta *rec, int sta);

KESTREL_END_DECL

#endif
