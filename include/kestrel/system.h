/*
 * Auxiliary services: SMS control, outgoing e-mail, dynamic DNS, automatic
 * updates, VRRP redundancy, the two serial ports and the module settings.
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_SYSTEM_H
#define KESTREL_SYSTEM_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* ---- SMS ("settings.sms") ---------------------------------------------- */

typedef struct cfg_sms {
    uint32_t recv_commands;
    char *recv_phone_no1;
    char *recv_phone_no2;
    char *recv_phone_no3;
    uint32_t send_powerup;
    uint32_t send_connect;
    uint32_t send_disconnect;
    uint32_t send_traffic;
    uint32_t send_io;
    uint32_t send_timestamp;
    char *send_phone_no1;
    char *send_phone_no2;
    char *send_phone_no3;
    char *unit_id;
    char *io_bin0;
    uint32_t ext_enabled;
    uint32_t ext_baudrate; /* CFG_SMS_EXT_BAUDRATE */
    uint32_t ext2_enabled;
    uint32_t ext2_baudrate; /* CFG_SMS_EXT_BAUDRATE */
    uint32_t tcp_enabled;
    uint32_t tcp_port;
} cfg_sms;

KESTREL_API extern const cfg_entry CFG_SMS_TABLE[];
KESTREL_API extern const cfg_choice CFG_SMS_EXT_BAUDRATE[];

/* Runs /etc/rc.d/init.d/mwan1 restart and, only when that ends with status
 * 0, /etc/rc.d/init.d/sms restart. Returns 0 when mwan1 fails, else 1 when
 * sms ends with status 0, else 0. */
KESTREL_API int cfg_sms_on_change(void);

/* ---- E-mail ("settings.smtp"); no hook --------------------------------- */

/* The table saves SMTP_SERVER, SMTP_PORT, SMTP_SECURE, SMTP_USERNAME,
 * SMTP_PASSWORD, SMTP_EMAIL, in this order, whatever the field order. */
typedef struct cfg_smtp {
    char *server;
    char *username;
    char *password;
    char *email;
    char *secure; /* CFG_SMTP_SECURE */
    uint32_t port;
} cfg_smtp;

KESTREL_API extern const cfg_entry CFG_SMTP_TABLE[];
KESTREL_API extern const cfg_choice CFG_SMTP_SECURE[];

/* ---- Dynamic DNS ("settings.dyndns") ----------------------------------- */

typedef struct cfg_dyndns {
    uint32_t enabled;
    char *hostname;
    char *username;
    char *password;
    uint32_t ipmode; /* CFG_DYNDNS_IPMODE */
    char *server;
} cfg_dyndns;

KESTREL_API extern const cfg_entry CFG_DYNDNS_TABLE[];
KESTREL_API extern const cfg_choice CFG_DYNDNS_IPMODE[];

/* Runs /etc/rc.d/init.d/dyndns restart; 1 on status 0, else 0. */
KESTREL_API int cfg_dyndns_on_change(void);

/* ---- Automatic updates ("settings.autoup") ----------------------------- */

typedef struct cfg_autoup {
    uint32_t config;
    char *config_pass;
    uint32_t firmware;
    uint32_t spare; /* no key: cfg_load and cfg_save leave it alone */
    char *base_url;
    char *unit_id;
    uint32_t hour; /* CFG_AUTOUP_HOUR: 0 dynamic, 1 to 24 */
    uint32_t length;
    uint32_t skip_tls;
    uint32_t use_custom_cert;
    char *custom_cert;
} cfg_autoup;

KESTREL_API extern const cfg_entry CFG_AUTOUP_TABLE[];
KESTREL_API extern const cfg_choice CFG_AUTOUP_HOUR[];

/* Runs /etc/rc.d/init.d/autoup restart; 1 on status 0, else 0. */
KESTREL_API int cfg_autoup_on_change(void);

/* ---- VRRP ("settings.vrrp"), two instances ----------------------------- */

/* Element 0 holds the VRRP_ keys, element 1 the VRRP2_ keys; a saved file
 * holds all first-instance lines before the second instance's. */
typedef struct cfg_vrrp {
    uint32_t enabled[2];
    uint32_t version[2]; /* CFG_VRRP_VERSION */
    char *server_ipaddr[2];
    uint32_t server_id[2];
    uint32_t host_prio[2];
    uint32_t ping[2];
    char *ping_ipaddr[2];
    uint32_t ping_intvl[2];
    uint32_t ping_tout[2];
    uint32_t ping_probes[2];
    uint32_t monitoring[2];
} cfg_vrrp;

KESTREL_API extern const cfg_entry CFG_VRRP_TABLE[];
KESTREL_API extern const cfg_choice CFG_VRRP_VERSION[];
/* Labels of the two instances, "1st" and "2nd"; no end entry. */
KESTREL_API extern const char *const CFG_VRRP_ID[2];

/* Runs /etc/rc.d/init.d/vrrp restart (both instances); 1 on status 0,
 * else 0. */
KESTREL_API int cfg_vrrp_on_change(void);

/* ---- Serial ports ("settings.port"), two ports ------------------------- */

/* Element 0 holds the PORT_ keys, element 1 the PORT2_ keys; a saved file
 * holds all first-port lines before the second port's. */
typedef struct cfg_port {
    uint32_t enabled[2];
    uint32_t baudrate[2];  /* CFG_PORT_BAUDRATE */
    uint32_t databits[2];  /* CFG_PORT_DATABITS */
    char *parity[2];       /* CFG_PORT_PARITY */
    uint32_t stopbits[2];  /* CFG_PORT_STOPBITS */
    uint32_t handshake[2]; /* CFG_PORT_HANDSHAKE */
    uint32_t split[2];
    char *proto[2]; /* CFG_PORT_PROTO */
    char *mode[2];  /* CFG_PORT_MODE */
    char *ipaddr[2];
    uint32_t port[2];
    uint32_t inact_time[2];
    uint32_t reject_new[2];
    uint32_t keepalive[2];
    uint32_t keepalive_time[2];
    uint32_t keepalive_intvl[2];
    uint32_t keepalive_probes[2];
    uint32_t use_cd[2];
    uint32_t use_dtr[2];
} cfg_port;

KESTREL_API extern const cfg_entry CFG_PORT_TABLE[];
KESTREL_API extern const cfg_choice CFG_PORT_MODE[];
KESTREL_API extern const cfg_choice CFG_PORT_PROTO[];
KESTREL_API extern const cfg_choice CFG_PORT_HANDSHAKE[];
KESTREL_API extern const cfg_choice CFG_PORT_STOPBITS[];
KESTREL_API extern const cfg_choice CFG_PORT_PARITY[];
KESTREL_API extern const cfg_choice CFG_PORT_DATABITS[];
KESTREL_API extern const cfg_choice CFG_PORT_BAUDRATE[];

/* Runs /etc/rc.d/init.d/port<number> restart with the number as given (1
 * gives port1, 0 port0, -1 port-1); 1 on status 0, else 0. */
KESTREL_API int cfg_port_on_change(int number);

/* ---- Module settings ("settings.module"); no list, no hook ------------- */

typedef struct cfg_module {
    uint32_t config_level;
    char *api_url;
} cfg_module;

KESTREL_API extern const cfg_entry CFG_MODULE_TABLE[];

KESTREL_END_DECL

#endif
