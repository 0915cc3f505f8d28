// The words of the mobile WAN, PPPoE and SIM tables, row for row in table
// order.
#include "modules/texts.h"

// The 31 rows of one SIM block: S the SIM 2 suffix ("" or "2"), IOS that of
// the binary input key ("" or "_2"), SEC the section ("SIM 1", "SIM 2").
#define KST_SIM_TEXTS(S, IOS, SEC)                                                                 \
    text("PPP_APN" S, "APN", "Access point name given by the operator", kNoUnit, SEC),             \
        text("PPP_USERNAME" S, "User name", "User name for the operator's network, if any",        \
             kNoUnit, SEC),                                                                        \
        text("PPP_PASSWORD" S, "Password", "Password for the operator's network, if any", kNoUnit, \
             SEC),                                                                                 \
        text("PPP_AUTH" S, "Authentication", "How the router logs in to the operator", kNoUnit,    \
             SEC),                                                                                 \
        text("PPP_IPMODE" S, "IP mode", "Whether the connection carries IPv4, IPv6 or both",       \
             kNoUnit, SEC),                                                                        \
        text("PPP_IPADDR" S, "IPv4 address", "Fixed address asked of the operator; empty for any", \
             kNoUnit, SEC),                                                                        \
        text("PPP_PHONE" S, "Dial string", "Number dialled to connect; empty for the default",     \
             kNoUnit, SEC),                                                                        \
        text("PPP_MRU" S, "MRU", "Largest packet the router accepts", "bytes", SEC),               \
        text("PPP_MTU" S, "MTU", "Largest packet the router sends", "bytes", SEC),                 \
        text("PPP_OPERATOR" S, "Operator", "Operator number to register with; empty for any",      \
             kNoUnit, SEC),                                                                        \
        text("PPP_NETTYPE" S, "Network type", "Which radio network to use", kNoUnit, SEC),         \
        text("PPP_USEPEERDNS" S, "DNS servers", "From the operator or set below", kNoUnit, SEC),   \
        when(text("PPP_DNS_IPADDR" S, "Primary DNS server", "DNS server asked first", kNoUnit,     \
                  SEC),                                                                            \
             "PPP_USEPEERDNS" S, "0"),                                                             \
        when(text("PPP_DNS_IPADDR6" S, "Primary IPv6 DNS server", "IPv6 DNS server asked first",   \
                  kNoUnit, SEC),                                                                   \
             "PPP_USEPEERDNS" S, "0"),                                                             \
        when(text("PPP_DNS2_IPADDR" S, "Secondary DNS server",                                     \
                  "DNS server asked when the primary does not answer", kNoUnit, SEC),              \
             "PPP_USEPEERDNS" S, "0"),                                                             \
        when(text("PPP_DNS2_IPADDR6" S, "Secondary IPv6 DNS server",                               \
                  "IPv6 DNS server asked when the primary does not answer", kNoUnit, SEC),         \
             "PPP_USEPEERDNS" S, "0"),                                                             \
        shown(text("PPP_PING" S, "Connection check",                                               \
                   "Ping a host to find out whether the connection works", kNoUnit, SEC),          \
              "Off|Ping|Ping through the connection"),                                             \
        when(text("PPP_PING_BIND" S, "Ping through the connection",                                \
                  "Set from the connection check; not set by hand", kNoUnit, SEC),                 \
             "PPP_PING" S, "!0"),                                                                  \
        when(text("PPP_PING_IPADDR" S, "Ping target", "IPv4 host the connection check pings",      \
                  kNoUnit, SEC),                                                                   \
             "PPP_PING" S, "!0"),                                                                  \
        when(text("PPP_PING_IPADDR6" S, "IPv6 ping target",                                        \
                  "IPv6 host the connection check pings", kNoUnit, SEC),                           \
             "PPP_PING" S, "!0"),                                                                  \
        when(text("PPP_PING_SINTVL" S, "Ping interval", "Time between two pings", "s", SEC),       \
             "PPP_PING" S, "!0"),                                                                  \
        when(text("PPP_PING_INTVL" S, "Ping interval in minutes",                                  \
                  "Set from the ping interval; not set by hand", "min", SEC),                      \
             "PPP_PING" S, "!0"),                                                                  \
        when(text("PPP_PING_TOUT" S, "Ping timeout", "How long to wait for a ping's answer", "s",  \
                  SEC),                                                                            \
             "PPP_PING" S, "!0"),                                                                  \
        text("PPP_REGISTRATION_TOUT" S, "Registration timeout",                                    \
             "How long to wait for the network to accept the SIM", "s", SEC),                      \
        text("PPP_MONITORING" S, "Data monitoring", "Watch the traffic of this SIM", kNoUnit,      \
             SEC),                                                                                 \
        text("PPP_SW_TRAFFIC_LIMIT" S, "Traffic limit",                                            \
             "Traffic allowed in a period before the SIM is switched", "MB", SEC),                 \
        text("PPP_SW_TRAFFIC_WARN" S, "Traffic warning",                                           \
             "Traffic in a period after which a warning is sent", "MB", SEC),                      \
        text("PPP_SW_TRAFFIC_START" S, "Traffic period start", "Day of the month a period starts", \
             kNoUnit, SEC),                                                                        \
        text("PPP_SIM_ENABLED" S, "Use this SIM", "Whether this SIM card is used at all", kNoUnit, \
             SEC),                                                                                 \
        shown(text("PPP_SW_ROAMING" S, "Switch when roaming",                                      \
                   "Use this SIM only in its home network", kNoUnit, SEC),                         \
              "No condition|Only in the home network"),                                            \
        shown(text("PPP_SW_TRAFFIC" S, "Switch on traffic limit",                                  \
                   "Use this SIM only while its traffic limit is not exceeded", kNoUnit, SEC),     \
              "No condition|Only below the traffic limit"),                                        \
        shown(text("PPP_SW_IO_BIN0" IOS, "Switch on binary input",                                 \
                   "Use this SIM only while binary input 0 is on or off", kNoUnit, SEC),           \
              "No condition|Only while the input is on|Only while the input is off")

