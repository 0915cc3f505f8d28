// The words of the management access and system service tables, row for
// row in table order.
#include "modules/texts.h"

#define KST_SNMP_V3_TEXTS(S, WHO)                                                                 \
    when(text("SNMP_USERNAME" S, "User name (" WHO ")", "SNMPv3 user with " WHO " access",        \
              kNoUnit, "SNMPv3"),                                                                 \
         "SNMP_V3_ENABLED", "1"),                                                                 \
        when(text("SNMP_AUTH" S, "Authentication (" WHO ")",                                      \
                  "Hash that signs the user's requests", kNoUnit, "SNMPv3"),                      \
             "SNMP_V3_ENABLED", "1"),                                                             \
        when(text("SNMP_AUTH_PASSWORD" S, "Authentication password (" WHO ")",                    \
                  "Password of the signature", kNoUnit, "SNMPv3"),                                \
             "SNMP_AUTH" S, "!none"),                                                             \
        when(text("SNMP_PRIV" S, "Privacy (" WHO ")", "Cipher that hides the user's requests",    \
                  kNoUnit, "SNMPv3"),                                                             \
             "SNMP_V3_ENABLED", "1"),                                                             \
        when(text("SNMP_PRIV_PASSWORD" S, "Privacy password (" WHO ")", "Password of the cipher", \
                  kNoUnit, "SNMPv3"),                                                             \
             "SNMP_PRIV" S, "!none")

#define KST_PAM_SERVER_TEXTS(P, N, MODES)                                                    \
    when(text(P "%u_ENABLED", N " server", "Ask this " N " server", kNoUnit, N), "PAM_MODE", \
         MODES),                                                                             \
        when(text(P "%u_SERVER", N " server address", "Host name or address of the server",  \
                  kNoUnit, N),                                                               \
             P "%u_ENABLED", "1"),                                                           \
        when(text(P "%u_PORT", N " server port", "Port of the server", kNoUnit, N),          \
             P "%u_ENABLED", "1"),                                                           \
        when(text(P "%u_SECRET", N " secret", "Shared secret of the server", kNoUnit, N),    \
             P "%u_ENABLED", "1")

