// Management access and system service modules: http, ssh, telnet, ftp,
// snmp, pam, syslog and ntp.
#include "kestrel/services.h"

#include <cstring>
#include <string>

#include "heron.h"
#include "modules/script.h"
#include "modules/table.h"
#include "store/guard.h"
#include "store/internal.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// On a 32-bit build each field takes one 4-byte word, so a record's size is its number of fields
// times four: the five rows of CFG_HTTP_TABLE give 20. A new field needs a new row, a new key
// entry and a new number here.
static_assert(sizeof(cfg_http) == 20, "cfg_http must match the 32-bit layout");
static_assert(sizeof(cfg_ssh) == 16, "cfg_ssh must match the 32-bit layout");
static_assert(sizeof(cfg_telnet) == 8, "cfg_telnet must match the 32-bit layout");
static_assert(sizeof(cfg_ftp) == 12, "cfg_ftp must match the 32-bit layout");
// 27 rows, none of them repeated per instance: 27 x 4 = 108.
static_assert(sizeof(cfg_snmp) == 108, "cfg_snmp must match the 32-bit layout");
// Rows with %u count twice, once for each of the two servers: 13 single fields, 5 x 2 for RADIUS
// and 4 x 2 for TACACS+ make 31 words, or 124 bytes.
static_assert(sizeof(cfg_pam) == 124, "cfg_pam must match the 32-bit layout");
static_assert(sizeof(cfg_syslog) == 24, "cfg_syslog must match the 32-bit layout");
static_assert(sizeof(cfg_ntp) == 24, "cfg_ntp must match the 32-bit layout");
#endif

namespace {

// This must stay an array. cfg_ntp_on_change() takes its length with sizeof, which for a pointer
// would give the pointer's size instead of the 19 characters of the path.
constexpr char kZoneDir[] = "/usr/share/zoneinfo";
// The zone file path (without the root) is limited to 127 characters;
// longer ones are cut.
constexpr size_t kMaxZonePath = 127;

}  // namespace

