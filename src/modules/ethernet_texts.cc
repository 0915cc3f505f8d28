// The words of the Ethernet and VLAN tables, row for row in table order.
#include "modules/texts.h"

// The DHCP server and static leases of one interface (ports, VLANs), then
// its IPv6 address and IPv6 DHCP pool: PFX the key prefix.
#define KST_DHCP4_TEXTS(PFX)                                                                   \
    when(text(PFX "_DHCP_POOL_ENABLED", "DHCP server",                                         \
              "Hand out addresses to devices on this interface", kNoUnit, "DHCP server"),      \
         PFX "_BOOTPROTO", "static"),                                                          \
        when(text(PFX "_DHCP_POOL_LO", "First address of the DHCP pool",                       \
                  "Lowest address the DHCP server hands out", kNoUnit, "DHCP server"),         \
             PFX "_DHCP_POOL_ENABLED", "1"),                                                   \
        when(text(PFX "_DHCP_POOL_HI", "Last address of the DHCP pool",                        \
                  "Highest address the DHCP server hands out", kNoUnit, "DHCP server"),        \
             PFX "_DHCP_POOL_ENABLED", "1"),                                                   \
        when(text(PFX "_DHCP_STAT_ENABLED", "Static leases",                                   \
                  "Give fixed addresses to devices known by their MAC address", kNoUnit,       \
                  "Static leases"),                                                            \
             PFX "_DHCP_POOL_ENABLED", "1"),                                                   \
        when(text(PFX "_DHCP_STAT_MAC%u", "MAC address of the lease",                          \
                  "Device that always gets this lease's address (aa:bb:cc:dd:ee:ff)", kNoUnit, \
                  "Static leases"),                                                            \
             PFX "_DHCP_STAT_ENABLED", "1"),                                                   \
        when(text(PFX "_DHCP_STAT_IPADDR%u", "IPv4 address of the lease",                      \
                  "Address the device with this lease's MAC address gets", kNoUnit,            \
                  "Static leases"),                                                            \
             PFX "_DHCP_STAT_ENABLED", "1"),                                                   \
        when(text(PFX "_DHCP_STAT_IPADDR6%u", "IPv6 address of the lease",                     \
                  "IPv6 address the device with this lease's MAC address gets", kNoUnit,       \
                  "Static leases"),                                                            \
             PFX "_DHCP_STAT_ENABLED", "1"),                                                   \
        when(text(PFX "_DHCP_LEASE_TIME", "Lease time",                                        \
                  "How long a device may keep an address before it asks again", "s",           \
                  "DHCP server"),                                                              \
             PFX "_DHCP_POOL_ENABLED", "1")

#define KST_IPV6_HEAD_TEXTS(PFX)                                                                \
    text(PFX "_BOOTPROTO6", "IPv6 addressing",                                                  \
         "How the interface gets its IPv6 address; empty leaves IPv6 off", kNoUnit, "IPv6"),    \
        text(PFX "_IPADDR6", "IPv6 address", "IPv6 address of the interface", kNoUnit, "IPv6"), \
        text(PFX "_NETMASK6", "IPv6 prefix length", "Length of the interface's IPv6 prefix",    \
             "bits", "IPv6")

#define KST_DHCP6_TEXTS(PFX)                                                                    \
    text(PFX "_DHCP_POOL_LO6", "First address of the IPv6 DHCP pool",                           \
         "Lowest IPv6 address the DHCP server hands out", kNoUnit, "IPv6"),                     \
        text(PFX "_DHCP_POOL_HI6", "Last address of the IPv6 DHCP pool",                        \
             "Highest IPv6 address the DHCP server hands out", kNoUnit, "IPv6"),                \
        text(PFX "_DHCP_LEASE_TIME6", "IPv6 lease time",                                        \
             "How long a device may keep an IPv6 address before it asks again", "s", "IPv6"),   \
        text(PFX "_PD_ENABLED", "Prefix delegation",                                            \
             "Give this interface a subnet of the prefix delegated by the provider", kNoUnit,   \
             "IPv6"),                                                                           \
        when(text(PFX "_PD_SUBNET_ID", "Subnet ID",                                             \
                  "Which subnet of the delegated prefix this interface uses", kNoUnit, "IPv6"), \
             PFX "_PD_ENABLED", "1"),                                                           \
        when(text(PFX "_PD_SUBNET_ID_WIDTH", "Subnet ID width",                                 \
                  "Bits of the delegated prefix used for subnet IDs", "bits", "IPv6"),          \
             PFX "_PD_ENABLED", "1")

