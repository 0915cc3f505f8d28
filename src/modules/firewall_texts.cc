// The words of the firewall, site-blocking and NAT tables, row for row in
// table order.
#include "modules/texts.h"

// The rules of one firewall chain: P the rule key prefix ("FW_PRE"), WHAT
// what the chain guards, SRC/DST the address rows' key parts.
#define KST_FW_RULE_HEAD(P, WHAT)                                                                  \
    text(P "_ENABLED", "Filter " WHAT, "Let only what the rules below allow reach " WHAT, kNoUnit, \
         "Rules for " WHAT),                                                                       \
        text(P "_RULE%u_ENABLED", "Rule", "Use this rule", kNoUnit, "Rules for " WHAT),            \
        when(text(P "_RULE%u_PROTO", "Protocol", "Protocol the rule matches", kNoUnit,             \
                  "Rules for " WHAT),                                                              \
             P "_RULE%u_ENABLED", "1")
#define KST_FW_RULE_ADDR(P, WHAT, KEY, LABEL, HELP) \
    when(text(P "_RULE%u_" KEY, LABEL, HELP, kNoUnit, "Rules for " WHAT), P "_RULE%u_ENABLED", "1")
#define KST_FW_RULE_TAIL(P, WHAT)                                                                 \
    when(text(P "_RULE%u_DST_PORT", "Destination port",                                           \
              "Port or range the rule matches (TCP and UDP); empty for any", kNoUnit,             \
              "Rules for " WHAT),                                                                 \
         P "_RULE%u_ENABLED", "1"),                                                               \
        when(text(P "_RULE%u_ACTION", "Action", "Let the matching traffic through or drop it",    \
                  kNoUnit, "Rules for " WHAT),                                                    \
             P "_RULE%u_ENABLED", "1"),                                                           \
        text(P "_RULE%u_DESCRIPTION", "Description", "What the rule is for, for people", kNoUnit, \
             "Rules for " WHAT)

#define KST_FW_TEXTS(F, SRC, DST, V)                                                               \
    KST_FW_RULE_HEAD(F "_PRE", "the router"),                                                      \
        KST_FW_RULE_ADDR(F "_PRE", "the router", SRC, "Source",                                    \
                         "Sender the rule matches; empty for any"),                                \
        KST_FW_RULE_TAIL(F "_PRE", "the router"), KST_FW_RULE_HEAD(F "_FWD", "forwarded traffic"), \
        KST_FW_RULE_ADDR(F "_FWD", "forwarded traffic", SRC, "Source",                             \
                         "Sender the rule matches; empty for any"),                                \
        KST_FW_RULE_ADDR(F "_FWD", "forwarded traffic", DST, "Destination",                        \
                         "Receiver the rule matches; empty for any"),                              \
        KST_FW_RULE_TAIL(F "_FWD", "forwarded traffic"),                                           \
        text(F "_LOC_ENABLED", "Allow the local networks",                                         \
             "Let the networks behind the router reach it without rules", kNoUnit, "General"),     \
        text(F "_LIM_ENABLED", "Limit connection attempts",                                        \
             "Slow down floods of " V " connection attempts to the router", kNoUnit, "General")

// Remote access to one service of the router through NAT: P the key, N the
// service's name.
#define KST_NAT_REMOTE_TEXTS(P, N)                                                              \
    text(P, "Remote " N " access", "Let " N " from outside reach the router", kNoUnit,          \
         "Remote access"),                                                                      \
        when(text(P "_PORT", "Remote " N " port", "Outside port that leads to the router's " N, \
                  kNoUnit, "Remote access"),                                                    \
             P, "1")

#define KST_NAT_PORT_TEXTS(P, V)                                                                 \
    text(P "_PORT%u_PUBLIC", "Public port", "Outside port or range that is forwarded", kNoUnit,  \
         "Port forwarding"),                                                                     \
        text(P "_PORT%u_PRIVATE", "Private port", "Port or range of the device it reaches",      \
             kNoUnit, "Port forwarding"),                                                        \
        text(P "_PORT%u_TYPE", "Protocol", "TCP or UDP", kNoUnit, "Port forwarding"),            \
        text(P "_PORT%u_IPADDR", "Device address", V " address of the device behind the router", \
             kNoUnit, "Port forwarding"),                                                        \
        text(P "_PORT%u_DESCRIPTION", "Description", "What the forwarding is for, for people",   \
             kNoUnit, "Port forwarding")

