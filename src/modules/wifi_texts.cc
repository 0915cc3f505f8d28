// The words of the Wi-Fi access point and station tables, row for row in
// table order.
#include "modules/texts.h"

// Supplies the six WEP rows that the access points and the station have in common, in the order
// both tables use. PFX is joined to each key name and also to the key of the condition, so
// WIFI_AP2_WEPKEY0 depends on WIFI_AP2_ENCRYPT and never on the first access point. All six go
// with the encryption wep. Key names count from 0 and titles from 1, so _WEPKEY0 is titled WEP key
// 1, in step with the labels of CFG_WIFI_WEPKEYDEF. The lengths pair up at two hex digits a
// character: 5 and 10, 13 and 26, 16 and 32.
#define KST_WIFI_WEP_TEXTS(PFX)                                                               \
    when(text(PFX "_WEPKEYTYPE", "WEP key format",                                            \
              "Whether the WEP keys are typed as text or hex", kNoUnit, "Security"),          \
         PFX "_ENCRYPT", "wep"),                                                              \
        when(text(PFX "_WEPKEYDEF", "Default WEP key",                                        \
                  "Which of the four WEP keys is used to send", kNoUnit, "Security"),         \
             PFX "_ENCRYPT", "wep"),                                                          \
        when(text(PFX "_WEPKEY0", "WEP key 1",                                                \
                  "5, 13 or 16 characters, or 10, 26 or 32 hex digits", kNoUnit, "Security"), \
             PFX "_ENCRYPT", "wep"),                                                          \
        when(text(PFX "_WEPKEY1", "WEP key 2",                                                \
                  "5, 13 or 16 characters, or 10, 26 or 32 hex digits", kNoUnit, "Security"), \
             PFX "_ENCRYPT", "wep"),                                                          \
        when(text(PFX "_WEPKEY2", "WEP key 3",                                                \
                  "5, 13 or 16 characters, or 10, 26 or 32 hex digits", kNoUnit, "Security"), \
             PFX "_ENCRYPT", "wep"),                                                          \
        when(text(PFX "_WEPKEY3", "WEP key 4",                                                \
                  "5, 13 or 16 characters, or 10, 26 or 32 hex digits", kNoUnit, "Security"), \
             PFX "_ENCRYPT", "wep")