// The 36 rows of one port, in the order of its table rows.
#define KST_ETH_PORT_TEXTS(PFX)                                                                   \
    shown(text(PFX "_BOOTPROTO", "IPv4 addressing",                                               \
               "Fixed address set below, or an address from a DHCP server on the network",        \
               kNoUnit, "Addressing"),                                                            \
          "Static address|DHCP client"),                                                          \
        when(text(PFX "_IPADDR", "IPv4 address", "Fixed IPv4 address of the port", kNoUnit,       \
                  "Addressing"),                                                                  \
             PFX "_BOOTPROTO", "static"),                                                         \
        when(text(PFX "_NETMASK", "Subnet mask", "Netmask of the port's IPv4 network", kNoUnit,   \
                  "Addressing"),                                                                  \
             PFX "_BOOTPROTO", "static"),                                                         \
        text(PFX "_BRIDGED", "Bridged", "Bridge this port with the other interfaces", kNoUnit,    \
             "Addressing"),                                                                       \
        text(PFX "_MEDIA", "Link mode",                                                           \
             "Speed and duplex of the link; auto-negotiation by default", kNoUnit, "Addressing"), \
        text(PFX "_MTU", "MTU", "Largest packet sent on the port", "bytes", "Addressing"),        \
        when(text(PFX "_GATEWAY", "Default gateway",                                              \
                  "Router that traffic to other networks goes to", kNoUnit, "Addressing"),        \
             PFX "_BOOTPROTO", "static"),                                                         \
        when(text(PFX "_PRIMARY_DNS", "Primary DNS server", "DNS server asked first", kNoUnit,    \
                  "Addressing"),                                                                  \
             PFX "_BOOTPROTO", "static"),                                                         \
        when(text(PFX "_SECONDARY_DNS", "Secondary DNS server",                                   \
                  "DNS server asked when the primary does not answer", kNoUnit, "Addressing"),    \
             PFX "_BOOTPROTO", "static"),                                                         \
        KST_DHCP4_TEXTS(PFX), KST_IPV6_HEAD_TEXTS(PFX),                                           \
        text(PFX "_GATEWAY6", "IPv6 gateway",                                                     \
             "Router that IPv6 traffic to other networks goes to", kNoUnit, "IPv6"),              \
        text(PFX "_PRIMARY_DNS6", "Primary IPv6 DNS server", "IPv6 DNS server asked first",       \
             kNoUnit, "IPv6"),                                                                    \
        text(PFX "_SECONDARY_DNS6", "Secondary IPv6 DNS server",                                  \
             "IPv6 DNS server asked when the primary does not answer", kNoUnit, "IPv6"),          \
        KST_DHCP6_TEXTS(PFX),                                                                     \
        text(PFX "_IEEE8021X_ENABLED", "802.1X authentication",                                   \
             "Log the port in to the network with 802.1X", kNoUnit, "802.1X"),                    \
        when(text(PFX "_IEEE8021X_METHOD", "802.1X method", "How the port proves who it is",      \
                  kNoUnit, "802.1X"),                                                             \
             PFX "_IEEE8021X_ENABLED", "1"),                                                      \
        when(text(PFX "_IEEE8021X_CA_CERT", "CA certificate",                                     \
                  "Certificate of the authority that signed the network's certificate", kNoUnit,  \
                  "802.1X"),                                                                      \
             PFX "_IEEE8021X_ENABLED", "1"),                                                      \
        when(text(PFX "_IEEE8021X_LOCAL_CERT", "Own certificate",                                 \
                  "Certificate the port shows the network", kNoUnit, "802.1X"),                   \
             PFX "_IEEE8021X_METHOD", "TLS"),                                                     \
        when(text(PFX "_IEEE8021X_LOCAL_KEY", "Own private key",                                  \
                  "Private key of the port's own certificate", kNoUnit, "802.1X"),                \
             PFX "_IEEE8021X_METHOD", "TLS"),                                                     \
        when(text(PFX "_IEEE8021X_IDENTITY", "Identity", "User name the port logs in with",       \
                  kNoUnit, "802.1X"),                                                             \
             PFX "_IEEE8021X_ENABLED", "1"),                                                      \
        when(text(PFX "_IEEE8021X_PASSWORD", "Password", "Password the port logs in with",        \
                  kNoUnit, "802.1X"),                                                             \
             PFX "_IEEE8021X_METHOD", "PEAP")

// The 24 rows of one VLAN, in the order of its table rows.
#define KST_VLAN_TEXTS(PFX)                                                                     \
    text(PFX "_ENABLED", "VLAN", "Use this VLAN interface", kNoUnit, "Addressing"),             \
        shown(when(text(PFX "_BOOTPROTO", "IPv4 addressing",                                    \
                        "Fixed address set below, or an address from a DHCP server", kNoUnit,   \
                        "Addressing"),                                                          \
                   PFX "_ENABLED", "1"),                                                        \
              "Static address|DHCP client"),                                                    \
        when(text(PFX "_IPADDR", "IPv4 address", "Fixed IPv4 address of the VLAN interface",    \
                  kNoUnit, "Addressing"),                                                       \
             PFX "_BOOTPROTO", "static"),                                                       \
        when(text(PFX "_NETMASK", "Subnet mask", "Netmask of the VLAN's IPv4 network", kNoUnit, \
                  "Addressing"),                                                                \
             PFX "_BOOTPROTO", "static"),                                                       \
        when(text(PFX "_IFACE", "Ethernet port", "Port whose link carries the VLAN", kNoUnit,   \
                  "Addressing"),                                                                \
             PFX "_ENABLED", "1"),                                                              \
        when(text(PFX "_ID", "VLAN ID", "Tag of the VLAN's frames, 1 to 4094", kNoUnit,         \
                  "Addressing"),                                                                \
             PFX "_ENABLED", "1"),                                                              \
        when(text(PFX "_MTU", "MTU", "Largest packet sent on the VLAN", "bytes", "Addressing"), \
             PFX "_ENABLED", "1"),                                                              \
        KST_DHCP4_TEXTS(PFX), KST_IPV6_HEAD_TEXTS(PFX), KST_DHCP6_TEXTS(PFX)

namespace kst {


constexpr cfg_key_text rows_eth[] = {KST_ETH_PORT_TEXTS("ETH"), KST_ETH_PORT_TEXTS("ETH2"), text_end};
KST_PACKED_TEXTS(texts_eth, rows_eth);
constexpr cfg_key_text rows_vlan[] = {KST_VLAN_TEXTS("VLAN"), KST_VLAN_TEXTS("VLAN2"),
                                   KST_VLAN_TEXTS("VLAN3"), text_end};
KST_PACKED_TEXTS(texts_vlan, rows_vlan);

}  // namespace kst
