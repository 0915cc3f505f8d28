// Auxiliary services: SMS, e-mail, dynamic DNS, automatic updates, VRRP,
// serial ports and the module settings.
#include "kestrel/system.h"

#include <string>

#include "modules/script.h"
#include "modules/table.h"
#include "store/guard.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Describes the settings of seven auxiliary services as constant tables and restarts the matching
// service when its settings change. For each service a row table ties record members to key names
// by offset, a serves list ties keys to the choice list of their permitted values, and a keys list
// gives each key its meaning. The three are joined only by the spelling of the key, so a new or
// renamed key has to be changed in all that mention it. Lists end in a null entry rather than
// carrying a length. The on_change functions hold no state and hand the work to a named script.
static_assert(sizeof(cfg_sms) == 84, "cfg_sms is 21 words on the board");
// The sizes follow from members of four bytes each: six members give 6 * 4 = 24. The checks are
// compiled only where pointers are 32 bits wide, because the text members are char pointers and
// would make the records larger on a 64-bit build.
static_assert(sizeof(cfg_smtp) == 24, "cfg_smtp is 6 words on the board");
static_assert(sizeof(cfg_dyndns) == 24, "cfg_dyndns is 6 words on the board");
// Eleven words but only ten rows in CFG_AUTOUP_TABLE: the spare field counts towards the 44 bytes,
// so dropping it from the record would fail here.
static_assert(sizeof(cfg_autoup) == 44, "cfg_autoup is 11 words on the board");
// Each member is an array of two, one element per instance, so 11 members * 2 * 4 bytes = 88.
static_assert(sizeof(cfg_vrrp) == 88, "cfg_vrrp is 11 pairs on the board");
// Same reckoning as for VRRP: 19 members * 2 ports * 4 bytes = 152. A setting added to the record
// costs 8 bytes, and needs two rows in CFG_PORT_TABLE and one entry in KST_PORT_INFO.
static_assert(sizeof(cfg_port) == 152, "cfg_port is 19 pairs on the board");
static_assert(sizeof(cfg_module) == 8, "cfg_module is 2 words on the board");
#endif

