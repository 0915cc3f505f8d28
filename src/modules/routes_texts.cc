// The words of the backup-route and static-route tables, row for row in
// table order.
#include "modules/texts.h"

// The seven rows of a WAN connection with a ping check: WAN the key part,
// NAME the connection as a person names it, SEC its section.
#define KST_BACKRT_WAN_TEXTS(WAN, NAME)                                                           \
    text("BACKRT_" WAN "_ENABLED", "Use " NAME, NAME " takes part in the backup routes", kNoUnit, \
         NAME),                                                                                   \
        when(text("BACKRT_" WAN "_PRIORITY", "Priority",                                          \
                  "Order in which " NAME " is tried; the 1st is used first", kNoUnit, NAME),      \
             "BACKRT_" WAN "_ENABLED", "1"),                                                      \
        when(text("BACKRT_" WAN "_PING_IPADDR", "Ping target", "IPv4 host pinged to check " NAME, \
                  kNoUnit, NAME),                                                                 \
             "BACKRT_" WAN "_ENABLED", "1"),                                                      \
        when(text("BACKRT_" WAN "_PING_IPADDR6", "IPv6 ping target",                              \
                  "IPv6 host pinged to check " NAME, kNoUnit, NAME),                              \
             "BACKRT_" WAN "_ENABLED", "1"),                                                      \
        when(text("BACKRT_" WAN "_PING_INTVL", "Ping interval", "Time between two pings", "s",    \
                  NAME),                                                                          \
             "BACKRT_" WAN "_ENABLED", "1"),                                                      \
        when(text("BACKRT_" WAN "_PING_TOUT", "Ping timeout",                                     \
                  "How long to wait for a ping's answer", "s", NAME),                             \
             "BACKRT_" WAN "_ENABLED", "1"),                                                      \
        when(text("BACKRT_" WAN "_WEIGHT", "Load balancing weight",                               \
                  "Share of the traffic " NAME " carries when balancing", kNoUnit, NAME),         \
             "BACKRT_MODE", "2")

// The seven rows of a static-route table: P the key prefix, V the IP
// version's name.
#define KST_STATRT_TEXTS(P, V, MASK_LABEL, MASK_HELP, MASK_UNIT)                                \
    text(P "_ENABLED", "Static routes", "Use the static routes below", kNoUnit, "Routes"),      \
        text(P "_ROUTE%u_ENABLED", "Route", "Use this route", kNoUnit, "Routes"),               \
        when(text(P "_ROUTE%u_IPADDR", "Destination network", V " network the route leads to",  \
                  kNoUnit, "Routes"),                                                           \
             P "_ROUTE%u_ENABLED", "1"),                                                        \
        when(text(P "_ROUTE%u_IPMASK", MASK_LABEL, MASK_HELP, MASK_UNIT, "Routes"),             \
             P "_ROUTE%u_ENABLED", "1"),                                                        \
        when(text(P "_ROUTE%u_GATEWAY", "Gateway", "Router the traffic is sent to", kNoUnit,    \
                  "Routes"),                                                                    \
             P "_ROUTE%u_ENABLED", "1"),                                                        \
        when(text(P "_ROUTE%u_METRIC", "Metric", "Cost of the route; the lowest wins", kNoUnit, \
                  "Routes"),                                                                    \
             P "_ROUTE%u_ENABLED", "1"),                                                        \
        when(text(P "_ROUTE%u_IFACE", "Interface", "Interface the traffic leaves through",      \
                  kNoUnit, "Routes"),                                                           \
             P "_ROUTE%u_ENABLED", "1")

namespace kst {


constexpr cfg_key_text rows_backrt[] = {
    text("BACKRT_ENABLED", "Backup routes",
         "Switch to another connection when the current one fails", kNoUnit, "General"),
    text("BACKRT_MODE", "Mode", "One connection at a time, several at once, or load balancing",
         kNoUnit, "General"),
    text("BACKRT_MWAN_ENABLED", "Use Mobile WAN", "Mobile WAN takes part in the backup routes",
         kNoUnit, "Mobile WAN"),
    when(text("BACKRT_MWAN_PRIORITY", "Priority",
              "Order in which Mobile WAN is tried; the 1st is used first", kNoUnit, "Mobile WAN"),
         "BACKRT_MWAN_ENABLED", "1"),
    when(text("BACKRT_MWAN_WEIGHT", "Load balancing weight",
              "Share of the traffic Mobile WAN carries when balancing", kNoUnit, "Mobile WAN"),
         "BACKRT_MODE", "2"),
    KST_BACKRT_WAN_TEXTS("PPPOE", "PPPoE"),
    KST_BACKRT_WAN_TEXTS("WIFI", "Wi-Fi station"),
    KST_BACKRT_WAN_TEXTS("ETH0", "ETH0"),
    KST_BACKRT_WAN_TEXTS("ETH1", "ETH1"),
    text_end,
};
KST_PACKED_TEXTS(texts_backrt, rows_backrt);

constexpr cfg_key_text rows_statrt[] = {
    KST_STATRT_TEXTS("STATRT", "IPv4", "Destination netmask", "Netmask of the destination network",
                     kNoUnit),
    text_end,
};
KST_PACKED_TEXTS(texts_statrt, rows_statrt);

constexpr cfg_key_text rows_statrt6[] = {
    KST_STATRT_TEXTS("STATRT6", "IPv6", "Destination prefix length",
                     "Prefix length of the destination network", "bits"),
    text_end,
};
KST_PACKED_TEXTS(texts_statrt6, rows_statrt6);

}  // namespace kst
