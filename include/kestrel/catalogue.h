/*
 * Module catalogue, choice lists and profile names, shared by every module
 * header.
 */
#ifndef KESTREL_CATALOGUE_H
#define KESTREL_CATALOGUE_H

#include "kestrel/store.h"

KESTREL_BEGIN_DECL

/* cfg_choice and cfg_choice_value, the rows of choice lists, come with
 * store.h. */

/* The profile names: "", "alt1", "alt2", "alt3", then NULL. */
KESTREL_API extern const char *const CFG_PROFILES[5];

/* Which choice list serves a key pattern of a module's table. */
typedef struct cfg_serve {
    const char *pattern;    /* the row's key pattern, as in the table */
    const cfg_choice *list; /* the list that offers its values */
    int numeric;            /* 1: list holds numbers; 0: texts */
} cfg_serve;

/* ---- Key knowledge ------------------------------------------------------ */

/* What a key's value means, beyond its kind. cfg_value_check() (check.h)
 * applies the rule of the meaning; the kind's own rule always applies too. */
typedef enum cfg_meaning {
    CFG_MEAN_TEXT = 0,          /* free text */
    CFG_MEAN_NUMBER,            /* a plain number of the row's kind */
    CFG_MEAN_BOOL,              /* 0 (off) or 1 (on) */
    CFG_MEAN_CHOICE,            /* one of the values of the list serving it */
    CFG_MEAN_IPV4,              /* IPv4 address */
    CFG_MEAN_NETMASK,           /* IPv4 netmask, contiguous ones */
    CFG_MEAN_PREFIX4,           /* IPv4 prefix length, 0 to 32 */
    CFG_MEAN_NET4,              /* IPv4 network: address or address/prefix */
    CFG_MEAN_IPV6,              /* IPv6 address */
    CFG_MEAN_PREFIX6,           /* IPv6 prefix length, 0 to 128 */
    CFG_MEAN_NET6,              /* IPv6 network: address or address/prefix */
    CFG_MEAN_MAC,               /* MAC address: six hex octets separated by ':' */
    CFG_MEAN_PORT,              /* TCP/UDP port, 1 to 65535 */
    CFG_MEAN_PORT_RANGE,        /* a port, or "low-high" / "low:high" */
    CFG_MEAN_MTU,               /* MTU, 68 to 65535 */
    CFG_MEAN_SSID,              /* Wi-Fi network name, 1 to 32 bytes */
    CFG_MEAN_WPA_PSK,           /* 8 to 63 printable ASCII characters or 64 hex digits */
    CFG_MEAN_HOSTNAME,          /* host name: dot-separated labels of letters, digits, '-' */
    CFG_MEAN_TIMEZONE,          /* a time zone of the zone list serving it */
    CFG_MEAN_IP,                /* IPv4 or IPv6 address */
    CFG_MEAN_NETMASK_OR_PREFIX, /* IPv4 netmask, or a prefix length 0 to 128 */
    CFG_MEAN_NET,               /* IPv4 or IPv6 network: address or address/prefix */
    CFG_MEAN_HOST,              /* host name, IPv4 or IPv6 address */
    CFG_MEAN_PORT_LIST,         /* ports or port ranges separated by ',' */
    CFG_MEAN_VLAN_ID,           /* VLAN ID, 1 to 4094 */
    CFG_MEAN_WEP_KEY,           /* 5, 13 or 16 printable characters, or 10, 26 or 32 hex digits */
    CFG_MEAN_PIN,               /* SIM PIN: 4 to 8 digits */
    CFG_MEAN_PHONE,             /* phone number or dial string: digits, '*', '#', a leading '+' */
    CFG_MEAN_EMAIL,             /* e-mail address: local part, '@', host name */
    CFG_MEAN_URL,               /* URL: scheme "://" and a host */
    CFG_MEAN_COUNTRY,           /* two-letter country code (or "00", the world domain) */
    CFG_MEAN_CERT,              /* certificate, key or their file path: text */
    CFG_MEAN_KEY32,             /* 32-byte key in Base64: 43 characters and '=' */
    CFG_MEAN_LIMIT_             /* number of meanings; not a meaning */
} cfg_meaning;

