/*
 * Management access and system services: web server ("settings.http"),
 * SSH ("settings.ssh"), Telnet ("settings.telnet"), FTP ("settings.ftp"),
 * SNMP ("settings.snmp"), login authentication ("settings.pam"), system log
 * ("settings.syslog") and time ("settings.ntp").
 *
 * Records are filled by cfg_load() and written by cfg_save() with the
 * table named after them.
 * Return values and ownership: see kestrel/common.h; choice lists end as
 * kestrel/catalogue.h says of cfg_choice.
 */
#ifndef KESTREL_SERVICES_H
#define KESTREL_SERVICES_H

#include "kestrel/catalogue.h"

KESTREL_BEGIN_DECL

/* ---- Web server: "settings.http" ---------------------------------------- */

typedef struct cfg_http {
    uint32_t enable_http;
    uint32_t enable_https;
    char *tls_min_proto; /* CFG_HTTP_TLS_MIN_PROTO */
    uint32_t session_timeout;
    char *login_banner;
} cfg_http;

KESTREL_API extern const cfg_entry CFG_HTTP_TABLE[];
KESTREL_API extern const cfg_choice CFG_HTTP_TLS_MIN_PROTO[]; /* texts */

/* Restarts /etc/rc.d/init.d/http. Returns 1 when it ended with status 0,
 * else 0. */
KESTREL_API int cfg_http_on_change(void);

/* ---- SSH: "settings.ssh" ------------------------------------------------ */

typedef struct cfg_ssh {
    uint32_t enabled;
    uint32_t port;
    uint32_t session_timeout;
    char *login_banner;
} cfg_ssh;

KESTREL_API extern const cfg_entry CFG_SSH_TABLE[];
/* The SSH key types by name (texts); no key of "settings.ssh" stores them. */
KESTREL_API extern const cfg_choice CFG_SSH_KEY_TYPE[];

/* Restarts /etc/rc.d/init.d/ssh. Returns 1 when it ended with status 0,
 * else 0. */
KESTREL_API int cfg_ssh_on_change(void);

/* ---- Telnet: "settings.telnet" ------------------------------------------ */

typedef struct cfg_telnet {
    uint32_t enabled;
    uint32_t max_sessions;
} cfg_telnet;

KESTREL_API extern const cfg_entry CFG_TELNET_TABLE[];

/* Restarts /etc/rc.d/init.d/inet, shared with FTP. Returns 1 when it ended
 * with status 0, else 0. */
KESTREL_API int cfg_telnet_on_change(void);

/* ---- FTP: "settings.ftp" ------------------------------------------------ */

typedef struct cfg_ftp {
    uint32_t enabled;
    uint32_t max_sessions;
    uint32_t session_timeout;
} cfg_ftp;

KESTREL_API extern const cfg_entry CFG_FTP_TABLE[];

/* Restarts /etc/rc.d/init.d/inet, shared with Telnet. Returns 1 when it
 * ended with status 0, else 0. */
KESTREL_API int cfg_ftp_on_change(void);

/* ---- SNMP: "settings.snmp" ---------------------------------------------- */

typedef struct cfg_snmp {
    uint32_t enabled;
    char *name;
    char *location;
    char *contact;
    char *custom;
    uint32_t v1_enabled;
    char *community_ro;
    char *community;
    uint32_t v3_enabled;
    char *username_ro;
    char *auth_ro; /* CFG_SNMP_AUTHENTICATION */
    char *auth_password_ro;
    char *priv_ro; /* CFG_SNMP_PRIVACY */
    char *priv_password_ro;
    char *username;
    char *auth; /* CFG_SNMP_AUTHENTICATION */
    char *auth_password;
    char *priv; /* CFG_SNMP_PRIVACY */
    char *priv_password;
    uint32_t io_enabled;
    uint32_t mbus_enabled;
    uint32_t mbus_baudrate; /* CFG_SNMP_MBUS_BAUDRATE */
    char *mbus_parity;      /* CFG_SNMP_MBUS_PARITY */
    uint32_t mbus_stopbits; /* CFG_SNMP_MBUS_STOPBITS */
    uint32_t report_enabled;
    char *report_ipaddr;
    uint32_t report_period;
} cfg_snmp;

KESTREL_API extern const cfg_entry CFG_SNMP_TABLE[];
KESTREL_API extern const cfg_choice CFG_SNMP_AUTHENTICATION[]; /* texts */
KESTREL_API extern const cfg_choice CFG_SNMP_PRIVACY[];        /* texts */
KESTREL_API extern const cfg_choice CFG_SNMP_MBUS_BAUDRATE[];  /* numbers */
KESTREL_API extern const cfg_choice CFG_SNMP_MBUS_PARITY[];    /* texts */
KESTREL_API extern const cfg_choice CFG_SNMP_MBUS_STOPBITS[];  /* numbers */

