// The words a user interface shows for modules and keys.
//
// Sample words for three modules (eth, ipsec, wifi_ap) so the page can be
// built and tried against them; every other module answers NULL.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kestrel.h"
#include "keys.h"
#include "util/guard.h"

namespace {

// One row's words, the row named without the instance prefix.
struct Words {
    const char *suffix, *label, *help, *unit, *section, *when_suffix, *when_values;
};

const Words kEth[] = {
    {"BOOTPROTO", "DHCP client",
     "Takes the address from a DHCP server on the port's network instead of the fixed one below",
     nullptr, "Addressing", nullptr, nullptr},
    {"IPADDR", "IPv4 address", "The port's own address", nullptr, "Addressing", "BOOTPROTO",
     "static"},
    {"NETMASK", "Netmask", "Netmask of the port's subnet", nullptr, "Addressing", "BOOTPROTO",
     "static"},
    {"BRIDGED", "Bridged", "Joins the port to the bridge of the other interfaces", nullptr,
     "Addressing", nullptr, nullptr},
    {"MEDIA", "Link mode", "Speed and duplex of the link", nullptr, "Addressing", nullptr, nullptr},
    {"MTU", "MTU", "Largest packet the port sends", "bytes", "Addressing", nullptr, nullptr},
    {"GATEWAY", "Default gateway", "Router for every destination outside the subnet", nullptr,
     "Addressing", "BOOTPROTO", "static"},
    {"PRIMARY_DNS", "Primary DNS server", "Name server asked first", nullptr, "Addressing",
     "BOOTPROTO", "static"},
    {"SECONDARY_DNS", "Secondary DNS server", "Name server asked when the first does not answer",
     nullptr, "Addressing", "BOOTPROTO", "static"},
    {"DHCP_POOL_ENABLED", "DHCP server", "Hands out addresses to the devices on the port", nullptr,
     "DHCP server", nullptr, nullptr},
    {"DHCP_POOL_LO", "First address of the DHCP pool", "Lowest address the DHCP server hands out",
     nullptr, "DHCP server", "DHCP_POOL_ENABLED", "1"},
    {"DHCP_POOL_HI", "Last address of the DHCP pool", "Highest address the DHCP server hands out",
     nullptr, "DHCP server", "DHCP_POOL_ENABLED", "1"},
    {"DHCP_STAT_ENABLED", "Static leases", "Gives chosen devices always the same address", nullptr,
     "Static leases", nullptr, nullptr},
    {"DHCP_STAT_MAC%u", "MAC address of the lease", "The device the lease is for", nullptr,
     "Static leases", "DHCP_STAT_ENABLED", "1"},
    {"DHCP_STAT_IPADDR%u", "IPv4 address of the lease", "The address the device always gets",
     nullptr, "Static leases", "DHCP_STAT_ENABLED", "1"},
    {"DHCP_STAT_IPADDR6%u", "IPv6 address of the lease", "The IPv6 address the device always gets",
     nullptr, "Static leases", "DHCP_STAT_ENABLED", "1"},
    {"DHCP_LEASE_TIME", "Lease time", "How long a handed-out address stays the device's", "s",
     "DHCP server", "DHCP_POOL_ENABLED", "1"},
    {"BOOTPROTO6", "IPv6 addressing", "How the port gets its IPv6 address", nullptr, "IPv6",
     nullptr, nullptr},
    {"IPADDR6", "IPv6 address", "The port's own IPv6 address", nullptr, "IPv6", nullptr, nullptr},
    {"NETMASK6", "IPv6 prefix length", "Length of the port's IPv6 prefix", nullptr, "IPv6", nullptr,
     nullptr},
    {"GATEWAY6", "IPv6 gateway", "Router for IPv6 destinations outside the prefix", nullptr, "IPv6",
     nullptr, nullptr},
    {"PRIMARY_DNS6", "Primary IPv6 DNS server", "IPv6 name server asked first", nullptr, "IPv6",
     nullptr, nullptr},
    {"SECONDARY_DNS6", "Secondary IPv6 DNS server",
     "IPv6 name server asked when the first does not answer", nullptr, "IPv6", nullptr, nullptr},
    {"DHCP_POOL_LO6", "First address of the IPv6 pool",
     "Lowest IPv6 address the DHCP server hands out", nullptr, "IPv6", nullptr, nullptr},
    {"DHCP_POOL_HI6", "Last address of the IPv6 pool",
     "Highest IPv6 address the DHCP server hands out", nullptr, "IPv6", nullptr, nullptr},
    {"DHCP_LEASE_TIME6", "IPv6 lease time", "How long a handed-out IPv6 address stays the device's",
     "s", "IPv6", nullptr, nullptr},
    {"PD_ENABLED", "Prefix delegation",
     "Gives the port a part of the prefix the provider delegates", nullptr, "IPv6", nullptr,
     nullptr},
    {"PD_SUBNET_ID", "Subnet ID", "Which part of the delegated prefix the port takes", nullptr,
     "IPv6", "PD_ENABLED", "1"},
    {"PD_SUBNET_ID_WIDTH", "Width of the subnet ID",
     "Bits of the delegated prefix that number the subnets", "bits", "IPv6", "PD_ENABLED", "1"},
    {"IEEE8021X_ENABLED", "802.1X", "Authenticates the port to the network's switch", nullptr,
     "802.1X", nullptr, nullptr},
    {"IEEE8021X_METHOD", "Method", "How the port proves who it is", nullptr, "802.1X",
     "IEEE8021X_ENABLED", "1"},
    {"IEEE8021X_CA_CERT", "CA certificate", "Certificate the network's server is checked against",
     nullptr, "802.1X", "IEEE8021X_ENABLED", "1"},
    {"IEEE8021X_LOCAL_CERT", "Own certificate", "Certificate the port shows", nullptr, "802.1X",
     "IEEE8021X_METHOD", "TLS"},
    {"IEEE8021X_LOCAL_KEY", "Own private key", "Private key of the own certificate", nullptr,
     "802.1X", "IEEE8021X_METHOD", "TLS"},
    {"IEEE8021X_IDENTITY", "Identity", "Name the port signs in with", nullptr, "802.1X",
     "IEEE8021X_ENABLED", "1"},
    {"IEEE8021X_PASSWORD", "Password", "Password the port signs in with", nullptr, "802.1X",
     "IEEE8021X_METHOD", "PEAP"},
};

const Words kIpsec[] = {
    {"ENABLED", "Tunnel on", "Starts the tunnel with the router", nullptr, "Tunnel", nullptr,
     nullptr},
    {"DESCRIPTION", "Description", "A name for the tunnel, shown on this page", nullptr, "Tunnel",
     nullptr, nullptr},
    {"TYPE", "Tunnel type",
     "Policy-based tunnels carry the networks below; route-based ones an interface", nullptr,
     "Tunnel", nullptr, nullptr},
    {"HOST_IPMODE", "Remote gateway address family", "IP version of the remote gateway's address",
     nullptr, "Tunnel", nullptr, nullptr},
    {"REMOTE_IPADDR", "Remote gateway", "Host name or address of the other end", nullptr, "Tunnel",
     nullptr, nullptr},
    {"REMOTE_IPADDR2", "Second remote gateway", "Tried when the first does not answer", nullptr,
     "Tunnel", nullptr, nullptr},
    {"TUNNEL_IPMODE", "Tunnel address family", "IP version of the networks the tunnel carries",
     nullptr, "Tunnel", nullptr, nullptr},
    {"REMOTE_ID", "Remote ID", "Identity the other end shows", nullptr, "Tunnel", nullptr, nullptr},
    {"LOCAL_ID", "Local ID", "Identity this router shows", nullptr, "Tunnel", nullptr, nullptr},
    {"INSTALL_ROUTES", "Install routes", "Adds routes to the remote networks", nullptr, "Networks",
     "TYPE", "policy"},
    {"REMOTE_NETWORK", "Remote network", "Network behind the other end", nullptr, "Networks",
     "TYPE", "policy"},
    {"REMOTE_NETMASK", "Remote netmask", "Netmask or prefix length of the remote network", nullptr,
     "Networks", "TYPE", "policy"},
    {"REMOTE_NETWORK2", "Second remote network", "Another network behind the other end", nullptr,
     "Networks", "TYPE", "policy"},
    {"REMOTE_NETMASK2", "Second remote netmask",
     "Netmask or prefix length of the second remote network", nullptr, "Networks", "TYPE",
     "policy"},
    {"REMOTE_PROTOPORT", "Remote protocol and port",
     "Limits the tunnel to this protocol and port at the other end", nullptr, "Networks", "TYPE",
     "policy"},
    {"LOCAL_NETWORK", "Local network", "Network behind this router", nullptr, "Networks", "TYPE",
     "policy"},
    {"LOCAL_NETMASK", "Local netmask", "Netmask or prefix length of the local network", nullptr,
     "Networks", "TYPE", "policy"},
    {"LOCAL_NETWORK2", "Second local network", "Another network behind this router", nullptr,
     "Networks", "TYPE", "policy"},
    {"LOCAL_NETMASK2", "Second local netmask",
     "Netmask or prefix length of the second local network", nullptr, "Networks", "TYPE", "policy"},
    {"LOCAL_PROTOPORT", "Local protocol and port",
     "Limits the tunnel to this protocol and port here", nullptr, "Networks", "TYPE", "policy"},
    {"MTU", "MTU", "Largest packet of the tunnel's interface", "bytes", "Networks", "TYPE",
     "route"},
    {"REMOTE_VIRTUAL_NETWORK", "Remote virtual network",
     "Network addressed through the tunnel's interface", nullptr, "Networks", "TYPE", "route"},
    {"REMOTE_VIRTUAL_MASK", "Remote virtual netmask", "Netmask of the remote virtual network",
     nullptr, "Networks", "TYPE", "route"},
    {"LOCAL_VIRTUAL_IP", "Local virtual address", "Address of the tunnel's interface here", nullptr,
     "Networks", "TYPE", "route"},
    {"CISCO_FLEXVPN", "Cisco FlexVPN", "Works with a FlexVPN gateway at the other end", nullptr,
     "Networks", "TYPE", "route"},
    {"IKE_PROTOCOL", "IKE version", "Version of the key exchange", nullptr, "Key exchange (IKE)",
     nullptr, nullptr},
    {"IKE_ALG", "IKE algorithms", "Negotiated automatically or chosen below", nullptr,
     "Key exchange (IKE)", nullptr, nullptr},
    {"IKE_ENC", "IKE encryption", "Cipher of the key exchange", nullptr, "Key exchange (IKE)",
     "IKE_ALG", "manual"},
    {"IKE_HASH", "IKE hash", "Integrity check of the key exchange", nullptr, "Key exchange (IKE)",
     "IKE_ALG", "manual"},
    {"IKE_DH", "IKE Diffie-Hellman group", "Group of the key exchange", nullptr,
     "Key exchange (IKE)", "IKE_ALG", "manual"},
    {"IKE_REAUTH", "Reauthenticate", "Authenticates again at each rekeying", nullptr,
     "Key exchange (IKE)", nullptr, nullptr},
    {"XAUTH_ENABLED", "XAuth", "Extended authentication with a user name and password", nullptr,
     "Authentication", nullptr, nullptr},
    {"XAUTH_MODE", "XAuth mode", "Whether this router asks or answers", nullptr, "Authentication",
     "XAUTH_ENABLED", "1"},
    {"XAUTH_USER", "XAuth user name", "User name of the extended authentication", nullptr,
     "Authentication", "XAUTH_ENABLED", "1"},
    {"XAUTH_PASS", "XAuth password", "Password of the extended authentication", nullptr,
     "Authentication", "XAUTH_ENABLED", "1"},
    {"ESP_ALG", "ESP algorithms", "Negotiated automatically or chosen below", nullptr, "Data (ESP)",
     nullptr, nullptr},
    {"ESP_ENC", "ESP encryption", "Cipher of the tunnel's data", nullptr, "Data (ESP)", "ESP_ALG",
     "manual"},
    {"ESP_HASH", "ESP hash", "Integrity check of the tunnel's data", nullptr, "Data (ESP)",
     "ESP_ALG", "manual"},
    {"PFS", "Perfect forward secrecy", "A fresh key exchange for every data key", nullptr,
     "Data (ESP)", nullptr, nullptr},
    {"PFS_DH", "PFS Diffie-Hellman group", "Group of the fresh key exchange", nullptr, "Data (ESP)",
     "PFS", "1"},
    {"KEY_LIFE", "Key life", "How long a data key is used", "s", "Data (ESP)", nullptr, nullptr},
    {"IKE_LIFE", "IKE life", "How long the key exchange's own key is used", "s",
     "Key exchange (IKE)", nullptr, nullptr},
    {"REKEY_MARGIN", "Rekey margin", "How long before a key runs out a new one is made", "s",
     "Key exchange (IKE)", nullptr, nullptr},
    {"REKEY_FUZZ", "Rekey fuzz", "Random share added to the rekey margin", "%",
     "Key exchange (IKE)", nullptr, nullptr},
    {"DPD_DELAY", "Dead peer detection delay", "Time between checks that the other end is alive",
     "s", "Advanced", nullptr, nullptr},
    {"DPD_TIMEOUT", "Dead peer detection timeout",
     "Time without answer after which the tunnel restarts", "s", "Advanced", nullptr, nullptr},
    {"ENCAP", "Encapsulation", "Tunnel or transport mode", nullptr, "Advanced", nullptr, nullptr},
    {"FORCE_ENCAPS", "Force UDP encapsulation", "Wraps the data in UDP even without NAT", nullptr,
     "Advanced", nullptr, nullptr},
    {"AGGRESSIVE", "IKEv1 mode", "Main or aggressive mode of IKEv1", nullptr, "Advanced",
     "IKE_PROTOCOL", "!ikev2"},
    {"AUTHBY", "Authenticate by", "Pre-shared key or certificates", nullptr, "Authentication",
     nullptr, nullptr},
    {"PSK", "Pre-shared key", "Secret both ends know", nullptr, "Authentication", "AUTHBY",
     "secret"},
    {"REMOTE_PSK", "Remote pre-shared key", "The other end's secret, where it differs", nullptr,
     "Authentication", "AUTHBY", "secret"},
    {"CA_CERT", "CA certificate", "Certificate the other end's certificate is checked against",
     nullptr, "Authentication", "AUTHBY", "rsa"},
    {"REMOTE_CERT", "Remote certificate", "Certificate of the other end", nullptr, "Authentication",
     "AUTHBY", "rsa"},
    {"LOCAL_CERT", "Own certificate", "Certificate this router shows", nullptr, "Authentication",
     "AUTHBY", "rsa"},
    {"LOCAL_KEY", "Own private key", "Private key of the own certificate", nullptr,
     "Authentication", "AUTHBY", "rsa"},
    {"LOCAL_PASS", "Private key passphrase", "Opens the own private key", nullptr, "Authentication",
     "AUTHBY", "rsa"},
    {"REVOCATION", "Revocation check", "When certificates are checked against revocation lists",
     nullptr, "Authentication", "AUTHBY", "rsa"},
    {"DEBUG", "Log level", "How much the tunnel logs", nullptr, "Advanced", nullptr, nullptr},
};

const Words kWifiAp[] = {
    {"ENABLED", "Access point on", "Starts the access point with the router", nullptr,
     "Access point", nullptr, nullptr},
    {"IPADDR", "IPv4 address", "The access point's own address", nullptr, "Addressing", nullptr,
     nullptr},
    {"NETMASK", "Netmask", "Netmask of the access point's subnet", nullptr, "Addressing", nullptr,
     nullptr},
    {"BRIDGED", "Bridged", "Joins the access point to the bridge of the wired ports", nullptr,
     "Addressing", nullptr, nullptr},
    {"DHCP_POOL_ENABLED", "DHCP server", "Hands out addresses to the Wi-Fi clients", nullptr,
     "DHCP server", nullptr, nullptr},
    {"DHCP_POOL_LO", "First address of the DHCP pool", "Lowest address the DHCP server hands out",
     nullptr, "DHCP server", "DHCP_POOL_ENABLED", "1"},
    {"DHCP_POOL_HI", "Last address of the DHCP pool", "Highest address the DHCP server hands out",
     nullptr, "DHCP server", "DHCP_POOL_ENABLED", "1"},
    {"DHCP_LEASE_TIME", "Lease time", "How long a handed-out address stays the client's", "s",
     "DHCP server", "DHCP_POOL_ENABLED", "1"},
    {"IPADDR6", "IPv6 address", "The access point's own IPv6 address", nullptr, "IPv6", nullptr,
     nullptr},
    {"NETMASK6", "IPv6 prefix length", "Length of the access point's IPv6 prefix", nullptr, "IPv6",
     nullptr, nullptr},
    {"DHCP_POOL_LO6", "First address of the IPv6 pool",
     "Lowest IPv6 address the DHCP server hands out", nullptr, "IPv6", nullptr, nullptr},
    {"DHCP_POOL_HI6", "Last address of the IPv6 pool",
     "Highest IPv6 address the DHCP server hands out", nullptr, "IPv6", nullptr, nullptr},
    {"DHCP_LEASE_TIME6", "IPv6 lease time", "How long a handed-out IPv6 address stays the client's",
     "s", "IPv6", nullptr, nullptr},
    {"PD_ENABLED", "Prefix delegation", "Gives the access point a part of the delegated prefix",
     nullptr, "IPv6", nullptr, nullptr},
    {"PD_SUBNET_ID", "Subnet ID", "Which part of the delegated prefix it takes", nullptr, "IPv6",
     "PD_ENABLED", "1"},
    {"PD_SUBNET_ID_WIDTH", "Width of the subnet ID",
     "Bits of the delegated prefix that number the subnets", "bits", "IPv6", "PD_ENABLED", "1"},
    {"SSID", "Network name (SSID)", "Name the Wi-Fi clients see", nullptr, "Access point", nullptr,
     nullptr},
    {"BCASTSSID", "SSID broadcast", "How the network name is announced", nullptr, "Access point",
     nullptr, nullptr},
    {"SSID_ISOLATE", "Isolation zone", "Access points of one zone do not see each other's clients",
     nullptr, "Access point", nullptr, nullptr},
    {"ISOLATE", "Client isolation", "Clients cannot reach each other", nullptr, "Access point",
     nullptr, nullptr},
    {"WMM", "WMM", "Wi-Fi multimedia priorities", nullptr, "Access point", nullptr, nullptr},
    {"CCODE", "Country code", "Country whose radio rules apply; shared by both access points",
     nullptr, "Radio", nullptr, nullptr},
    {"HWMODE", "Wi-Fi standard", "Standard the radio speaks; shared by both access points", nullptr,
     "Radio", nullptr, nullptr},
    {"CHANNEL", "Channel", "Radio channel; shared by both access points", nullptr, "Radio", nullptr,
     nullptr},
    {"FOLLOW_STA", "Follow the station", "Takes the channel of the network the station joined",
     nullptr, "Radio", nullptr, nullptr},
    {"HT40", "HT40", "Uses 40 MHz wide channels", nullptr, "Radio", nullptr, nullptr},
    {"SHORT_GI", "Short guard interval", "Shorter pauses between symbols, for speed", nullptr,
     "Radio", nullptr, nullptr},
    {"AUTHBY", "Authentication", "How clients sign in", nullptr, "Security", nullptr, nullptr},
    {"ENCRYPT", "Encryption", "Cipher of the Wi-Fi traffic", nullptr, "Security", nullptr, nullptr},
    {"WEPKEYTYPE", "WEP key format", "ASCII or hex WEP keys", nullptr, "Security", "ENCRYPT",
     "wep"},
    {"WEPKEYDEF", "Default WEP key", "Which WEP key is used", nullptr, "Security", "ENCRYPT",
     "wep"},
    {"WEPKEY0", "WEP key 1", "First WEP key", nullptr, "Security", "ENCRYPT", "wep"},
    {"WEPKEY1", "WEP key 2", "Second WEP key", nullptr, "Security", "ENCRYPT", "wep"},
    {"WEPKEY2", "WEP key 3", "Third WEP key", nullptr, "Security", "ENCRYPT", "wep"},
    {"WEPKEY3", "WEP key 4", "Fourth WEP key", nullptr, "Security", "ENCRYPT", "wep"},
    {"WPAPSKTYPE", "Pre-shared key format", "Passphrase, 256-bit secret or a file of keys", nullptr,
     "Security", "AUTHBY", "wp|wp2|wp3"},
    {"WPAPSK", "Wi-Fi passphrase", "The key clients sign in with", nullptr, "Security", "AUTHBY",
     "wp|wp2|wp3"},
    {"RADIUS_AUTH0_ADDR", "RADIUS server", "Server that checks the clients' sign-in", nullptr,
     "RADIUS", "AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"},
    {"RADIUS_AUTH0_PASS", "RADIUS secret", "Secret shared with the RADIUS server", nullptr,
     "RADIUS", "AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"},
    {"RADIUS_AUTH0_PORT", "RADIUS port", "Port of the RADIUS server", nullptr, "RADIUS", "AUTHBY",
     "wp-radius|wp2-radius|wp3-radius|1x-radius"},
    {"RADIUS_ACCT0_ADDR", "Accounting server", "Server told of the clients' sessions", nullptr,
     "RADIUS", "AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"},
    {"RADIUS_ACCT0_PASS", "Accounting secret", "Secret shared with the accounting server", nullptr,
     "RADIUS", "AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"},
    {"RADIUS_ACCT0_PORT", "Accounting port", "Port of the accounting server", nullptr, "RADIUS",
     "AUTHBY", "wp-radius|wp2-radius|wp3-radius|1x-radius"},
    {"ACCLSTTYPE", "Access list", "Accepts or denies the clients listed", nullptr, "Access list",
     nullptr, nullptr},
    {"ACCLST", "Listed clients", "MAC addresses, one a line", nullptr, "Access list", "ACCLSTTYPE",
     "!none"},
    {"SYSLOGLEV", "Log level", "How much the access point logs", nullptr, "Advanced", nullptr,
     nullptr},
    {"EXTRA_OPTS", "Extra options", "Further lines for the access point's daemon", nullptr,
     "Advanced", nullptr, nullptr},
};

struct ModuleWords {
    const char *name;
    cfg_module_text text;
    std::vector<const char *> prefixes;  // one per instance stem
    const Words *rows;
    size_t count;
};

const std::vector<ModuleWords> &modules() {
    static const std::vector<ModuleWords> all = {
        {"eth", {"Ethernet port", "Network"}, {"ETH_", "ETH2_"}, kEth, std::size(kEth)},
        {"ipsec", {"IPsec tunnel", "VPN"}, {"IPSEC%s_"}, kIpsec, std::size(kIpsec)},
        {"wifi_ap",
         {"Wi-Fi access point", "Wireless"},
         {"WIFI_AP_", "WIFI_AP2_"},
         kWifiAp,
         std::size(kWifiAp)},
    };
    return all;
}

const ModuleWords *words_of(const cfg_catalogue_entry *m) {
    if (!m || !m->name) return nullptr;
    for (const ModuleWords &w : modules())
        if (strcmp(w.name, m->name) == 0) return &w;
    return nullptr;
}

// The rows' words with their full patterns, made once per module.
struct Expanded {
    std::deque<std::string> text;  // owns the composed patterns
    std::vector<cfg_key_text> rows;
};

const Expanded &expanded(const ModuleWords &w) {
    static const std::deque<Expanded> made = [] {
        std::deque<Expanded> out(modules().size());
        for (size_t i = 0; i < modules().size(); i++) {
            const ModuleWords &mw = modules()[i];
            Expanded &e = out[i];
            for (const char *prefix : mw.prefixes)
                for (size_t r = 0; r < mw.count; r++) {
                    const Words &row = mw.rows[r];
                    const char *pattern =
                        e.text.emplace_back(std::string(prefix) + row.suffix).c_str();
                    const char *when = nullptr;
                    if (row.when_suffix)
                        when = e.text.emplace_back(std::string(prefix) + row.when_suffix).c_str();
                    e.rows.push_back({pattern, row.label, row.help, row.unit, row.section, when,
                                      row.when_values});
                }
        }
        return out;
    }();
    return made[static_cast<size_t>(&w - modules().data())];
}

}  // namespace

extern "C" {

const char *const CFG_AREAS[9] = {"Network", "Wireless", "Mobile WAN", "VPN",  "Firewall and NAT",
                                  "Routing", "Services", "System",     nullptr};

const cfg_module_text *cfg_module_text_find(const cfg_catalogue_entry *m) {
    const ModuleWords *w = words_of(m);
    return w ? &w->text : nullptr;
}

const cfg_key_text *cfg_key_text_find(const cfg_catalogue_entry *m, const char *key) {
    const ModuleWords *w = words_of(m);
    if (!w || !key || !m->table) return nullptr;
    return kst::guard(static_cast<const cfg_key_text *>(nullptr), [&]() -> const cfg_key_text * {
        size_t row = 0;
        unsigned n = 0;
        if (!kst::match_key(m->table, key, row, n)) return nullptr;
        for (const cfg_key_text &t : expanded(*w).rows)
            if (strcmp(t.pattern, m->table[row].name) == 0) return &t;
        return nullptr;
    });
}

}  // extern "C"