/* Flags of a key. */
#define CFG_KEY_SECRET 0x1u /* password, key, PIN, community: never shown */
#define CFG_KEY_BASE64 0x2u /* a _pre_save hook stores it Base64-encoded; edit the plain form */
#define CFG_KEY_DERIVED \
    0x4u /* the _pre_save hook derives it from other keys: a value set is replaced */

/* What the catalogue knows about the keys of one row of a table. */
typedef struct cfg_key_info {
    const char *pattern; /* the row's key pattern, as in the table */
    cfg_meaning meaning;
    unsigned flags; /* CFG_KEY_* */
} cfg_key_info;

/* ---- Hooks ---------------------------------------------------------------- */

/* The kind of a hook: the last word of its name. */
typedef enum cfg_hook_kind {
    CFG_HOOK_PRE_SAVE = 0,   /* edited form to stored form, right before cfg_save() */
    CFG_HOOK_ON_CHANGE,      /* applies the saved module; int result 1/0 */
    CFG_HOOK_PRE_CHANGE,     /* stops the instance before cfg_save(); int result 1/0 */
    CFG_HOOK_POST_CHANGE,    /* starts it after cfg_save(); int result 1/0 */
    CFG_HOOK_FREE,           /* releases what cfg_load() put in the record */
    CFG_HOOK_ACTIVE,         /* number of enabled instances; int result */
    CFG_HOOK_IFACE_SETTINGS, /* cuts the interface list; returns it */
    CFG_HOOK_EDIT_FORM       /* stored form to edited form, right after cfg_load() */
} cfg_hook_kind;

/* How a hook is called. The result type follows the kind: int for
 * on_change, pre/post_change and active, cfg_choice * for iface_settings,
 * void for the others. */
typedef enum cfg_hook_args {
    CFG_ARGS_VOID = 0,     /* f(void) */
    CFG_ARGS_INDEX,        /* f(int index): instance index, negative = module-wide */
    CFG_ARGS_NUMBER,       /* f(int number): instance number, index + 1 */
    CFG_ARGS_RECORD,       /* f(record *) */
    CFG_ARGS_RECORD_INDEX, /* f(record *, int index): a pre-save hook once per edited
                              instance; an active hook takes NULL for "load it" */
    CFG_ARGS_EXIT_INDEX,   /* f(int *exit_code or NULL, int index) */
    CFG_ARGS_SIM_BLOCKS    /* f(NULL, rec->sim, 2) for a cfg_mwan record rec: both SIM
                              blocks at once */
} cfg_hook_args;

/* One hook of a module. fn is the exported function, cast; call it only
 * through the type that kind and args give. A list ends with name NULL. */
typedef struct cfg_hook {
    cfg_hook_kind kind;
    cfg_hook_args args;
    const char *name; /* "cfg_eth_pre_save" */
    void (*fn)(void);
} cfg_hook;

/* ---- Catalogue -------------------------------------------------------------- */

/* One module of the catalogue. */
typedef struct cfg_catalogue_entry {
    const char *file;         /* "settings.eth", ... */
    const cfg_entry *table;   /* NULL for a module without a table */
    size_t record_size;       /* sizeof the module's record, or 0 */
    const char *const *ids;   /* instance label list, or NULL */
    unsigned id_count;        /* entries of ids, or 0 */
    const cfg_serve *serves;  /* ended by a NULL pattern; never NULL */
    const char *name;         /* short name: "eth" */
    const cfg_key_info *keys; /* one per table row, ended by a NULL pattern; never NULL */
    const cfg_hook *hooks;    /* ended by a NULL name; never NULL */
    /* Instance stem of keys outside "%s" index groups: a key STEM_... belongs
     * to instance 0, STEMn_... to instance n - 1 (ETH2_IPADDR: 1). NULL when
     * such keys are module-wide. */
    const char *stem;
} cfg_catalogue_entry;

/* Every module file of the configuration in catalogue order, ended by an
 * entry whose file is NULL. Constant; walk it instead of naming modules. */
