// The words of the L2TP and PPTP tables, row for row in table order.
#include "modules/texts.h"

// The rows both tunnels share after their role: P the key prefix, N the
// protocol's name.
#define KST_PPP_TUNNEL_TEXTS(P, N)                                                                 \
    text(P "_LOCAL_IPADDR", "Local tunnel address", "IPv4 address of the router's tunnel end",     \
         kNoUnit, "Networks"),                                                                     \
        text(P "_REMOTE_IPADDR", "Remote tunnel address", "IPv4 address of the remote tunnel end", \
             kNoUnit, "Networks"),                                                                 \
        text(P "_REMOTE_NETWORK", "Remote network", "Network behind the remote end", kNoUnit,      \
             "Networks"),                                                                          \
        text(P "_REMOTE_NETMASK", "Remote netmask", "Netmask of the remote network", kNoUnit,      \
             "Networks"),                                                                          \
        text(P "_MRU", "MRU", "Largest packet the router accepts through the tunnel", "bytes",     \
             "Advanced"),                                                                          \
        text(P "_MTU", "MTU", "Largest packet the router sends through the tunnel", "bytes",       \
             "Advanced"),                                                                          \
        text(P "_USERNAME", "User name", "User name of the " N " login", kNoUnit,                  \
             "Authentication"),                                                                    \
        text(P "_PASSWORD", "Password", "Password of the " N " login", kNoUnit, "Authentication")

namespace kst {


// Thirteen rows stand here: two for the tunnel and its role, three that depend on the role, and
// eight from KST_PPP_TUNNEL_TEXTS. The role key L2TP_CLIENT decides between the dependent ones.
// With the value 1 the router dials out, so only the server address matters; with 0 it is the
// server, and the two ends of the client address range matter instead. Keep the order of the rows
// equal to the order of the L2TP table, and text_end last.
constexpr cfg_key_text rows_l2tp[] = {
    text("L2TP_ENABLED", "L2TP tunnel", "Use the L2TP tunnel", kNoUnit, "Tunnel"),
    text("L2TP_CLIENT", "Role", "Whether the router is the L2TP server or a client", kNoUnit,
         "Tunnel"),
    when(text("L2TP_SERVER_IPADDR", "Server address", "Host name or address of the L2TP server",
              kNoUnit, "Tunnel"),
         "L2TP_CLIENT", "1"),
    when(text("L2TP_CLIENT_IPADDR_LO", "First client address",
              "Lowest address the server hands to its clients", kNoUnit, "Tunnel"),
         "L2TP_CLIENT", "0"),
    when(text("L2TP_CLIENT_IPADDR_HI", "Last client address",
              "Highest address the server hands to its clients", kNoUnit, "Tunnel"),
         "L2TP_CLIENT", "0"),
    KST_PPP_TUNNEL_TEXTS("L2TP", "L2TP"),
    text_end,
};
// The rows are constexpr input for this macro, which forms texts_l2tp from them. Wording is
// therefore changed in rows_l2tp and nowhere else.
KST_PACKED_TEXTS(texts_l2tp, rows_l2tp);

// Eleven rows, built like the L2TP ones but without a client address range, so nothing here is
// tied to the value 0 of PPTP_CLIENT. Only the server address depends on the role, and it goes
// with 1. The eight rows shared with L2TP come from the same macro, so a change of wording there
// reaches both tunnels.
constexpr cfg_key_text rows_pptp[] = {
    text("PPTP_ENABLED", "PPTP tunnel", "Use the PPTP tunnel", kNoUnit, "Tunnel"),
    text("PPTP_CLIENT", "Role", "Whether the router is the PPTP server or a client", kNoUnit,
         "Tunnel"),
    when(text("PPTP_SERVER_IPADDR", "Server address", "Host name or address of the PPTP server",
              kNoUnit, "Tunnel"),
         "PPTP_CLIENT", "1"),
    KST_PPP_TUNNEL_TEXTS("PPTP", "PPTP"),
    text_end,
};
// As for L2TP, the name texts_pptp is formed from the constexpr rows above.
KST_PACKED_TEXTS(texts_pptp, rows_pptp);

}  // namespace kst
