// The words of the messaging, dynamic DNS, update, redundancy, serial port
// and module settings tables, row for row in table order.
#include "modules/texts.h"

// The eleven rows of one redundancy instance.
#define KST_VRRP_TEXTS(P)                                                                          \
    text(P "_ENABLED", "VRRP", "Share a virtual router address with other routers", kNoUnit,       \
         "General"),                                                                               \
        text(P "_VERSION", "VRRP version", "Protocol version the routers speak", kNoUnit,          \
             "General"),                                                                           \
        text(P "_SERVER_IPADDR", "Virtual address", "Address the routers share", kNoUnit,          \
             "General"),                                                                           \
        text(P "_SERVER_ID", "Virtual router ID", "Number of the group of routers, 1 to 255",      \
             kNoUnit, "General"),                                                                  \
        text(P "_HOST_PRIO", "Priority", "Weight of this router in the group; the highest leads",  \
             kNoUnit, "General"),                                                                  \
        text(P "_PING", "Connection check", "Give up the lead when a ping target is lost",         \
             kNoUnit, "Connection check"),                                                         \
        when(text(P "_PING_IPADDR", "Ping target", "Host pinged to check the connection", kNoUnit, \
                  "Connection check"),                                                             \
             P "_PING", "1"),                                                                      \
        when(text(P "_PING_INTVL", "Ping interval", "Time between two pings", "s",                 \
                  "Connection check"),                                                             \
             P "_PING", "1"),                                                                      \
        when(text(P "_PING_TOUT", "Ping timeout", "How long to wait for a ping's answer", "s",     \
                  "Connection check"),                                                             \
             P "_PING", "1"),                                                                      \
        when(text(P "_PING_PROBES", "Ping probes",                                                 \
                  "Lost pings after which the connection counts as lost", kNoUnit,                 \
                  "Connection check"),                                                             \
             P "_PING", "1"),                                                                      \
        text(P "_MONITORING", "Monitoring", "Watch the mobile connection as well", kNoUnit,        \
             "Connection check")

// The 19 rows of one serial port.
#define KST_PORT_TEXTS(P)                                                                         \
    text(P "_ENABLED", "Serial port", "Expose this serial port over the network", kNoUnit,        \
         "Serial line"),                                                                          \
        text(P "_BAUDRATE", "Baud rate", "Speed of the serial line", "bit/s", "Serial line"),     \
        text(P "_DATABITS", "Data bits", "Bits of one character", kNoUnit, "Serial line"),        \
        text(P "_PARITY", "Parity", "Parity bit of each character", kNoUnit, "Serial line"),      \
        text(P "_STOPBITS", "Stop bits", "Stop bits after each character", kNoUnit,               \
             "Serial line"),                                                                      \
        text(P "_HANDSHAKE", "Flow control", "Hardware handshake on the line, or none", kNoUnit,  \
             "Serial line"),                                                                      \
        text(P "_SPLIT", "Split timeout", "Pause on the line that ends a network packet", "ms",   \
             "Serial line"),                                                                      \
        text(P "_PROTO", "Protocol", "TCP or UDP on the network side", kNoUnit, "Network"),       \
        text(P "_MODE", "Role", "Wait for a connection, or open one", kNoUnit, "Network"),        \
        when(text(P "_IPADDR", "Server address", "Host name or address the port connects to",     \
                  kNoUnit, "Network"),                                                            \
             P "_MODE", "client"),                                                                \
        text(P "_PORT", "TCP/UDP port", "Port on the network side", kNoUnit, "Network"),          \
        text(P "_INACT_TIME", "Inactivity timeout",                                               \
             "Idle time after which the connection is closed; 0 never", "s", "Network"),          \
        text(P "_REJECT_NEW", "Reject new connections",                                           \
             "Refuse a second connection while one is open", kNoUnit, "Network"),                 \
        text(P "_KEEPALIVE", "TCP keepalive", "Probe an idle connection", kNoUnit, "Network"),    \
        when(text(P "_KEEPALIVE_TIME", "Keepalive time", "Idle time before the first probe", "s", \
                  "Network"),                                                                     \
             P "_KEEPALIVE", "1"),                                                                \
        when(text(P "_KEEPALIVE_INTVL", "Keepalive interval", "Time between two probes", "s",     \
                  "Network"),                                                                     \
             P "_KEEPALIVE", "1"),                                                                \
        when(text(P "_KEEPALIVE_PROBES", "Keepalive probes",                                      \
                  "Unanswered probes after which the connection is closed", kNoUnit, "Network"),  \
             P "_KEEPALIVE", "1"),                                                                \
        text(P "_USE_CD", "Use CD", "Follow the carrier-detect line", kNoUnit, "Serial line"),    \
        text(P "_USE_DTR", "Use DTR", "Drive the DTR line with the connection", kNoUnit,          \
             "Serial line")