KESTREL_API extern const cfg_catalogue_entry CFG_CATALOGUE[];

/* The module called name: its short name ("eth") or its file
 * ("settings.eth"). Returns a catalogue entry, or NULL for no such module
 * or a NULL name. */
KESTREL_API const cfg_catalogue_entry *cfg_catalogue_find(const char *name);

/* The key information of the table row that key (an expanded key such as
 * "ETH2_DHCP_STAT_MAC3", compared ignoring ASCII case) comes from. Returns
 * an entry of m->keys, or NULL when key is not a key of m's table (or m or
 * key is NULL). */
KESTREL_API const cfg_key_info *cfg_key_info_find(const cfg_catalogue_entry *m, const char *key);

/* The instance index that m's hooks take for key: n - 1 for the key of
 * instance number n of a "%s" index group (GRE3_ENABLED: 2), the stem's
 * instance for other keys (see stem), -1 for a module-wide key, a key not
 * of m's table, or NULL arguments. This is the hook's instance, not the
 * walk's element index (cfg_key.instance): ETH2_DHCP_STAT_MAC3 is lease 3
 * of the second port, hook instance 1. */
KESTREL_API int cfg_key_instance(const cfg_catalogue_entry *m, const char *key);

/* ---- What a person reads ------------------------------------------------------ */

/* The words a user interface shows for one row of a module's table. Every
 * text is constant UTF-8 owned by the library. */
typedef struct cfg_key_text {
    const char *pattern; /* the row's key pattern, as in the table */
    const char *label;   /* short label: "First address of the DHCP pool" */
    const char *help;    /* one line of help for an operator */
    const char *unit;    /* unit of the value ("s", "min", "bytes", "ms"), or NULL */
    const char *section; /* the group the row is shown in: "DHCP server" */
    /* Where the row applies only under another value of the same instance:
     * the pattern of that row of the same table (for a "%u"/"%s" pattern the
     * row of the same number), and the values (as stored, separated by '|';
     * a leading '!' means "any value but these") under which this row
     * applies. The condition's row may have a condition of its own: a row
     * applies when its condition holds and its condition's row applies
     * (ETH_IEEE8021X_PASSWORD: with method "PEAP", which needs 802.1X on).
     * The condition's row is a switch (0/1) or served by a choice list.
     * Both NULL when the row always applies. */
    const char *when_pattern;
    const char *when_values;
    /* For a row served by a choice list whose labels need the field to make
     * sense ("disabled" for static addressing): display labels, separated by
     * '|', one per choice in the list's order ("Static address|DHCP client").
     * NULL when the list's own labels serve. The stored values and the
     * list's labels stay as they are. */
    const char *choice_labels;
} cfg_key_text;

/* The words for a whole module. */
typedef struct cfg_module_text {
    const char *title;    /* "Ethernet ports" */
    const char *area;     /* one of CFG_AREAS: "Network" */
    const char *instance; /* what one instance is called, numbered after it
                           * ("Ethernet port" 2); the title for a module of
                           * one instance ("Time and NTP") */
} cfg_module_text;

/* The areas modules are grouped in, in the order a user interface shows
 * them, ended by NULL: "Network", "Wireless", "Mobile WAN", "VPN",
 * "Firewall and NAT", "Routing", "Services", "System". */
KESTREL_API extern const char *const CFG_AREAS[9];

/* The words for module m. Returns a pointer to constant data, or NULL when
 * m is NULL or not an entry of CFG_CATALOGUE. */
KESTREL_API const cfg_module_text *cfg_module_text_find(const cfg_catalogue_entry *m);

/* The words for the table row that key (an expanded key such as
 * "ETH2_DHCP_STAT_MAC3", compared ignoring ASCII case) comes from. Returns
 * a pointer to constant data, or NULL when key is not a key of m's table
 * (or m or key is NULL). */
KESTREL_API const cfg_key_text *cfg_key_text_find(const cfg_catalogue_entry *m, const char *key);

KESTREL_END_DECL

#endif