namespace kst {


constexpr cfg_key_text rows_http[] = {
    text("HTTP_ENABLE_HTTP", "HTTP", "Serve the web page over plain HTTP", kNoUnit, "Access"),
    text("HTTP_ENABLE_HTTPS", "HTTPS", "Serve the web page over HTTPS", kNoUnit, "Access"),
    when(text("HTTP_TLS_MIN_PROTO", "Lowest TLS version", "Oldest TLS version HTTPS accepts",
              kNoUnit, "Access"),
         "HTTP_ENABLE_HTTPS", "1"),
    text("HTTP_SESSION_TIMEOUT", "Session timeout", "Idle time after which a login ends", "min",
         "Access"),
    text("HTTP_LOGIN_BANNER", "Login banner", "Text shown before the login", kNoUnit, "Access"),
    text_end,
};
KST_PACKED_TEXTS(texts_http, rows_http);

constexpr cfg_key_text rows_ssh[] = {
    text("SSH_ENABLED", "SSH", "Allow logins over SSH", kNoUnit, "Access"),
    when(text("SSH_PORT", "SSH port", "Port the SSH server listens on", kNoUnit, "Access"),
         "SSH_ENABLED", "1"),
    when(text("SSH_SESSION_TIMEOUT", "Session timeout", "Idle time after which a session ends", "s",
              "Access"),
         "SSH_ENABLED", "1"),
    when(text("SSH_LOGIN_BANNER", "Login banner", "Text shown before the login", kNoUnit, "Access"),
         "SSH_ENABLED", "1"),
    text_end,
};
KST_PACKED_TEXTS(texts_ssh, rows_ssh);

constexpr cfg_key_text rows_telnet[] = {
    text("TELNET_ENABLED", "Telnet", "Allow logins over Telnet (unencrypted)", kNoUnit, "Access"),
    when(text("TELNET_MAX_SESSIONS", "Most sessions", "Sessions allowed at the same time", kNoUnit,
              "Access"),
         "TELNET_ENABLED", "1"),
    text_end,
};
KST_PACKED_TEXTS(texts_telnet, rows_telnet);

constexpr cfg_key_text rows_ftp[] = {
    text("FTP_ENABLED", "FTP", "Allow file transfers over FTP (unencrypted)", kNoUnit, "Access"),
    when(text("FTP_MAX_SESSIONS", "Most sessions", "Sessions allowed at the same time", kNoUnit,
              "Access"),
         "FTP_ENABLED", "1"),
    when(text("FTP_SESSION_TIMEOUT", "Session timeout", "Idle time after which a session ends", "s",
              "Access"),
         "FTP_ENABLED", "1"),
    text_end,
};
KST_PACKED_TEXTS(texts_ftp, rows_ftp);

constexpr cfg_key_text rows_snmp[] = {
    text("SNMP_ENABLED", "SNMP agent", "Answer SNMP requests", kNoUnit, "General"),
    text("SNMP_NAME", "System name", "Name the agent reports", kNoUnit, "General"),
    text("SNMP_LOCATION", "Location", "Where the router stands, as the agent reports it", kNoUnit,
         "General"),
    text("SNMP_CONTACT", "Contact", "Who looks after the router, as the agent reports it", kNoUnit,
         "General"),
    text("SNMP_CUSTOM", "Custom settings", "Further settings for the agent", kNoUnit, "General"),
    text("SNMP_V1_ENABLED", "SNMPv1/v2c", "Answer requests that carry a community", kNoUnit,
         "SNMPv1/v2c"),
    when(text("SNMP_COMMUNITY_RO", "Read community", "Community that may read", kNoUnit,
              "SNMPv1/v2c"),
         "SNMP_V1_ENABLED", "1"),
    when(text("SNMP_COMMUNITY", "Write community", "Community that may read and write", kNoUnit,
              "SNMPv1/v2c"),
         "SNMP_V1_ENABLED", "1"),
    text("SNMP_V3_ENABLED", "SNMPv3", "Answer requests of SNMPv3 users", kNoUnit, "SNMPv3"),
    KST_SNMP_V3_TEXTS("_RO", "read"),
    KST_SNMP_V3_TEXTS("", "write"),
    text("SNMP_IO_ENABLED", "I/O values", "Report the inputs and outputs over SNMP", kNoUnit,
         "Extensions"),
    text("SNMP_MBUS_ENABLED", "M-Bus values", "Report M-Bus meters over SNMP", kNoUnit,
         "Extensions"),
    when(text("SNMP_MBUS_BAUDRATE", "M-Bus baud rate", "Speed of the M-Bus line", "bit/s",
              "Extensions"),
         "SNMP_MBUS_ENABLED", "1"),
    when(
        text("SNMP_MBUS_PARITY", "M-Bus parity", "Parity of the M-Bus line", kNoUnit, "Extensions"),
        "SNMP_MBUS_ENABLED", "1"),
    when(text("SNMP_MBUS_STOPBITS", "M-Bus stop bits", "Stop bits of the M-Bus line", kNoUnit,
              "Extensions"),
         "SNMP_MBUS_ENABLED", "1"),
    text("SNMP_REPORT_ENABLED", "Reports", "Send values to a server at regular times", kNoUnit,
         "Reports"),
    when(text("SNMP_REPORT_IPADDR", "Report server", "Host name or address the reports go to",
              kNoUnit, "Reports"),
         "SNMP_REPORT_ENABLED", "1"),
    when(text("SNMP_REPORT_PERIOD", "Report period", "Time between two reports", "min", "Reports"),
         "SNMP_REPORT_ENABLED", "1"),
    text_end,
};
KST_PACKED_TEXTS(texts_snmp, rows_snmp);

constexpr cfg_key_text rows_pam[] = {
    text("PAM_MODE", "Login check", "Where user names and passwords are checked", kNoUnit,
         "General"),
    KST_PAM_SERVER_TEXTS("PAM_RADIUS", "RADIUS", "1|2"),
    when(text("PAM_RADIUS%u_TIMEOUT", "RADIUS timeout", "How long to wait for the server", "s",
              "RADIUS"),
         "PAM_RADIUS%u_ENABLED", "1"),
    when(text("PAM_TACPLUS_LOGIN", "TACACS+ login type", "How the password goes to the server",
              kNoUnit, "TACACS+"),
         "PAM_MODE", "3|4"),
    when(text("PAM_TACPLUS_TIMEOUT", "TACACS+ timeout", "How long to wait for a server", "s",
              "TACACS+"),
         "PAM_MODE", "3|4"),
    KST_PAM_SERVER_TEXTS("PAM_TACPLUS", "TACACS+", "3|4"),
    when(text("PAM_TAKE_OVER_USERS", "Take over users",
              "Create local accounts for users the server knows", kNoUnit, "General"),
         "PAM_MODE", "!0"),
    when(text("PAM_DEFAULT_ROLE", "Default role", "Role of a user the server gives none", kNoUnit,
              "General"),
         "PAM_MODE", "!0"),
    text("PAM_TFA_TYPE", "Two-factor authentication", "Second factor asked at login", kNoUnit,
         "General"),
    text("PAM_FAIL_DELAY", "Delay after a failed login", "Wait before the next attempt", "s",
         "Lockout"),
    text("PAM_LOCK_FAILS", "Failed logins before lockout",
         "Failed attempts after which the account is locked; 0 never locks", kNoUnit, "Lockout"),
    text("PAM_LOCK_INTERVAL", "Lockout window", "Time in which the failed attempts are counted",
         "s", "Lockout"),
    text("PAM_LOCK_UNLOCK", "Lockout time", "How long a locked account stays locked", "s",
         "Lockout"),
    text("PAM_DEBUG", "Debug log", "Log every step of the login check", kNoUnit, "General"),
    text("PAM_PW_COMPLEXITY", "Password strength", "Weakest password a user may set", kNoUnit,
         "Passwords"),
    text("PAM_PW_EXPIRATION", "Password lifetime",
         "Days after which a password must be changed; 0 never", "days", "Passwords"),
    text_end,
};
KST_PACKED_TEXTS(texts_pam, rows_pam);

constexpr cfg_key_text rows_syslog[] = {
    text("SYSLOG_LOG_SIZE", "Log size", "Room the system log may take", "KiB", "Local log"),
    text("SYSLOG_LOG_PERSISTENT", "Keep the log over restarts", "Write the log to flash memory",
         kNoUnit, "Local log"),
    text("SYSLOG_SEVERITY", "Lowest severity", "Least severe messages that are logged (0 to 7)",
         kNoUnit, "Local log"),
    text("SYSLOG_REMOTE_IP", "Remote log server",
         "Host name or address the messages are also sent to; empty for none", kNoUnit,
         "Remote log"),
    text("SYSLOG_REMOTE_PORT", "Remote log port", "UDP port of the remote log server", kNoUnit,
         "Remote log"),
    text("SYSLOG_DEVICE_ID", "Device ID", "Name the messages carry", kNoUnit, "Remote log"),
    text_end,
};
KST_PACKED_TEXTS(texts_syslog, rows_syslog);

constexpr cfg_key_text rows_ntp[] = {
    text("NTP_SERVICE", "NTP server", "Let other devices take their time from the router", kNoUnit,
         "Time"),
    text("NTP_ENABLED", "Time from NTP", "Set the router's clock from NTP servers", kNoUnit,
         "Time"),
    when(
        text("NTP_PRIMARY_SERVER", "Primary NTP server", "NTP server asked first", kNoUnit, "Time"),
        "NTP_ENABLED", "1"),
    when(text("NTP_SECONDARY_SERVER", "Secondary NTP server",
              "NTP server asked when the primary does not answer", kNoUnit, "Time"),
         "NTP_ENABLED", "1"),
    text("NTP_TIMEZONE", "Time zone", "Offset of local time from GMT", kNoUnit, "Time zone"),
    text("NTP_DAYLIGHT", "Daylight saving time", "Move the clock for summer time", kNoUnit,
         "Time zone"),
    text_end,
};
KST_PACKED_TEXTS(texts_ntp, rows_ntp);

}  // namespace kst