namespace kst {


constexpr cfg_key_text rows_sms[] = {
    text("SMS_RECV_COMMANDS", "Commands by SMS", "Act on commands sent by SMS", kNoUnit,
         "Received messages"),
    when(text("SMS_RECV_PHONE_NO1", "Allowed sender 1", "Phone number whose commands are obeyed",
              kNoUnit, "Received messages"),
         "SMS_RECV_COMMANDS", "1"),
    when(text("SMS_RECV_PHONE_NO2", "Allowed sender 2", "Phone number whose commands are obeyed",
              kNoUnit, "Received messages"),
         "SMS_RECV_COMMANDS", "1"),
    when(text("SMS_RECV_PHONE_NO3", "Allowed sender 3", "Phone number whose commands are obeyed",
              kNoUnit, "Received messages"),
         "SMS_RECV_COMMANDS", "1"),
    text("SMS_SEND_POWERUP", "On power-up", "Send an SMS when the router starts", kNoUnit,
         "Sent messages"),
    text("SMS_SEND_CONNECT", "On connect", "Send an SMS when the mobile connection comes up",
         kNoUnit, "Sent messages"),
    text("SMS_SEND_DISCONNECT", "On disconnect", "Send an SMS when the mobile connection is lost",
         kNoUnit, "Sent messages"),
    text("SMS_SEND_TRAFFIC", "On traffic limit", "Send an SMS when the traffic limit is reached",
         kNoUnit, "Sent messages"),
    text("SMS_SEND_IO", "On input change", "Send an SMS when the binary input changes", kNoUnit,
         "Sent messages"),
    text("SMS_SEND_TIMESTAMP", "Add the time", "Put the time into every SMS sent", kNoUnit,
         "Sent messages"),
    text("SMS_SEND_PHONE_NO1", "Recipient 1", "Phone number the messages go to", kNoUnit,
         "Sent messages"),
    text("SMS_SEND_PHONE_NO2", "Recipient 2", "Phone number the messages go to", kNoUnit,
         "Sent messages"),
    text("SMS_SEND_PHONE_NO3", "Recipient 3", "Phone number the messages go to", kNoUnit,
         "Sent messages"),
    text("SMS_UNIT_ID", "Unit ID", "Name of the router in the messages", kNoUnit, "Sent messages"),
    text("SMS_IO_BIN0", "Input message", "Text sent when the binary input changes", kNoUnit,
         "Sent messages"),
    text("SMS_EXT_ENABLED", "SMS over serial port 1", "Send and receive SMS through serial port 1",
         kNoUnit, "Serial and TCP"),
    when(text("SMS_EXT_BAUDRATE", "Baud rate of serial port 1", "Speed of the serial line", "bit/s",
              "Serial and TCP"),
         "SMS_EXT_ENABLED", "1"),
    text("SMS_EXT2_ENABLED", "SMS over serial port 2", "Send and receive SMS through serial port 2",
         kNoUnit, "Serial and TCP"),
    when(text("SMS_EXT2_BAUDRATE", "Baud rate of serial port 2", "Speed of the serial line",
              "bit/s", "Serial and TCP"),
         "SMS_EXT2_ENABLED", "1"),
    text("SMS_TCP_ENABLED", "SMS over TCP", "Send and receive SMS through a TCP connection",
         kNoUnit, "Serial and TCP"),
    when(text("SMS_TCP_PORT", "TCP port", "Port the SMS service listens on", kNoUnit,
              "Serial and TCP"),
         "SMS_TCP_ENABLED", "1"),
    text_end,
};
KST_PACKED_TEXTS(texts_sms, rows_sms);

constexpr cfg_key_text rows_smtp[] = {
    text("SMTP_SERVER", "SMTP server", "Host name or address of the mail server", kNoUnit,
         "Mail server"),
    text("SMTP_PORT", "SMTP port", "Port of the mail server", kNoUnit, "Mail server"),
    text("SMTP_SECURE", "Encryption", "How the connection to the mail server is encrypted", kNoUnit,
         "Mail server"),
    text("SMTP_USERNAME", "User name", "User name at the mail server", kNoUnit, "Mail server"),
    text("SMTP_PASSWORD", "Password", "Password at the mail server", kNoUnit, "Mail server"),
    text("SMTP_EMAIL", "Sender address", "E-mail address the router's mail comes from", kNoUnit,
         "Mail server"),
    text_end,
};
KST_PACKED_TEXTS(texts_smtp, rows_smtp);

constexpr cfg_key_text rows_dyndns[] = {
    text("DYNDNS_ENABLED", "Dynamic DNS", "Keep a host name pointing at the router's address",
         kNoUnit, "General"),
    when(text("DYNDNS_HOSTNAME", "Host name", "Name kept up to date", kNoUnit, "General"),
         "DYNDNS_ENABLED", "1"),
    when(text("DYNDNS_USERNAME", "User name", "User name at the dynamic DNS service", kNoUnit,
              "General"),
         "DYNDNS_ENABLED", "1"),
    when(text("DYNDNS_PASSWORD", "Password", "Password at the dynamic DNS service", kNoUnit,
              "General"),
         "DYNDNS_ENABLED", "1"),
    when(text("DYNDNS_IPMODE", "IP version", "Which addresses are published", kNoUnit, "General"),
         "DYNDNS_ENABLED", "1"),
    when(text("DYNDNS_SERVER", "Service", "Host name or address of the dynamic DNS service",
              kNoUnit, "General"),
         "DYNDNS_ENABLED", "1"),
    text_end,
};
KST_PACKED_TEXTS(texts_dyndns, rows_dyndns);

constexpr cfg_key_text rows_autoup[] = {
    text("AUTOUP_CONFIG", "Update the configuration",
         "Fetch a new configuration from the update server", kNoUnit, "General"),
    when(text("AUTOUP_CONFIG_PASS", "Configuration password",
              "Password of an encrypted configuration", kNoUnit, "General"),
         "AUTOUP_CONFIG", "1"),
    text("AUTOUP_FIRMWARE", "Update the firmware", "Fetch new firmware from the update server",
         kNoUnit, "General"),
    text("AUTOUP_BASE_URL", "Update server", "URL the updates are fetched from", kNoUnit, "Server"),
    text("AUTOUP_UNIT_ID", "Unit ID", "Name of this router on the server; empty for its MAC",
         kNoUnit, "Server"),
    text("AUTOUP_HOUR", "Hour", "Hour of the day the server is asked", kNoUnit, "Timing"),
    text("AUTOUP_LENGTH", "Interval", "Time between two checks", "h", "Timing"),
    text("AUTOUP_SKIP_TLS", "Skip certificate check", "Do not check the server's certificate",
         kNoUnit, "Server"),
    text("AUTOUP_USE_CUSTOM_CERT", "Own CA certificate",
         "Check the server's certificate against the certificate below", kNoUnit, "Server"),
    when(text("AUTOUP_CUSTOM_CERT", "CA certificate",
              "Certificate of the authority that signed the server's certificate", kNoUnit,
              "Server"),
         "AUTOUP_USE_CUSTOM_CERT", "1"),
    text_end,
};
KST_PACKED_TEXTS(texts_autoup, rows_autoup);

constexpr cfg_key_text rows_vrrp[] = {KST_VRRP_TEXTS("VRRP"), KST_VRRP_TEXTS("VRRP2"), text_end};
KST_PACKED_TEXTS(texts_vrrp, rows_vrrp);
constexpr cfg_key_text rows_port[] = {KST_PORT_TEXTS("PORT"), KST_PORT_TEXTS("PORT2"), text_end};
KST_PACKED_TEXTS(texts_port, rows_port);

constexpr cfg_key_text rows_module[] = {
    text("MODULE_CONFIG_LEVEL", "Configuration level",
         "Which settings the management service may change", kNoUnit, "General"),
    text("MODULE_API_URL", "Management service", "URL of the management service", kNoUnit,
         "General"),
    text_end,
};
KST_PACKED_TEXTS(texts_module, rows_module);

}  // namespace kst