extern "C" {

// ---- Web server --------------------------------------------------------------

const cfg_entry CFG_HTTP_TABLE[] = {
    KST_ROW(cfg_http, enable_http, "HTTP_ENABLE_HTTP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_http, enable_https, "HTTP_ENABLE_HTTPS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_http, tls_min_proto, "HTTP_TLS_MIN_PROTO", CFG_STR, 0, 0),
    KST_ROW(cfg_http, session_timeout, "HTTP_SESSION_TIMEOUT", CFG_INT, 0, 0),
    KST_ROW(cfg_http, login_banner, "HTTP_LOGIN_BANNER", CFG_STR, 0, 0),
    KST_END,
};

// TLS 1.0 is the server's default and is stored as the empty value.
const cfg_choice CFG_HTTP_TLS_MIN_PROTO[] = {
    kst::str("TLS 1.0", ""),
    kst::str("TLS 1.1", "TLSv1_1"),
    kst::str("TLS 1.2", "TLSv1_2"),
    kst::str("TLS 1.3", "TLSv1_3"),
    kst::choice_end,
};

// Restarts the web server through its script, waits for the script to end and returns 1 on
// success, 0 on failure. The other hooks here that call run_script() follow the same contract.
int cfg_http_on_change(void) { return kst::run_script("http"); }

// ---- SSH -----------------------------------------------------------------------

const cfg_entry CFG_SSH_TABLE[] = {
    KST_ROW(cfg_ssh, enabled, "SSH_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_ssh, port, "SSH_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_ssh, session_timeout, "SSH_SESSION_TIMEOUT", CFG_INT, 0, 0),
    KST_ROW(cfg_ssh, login_banner, "SSH_LOGIN_BANNER", CFG_STR, 0, 0),
    KST_END,
};

const cfg_choice CFG_SSH_KEY_TYPE[] = {
    kst::str("RSA-1024", "RSA-1024"),
    kst::str("RSA-2048", "RSA-2048"),
    kst::str("RSA-3072", "RSA-3072"),
    kst::str("Ed25519", "Ed25519"),
    kst::choice_end,
};

int cfg_ssh_on_change(void) { return kst::run_script("ssh"); }

// ---- Telnet and FTP (one service script serves both) ----------------------------

const cfg_entry CFG_TELNET_TABLE[] = {
    KST_ROW(cfg_telnet, enabled, "TELNET_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_telnet, max_sessions, "TELNET_MAX_SESSIONS", CFG_INT, 0, 0),
    KST_END,
};

// The script is named after neither service: a telnet change restarts FTP as well.
int cfg_telnet_on_change(void) { return kst::run_script("inet"); }

// Differs from the telnet table by its session timeout row, which has no telnet counterpart.
const cfg_entry CFG_FTP_TABLE[] = {
    KST_ROW(cfg_ftp, enabled, "FTP_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_ftp, max_sessions, "FTP_MAX_SESSIONS", CFG_INT, 0, 0),
    KST_ROW(cfg_ftp, session_timeout, "FTP_SESSION_TIMEOUT", CFG_INT, 0, 0),
    KST_END,
};

// Runs the same script as cfg_telnet_on_change(), so calling both hooks after a change to both
// modules restarts the shared service twice.
int cfg_ftp_on_change(void) { return kst::run_script("inet"); }

// ---- SNMP ----------------------------------------------------------------------

const cfg_entry CFG_SNMP_TABLE[] = {
    KST_ROW(cfg_snmp, enabled, "SNMP_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_snmp, name, "SNMP_NAME", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, location, "SNMP_LOCATION", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, contact, "SNMP_CONTACT", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, custom, "SNMP_CUSTOM", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, v1_enabled, "SNMP_V1_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_snmp, community_ro, "SNMP_COMMUNITY_RO", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, community, "SNMP_COMMUNITY", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, v3_enabled, "SNMP_V3_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_snmp, username_ro, "SNMP_USERNAME_RO", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, auth_ro, "SNMP_AUTH_RO", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, auth_password_ro, "SNMP_AUTH_PASSWORD_RO", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, priv_ro, "SNMP_PRIV_RO", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, priv_password_ro, "SNMP_PRIV_PASSWORD_RO", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, username, "SNMP_USERNAME", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, auth, "SNMP_AUTH", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, auth_password, "SNMP_AUTH_PASSWORD", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, priv, "SNMP_PRIV", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, priv_password, "SNMP_PRIV_PASSWORD", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, io_enabled, "SNMP_IO_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_snmp, mbus_enabled, "SNMP_MBUS_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_snmp, mbus_baudrate, "SNMP_MBUS_BAUDRATE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_snmp, mbus_parity, "SNMP_MBUS_PARITY", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, mbus_stopbits, "SNMP_MBUS_STOPBITS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_snmp, report_enabled, "SNMP_REPORT_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_snmp, report_ipaddr, "SNMP_REPORT_IPADDR", CFG_STR, 0, 0),
    KST_ROW(cfg_snmp, report_period, "SNMP_REPORT_PERIOD", CFG_INT, 0, 0),
    KST_END,
};

// Serves both SNMP_AUTH_RO and SNMP_AUTH, so an entry added here is offered for both users.
// Switching authentication off is stored as the word "none".
const cfg_choice CFG_SNMP_AUTHENTICATION[] = {
    kst::str("none", "none"),
    kst::str("MD5", "MD5"),
    kst::str("SHA1", "SHA1"),
    kst::choice_end,
};

// Shared by SNMP_PRIV_RO and SNMP_PRIV in the same way. The list is independent of the
// authentication list: nothing here ties a privacy choice to an authentication choice.
const cfg_choice CFG_SNMP_PRIVACY[] = {
    kst::str("none", "none"),
    kst::str("DES", "DES"),
    kst::str("AES", "AES"),
    kst::choice_end,
};

// The stored number is the baud rate itself and not a position in the list, so entries can be
// added or reordered without changing what existing files mean.
const cfg_choice CFG_SNMP_MBUS_BAUDRATE[] = {
    kst::num("300", 300),   kst::num("600", 600),   kst::num("1200", 1200), kst::num("2400", 2400),
    kst::num("4800", 4800), kst::num("9600", 9600), kst::choice_end,
};

// The file holds the single letter, not the label: "even" is stored as E.
const cfg_choice CFG_SNMP_MBUS_PARITY[] = {
    kst::str("none", "N"),
    kst::str("even", "E"),
    kst::str("odd", "O"),
    kst::choice_end,
};

// Stored as the number of stop bits, so there is no value 0 to choose.
const cfg_choice CFG_SNMP_MBUS_STOPBITS[] = {
    kst::num("1", 1),
    kst::num("2", 2),
    kst::choice_end,
};

int cfg_snmp_on_change(void) { return kst::run_script("snmp"); }

// ---- Login authentication ----------------------------------------------------

// PAM_DEBUG is written before the password rules although its field is the
// last of the record.
const cfg_entry CFG_PAM_TABLE[] = {
    KST_ROW(cfg_pam, mode, "PAM_MODE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pam, radius_enabled, "PAM_RADIUS%u_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(cfg_pam, radius_server, "PAM_RADIUS%u_SERVER", CFG_STR, 0, 0),
    KST_ROW(cfg_pam, radius_port, "PAM_RADIUS%u_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_pam, radius_secret, "PAM_RADIUS%u_SECRET", CFG_STR, 0, 0),
    KST_ROW(cfg_pam, radius_timeout, "PAM_RADIUS%u_TIMEOUT", CFG_INT, 0, 2),
    KST_ROW(cfg_pam, tacplus_login, "PAM_TACPLUS_LOGIN", CFG_STR, 0, 0),
    KST_ROW(cfg_pam, tacplus_timeout, "PAM_TACPLUS_TIMEOUT", CFG_INT, 0, 0),
    KST_ROW(cfg_pam, tacplus_enabled, "PAM_TACPLUS%u_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(cfg_pam, tacplus_server, "PAM_TACPLUS%u_SERVER", CFG_STR, 0, 0),
    KST_ROW(cfg_pam, tacplus_port, "PAM_TACPLUS%u_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_pam, tacplus_secret, "PAM_TACPLUS%u_SECRET", CFG_STR, 0, 2),
    KST_ROW(cfg_pam, take_over_users, "PAM_TAKE_OVER_USERS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pam, default_role, "PAM_DEFAULT_ROLE", CFG_STR, 0, 0),
    KST_ROW(cfg_pam, tfa_type, "PAM_TFA_TYPE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pam, fail_delay, "PAM_FAIL_DELAY", CFG_INT, 0, 0),
    KST_ROW(cfg_pam, lock_fails, "PAM_LOCK_FAILS", CFG_INT, 0, 0),
    KST_ROW(cfg_pam, lock_interval, "PAM_LOCK_INTERVAL", CFG_INT, 0, 0),
    KST_ROW(cfg_pam, lock_unlock, "PAM_LOCK_UNLOCK", CFG_INT, 0, 0),
    KST_ROW(cfg_pam, debug, "PAM_DEBUG", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pam, pw_complexity, "PAM_PW_COMPLEXITY", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_pam, pw_expiration, "PAM_PW_EXPIRATION", CFG_INT, 0, 0),
    KST_END,
};

// After 0 the values come in pairs, with fallback first and without it second: 1 and 2 for RADIUS,
// 3 and 4 for TACACS+. The numbers are stored in PAM_MODE, so a new mode must take a new number
// and not shift these.
const cfg_choice CFG_PAM_MODE[] = {
    kst::num("local user database", 0), kst::num("RADIUS with fallback", 1),
    kst::num("RADIUS only", 2),         kst::num("TACACS+ with fallback", 3),
    kst::num("TACACS+ only", 4),        kst::choice_end,
};

// Label and stored value differ most for ASCII, which is written as "login"; PAP and CHAP are only
// lowercased.
const cfg_choice CFG_PAM_TACPLUS_LOGIN[] = {
    kst::str("ASCII", "login"),
    kst::str("PAP", "pap"),
    kst::str("CHAP", "chap"),
    kst::choice_end,
};

// Has its own list because the key is described as CHOICE in keys_pam, not as BOOL like the
// ENABLED keys.
const cfg_choice CFG_PAM_TAKE_OVER_USERS[] = {
    kst::num("disabled", 0),
    kst::num("enabled", 1),
    kst::choice_end,
};

// Label and value are the same text here, so rewording a label must not be copied to the value
// that is stored.
const cfg_choice CFG_PAM_DEFAULT_ROLE[] = {
    kst::str("admin", "admin"),
    kst::str("user", "user"),
    kst::choice_end,
};

// One number selects both whether a second factor is used and which kind: 0 is off, 1 and 2 name
// the method.
const cfg_choice CFG_PAM_TFA_TYPE[] = {
    kst::num("disabled", 0),
    kst::num("Google Authenticator", 1),
    kst::num("OATH", 2),
    kst::choice_end,
};

// The numbers rise with the strength, from 0 to 3. A level put between two others would need the
// higher ones renumbered, which would change the meaning of files already stored.
const cfg_choice CFG_PAM_PW_COMPLEXITY[] = {
    kst::num("very weak", 0), kst::num("weak", 1), kst::num("good", 2),
    kst::num("strong", 3),    kst::choice_end,
};

// The same two entries as CFG_PAM_TAKE_OVER_USERS, kept apart so that either can change alone.
const cfg_choice CFG_PAM_DEBUG[] = {
    kst::num("disabled", 0),
    kst::num("enabled", 1),
    kst::choice_end,
};

// The pam script takes no action argument.
int cfg_pam_on_change(void) {
    // The null must be written out: leaving the argument off would select the default action
    // "restart". Apart from that the result is the same as for the other hooks, 1 for a wait
    // status of 0 and 0 otherwise.
    return kst::guard(0, [&] { return kst::script_ok("pam", nullptr); });
}

// ---- System log ----------------------------------------------------------------

const cfg_entry CFG_SYSLOG_TABLE[] = {
    KST_ROW(cfg_syslog, log_size, "SYSLOG_LOG_SIZE", CFG_INT, 0, 0),
    KST_ROW(cfg_syslog, log_persistent, "SYSLOG_LOG_PERSISTENT", CFG_INT, 0, 0),
    KST_ROW(cfg_syslog, severity, "SYSLOG_SEVERITY", CFG_INT, 0, 0),
    KST_ROW(cfg_syslog, remote_ip, "SYSLOG_REMOTE_IP", CFG_STR, 0, 0),
    KST_ROW(cfg_syslog, remote_port, "SYSLOG_REMOTE_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_syslog, device_id, "SYSLOG_DEVICE_ID", CFG_STR, 0, 0),
    KST_END,
};

// The list name lacks the LOG of the key it serves, SYSLOG_LOG_PERSISTENT; serves_syslog makes the
// connection, so the names need not match.
const cfg_choice CFG_SYSLOG_PERSISTENT[] = {
    kst::num("no", 0),
    kst::num("yes", 1),
    kst::choice_end,
};

// Remote logging and local log settings share this one script, so a change to either restarts the
// whole log service.
int cfg_syslog_on_change(void) { return kst::run_script("syslog"); }

// ---- Time ------------------------------------------------------------------------

const cfg_entry CFG_NTP_TABLE[] = {
    KST_ROW(cfg_ntp, service, "NTP_SERVICE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_ntp, enabled, "NTP_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_ntp, primary_server, "NTP_PRIMARY_SERVER", CFG_STR, 0, 0),
    KST_ROW(cfg_ntp, secondary_server, "NTP_SECONDARY_SERVER", CFG_STR, 0, 0),
    KST_ROW(cfg_ntp, timezone, "NTP_TIMEZONE", CFG_STR, 0, 0),
    KST_ROW(cfg_ntp, daylight, "NTP_DAYLIGHT", CFG_INT_ZERO, 0, 0),
    KST_END,
};

// The value also picks the zone directory in cfg_ntp_on_change(): 1 takes the file from the
// daylight subdirectory, 0 from the zone directory itself.
const cfg_choice CFG_NTP_DAYLIGHT[] = {
    kst::num("no", 0),
    kst::num("yes", 1),
    kst::choice_end,
};

// Labels name the offset from GMT; the stored value is the suffix of the
// zone file name, with the sign inverted as in POSIX zone strings.
const cfg_choice CFG_NTP_TIMEZONE[] = {
    kst::str("GMT-12:00", "+12"),   kst::str("GMT-11:00", "+11"),   kst::str("GMT-10:00", "+10"),
    kst::str("GMT-09:00", "+09"),   kst::str("GMT-08:00", "+08"),   kst::str("GMT-07:00", "+07"),
    kst::str("GMT-06:00", "+06"),   kst::str("GMT-05:00", "+05"),   kst::str("GMT-04:30", "+04.5"),
    kst::str("GMT-04:00", "+04"),   kst::str("GMT-03:30", "+03.5"), kst::str("GMT-03:00", "+03"),
    kst::str("GMT-02:00", "+02"),   kst::str("GMT-01:00", "+01"),   kst::str("GMT", ""),
    kst::str("GMT+01:00", "-01"),   kst::str("GMT+02:00", "-02"),   kst::str("GMT+03:00", "-03"),
    kst::str("GMT+03:30", "-03.5"), kst::str("GMT+04:00", "-04"),   kst::str("GMT+04:30", "-04.5"),
    kst::str("GMT+05:00", "-05"),   kst::str("GMT+05:30", "-05.5"), kst::str("GMT+06:00", "-06"),
    kst::str("GMT+06:30", "-06.5"), kst::str("GMT+07:00", "-07"),   kst::str("GMT+08:00", "-08"),
    kst::str("GMT+09:00", "-09"),   kst::str("GMT+09:30", "-09.5"), kst::str("GMT+10:00", "-10"),
    kst::str("GMT+11:00", "-11"),   kst::str("GMT+12:00", "-12"),   kst::choice_end,
};

// Copies <zoneinfo>/<daylight or nothing>/GMT<suffix> to /var/TZ, then
// restarts the time service. The suffix comes from the module file, which a
// restored backup also writes: one holding "/" could name a file outside
// the zone directory, so it is refused before anything runs.
int cfg_ntp_on_change(const cfg_ntp *ntp) {
    // Without a record or a time zone there is no file to choose, so the hook reports failure and
    // leaves /var/TZ and the running service as they are.
    if (!ntp || !ntp->timezone) return 0;
    // A suffix such as "-02" passes. With no slash in it, the suffix can only extend the file name
    // that begins with GMT and cannot add a directory level. The test comes before the path is cut
    // to length, so it sees the whole value.
    if (std::strchr(ntp->timezone, '/')) return 0;

    // Building the strings below can run out of memory. The guard keeps that exception from
    // leaving a function with C linkage and gives 0 instead.
    return kst::guard(0, [&] {
        // With daylight set and "-02" this becomes "/daylight/GMT-02", without it "//GMT-02". The
        // doubled slash is read as one when the path is opened, but it still counts as a character
        // towards the length limit.
        std::string rest = ntp->daylight ? "/daylight/GMT" : "//GMT";
        rest += ntp->timezone;
        // 127 - 19 = 108 characters remain for everything after the zone directory. The
        // subtraction cannot wrap as long as the directory name stays shorter than the limit.
        const size_t room = kMaxZonePath - (sizeof kZoneDir - 1);
        // Cuts from the end, so only the suffix gets shorter: "/daylight/GMT" takes 13 of the 108
        // characters and leaves 95 for it, "//GMT" takes 5 and leaves 103.
        if (rest.size() > room) rest.resize(room);

        // The library root is put in front only now, after the cut, so a long root does not use up
        // any of the 127 characters.
        const std::string src = kst::sys_path(kZoneDir) + rest;
        const std::string dst = kst::sys_path("/var/TZ");
        const std::string cp = kst::sys_path("/bin/cp");
        // The copy has to finish before the restart, so that the service comes up with the new
        // zone file in place. If cp fails, for example because no zone file has that name, the
        // hook returns 0 and the service is not restarted.
        if (process_exec(cp.c_str(), src.c_str(), dst.c_str(), static_cast<char *>(nullptr)) != 0)
            return 0;
        // Reached only after a successful copy, so a result of 1 means that both steps worked. If
        // the restart fails the result is 0, but /var/TZ already holds the new zone.
        return kst::script_ok("ntp");
    });
}

}  // extern "C"

// ---- Catalogue: which list serves which key ------------------------------------

namespace kst {

// The definitions below are const and would be private to this source file without these earlier
// extern declarations. A new module needs its line here as well as its array.
extern const cfg_serve serves_http[];
extern const cfg_serve serves_ssh[];
extern const cfg_serve serves_telnet[];
extern const cfg_serve serves_ftp[];
extern const cfg_serve serves_snmp[];
extern const cfg_serve serves_pam[];
extern const cfg_serve serves_syslog[];
extern const cfg_serve serves_ntp[];

// The last field tells how the list stores its values: 0 for text built with str(), as here, and 1
// for numbers built with num(). It has to change together with the list.
const cfg_serve serves_http[] = {
    {"HTTP_TLS_MIN_PROTO", CFG_HTTP_TLS_MIN_PROTO, 0},
    {nullptr, nullptr, 0},
};

// CFG_SSH_KEY_TYPE names key types only; it serves no key of the module.
const cfg_serve serves_ssh[] = {{nullptr, nullptr, 0}};
// No telnet key has a fixed set of values, so the array holds just the end marker. It must still
// exist, since an array without that row would give a reader no place to stop.
const cfg_serve serves_telnet[] = {{nullptr, nullptr, 0}};
const cfg_serve serves_ftp[] = {{nullptr, nullptr, 0}};

// Seven entries for the seven SNMP keys marked CHOICE in keys_snmp. The two authentication keys
// share a list, as do the two privacy keys; parity is the one bus setting stored as text, hence
// its 0 between two entries with 1.
const cfg_serve serves_snmp[] = {
    {"SNMP_AUTH_RO", CFG_SNMP_AUTHENTICATION, 0},
    {"SNMP_PRIV_RO", CFG_SNMP_PRIVACY, 0},
    {"SNMP_AUTH", CFG_SNMP_AUTHENTICATION, 0},
    {"SNMP_PRIV", CFG_SNMP_PRIVACY, 0},
    {"SNMP_MBUS_BAUDRATE", CFG_SNMP_MBUS_BAUDRATE, 1},
    {"SNMP_MBUS_PARITY", CFG_SNMP_MBUS_PARITY, 0},
    {"SNMP_MBUS_STOPBITS", CFG_SNMP_MBUS_STOPBITS, 1},
    {nullptr, nullptr, 0},
};

// Covers the keys marked CHOICE in keys_pam. The per-server keys with %u have no list, as they
// hold switches, hosts, ports, secrets and timeouts.
const cfg_serve serves_pam[] = {
    {"PAM_MODE", CFG_PAM_MODE, 1},
    {"PAM_TACPLUS_LOGIN", CFG_PAM_TACPLUS_LOGIN, 0},
    {"PAM_TAKE_OVER_USERS", CFG_PAM_TAKE_OVER_USERS, 1},
    {"PAM_DEFAULT_ROLE", CFG_PAM_DEFAULT_ROLE, 0},
    {"PAM_TFA_TYPE", CFG_PAM_TFA_TYPE, 1},
    {"PAM_DEBUG", CFG_PAM_DEBUG, 1},
    {"PAM_PW_COMPLEXITY", CFG_PAM_PW_COMPLEXITY, 1},
    {nullptr, nullptr, 0},
};

// Severity is stored as a plain number and has no list here, so persistence is the only key with
// labels.
const cfg_serve serves_syslog[] = {
    {"SYSLOG_LOG_PERSISTENT", CFG_SYSLOG_PERSISTENT, 1},
    {nullptr, nullptr, 0},
};

// NTP_TIMEZONE has a list although keys_ntp gives it the kind TIMEZONE and not CHOICE, so a search
// for CHOICE keys alone would miss it.
const cfg_serve serves_ntp[] = {
    {"NTP_TIMEZONE", CFG_NTP_TIMEZONE, 0},
    {"NTP_DAYLIGHT", CFG_NTP_DAYLIGHT, 1},
    {nullptr, nullptr, 0},
};

}  // namespace kst

// ---- Key knowledge ----------------------------------------------------------

namespace kst {

// These need the extern for the same reason as the serves arrays above: without it the const
// definitions would have internal linkage.
extern const cfg_key_info keys_http[];
extern const cfg_key_info keys_ssh[];
extern const cfg_key_info keys_telnet[];
extern const cfg_key_info keys_ftp[];
extern const cfg_key_info keys_snmp[];
extern const cfg_key_info keys_pam[];
extern const cfg_key_info keys_syslog[];
extern const cfg_key_info keys_ntp[];

// Gives each key of CFG_HTTP_TABLE its kind of value, in the table's order. The key texts are
// repeated by hand, so renaming a key means changing the table, this array and, for a choice, the
// serves array.
const cfg_key_info keys_http[] = {
    KST_INFO("HTTP_ENABLE_HTTP", BOOL),     KST_INFO("HTTP_ENABLE_HTTPS", BOOL),
    KST_INFO("HTTP_TLS_MIN_PROTO", CHOICE), KST_INFO("HTTP_SESSION_TIMEOUT", NUMBER),
    KST_INFO("HTTP_LOGIN_BANNER", TEXT),    info_end,
};

// The port has its own kind, PORT, while the timeout is an ordinary NUMBER, although both are
// plain integers in the table.
const cfg_key_info keys_ssh[] = {
    KST_INFO("SSH_ENABLED", BOOL),
    KST_INFO("SSH_PORT", PORT),
    KST_INFO("SSH_SESSION_TIMEOUT", NUMBER),
    KST_INFO("SSH_LOGIN_BANNER", TEXT),
    info_end,
};

// Mirrors the two rows of CFG_TELNET_TABLE; info_end must stay last because the array carries no
// length.
const cfg_key_info keys_telnet[] = {
    KST_INFO("TELNET_ENABLED", BOOL),
    KST_INFO("TELNET_MAX_SESSIONS", NUMBER),
    info_end,
};

const cfg_key_info keys_ftp[] = {
    KST_INFO("FTP_ENABLED", BOOL),
    KST_INFO("FTP_MAX_SESSIONS", NUMBER),
    KST_INFO("FTP_SESSION_TIMEOUT", NUMBER),
    info_end,
};

// Six entries carry kSecret: both community strings and the four passwords. User names are left
// unmarked. A new key that holds a credential needs the flag set by hand, because its kind is just
// TEXT like that of the name or location.
const cfg_key_info keys_snmp[] = {
    KST_INFO("SNMP_ENABLED", BOOL),
    KST_INFO("SNMP_NAME", TEXT),
    KST_INFO("SNMP_LOCATION", TEXT),
    KST_INFO("SNMP_CONTACT", TEXT),
    KST_INFO("SNMP_CUSTOM", TEXT),
    KST_INFO("SNMP_V1_ENABLED", BOOL),
    KST_INFO("SNMP_COMMUNITY_RO", TEXT, kSecret),
    KST_INFO("SNMP_COMMUNITY", TEXT, kSecret),
    KST_INFO("SNMP_V3_ENABLED", BOOL),
    KST_INFO("SNMP_USERNAME_RO", TEXT),
    KST_INFO("SNMP_AUTH_RO", CHOICE),
    KST_INFO("SNMP_AUTH_PASSWORD_RO", TEXT, kSecret),
    KST_INFO("SNMP_PRIV_RO", CHOICE),
    KST_INFO("SNMP_PRIV_PASSWORD_RO", TEXT, kSecret),
    KST_INFO("SNMP_USERNAME", TEXT),
    KST_INFO("SNMP_AUTH", CHOICE),
    KST_INFO("SNMP_AUTH_PASSWORD", TEXT, kSecret),
    KST_INFO("SNMP_PRIV", CHOICE),
    KST_INFO("SNMP_PRIV_PASSWORD", TEXT, kSecret),
    KST_INFO("SNMP_IO_ENABLED", BOOL),
    KST_INFO("SNMP_MBUS_ENABLED", BOOL),
    KST_INFO("SNMP_MBUS_BAUDRATE", CHOICE),
    KST_INFO("SNMP_MBUS_PARITY", CHOICE),
    KST_INFO("SNMP_MBUS_STOPBITS", CHOICE),
    KST_INFO("SNMP_REPORT_ENABLED", BOOL),
    KST_INFO("SNMP_REPORT_IPADDR", HOST),
    KST_INFO("SNMP_REPORT_PERIOD", NUMBER),
    info_end,
};

// A %u entry stands for both servers, so marking PAM_RADIUS%u_SECRET and PAM_TACPLUS%u_SECRET
// covers four stored secrets. PAM_DEBUG comes before the password rules here too, which follows
// the row order of CFG_PAM_TABLE and not the field order of the record.
const cfg_key_info keys_pam[] = {
    KST_INFO("PAM_MODE", CHOICE),
    KST_INFO("PAM_RADIUS%u_ENABLED", BOOL),
    KST_INFO("PAM_RADIUS%u_SERVER", HOST),
    KST_INFO("PAM_RADIUS%u_PORT", PORT),
    KST_INFO("PAM_RADIUS%u_SECRET", TEXT, kSecret),
    KST_INFO("PAM_RADIUS%u_TIMEOUT", NUMBER),
    KST_INFO("PAM_TACPLUS_LOGIN", CHOICE),
    KST_INFO("PAM_TACPLUS_TIMEOUT", NUMBER),
    KST_INFO("PAM_TACPLUS%u_ENABLED", BOOL),
    KST_INFO("PAM_TACPLUS%u_SERVER", HOST),
    KST_INFO("PAM_TACPLUS%u_PORT", PORT),
    KST_INFO("PAM_TACPLUS%u_SECRET", TEXT, kSecret),
    KST_INFO("PAM_TAKE_OVER_USERS", CHOICE),
    KST_INFO("PAM_DEFAULT_ROLE", CHOICE),
    KST_INFO("PAM_TFA_TYPE", CHOICE),
    KST_INFO("PAM_FAIL_DELAY", NUMBER),
    KST_INFO("PAM_LOCK_FAILS", NUMBER),
    KST_INFO("PAM_LOCK_INTERVAL", NUMBER),
    KST_INFO("PAM_LOCK_UNLOCK", NUMBER),
    KST_INFO("PAM_DEBUG", CHOICE),
    KST_INFO("PAM_PW_COMPLEXITY", CHOICE),
    KST_INFO("PAM_PW_EXPIRATION", NUMBER),
    info_end,
};

// SYSLOG_REMOTE_IP is of kind HOST despite its name, the same kind that the RADIUS and NTP server
// keys have.
const cfg_key_info keys_syslog[] = {
    KST_INFO("SYSLOG_LOG_SIZE", NUMBER),
    KST_INFO("SYSLOG_LOG_PERSISTENT", CHOICE),
    KST_INFO("SYSLOG_SEVERITY", NUMBER),
    KST_INFO("SYSLOG_REMOTE_IP", HOST),
    KST_INFO("SYSLOG_REMOTE_PORT", PORT),
    KST_INFO("SYSLOG_DEVICE_ID", TEXT),
    info_end,
};

// NTP_SERVICE and NTP_ENABLED are two separate settings: the first is described as a number, the
// second as a switch, although the table reads both in the same way.
const cfg_key_info keys_ntp[] = {
    KST_INFO("NTP_SERVICE", NUMBER),
    KST_INFO("NTP_ENABLED", BOOL),
    KST_INFO("NTP_PRIMARY_SERVER", HOST),
    KST_INFO("NTP_SECONDARY_SERVER", HOST),
    KST_INFO("NTP_TIMEZONE", TIMEZONE),
    KST_INFO("NTP_DAYLIGHT", CHOICE),
    info_end,
};

}  // namespace kst