namespace kst {


constexpr cfg_key_text rows_ppp[] = {
    text("PPP_ENABLED", "Mobile WAN", "Connect to the internet through the cellular module",
         kNoUnit, "Connection"),
    KST_SIM_TEXTS("", "", "SIM 1"),
    KST_SIM_TEXTS("2", "_2", "SIM 2"),
    text("PPP_DEFAULT_SIM", "Default SIM", "SIM card used first", kNoUnit, "SIM switching"),
    text("PPP_SW_INIT_STATE", "Initial state", "Whether the connection starts online or offline",
         kNoUnit, "SIM switching"),
    text("PPP_SW_FAILURE", "Switch on failure", "Change to the other SIM when the connection fails",
         kNoUnit, "SIM switching"),
    text("PPP_SW_TIMEOUT", "Switch back after a timeout",
         "Return to the default SIM after the timeouts below", kNoUnit, "SIM switching"),
    text("PPP_SW_TIMEOUT_1ST", "First timeout", "Time before the first return to the default SIM",
         "min", "SIM switching"),
    text("PPP_SW_TIMEOUT_2ND", "Second timeout", "Time before the second return to the default SIM",
         "min", "SIM switching"),
    text("PPP_SW_TIMEOUT_ADD", "Added timeout", "Time added to each further return", "min",
         "SIM switching"),
    text("PPP_PPPOE_BRIDGE", "PPPoE bridge",
         "Pass the mobile connection to a device behind the router over PPPoE", kNoUnit,
         "Connection"),
    text_end,
};
KST_PACKED_TEXTS(texts_ppp, rows_ppp);

constexpr cfg_key_text rows_pppoe[] = {
    text("PPPOE_ENABLED", "PPPoE", "Connect through a PPPoE server on a wired port", kNoUnit,
         "Connection"),
    text("PPPOE_USERNAME", "User name", "User name given by the provider", kNoUnit, "Connection"),
    text("PPPOE_PASSWORD", "Password", "Password given by the provider", kNoUnit, "Connection"),
    text("PPPOE_AUTH", "Authentication", "How the router logs in to the server", kNoUnit,
         "Connection"),
    text("PPPOE_IPMODE", "IP mode", "Whether the connection carries IPv4, IPv6 or both", kNoUnit,
         "Connection"),
    text("PPPOE_MRU", "MRU", "Largest packet the router accepts", "bytes", "Connection"),
    text("PPPOE_MTU", "MTU", "Largest packet the router sends", "bytes", "Connection"),
    text("PPPOE_CLAMPMSS", "Clamp TCP MSS", "Fit TCP segments to the connection's MTU", kNoUnit,
         "Connection"),
    text("PPPOE_USEPEERDNS", "DNS servers", "From the server or set below", kNoUnit, "DNS"),
    when(text("PPPOE_PRIMARY_DNS", "Primary DNS server", "DNS server asked first", kNoUnit, "DNS"),
         "PPPOE_USEPEERDNS", "0"),
    when(text("PPPOE_PRIMARY_DNS6", "Primary IPv6 DNS server", "IPv6 DNS server asked first",
              kNoUnit, "DNS"),
         "PPPOE_USEPEERDNS", "0"),
    when(text("PPPOE_SECONDARY_DNS", "Secondary DNS server",
              "DNS server asked when the primary does not answer", kNoUnit, "DNS"),
         "PPPOE_USEPEERDNS", "0"),
    when(text("PPPOE_SECONDARY_DNS6", "Secondary IPv6 DNS server",
              "IPv6 DNS server asked when the primary does not answer", kNoUnit, "DNS"),
         "PPPOE_USEPEERDNS", "0"),
    text("PPPOE_IFACE", "Interface", "Wired port or VLAN that carries PPPoE", kNoUnit,
         "Connection"),
    text_end,
};
KST_PACKED_TEXTS(texts_pppoe, rows_pppoe);

constexpr cfg_key_text rows_sim[] = {
    text("SIM_PIN", "PIN of SIM 1", "PIN that unlocks the first SIM card, 4 to 8 digits", kNoUnit,
         "SIM 1"),
    text("SIM_ID", "ID of SIM 1", "Set from the SIM card; not set by hand", kNoUnit, "SIM 1"),
    text("SIM_PIN2", "PIN of SIM 2", "PIN that unlocks the second SIM card, 4 to 8 digits", kNoUnit,
         "SIM 2"),
    text("SIM_ID2", "ID of SIM 2", "Set from the SIM card; not set by hand", kNoUnit, "SIM 2"),
    text_end,
};
KST_PACKED_TEXTS(texts_sim, rows_sim);

}  // namespace kst