/* Restarts /etc/rc.d/init.d/snmp. Returns 1 when it ended with status 0,
 * else 0. */
KESTREL_API int cfg_snmp_on_change(void);

/* ---- Login authentication: "settings.pam" ------------------------------- */

#define CFG_PAM_SERVERS 2

/* debug is the last field but PAM_DEBUG is written before
 * PAM_PW_COMPLEXITY and PAM_PW_EXPIRATION. */
typedef struct cfg_pam {
    uint32_t mode; /* CFG_PAM_MODE */
    uint32_t radius_enabled[CFG_PAM_SERVERS];
    char *radius_server[CFG_PAM_SERVERS];
    uint32_t radius_port[CFG_PAM_SERVERS];
    char *radius_secret[CFG_PAM_SERVERS];
    uint32_t radius_timeout[CFG_PAM_SERVERS];
    char *tacplus_login; /* CFG_PAM_TACPLUS_LOGIN */
    uint32_t tacplus_timeout;
    uint32_t tacplus_enabled[CFG_PAM_SERVERS];
    char *tacplus_server[CFG_PAM_SERVERS];
    uint32_t tacplus_port[CFG_PAM_SERVERS];
    char *tacplus_secret[CFG_PAM_SERVERS];
    uint32_t take_over_users; /* CFG_PAM_TAKE_OVER_USERS */
    char *default_role;       /* CFG_PAM_DEFAULT_ROLE */
    uint32_t tfa_type;        /* CFG_PAM_TFA_TYPE */
    uint32_t fail_delay;
    uint32_t lock_fails;
    uint32_t lock_interval;
    uint32_t lock_unlock;
    uint32_t pw_complexity; /* CFG_PAM_PW_COMPLEXITY */
    uint32_t pw_expiration;
    uint32_t debug; /* CFG_PAM_DEBUG */
} cfg_pam;

KESTREL_API extern const cfg_entry CFG_PAM_TABLE[];
KESTREL_API extern const cfg_choice CFG_PAM_MODE[];            /* numbers */
KESTREL_API extern const cfg_choice CFG_PAM_TACPLUS_LOGIN[];   /* texts */
KESTREL_API extern const cfg_choice CFG_PAM_TAKE_OVER_USERS[]; /* numbers */
KESTREL_API extern const cfg_choice CFG_PAM_DEFAULT_ROLE[];    /* texts */
KESTREL_API extern const cfg_choice CFG_PAM_TFA_TYPE[];        /* numbers */
KESTREL_API extern const cfg_choice CFG_PAM_PW_COMPLEXITY[];   /* numbers */
KESTREL_API extern const cfg_choice CFG_PAM_DEBUG[];           /* numbers */

/* Runs /etc/rc.d/init.d/pam with no argument. Returns 1 when it ended with
 * status 0, else 0. */
KESTREL_API int cfg_pam_on_change(void);

/* ---- System log: "settings.syslog" -------------------------------------- */

typedef struct cfg_syslog {
    uint32_t log_size;
    uint32_t log_persistent; /* CFG_SYSLOG_PERSISTENT */
    uint32_t severity;
    char *remote_ip;
    uint32_t remote_port;
    char *device_id;
} cfg_syslog;

KESTREL_API extern const cfg_entry CFG_SYSLOG_TABLE[];
KESTREL_API extern const cfg_choice CFG_SYSLOG_PERSISTENT[]; /* numbers */

/* Restarts /etc/rc.d/init.d/syslog. Returns 1 when it ended with status 0,
 * else 0. */
KESTREL_API int cfg_syslog_on_change(void);

/* ---- Time: "settings.ntp" ----------------------------------------------- */

typedef struct cfg_ntp {
    uint32_t service;
    uint32_t enabled;
    char *primary_server;
    char *secondary_server;
    char *timezone;    /* CFG_NTP_TIMEZONE: zone file suffix */
    uint32_t daylight; /* CFG_NTP_DAYLIGHT */
} cfg_ntp;

KESTREL_API extern const cfg_entry CFG_NTP_TABLE[];
KESTREL_API extern const cfg_choice CFG_NTP_DAYLIGHT[]; /* numbers */
KESTREL_API extern const cfg_choice CFG_NTP_TIMEZONE[]; /* texts */

/* Copies the record's zone file, /usr/share/zoneinfo/<dir>/GMT<timezone>
 * with <dir> "daylight" when daylight is non-zero and empty otherwise, to
 * /var/TZ with /bin/cp, then restarts /etc/rc.d/init.d/ntp. Returns 1 when
 * both ended with status 0, else 0; a failed copy skips the restart. A null
 * record or timezone, or a timezone holding "/", is refused: nothing runs
 * and 0 is returned. The record is only read. */
KESTREL_API int cfg_ntp_on_change(const cfg_ntp *ntp);

KESTREL_END_DECL

#endif