extern "C" {

// ---- SMS -------------------------------------------------------------------

const cfg_entry CFG_SMS_TABLE[] = {
    KST_ROW(cfg_sms, recv_commands, "SMS_RECV_COMMANDS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, recv_phone_no1, "SMS_RECV_PHONE_NO1", CFG_STR, 0, 0),
    KST_ROW(cfg_sms, recv_phone_no2, "SMS_RECV_PHONE_NO2", CFG_STR, 0, 0),
    KST_ROW(cfg_sms, recv_phone_no3, "SMS_RECV_PHONE_NO3", CFG_STR, 0, 0),
    KST_ROW(cfg_sms, send_powerup, "SMS_SEND_POWERUP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, send_connect, "SMS_SEND_CONNECT", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, send_disconnect, "SMS_SEND_DISCONNECT", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, send_traffic, "SMS_SEND_TRAFFIC", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, send_io, "SMS_SEND_IO", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, send_timestamp, "SMS_SEND_TIMESTAMP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, send_phone_no1, "SMS_SEND_PHONE_NO1", CFG_STR, 0, 0),
    KST_ROW(cfg_sms, send_phone_no2, "SMS_SEND_PHONE_NO2", CFG_STR, 0, 0),
    KST_ROW(cfg_sms, send_phone_no3, "SMS_SEND_PHONE_NO3", CFG_STR, 0, 0),
    KST_ROW(cfg_sms, unit_id, "SMS_UNIT_ID", CFG_STR, 0, 0),
    KST_ROW(cfg_sms, io_bin0, "SMS_IO_BIN0", CFG_STR, 0, 0),
    KST_ROW(cfg_sms, ext_enabled, "SMS_EXT_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, ext_baudrate, "SMS_EXT_BAUDRATE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, ext2_enabled, "SMS_EXT2_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, ext2_baudrate, "SMS_EXT2_BAUDRATE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, tcp_enabled, "SMS_TCP_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_sms, tcp_port, "SMS_TCP_PORT", CFG_INT, 0, 0),
    KST_END,
};

// Shared by SMS_EXT_BAUDRATE and SMS_EXT2_BAUDRATE through serves_sms, so an edit here changes
// both. It stops at 115200, whereas CFG_PORT_BAUDRATE goes on to 230400; the two lists are not
// interchangeable.
const cfg_choice CFG_SMS_EXT_BAUDRATE[] = {
    kst::num("300", 300),       kst::num("600", 600),     kst::num("1200", 1200),
    kst::num("2400", 2400),     kst::num("4800", 4800),   kst::num("9600", 9600),
    kst::num("19200", 19200),   kst::num("38400", 38400), kst::num("57600", 57600),
    kst::num("115200", 115200), kst::choice_end,
};

// The mobile WAN restart comes first; SMS is only restarted once it is up.
int cfg_sms_on_change(void) {
    // Zero from run_script counts as failure and ends the sequence, so the sms script is not run
    // at all when mwan1 fails.
    if (!kst::run_script("mwan1")) return 0;
    // The caller gets a single result for both steps: zero may mean that mwan1 failed, or that
    // mwan1 has already run and only sms failed.
    return kst::run_script("sms");
}

// ---- E-mail: the saved order differs from the field order ------------------

const cfg_entry CFG_SMTP_TABLE[] = {
    KST_ROW(cfg_smtp, server, "SMTP_SERVER", CFG_STR, 0, 0),
    KST_ROW(cfg_smtp, port, "SMTP_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_smtp, secure, "SMTP_SECURE", CFG_STR, 0, 0),
    KST_ROW(cfg_smtp, username, "SMTP_USERNAME", CFG_STR, 0, 0),
    KST_ROW(cfg_smtp, password, "SMTP_PASSWORD", CFG_STR, 0, 0),
    KST_ROW(cfg_smtp, email, "SMTP_EMAIL", CFG_STR, 0, 0),
    KST_END,
};

// Label and value are separate strings here: the label "SSL/TLS" goes with the value "SSLTLS",
// without the slash. The values are text because the secure row is CFG_STR, which is why the list
// uses str and not num.
const cfg_choice CFG_SMTP_SECURE[] = {
    kst::str("none", ""),
    kst::str("SSL/TLS", "SSLTLS"),
    kst::str("STARTTLS", "STARTTLS"),
    kst::choice_end,
};

// ---- Dynamic DNS -----------------------------------------------------------

const cfg_entry CFG_DYNDNS_TABLE[] = {
    KST_ROW(cfg_dyndns, enabled, "DYNDNS_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_dyndns, hostname, "DYNDNS_HOSTNAME", CFG_STR, 0, 0),
    KST_ROW(cfg_dyndns, username, "DYNDNS_USERNAME", CFG_STR, 0, 0),
    KST_ROW(cfg_dyndns, password, "DYNDNS_PASSWORD", CFG_STR, 0, 0),
    KST_ROW(cfg_dyndns, ipmode, "DYNDNS_IPMODE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_dyndns, server, "DYNDNS_SERVER", CFG_STR, 0, 0),
    KST_END,
};

// The value for both families is the digits 4 and 6 written side by side, 46. It is not a bit
// mask: 4 | 6 would give 6, which is already IPv6 alone, so compare the values whole.
const cfg_choice CFG_DYNDNS_IPMODE[] = {
    kst::num("IPv4", 4),
    kst::num("IPv6", 6),
    kst::num("IPv4/IPv6", 46),
    kst::choice_end,
};

// Passes the result of run_script straight back; as in cfg_sms_on_change, zero stands for failure.
int cfg_dyndns_on_change(void) { return kst::run_script("dyndns"); }

// ---- Automatic updates: the spare field between firmware and base_url has
// no row ---------------------------------------------------------------------

const cfg_entry CFG_AUTOUP_TABLE[] = {
    KST_ROW(cfg_autoup, config, "AUTOUP_CONFIG", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_autoup, config_pass, "AUTOUP_CONFIG_PASS", CFG_STR, 0, 0),
    KST_ROW(cfg_autoup, firmware, "AUTOUP_FIRMWARE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_autoup, base_url, "AUTOUP_BASE_URL", CFG_STR, 0, 0),
    KST_ROW(cfg_autoup, unit_id, "AUTOUP_UNIT_ID", CFG_STR, 0, 0),
    KST_ROW(cfg_autoup, hour, "AUTOUP_HOUR", CFG_INT, 0, 0),
    KST_ROW(cfg_autoup, length, "AUTOUP_LENGTH", CFG_INT, 0, 0),
    KST_ROW(cfg_autoup, skip_tls, "AUTOUP_SKIP_TLS", CFG_INT, 0, 0),
    KST_ROW(cfg_autoup, use_custom_cert, "AUTOUP_USE_CUSTOM_CERT", CFG_INT, 0, 0),
    KST_ROW(cfg_autoup, custom_cert, "AUTOUP_CUSTOM_CERT", CFG_STR, 0, 0),
    KST_END,
};

// Values 1 to 24 are the hour in the label. Zero is taken by "dynamic", so midnight has to be 24
// and code that works with hours 0 to 23 must convert it. Since zero is a real value here, the end
// of the list can only be told by the null label of choice_end, not by its number.
const cfg_choice CFG_AUTOUP_HOUR[] = {
    kst::num("dynamic", 0), kst::num("1:00", 1),   kst::num("2:00", 2),   kst::num("3:00", 3),
    kst::num("4:00", 4),    kst::num("5:00", 5),   kst::num("6:00", 6),   kst::num("7:00", 7),
    kst::num("8:00", 8),    kst::num("9:00", 9),   kst::num("10:00", 10), kst::num("11:00", 11),
    kst::num("12:00", 12),  kst::num("13:00", 13), kst::num("14:00", 14), kst::num("15:00", 15),
    kst::num("16:00", 16),  kst::num("17:00", 17), kst::num("18:00", 18), kst::num("19:00", 19),
    kst::num("20:00", 20),  kst::num("21:00", 21), kst::num("22:00", 22), kst::num("23:00", 23),
    kst::num("24:00", 24),  kst::choice_end,
};

// One script covers both the configuration and the firmware settings of this record; nothing tells
// it which of them changed.
int cfg_autoup_on_change(void) { return kst::run_script("autoup"); }

// ---- VRRP: every key named in full, first instance before the second -------

const cfg_entry CFG_VRRP_TABLE[] = {
    // first instance
    KST_ROW(cfg_vrrp, enabled[0], "VRRP_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_vrrp, version[0], "VRRP_VERSION", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_vrrp, server_ipaddr[0], "VRRP_SERVER_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_vrrp, server_id[0], "VRRP_SERVER_ID", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, host_prio[0], "VRRP_HOST_PRIO", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, ping[0], "VRRP_PING", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_vrrp, ping_ipaddr[0], "VRRP_PING_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_vrrp, ping_intvl[0], "VRRP_PING_INTVL", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, ping_tout[0], "VRRP_PING_TOUT", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, ping_probes[0], "VRRP_PING_PROBES", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, monitoring[0], "VRRP_MONITORING", CFG_INT_ZERO, 0, 0),
    // second instance
    KST_ROW(cfg_vrrp, enabled[1], "VRRP2_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_vrrp, version[1], "VRRP2_VERSION", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_vrrp, server_ipaddr[1], "VRRP2_SERVER_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_vrrp, server_id[1], "VRRP2_SERVER_ID", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, host_prio[1], "VRRP2_HOST_PRIO", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, ping[1], "VRRP2_PING", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_vrrp, ping_ipaddr[1], "VRRP2_PING_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_vrrp, ping_intvl[1], "VRRP2_PING_INTVL", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, ping_tout[1], "VRRP2_PING_TOUT", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, ping_probes[1], "VRRP2_PING_PROBES", CFG_INT, 0, 0),
    KST_ROW(cfg_vrrp, monitoring[1], "VRRP2_MONITORING", CFG_INT_ZERO, 0, 0),
    KST_END,
};

// The value is the protocol version number itself, and the same list serves both VRRP_VERSION and
// VRRP2_VERSION.
const cfg_choice CFG_VRRP_VERSION[] = {
    kst::num("VRRPv2", 2),
    kst::num("VRRPv3", 3),
    kst::choice_end,
};

// Indexed like the arrays in cfg_vrrp: element 0 belongs to the VRRP_ keys and element 1 to the
// VRRP2_ keys. Unlike the choice lists it has no end marker, so a loop over it must stop at 2.
const char *const CFG_VRRP_ID[2] = {"1st", "2nd"};

// One script serves both instances.
int cfg_vrrp_on_change(void) { return kst::run_script("vrrp"); }

// ---- Serial ports: the same arrangement as VRRP ----------------------------

const cfg_entry CFG_PORT_TABLE[] = {
    // first port
    KST_ROW(cfg_port, enabled[0], "PORT_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, baudrate[0], "PORT_BAUDRATE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, databits[0], "PORT_DATABITS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, parity[0], "PORT_PARITY", CFG_STR, 0, 0),
    KST_ROW(cfg_port, stopbits[0], "PORT_STOPBITS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, handshake[0], "PORT_HANDSHAKE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, split[0], "PORT_SPLIT", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, proto[0], "PORT_PROTO", CFG_STR, 0, 0),
    KST_ROW(cfg_port, mode[0], "PORT_MODE", CFG_STR, 0, 0),
    KST_ROW(cfg_port, ipaddr[0], "PORT_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_port, port[0], "PORT_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_port, inact_time[0], "PORT_INACT_TIME", CFG_INT, 0, 0),
    KST_ROW(cfg_port, reject_new[0], "PORT_REJECT_NEW", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, keepalive[0], "PORT_KEEPALIVE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, keepalive_time[0], "PORT_KEEPALIVE_TIME", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, keepalive_intvl[0], "PORT_KEEPALIVE_INTVL", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, keepalive_probes[0], "PORT_KEEPALIVE_PROBES", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, use_cd[0], "PORT_USE_CD", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, use_dtr[0], "PORT_USE_DTR", CFG_INT_ZERO, 0, 0),
    // second port
    KST_ROW(cfg_port, enabled[1], "PORT2_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, baudrate[1], "PORT2_BAUDRATE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, databits[1], "PORT2_DATABITS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, parity[1], "PORT2_PARITY", CFG_STR, 0, 0),
    KST_ROW(cfg_port, stopbits[1], "PORT2_STOPBITS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, handshake[1], "PORT2_HANDSHAKE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, split[1], "PORT2_SPLIT", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, proto[1], "PORT2_PROTO", CFG_STR, 0, 0),
    KST_ROW(cfg_port, mode[1], "PORT2_MODE", CFG_STR, 0, 0),
    KST_ROW(cfg_port, ipaddr[1], "PORT2_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_port, port[1], "PORT2_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_port, inact_time[1], "PORT2_INACT_TIME", CFG_INT, 0, 0),
    KST_ROW(cfg_port, reject_new[1], "PORT2_REJECT_NEW", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, keepalive[1], "PORT2_KEEPALIVE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, keepalive_time[1], "PORT2_KEEPALIVE_TIME", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, keepalive_intvl[1], "PORT2_KEEPALIVE_INTVL", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, keepalive_probes[1], "PORT2_KEEPALIVE_PROBES", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, use_cd[1], "PORT2_USE_CD", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_port, use_dtr[1], "PORT2_USE_DTR", CFG_INT_ZERO, 0, 0),
    KST_END,
};

// Label and value are the same word here, but they remain separate strings, so the label can be
// reworded without touching the value.
const cfg_choice CFG_PORT_MODE[] = {
    kst::str("server", "server"),
    kst::str("client", "client"),
    kst::choice_end,
};

// The values are lower case while the labels are upper case: "TCP" is shown for "tcp". Compare
// settings with the value, never with the label.
const cfg_choice CFG_PORT_PROTO[] = {
    kst::str("TCP", "tcp"),
    kst::str("UDP", "udp"),
    kst::choice_end,
};

// Zero is a valid choice, "none", and choice_end also carries the number 0; only its null label
// sets it apart.
const cfg_choice CFG_PORT_HANDSHAKE[] = {
    kst::num("none", 0),
    kst::num("hardware", 1),
    kst::choice_end,
};

// Numeric, matching the CFG_INT_ZERO kind of the stopbits rows, although the labels look the same
// as the values.
const cfg_choice CFG_PORT_STOPBITS[] = {
    kst::num("1", 1),
    kst::num("2", 2),
    kst::choice_end,
};

// Parity is kept as a one-letter string, not as a number or a single char, because the parity rows
// are CFG_STR and their members are char pointers.
const cfg_choice CFG_PORT_PARITY[] = {
    kst::str("none", "N"),
    kst::str("even", "E"),
    kst::str("odd", "O"),
    kst::choice_end,
};

// Listed from 8 down to 5, so the first entry is 8; code that shows the list in table order offers
// that one first.
const cfg_choice CFG_PORT_DATABITS[] = {
    kst::num("8", 8), kst::num("7", 7), kst::num("6", 6), kst::num("5", 5), kst::choice_end,
};

// Serves both ports. A rate added here becomes a choice for PORT_BAUDRATE and PORT2_BAUDRATE
// alike, but not for the SMS ports, which have their own list.
const cfg_choice CFG_PORT_BAUDRATE[] = {
    kst::num("300", 300),       kst::num("600", 600),       kst::num("1200", 1200),
    kst::num("2400", 2400),     kst::num("4800", 4800),     kst::num("9600", 9600),
    kst::num("19200", 19200),   kst::num("38400", 38400),   kst::num("57600", 57600),
    kst::num("115200", 115200), kst::num("230400", 230400), kst::choice_end,
};

// The number goes into the script name as given: no + 1 and no module-wide
// form for negative numbers.
int cfg_port_on_change(int number) {
    // Number 1 runs "port1", 0 runs "port0" and -1 runs "port-1"; the range is not checked here,
    // so the caller must pass the number used in the script name. Building the string can throw,
    // which must not leave a function with C linkage, hence the guard around the whole lambda with
    // 0, the failure result, as its first argument. The temporary string lives until the full
    // expression ends, so the pointer from c_str() holds during the call to run_script but not
    // after it.
    return kst::guard(0,
                      [&] { return kst::run_script(("port" + std::to_string(number)).c_str()); });
}

// ---- Module settings -------------------------------------------------------

const cfg_entry CFG_MODULE_TABLE[] = {
    KST_ROW(cfg_module, config_level, "MODULE_CONFIG_LEVEL", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_module, api_url, "MODULE_API_URL", CFG_STR, 0, 0),
    KST_END,
};

}  // extern "C"

namespace kst {

// A const object at namespace scope has internal linkage in C++ unless it was declared extern
// beforehand. These declarations give the lists below external linkage; without them other source
// files could not link to the lists.
extern const cfg_serve serves_sms[];
extern const cfg_serve serves_smtp[];
extern const cfg_serve serves_dyndns[];
extern const cfg_serve serves_autoup[];
extern const cfg_serve serves_vrrp[];
extern const cfg_serve serves_port[];
extern const cfg_serve serves_module[];

// The third field follows how the choice list was built: 1 for lists made with num, 0 for lists
// made with str. It has to be kept in step by hand, as the compiler does not compare it with the
// list. The row with the null key ends the list.
const cfg_serve serves_sms[] = {
    {"SMS_EXT_BAUDRATE", CFG_SMS_EXT_BAUDRATE, 1},
    {"SMS_EXT2_BAUDRATE", CFG_SMS_EXT_BAUDRATE, 1},
    {nullptr, nullptr, 0},
};

// The flag is 0 because CFG_SMTP_SECURE holds strings.
const cfg_serve serves_smtp[] = {
    {"SMTP_SECURE", CFG_SMTP_SECURE, 0},
    {nullptr, nullptr, 0},
};

const cfg_serve serves_dyndns[] = {
    {"DYNDNS_IPMODE", CFG_DYNDNS_IPMODE, 1},
    {nullptr, nullptr, 0},
};

// Only the hour has a fixed set of values; the length of the update window is a plain NUMBER in
// keys_autoup and so has no row here.
const cfg_serve serves_autoup[] = {
    {"AUTOUP_HOUR", CFG_AUTOUP_HOUR, 1},
    {nullptr, nullptr, 0},
};

// Both instances point to the same list, but each needs its own row since the keys are spelled out
// in full.
const cfg_serve serves_vrrp[] = {
    {"VRRP_VERSION", CFG_VRRP_VERSION, 1},
    {"VRRP2_VERSION", CFG_VRRP_VERSION, 1},
    {nullptr, nullptr, 0},
};

// Seven keys per port, the same seven that KST_PORT_INFO marks CHOICE. Parity, protocol and mode
// hold strings and carry 0; the other four hold numbers and carry 1. A new choice key needs a row
// for each port.
const cfg_serve serves_port[] = {
    {"PORT_BAUDRATE", CFG_PORT_BAUDRATE, 1},
    {"PORT_DATABITS", CFG_PORT_DATABITS, 1},
    {"PORT_PARITY", CFG_PORT_PARITY, 0},
    {"PORT_STOPBITS", CFG_PORT_STOPBITS, 1},
    {"PORT_HANDSHAKE", CFG_PORT_HANDSHAKE, 1},
    {"PORT_PROTO", CFG_PORT_PROTO, 0},
    {"PORT_MODE", CFG_PORT_MODE, 0},
    {"PORT2_BAUDRATE", CFG_PORT_BAUDRATE, 1},
    {"PORT2_DATABITS", CFG_PORT_DATABITS, 1},
    {"PORT2_PARITY", CFG_PORT_PARITY, 0},
    {"PORT2_STOPBITS", CFG_PORT_STOPBITS, 1},
    {"PORT2_HANDSHAKE", CFG_PORT_HANDSHAKE, 1},
    {"PORT2_PROTO", CFG_PORT_PROTO, 0},
    {"PORT2_MODE", CFG_PORT_MODE, 0},
    {nullptr, nullptr, 0},
};

// Neither module key is a CHOICE, so the list holds only its end row. It still exists, so that
// this group can be walked like the others.
const cfg_serve serves_module[] = {
    {nullptr, nullptr, 0},
};

}  // namespace kst

// ---- Key knowledge ----------------------------------------------------------

// The eleven rows of one redundancy instance.
#define KST_VRRP_INFO(PFX)                                                        \
    KST_INFO(PFX "_ENABLED", BOOL), KST_INFO(PFX "_VERSION", CHOICE),             \
        KST_INFO(PFX "_SERVER_IPADDR", IP), KST_INFO(PFX "_SERVER_ID", NUMBER),   \
        KST_INFO(PFX "_HOST_PRIO", NUMBER), KST_INFO(PFX "_PING", BOOL),          \
        KST_INFO(PFX "_PING_IPADDR", HOST), KST_INFO(PFX "_PING_INTVL", NUMBER),  \
        KST_INFO(PFX "_PING_TOUT", NUMBER), KST_INFO(PFX "_PING_PROBES", NUMBER), \
        KST_INFO(PFX "_MONITORING", NUMBER)

// The 19 rows of one serial port.
#define KST_PORT_INFO(PFX)                                                                         \
    KST_INFO(PFX "_ENABLED", BOOL), KST_INFO(PFX "_BAUDRATE", CHOICE),                             \
        KST_INFO(PFX "_DATABITS", CHOICE), KST_INFO(PFX "_PARITY", CHOICE),                        \
        KST_INFO(PFX "_STOPBITS", CHOICE), KST_INFO(PFX "_HANDSHAKE", CHOICE),                     \
        KST_INFO(PFX "_SPLIT", NUMBER), KST_INFO(PFX "_PROTO", CHOICE),                            \
        KST_INFO(PFX "_MODE", CHOICE), KST_INFO(PFX "_IPADDR", HOST), KST_INFO(PFX "_PORT", PORT), \
        KST_INFO(PFX "_INACT_TIME", NUMBER), KST_INFO(PFX "_REJECT_NEW", BOOL),                    \
        KST_INFO(PFX "_KEEPALIVE", BOOL), KST_INFO(PFX "_KEEPALIVE_TIME", NUMBER),                 \
        KST_INFO(PFX "_KEEPALIVE_INTVL", NUMBER), KST_INFO(PFX "_KEEPALIVE_PROBES", NUMBER),       \
        KST_INFO(PFX "_USE_CD", BOOL), KST_INFO(PFX "_USE_DTR", BOOL)

namespace kst {

// Declared extern first for the same linkage reason as the serves lists above.
extern const cfg_key_info keys_sms[];
extern const cfg_key_info keys_smtp[];
extern const cfg_key_info keys_dyndns[];
extern const cfg_key_info keys_autoup[];
extern const cfg_key_info keys_vrrp[];
extern const cfg_key_info keys_port[];
extern const cfg_key_info keys_module[];

// The 21 entries follow the order of CFG_SMS_TABLE. The meaning narrows what the row kind leaves
// open: the phone numbers and the unit id are all CFG_STR there, but PHONE and TEXT here. A
// misspelled meaning does not compile, since KST_INFO pastes it onto CFG_MEAN_; a misspelled key
// does compile and simply matches no row.
const cfg_key_info keys_sms[] = {
    KST_INFO("SMS_RECV_COMMANDS", BOOL),   KST_INFO("SMS_RECV_PHONE_NO1", PHONE),
    KST_INFO("SMS_RECV_PHONE_NO2", PHONE), KST_INFO("SMS_RECV_PHONE_NO3", PHONE),
    KST_INFO("SMS_SEND_POWERUP", BOOL),    KST_INFO("SMS_SEND_CONNECT", BOOL),
    KST_INFO("SMS_SEND_DISCONNECT", BOOL), KST_INFO("SMS_SEND_TRAFFIC", BOOL),
    KST_INFO("SMS_SEND_IO", BOOL),         KST_INFO("SMS_SEND_TIMESTAMP", BOOL),
    KST_INFO("SMS_SEND_PHONE_NO1", PHONE), KST_INFO("SMS_SEND_PHONE_NO2", PHONE),
    KST_INFO("SMS_SEND_PHONE_NO3", PHONE), KST_INFO("SMS_UNIT_ID", TEXT),
    KST_INFO("SMS_IO_BIN0", TEXT),         KST_INFO("SMS_EXT_ENABLED", BOOL),
    KST_INFO("SMS_EXT_BAUDRATE", CHOICE),  KST_INFO("SMS_EXT2_ENABLED", BOOL),
    KST_INFO("SMS_EXT2_BAUDRATE", CHOICE), KST_INFO("SMS_TCP_ENABLED", BOOL),
    KST_INFO("SMS_TCP_PORT", PORT),        info_end,
};

// The password is plain TEXT by meaning, so kSecret is the only thing that sets it apart from the
// user name. Entries without a third argument get flags of 0, so a new key holding a credential
// must be marked explicitly.
const cfg_key_info keys_smtp[] = {
    KST_INFO("SMTP_SERVER", HOST),
    KST_INFO("SMTP_PORT", PORT),
    KST_INFO("SMTP_SECURE", CHOICE),
    KST_INFO("SMTP_USERNAME", TEXT),
    KST_INFO("SMTP_PASSWORD", TEXT, kSecret),
    KST_INFO("SMTP_EMAIL", EMAIL),
    info_end,
};

// The two names differ in meaning: DYNDNS_HOSTNAME is a HOSTNAME, while DYNDNS_SERVER takes the
// HOST meaning, as SMTP_SERVER does.
const cfg_key_info keys_dyndns[] = {
    KST_INFO("DYNDNS_ENABLED", BOOL),
    KST_INFO("DYNDNS_HOSTNAME", HOSTNAME),
    KST_INFO("DYNDNS_USERNAME", TEXT),
    KST_INFO("DYNDNS_PASSWORD", TEXT, kSecret),
    KST_INFO("DYNDNS_IPMODE", CHOICE),
    KST_INFO("DYNDNS_SERVER", HOST),
    info_end,
};

// Ten entries, one per row of CFG_AUTOUP_TABLE; the spare field has no key and so none here
// either. The switches are BOOL whether their rows are CFG_INT_ZERO, like AUTOUP_CONFIG, or
// CFG_INT, like AUTOUP_SKIP_TLS: meaning and storage kind are chosen separately.
const cfg_key_info keys_autoup[] = {
    KST_INFO("AUTOUP_CONFIG", BOOL),
    KST_INFO("AUTOUP_CONFIG_PASS", TEXT, kSecret),
    KST_INFO("AUTOUP_FIRMWARE", BOOL),
    KST_INFO("AUTOUP_BASE_URL", URL),
    KST_INFO("AUTOUP_UNIT_ID", TEXT),
    KST_INFO("AUTOUP_HOUR", CHOICE),
    KST_INFO("AUTOUP_LENGTH", NUMBER),
    KST_INFO("AUTOUP_SKIP_TLS", BOOL),
    KST_INFO("AUTOUP_USE_CUSTOM_CERT", BOOL),
    KST_INFO("AUTOUP_CUSTOM_CERT", CERT),
    info_end,
};

// The prefix is joined to each suffix as adjacent string literals, "VRRP2" "_PING" giving
// "VRRP2_PING", so it must be a literal and must not end in an underscore. Two expansions of 11
// entries plus the end entry make 23.
const cfg_key_info keys_vrrp[] = {KST_VRRP_INFO("VRRP"), KST_VRRP_INFO("VRRP2"), info_end};
// Expands to 2 * 19 = 38 entries plus the end entry, in the order of CFG_PORT_TABLE. A change in
// KST_PORT_INFO reaches both ports at once, while the row table has to be edited for each port.
const cfg_key_info keys_port[] = {KST_PORT_INFO("PORT"), KST_PORT_INFO("PORT2"), info_end};

// The level is a NUMBER and not a CHOICE, which agrees with the empty serves_module; making it a
// CHOICE would call for a list and a row there.
const cfg_key_info keys_module[] = {
    KST_INFO("MODULE_CONFIG_LEVEL", NUMBER),
    KST_INFO("MODULE_API_URL", URL),
    info_end,
};

}  // namespace kst