// The 47 rows of one access point.
#define KST_WIFI_AP_TEXTS(PFX)                                                                     \
    text(PFX "_ENABLED", "Access point", "Run this Wi-Fi access point", kNoUnit, "Access point"),  \
        text(PFX "_IPADDR", "IPv4 address", "IPv4 address of the access point's interface",        \
             kNoUnit, "Addressing"),                                                               \
        text(PFX "_NETMASK", "Subnet mask", "Netmask of the access point's IPv4 network", kNoUnit, \
             "Addressing"),                                                                        \
        text(PFX "_BRIDGED", "Bridged", "Bridge the Wi-Fi clients with the Ethernet network",      \
             kNoUnit, "Addressing"),                                                               \
        text(PFX "_DHCP_POOL_ENABLED", "DHCP server", "Hand out addresses to Wi-Fi clients",       \
             kNoUnit, "DHCP server"),                                                              \
        when(text(PFX "_DHCP_POOL_LO", "First address of the DHCP pool",                           \
                  "Lowest address the DHCP server hands out", kNoUnit, "DHCP server"),             \
             PFX "_DHCP_POOL_ENABLED", "1"),                                                       \
        when(text(PFX "_DHCP_POOL_HI", "Last address of the DHCP pool",                            \
                  "Highest address the DHCP server hands out", kNoUnit, "DHCP server"),            \
             PFX "_DHCP_POOL_ENABLED", "1"),                                                       \
        when(text(PFX "_DHCP_LEASE_TIME", "Lease time",                                            \
                  "How long a client may keep an address before it asks again", "s",               \
                  "DHCP server"),                                                                  \
             PFX "_DHCP_POOL_ENABLED", "1"),                                                       \
        text(PFX "_IPADDR6", "IPv6 address", "IPv6 address of the access point's interface",       \
             kNoUnit, "IPv6"),                                                                     \
        text(PFX "_NETMASK6", "IPv6 prefix length", "Length of the interface's IPv6 prefix",       \
             "bits", "IPv6"),                                                                      \
        text(PFX "_DHCP_POOL_LO6", "First address of the IPv6 DHCP pool",                          \
             "Lowest IPv6 address the DHCP server hands out", kNoUnit, "IPv6"),                    \
        text(PFX "_DHCP_POOL_HI6", "Last address of the IPv6 DHCP pool",                           \
             "Highest IPv6 address the DHCP server hands out", kNoUnit, "IPv6"),                   \
        text(PFX "_DHCP_LEASE_TIME6", "IPv6 lease time",                                           \
             "How long a client may keep an IPv6 address before it asks again", "s", "IPv6"),      \
        text(PFX "_PD_ENABLED", "Prefix delegation",                                               \
             "Give the access point a subnet of the prefix delegated by the provider", kNoUnit,    \
             "IPv6"),                                                                              \
        when(text(PFX "_PD_SUBNET_ID", "Subnet ID",                                                \
                  "Which subnet of the delegated prefix the access point uses", kNoUnit, "IPv6"),  \
             PFX "_PD_ENABLED", "1"),                                                              \
        when(text(PFX "_PD_SUBNET_ID_WIDTH", "Subnet ID width",                                    \
                  "Bits of the delegated prefix used for subnet IDs", "bits", "IPv6"),             \
             PFX "_PD_ENABLED", "1"),                                                              \
        text(PFX "_SSID", "Network name (SSID)", "Name of the Wi-Fi network, 1 to 32 bytes",       \
             kNoUnit, "Access point"),                                                             \
        shown(text(PFX "_BCASTSSID", "SSID broadcast",                                             \
                   "Whether the network name is announced or hidden", kNoUnit, "Access point"),    \
              "Announce the name|Hide the name (empty)|Hide the name (cleared)"),                  \
        text(PFX "_SSID_ISOLATE", "Isolation zone",                                                \
             "Access points of the same zone cannot reach each other's clients", kNoUnit,          \
             "Access point"),                                                                      \
        text(PFX "_ISOLATE", "Client isolation", "Keep Wi-Fi clients from reaching each other",    \
             kNoUnit, "Access point"),                                                             \
        text(PFX "_WMM", "WMM", "Wi-Fi multimedia: priority for voice and video", kNoUnit,         \
             "Radio"),                                                                             \
        text(PFX "_CCODE", "Country code",                                                         \
             "Two-letter country whose radio rules apply (00 for the world)", kNoUnit, "Radio"),   \
        text(PFX "_HWMODE", "Wi-Fi standard", "Which 802.11 standards the radio speaks", kNoUnit,  \
             "Radio"),                                                                             \
        text(PFX "_CHANNEL", "Channel", "Radio channel; 0 picks one automatically", kNoUnit,       \
             "Radio"),                                                                             \
        text(PFX "_FOLLOW_STA", "Follow the station",                                              \
             "Use the channel of the network the station has joined", kNoUnit, "Radio"),           \
        text(PFX "_HT40", "40 MHz channels (HT40)", "Channel width setting for 802.11n", kNoUnit,  \
             "Radio"),                                                                             \
        text(PFX "_SHORT_GI", "Short guard interval", "Faster 802.11n transfers at short range",   \
             kNoUnit, "Radio"),                                                                    \
        text(PFX "_AUTHBY", "Authentication", "How clients prove they may join", kNoUnit,          \
             "Security"),                                                                          \
        text(PFX "_ENCRYPT", "Encryption", "How the traffic on the air is encrypted", kNoUnit,     \
             "Security"),                                                                          \
        KST_WIFI_WEP_TEXTS(PFX),                                                                   \
        when(text(PFX "_WPAPSKTYPE", "Pre-shared key format",                                      \
                  "Passphrase, 256-bit secret or a file of keys", kNoUnit, "Security"),            \
             PFX "_AUTHBY", "wp|wp2|wp3"),                                                         \
        when(text(PFX "_WPAPSK", "Wi-Fi passphrase",                                               \
                  "Key clients type to join: 8 to 63 characters or 64 hex digits", kNoUnit,        \
                  "Security"),                                                                     \
             PFX "_WPAPSKTYPE", "secret|passphrase"),                                              \
        when(text(PFX "_RADIUS_AUTH0_ADDR", "RADIUS server",                                       \
                  "Server that checks the clients' logins", kNoUnit, "RADIUS"),                    \
             PFX "_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),                          \
        when(text(PFX "_RADIUS_AUTH0_PASS", "RADIUS secret", "Shared secret of the RADIUS server", \
                  kNoUnit, "RADIUS"),                                                              \
             PFX "_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),                          \
        when(text(PFX "_RADIUS_AUTH0_PORT", "RADIUS port", "Port of the RADIUS server", kNoUnit,   \
                  "RADIUS"),                                                                       \
             PFX "_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),                          \
        when(text(PFX "_RADIUS_ACCT0_ADDR", "RADIUS accounting server",                            \
                  "Server that records the clients' sessions", kNoUnit, "RADIUS"),                 \
             PFX "_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),                          \
        when(text(PFX "_RADIUS_ACCT0_PASS", "RADIUS accounting secret",                            \
                  "Shared secret of the accounting server", kNoUnit, "RADIUS"),                    \
             PFX "_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),                          \
        when(text(PFX "_RADIUS_ACCT0_PORT", "RADIUS accounting port",                              \
                  "Port of the accounting server", kNoUnit, "RADIUS"),                             \
             PFX "_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),                          \
        shown(text(PFX "_ACCLSTTYPE", "Access list",                                               \
                   "Admit or refuse the clients whose MAC addresses are listed", kNoUnit,          \
                   "Access list"),                                                                 \
              "Off|Admit only the listed clients|Refuse the listed clients"),                      \
        when(text(PFX "_ACCLST", "Listed MAC addresses", "MAC addresses, one a line", kNoUnit,     \
                  "Access list"),                                                                  \
             PFX "_ACCLSTTYPE", "!none"),                                                          \
        text(PFX "_SYSLOGLEV", "Log level", "How much the access point writes to the log",         \
             kNoUnit, "Advanced"),                                                                 \
        text(PFX "_EXTRA_OPTS", "Extra options", "Further options for the access point daemon",    \
             kNoUnit, "Advanced")

namespace kst {


// Both access points take their words from one macro, 47 rows each, so a change of wording reaches
// both. Conditions are tested against keys of the same prefix; a bar separates accepted values,
// and !none stands for anything but none. The passphrase row hangs on _WPAPSKTYPE and not on
// _AUTHBY: with wp2 and file the format row applies but the passphrase row does not, since the
// keys come from a file. The labels given to shown() must keep the order of the choice list: for
// _BCASTSSID, 0 is Announce the name and 2 is Hide the name (cleared).
constexpr cfg_key_text rows_wifi_ap[] = {KST_WIFI_AP_TEXTS("WIFI_AP"), KST_WIFI_AP_TEXTS("WIFI_AP2"),
                                      text_end};
// The name texts_wifi_ap is formed from the constexpr rows above, which remain the place to edit.
KST_PACKED_TEXTS(texts_wifi_ap, rows_wifi_ap);

// 34 rows, matching CFG_WIFI_STA_TABLE one for one, with the six WEP rows coming from the shared
// macro. The IPv4 address rows go only with static addressing. The login rows have two different
// conditions: EAP method, CA certificate and identity follow the four -radius modes, while own
// certificate and private key follow the EAP method TLS and the password follows PEAP. The
// passphrase depends on _AUTHBY directly, because the station has no key file that would make it
// superfluous. The two labels for WIFI_STA_BOOTPROTO replace disabled and enabled and must stay in
// the order static, dhcp.
constexpr cfg_key_text rows_wifi_sta[] = {
    text("WIFI_STA_ENABLED", "Station", "Join another Wi-Fi network as a client", kNoUnit,
         "Station"),
    shown(text("WIFI_STA_BOOTPROTO", "IPv4 addressing",
               "Fixed address set below, or an address from the network's DHCP server", kNoUnit,
               "Addressing"),
          "Static address|DHCP client"),
    when(text("WIFI_STA_IPADDR", "IPv4 address", "Fixed IPv4 address of the station", kNoUnit,
              "Addressing"),
         "WIFI_STA_BOOTPROTO", "static"),
    when(text("WIFI_STA_NETMASK", "Subnet mask", "Netmask of the station's IPv4 network", kNoUnit,
              "Addressing"),
         "WIFI_STA_BOOTPROTO", "static"),
    when(text("WIFI_STA_GATEWAY", "Default gateway",
              "Router that traffic to other networks goes to", kNoUnit, "Addressing"),
         "WIFI_STA_BOOTPROTO", "static"),
    when(text("WIFI_STA_PRIMARY_DNS", "Primary DNS server", "DNS server asked first", kNoUnit,
              "Addressing"),
         "WIFI_STA_BOOTPROTO", "static"),
    when(text("WIFI_STA_SECONDARY_DNS", "Secondary DNS server",
              "DNS server asked when the primary does not answer", kNoUnit, "Addressing"),
         "WIFI_STA_BOOTPROTO", "static"),
    text("WIFI_STA_BOOTPROTO6", "IPv6 addressing",
         "How the station gets its IPv6 address; empty leaves IPv6 off", kNoUnit, "IPv6"),
    text("WIFI_STA_IPADDR6", "IPv6 address", "IPv6 address of the station", kNoUnit, "IPv6"),
    text("WIFI_STA_NETMASK6", "IPv6 prefix length", "Length of the station's IPv6 prefix", "bits",
         "IPv6"),
    text("WIFI_STA_GATEWAY6", "IPv6 gateway", "Router that IPv6 traffic to other networks goes to",
         kNoUnit, "IPv6"),
    text("WIFI_STA_PRIMARY_DNS6", "Primary IPv6 DNS server", "IPv6 DNS server asked first", kNoUnit,
         "IPv6"),
    text("WIFI_STA_SECONDARY_DNS6", "Secondary IPv6 DNS server",
         "IPv6 DNS server asked when the primary does not answer", kNoUnit, "IPv6"),
    text("WIFI_STA_SSID", "Network name (SSID)", "Name of the Wi-Fi network to join", kNoUnit,
         "Station"),
    text("WIFI_STA_PROBE_SSID", "Probe for the network",
         "Ask for the network by name, to find a hidden one", kNoUnit, "Station"),
    text("WIFI_STA_CCODE", "Country code",
         "Two-letter country whose radio rules apply (00 for the world)", kNoUnit, "Station"),
    text("WIFI_STA_AUTHBY", "Authentication", "How the station proves it may join", kNoUnit,
         "Security"),
    text("WIFI_STA_ENCRYPT", "Encryption", "How the traffic on the air is encrypted", kNoUnit,
         "Security"),
    KST_WIFI_WEP_TEXTS("WIFI_STA"),
    when(text("WIFI_STA_WPAPSKTYPE", "Pre-shared key format", "Passphrase or 256-bit secret",
              kNoUnit, "Security"),
         "WIFI_STA_AUTHBY", "wp|wp2|wp3"),
    when(text("WIFI_STA_WPAPSK", "Wi-Fi passphrase",
              "Key of the network: 8 to 63 characters or 64 hex digits", kNoUnit, "Security"),
         "WIFI_STA_AUTHBY", "wp|wp2|wp3"),
    when(text("WIFI_STA_RADIUS_EAP_AUTH", "EAP method", "How the station logs in to the network",
              kNoUnit, "Enterprise login"),
         "WIFI_STA_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),
    when(text("WIFI_STA_RADIUS_CA_CERT", "CA certificate",
              "Certificate of the authority that signed the network's certificate", kNoUnit,
              "Enterprise login"),
         "WIFI_STA_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),
    when(text("WIFI_STA_RADIUS_LOCAL_CERT", "Own certificate",
              "Certificate the station shows the network", kNoUnit, "Enterprise login"),
         "WIFI_STA_RADIUS_EAP_AUTH", "TLS"),
    when(text("WIFI_STA_RADIUS_LOCAL_KEY", "Own private key",
              "Private key of the station's own certificate", kNoUnit, "Enterprise login"),
         "WIFI_STA_RADIUS_EAP_AUTH", "TLS"),
    when(text("WIFI_STA_RADIUS_IDENTITY", "Identity", "User name the station logs in with", kNoUnit,
              "Enterprise login"),
         "WIFI_STA_AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"),
    when(text("WIFI_STA_RADIUS_PASSWORD", "Password", "Password the station logs in with", kNoUnit,
              "Enterprise login"),
         "WIFI_STA_RADIUS_EAP_AUTH", "PEAP"),
    text("WIFI_STA_SYSLOGLEV", "Log level", "How much the station writes to the log", kNoUnit,
         "Advanced"),
    text("WIFI_STA_EXTRA_OPTS", "Extra options", "Further options for the station's daemon",
         kNoUnit, "Advanced"),
    text_end,
};
// Forms texts_wifi_sta from the station's constexpr rows. A key added to the station needs its row
// in the table, in keys_wifi_sta and here, each time in the same place.
KST_PACKED_TEXTS(texts_wifi_sta, rows_wifi_sta);

}  // namespace kst