#define KST_NAT_DEFAULT_TEXTS(P, V)                                                                \
    text(P "_MASQUERADE", "Masquerade",                                                            \
         "Send traffic from the networks behind the router with its address", kNoUnit, "General"), \
        text(P "_DEFAULT_ENABLED", "Default server",                                               \
             "Forward all other incoming traffic to one device", kNoUnit, "General"),              \
        when(text(P "_DEFAULT_IPADDR", "Default server address",                                   \
                  V " address of the device that gets all other incoming traffic", kNoUnit,        \
                  "General"),                                                                      \
             P "_DEFAULT_ENABLED", "1")

namespace kst {


constexpr cfg_key_text rows_fw[] = {KST_FW_TEXTS("FW", "SRC_IPADDR", "DST_IPADDR", "IPv4"), text_end};
KST_PACKED_TEXTS(texts_fw, rows_fw);
constexpr cfg_key_text rows_fw6[] = {KST_FW_TEXTS("FW6", "SRC_NET", "DST_NET", "IPv6"), text_end};
KST_PACKED_TEXTS(texts_fw6, rows_fw6);

constexpr cfg_key_text rows_fw_site[] = {
    text("FW_SITE_ENABLED", "Site blocking", "Allow web sites only from the list below", kNoUnit,
         "General"),
    when(text("FW_SITE_LIST", "Allowed sites", "Domains that may be reached, one a line", kNoUnit,
              "General"),
         "FW_SITE_ENABLED", "1"),
    text_end,
};
KST_PACKED_TEXTS(texts_fw_site, rows_fw_site);

constexpr cfg_key_text rows_nat[] = {
    text("NAT_SIP_ALG", "SIP helper", "Rewrite SIP calls so they pass NAT", kNoUnit, "Helpers"),
    text("NAT_FTP_HELPER_ENABLED", "FTP helper", "Let FTP data connections pass NAT", kNoUnit,
         "Helpers"),
    text("NAT_PPTP_HELPER_ENABLED", "PPTP helper", "Let PPTP tunnels pass NAT", kNoUnit, "Helpers"),
    when(text("NAT_FTP_HELPER_PORTS", "FTP helper ports", "Ports the FTP helper watches", kNoUnit,
              "Helpers"),
         "NAT_FTP_HELPER_ENABLED", "1"),
    when(text("NAT_PPTP_HELPER_PORTS", "PPTP helper ports", "Ports the PPTP helper watches",
              kNoUnit, "Helpers"),
         "NAT_PPTP_HELPER_ENABLED", "1"),
    KST_NAT_DEFAULT_TEXTS("NAT", "IPv4"),
    KST_NAT_REMOTE_TEXTS("NAT_REMOTE_HTTP", "HTTP"),
    KST_NAT_REMOTE_TEXTS("NAT_REMOTE_HTTPS", "HTTPS"),
    KST_NAT_REMOTE_TEXTS("NAT_REMOTE_FTP", "FTP"),
    KST_NAT_REMOTE_TEXTS("NAT_REMOTE_SSH", "SSH"),
    KST_NAT_REMOTE_TEXTS("NAT_REMOTE_TELNET", "Telnet"),
    KST_NAT_REMOTE_TEXTS("NAT_REMOTE_SNMP", "SNMP"),
    KST_NAT_PORT_TEXTS("NAT", "IPv4"),
    text_end,
};
KST_PACKED_TEXTS(texts_nat, rows_nat);

constexpr cfg_key_text rows_nat6[] = {
    text("NAT6_FTP_HELPER_ENABLED", "FTP helper", "Let FTP data connections pass NAT", kNoUnit,
         "Helpers"),
    when(text("NAT6_FTP_HELPER_PORTS", "FTP helper ports", "Ports the FTP helper watches", kNoUnit,
              "Helpers"),
         "NAT6_FTP_HELPER_ENABLED", "1"),
    KST_NAT_DEFAULT_TEXTS("NAT6", "IPv6"),
    KST_NAT_REMOTE_TEXTS("NAT6_REMOTE_HTTP", "HTTP"),
    KST_NAT_REMOTE_TEXTS("NAT6_REMOTE_HTTPS", "HTTPS"),
    KST_NAT_REMOTE_TEXTS("NAT6_REMOTE_FTP", "FTP"),
    KST_NAT_REMOTE_TEXTS("NAT6_REMOTE_SSH", "SSH"),
    KST_NAT_REMOTE_TEXTS("NAT6_REMOTE_TELNET", "Telnet"),
    text("NAT6_NAT64_ENABLED", "NAT64", "Let IPv6 devices reach IPv4 hosts", kNoUnit, "General"),
    KST_NAT_REMOTE_TEXTS("NAT6_REMOTE_SNMP", "SNMP"),
    KST_NAT_PORT_TEXTS("NAT6", "IPv6"),
    text_end,
};
KST_PACKED_TEXTS(texts_nat6, rows_nat6);

}  // namespace kst
