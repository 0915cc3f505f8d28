// OpenVPN, WireGuard and GRE modules: tables, choice lists, instance labels
// and the hooks that restart one tunnel's service.
#include "kestrel/tunnels.h"

#include "modules/script.h"
#include "modules/table.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Holds three parallel descriptions of each tunnel kind, all joined by the key pattern. The tables
// tie a key such as "GRE%s_PSK" to a record field and its storage type, the serves arrays tie a
// key to its choice list, and the keys arrays say what sort of value the key carries and whether
// it is secret. A key renamed in one place must be renamed in the others, since the strings are
// all that links them. The only functions are the hooks, which pass a tunnel index on to a
// numbered script. The arrays are constant, so no state is shared.
static_assert(sizeof(cfg_openvpn) == 544, "cfg_openvpn is 34 arrays of 4 words");
// These sizes hold only where a pointer is 4 bytes wide, hence the UINTPTR_MAX test around them.
// Here 21 arrays x 4 tunnels x 4 bytes = 336. The table below has 21 rows too, one for each array,
// so a new field needs a row, a key description and a new size here.
static_assert(sizeof(cfg_wireguard) == 336, "cfg_wireguard is 21 arrays of 4 words");
static_assert(sizeof(cfg_gre) == 160, "cfg_gre is 10 arrays of 4 words");
#endif

extern "C" {

// ---- OpenVPN ----------------------------------------------------------------

#define R(member, key, kind, first, last) \
    KST_ROW(cfg_openvpn, member, "OPENVPN%s_" key, kind, first, last)

// SECLEVEL follows SECURITY in the file while its field lies after password.
const cfg_entry CFG_OPENVPN_TABLE[] = {
    R(enabled, "ENABLED", CFG_INT_ZERO, 1, 0),
    R(description, "DESCRIPTION", CFG_STR, 0, 0),
    R(if_type, "IF_TYPE", CFG_STR, 0, 0),
    R(proto, "PROTO", CFG_STR, 0, 0),
    R(port, "PORT", CFG_INT, 0, 0),
    R(remote_ipaddr, "REMOTE_IPADDR", CFG_STR, 0, 0),
    R(remote_ipaddr2, "REMOTE_IPADDR2", CFG_STR, 0, 0),
    R(remote_network, "REMOTE_NETWORK", CFG_IP, 0, 0),
    R(remote_netmask, "REMOTE_NETMASK", CFG_IP, 0, 0),
    R(redirect_gw, "REDIRECT_GW", CFG_INT_ZERO, 0, 0),
    R(local_if_ipaddr, "LOCAL_IF_IPADDR", CFG_IP, 0, 0),
    R(remote_if_ipaddr, "REMOTE_IF_IPADDR", CFG_IP, 0, 0),
    R(remote_network6, "REMOTE_NETWORK6", CFG_IP6, 0, 0),
    R(remote_prefix6, "REMOTE_PREFIX6", CFG_INT, 0, 0),
    R(local_if_ipaddr6, "LOCAL_IF_IPADDR6", CFG_IP6, 0, 0),
    R(remote_if_ipaddr6, "REMOTE_IF_IPADDR6", CFG_IP6, 0, 0),
    R(ping_intvl, "PING_INTVL", CFG_INT, 0, 0),
    R(ping_tout, "PING_TOUT", CFG_INT, 0, 0),
    R(reneg_sec, "RENEG_SEC", CFG_INT, 0, 0),
    R(fragment, "FRAGMENT", CFG_INT, 0, 0),
    R(comp, "COMP", CFG_STR, 0, 0),
    R(nat, "NAT", CFG_INT_ZERO, 0, 0),
    R(auth, "AUTH", CFG_STR, 0, 0),
    R(security, "SECURITY", CFG_STR, 0, 0),
    R(seclevel, "SECLEVEL", CFG_INT_ZERO, 0, 0),
    R(secret, "SECRET", CFG_STR, 0, 0),
    R(ca_cert, "CA_CERT", CFG_STR, 0, 0),
    R(dh_params, "DH_PARAMS", CFG_STR, 0, 0),
    R(local_cert, "LOCAL_CERT", CFG_STR, 0, 0),
    R(local_key, "LOCAL_KEY", CFG_STR, 0, 0),
    R(local_passphrase, "LOCAL_PASSPHRASE", CFG_STR, 0, 0),
    R(username, "USERNAME", CFG_STR, 0, 0),
    R(password, "PASSWORD", CFG_STR, 0, 0),
    R(extra_opts, "EXTRA_OPTS", CFG_STR, 0, 4),
    KST_END,
};

#undef R

// Each entry pairs the label to show with the value to store, and choice_end closes the list. num
// entries hold integers and str entries hold text, which must agree with the row type of the key
// in the table.
const cfg_choice CFG_OPENVPN_ENABLED[] = {kst::num("no", 0), kst::num("yes", 1), kst::choice_end};
const cfg_choice CFG_OPENVPN_IF_TYPE[] = {kst::str("TUN", "tun"), kst::str("TAP", "tap"),
                                          kst::choice_end};
// The stored words are the lower-case ones on the right, so "TCPv6 server" is kept as
// "tcp6-server". A label can be reworded freely, but changing a stored word would orphan settings
// that already hold it.
const cfg_choice CFG_OPENVPN_PROTO[] = {kst::str("UDP", "udp"),
                                        kst::str("TCP server", "tcp-server"),
                                        kst::str("TCP client", "tcp-client"),
                                        kst::str("UDPv6", "udp6"),
                                        kst::str("TCPv6 server", "tcp6-server"),
                                        kst::str("TCPv6 client", "tcp6-client"),
                                        kst::choice_end};
const cfg_choice CFG_OPENVPN_REDIRECT_GW[] = {kst::num("no", 0), kst::num("yes", 1),
                                              kst::choice_end};
const cfg_choice CFG_OPENVPN_COMP[] = {kst::str("none", "none"), kst::str("LZO", "lzo"),
                                       kst::choice_end};
const cfg_choice CFG_OPENVPN_NAT[] = {kst::num("not applied", 0), kst::num("applied", 1),
                                      kst::choice_end};
// The choice selects which credential fields matter: "secret" stands for a pre-shared secret,
// "passwd" for username and password, and the three tls- values for X.509 certificates in the
// multiclient, client and server roles.
const cfg_choice CFG_OPENVPN_AUTH[] = {kst::str("none", "none"),
                                       kst::str("pre-shared secret", "secret"),
                                       kst::str("username / password", "passwd"),
                                       kst::str("X.509 cert. (multiclient)", "tls-mclient"),
                                       kst::str("X.509 cert. (client)", "tls-client"),
                                       kst::str("X.509 cert. (server)", "tls-server"),
                                       kst::choice_end};
const cfg_choice CFG_OPENVPN_SECURITY[] = {kst::str("tls-auth", "tls-auth"),
                                           kst::str("tls-crypt", "tls-crypt"), kst::choice_end};
// Stored as the bare number, so "3 - High" is kept as 3. Level 0 is a real choice and not a
// missing one.
const cfg_choice CFG_OPENVPN_SECLEVEL[] = {kst::num("0 - Weak", 0),      kst::num("1 - Low", 1),
                                           kst::num("2 - Medium", 2),    kst::num("3 - High", 3),
                                           kst::num("4 - Very High", 4), kst::choice_end};

// Labels for array elements 0 to 3, so element 0 is shown as "1st". There is no closing null
// pointer, so a loop over them has to stop at 4 by itself.
const char *const CFG_OPENVPN_ID[4] = {"1st", "2nd", "3rd", "4th"};

// The index goes to the script runner unchanged and the runner's result comes straight back.
// Nothing is range-checked here.
int cfg_openvpn_on_change(int index) { return kst::run_numbered_script("openvpn", index); }

// ---- WireGuard --------------------------------------------------------------

#define R(member, key, kind, first, last) \
    KST_ROW(cfg_wireguard, member, "WIREGUARD%s_" key, kind, first, last)

// Only the first row has a 1 in the first column and only the last row has a 4 in the last column;
// together they bracket the group of keys that is repeated for the four tunnels. The %s in the key
// is the place of the tunnel's index. A row added after remote_pubkey has to take over the 4, and
// KST_END must stay last because walkers stop at its null name.
const cfg_entry CFG_WIREGUARD_TABLE[] = {
    R(enabled, "ENABLED", CFG_INT_ZERO, 1, 0),
    R(description, "DESCRIPTION", CFG_STR, 0, 0),
    R(host_ipmode, "HOST_IPMODE", CFG_INT, 0, 0),
    R(remote_ipaddr, "REMOTE_IPADDR", CFG_STR, 0, 0),
    R(remote_port, "REMOTE_PORT", CFG_INT, 0, 0),
    R(local_port, "LOCAL_PORT", CFG_INT, 0, 0),
    R(nat_t, "NAT_T", CFG_INT, 0, 0),
    R(if_ipv4addr, "IF_IPV4ADDR", CFG_STR, 0, 0),
    R(if_ipv4prefix, "IF_IPV4PREFIX", CFG_INT, 0, 0),
    R(if_ipv6addr, "IF_IPV6ADDR", CFG_STR, 0, 0),
    R(if_ipv6prefix, "IF_IPV6PREFIX", CFG_INT, 0, 0),
    R(install_routes, "INSTALL_ROUTES", CFG_INT, 0, 0),
    R(ts, "TS", CFG_STR, 0, 0),
    R(remote_subnet1, "REMOTE_SUBNET1", CFG_STR, 0, 0),
    R(remote_subnet2, "REMOTE_SUBNET2", CFG_STR, 0, 0),
    R(remote_subnet3, "REMOTE_SUBNET3", CFG_STR, 0, 0),
    R(remote_subnet4, "REMOTE_SUBNET4", CFG_STR, 0, 0),
    R(psk, "PSK", CFG_STR, 0, 0),
    R(local_privkey, "LOCAL_PRIVKEY", CFG_STR, 0, 0),
    R(local_pubkey, "LOCAL_PUBKEY", CFG_STR, 0, 0),
    R(remote_pubkey, "REMOTE_PUBKEY", CFG_STR, 0, 4),
    KST_END,
};

#undef R

// The stored numbers are the IP versions themselves, 4 and 6, so 0 is not one of the offered
// values.
const cfg_choice CFG_WIREGUARD_HOST_IPMODE[] = {kst::num("IPv4", 4), kst::num("IPv6", 6),
                                                kst::choice_end};
const cfg_choice CFG_WIREGUARD_NAT_T[] = {kst::num("no", 0), kst::num("yes", 1), kst::choice_end};
const cfg_choice CFG_WIREGUARD_INSTALL_ROUTES[] = {kst::num("no", 0), kst::num("yes", 1),
                                                   kst::choice_end};
// Chooses between sending everything and sending only listed subnets. The table has four separate
// fields for those, remote_subnet1 to remote_subnet4.
const cfg_choice CFG_WIREGUARD_TS[] = {kst::str("all trafic", "all"),
                                       kst::str("subnets", "subnets"), kst::choice_end};

const char *const CFG_WIREGUARD_ID[4] = {"1st", "2nd", "3rd", "4th"};

// Works like the OpenVPN hook, with only the script's base name differing.
int cfg_wireguard_on_change(int index) { return kst::run_numbered_script("wireguard", index); }

// ---- GRE --------------------------------------------------------------------

#define R(member, key, kind, first, last) KST_ROW(cfg_gre, member, "GRE%s_" key, kind, first, last)

// Unlike the other two tunnel kinds, the remote address is CFG_IP here and not CFG_STR, so it
// takes a numeric address and no host name; its key description says IPV4 to match. The group runs
// from enabled, which has the 1, to psk, which has the 4.
const cfg_entry CFG_GRE_TABLE[] = {
    R(enabled, "ENABLED", CFG_INT_ZERO, 1, 0),
    R(description, "DESCRIPTION", CFG_STR, 0, 0),
    R(remote_ipaddr, "REMOTE_IPADDR", CFG_IP, 0, 0),
    R(local_ipaddr, "LOCAL_IPADDR", CFG_IP, 0, 0),
    R(remote_network, "REMOTE_NETWORK", CFG_IP, 0, 0),
    R(remote_netmask, "REMOTE_NETMASK", CFG_IP, 0, 0),
    R(src_ipaddr, "SRC_IPADDR", CFG_IP, 0, 0),
    R(dst_ipaddr, "DST_IPADDR", CFG_IP, 0, 0),
    R(multicast, "MULTICAST", CFG_INT_ZERO, 0, 0),
    R(psk, "PSK", CFG_STR, 0, 4),
    KST_END,
};

#undef R

const cfg_choice CFG_GRE_ENABLED[] = {kst::num("no", 0), kst::num("yes", 1), kst::choice_end};
// Same stored values as the yes/no lists, 0 and 1; only the labels differ.
const cfg_choice CFG_GRE_MULTICAST[] = {kst::num("disabled", 0), kst::num("enabled", 1),
                                        kst::choice_end};

const char *const CFG_GRE_ID[4] = {"1st", "2nd", "3rd", "4th"};

int cfg_gre_on_change(int index) { return kst::run_numbered_script("gre", index); }

}  // extern "C"

namespace kst {

// A const object at namespace scope has internal linkage in C++ by default. Declaring the arrays
// extern first gives the definitions below external linkage, so other source files can refer to
// them; without these lines they would be private to this one.
extern const cfg_serve serves_openvpn[];
extern const cfg_serve serves_wireguard[];
extern const cfg_serve serves_gre[];

// Which list offers the values of which key, in table order.
const cfg_serve serves_openvpn[] = {
    {"OPENVPN%s_ENABLED", CFG_OPENVPN_ENABLED, 1},
    {"OPENVPN%s_IF_TYPE", CFG_OPENVPN_IF_TYPE, 0},
    {"OPENVPN%s_PROTO", CFG_OPENVPN_PROTO, 0},
    {"OPENVPN%s_REDIRECT_GW", CFG_OPENVPN_REDIRECT_GW, 1},
    {"OPENVPN%s_COMP", CFG_OPENVPN_COMP, 0},
    {"OPENVPN%s_NAT", CFG_OPENVPN_NAT, 1},
    {"OPENVPN%s_AUTH", CFG_OPENVPN_AUTH, 0},
    {"OPENVPN%s_SECURITY", CFG_OPENVPN_SECURITY, 0},
    {"OPENVPN%s_SECLEVEL", CFG_OPENVPN_SECLEVEL, 1},
    {nullptr, nullptr, 0},
};

// The last column is 1 for a list made with num and 0 for one made with str, so it has to change
// if a list changes its kind. WIREGUARD%s_ENABLED has no row, as its key is described as BOOL and
// not as CHOICE.
const cfg_serve serves_wireguard[] = {
    {"WIREGUARD%s_HOST_IPMODE", CFG_WIREGUARD_HOST_IPMODE, 1},
    {"WIREGUARD%s_NAT_T", CFG_WIREGUARD_NAT_T, 1},
    {"WIREGUARD%s_INSTALL_ROUTES", CFG_WIREGUARD_INSTALL_ROUTES, 1},
    {"WIREGUARD%s_TS", CFG_WIREGUARD_TS, 0},
    {nullptr, nullptr, 0},
};

// Here the enabled flag does have a list, and accordingly its key is described as CHOICE. The row
// of null pointers ends the array.
const cfg_serve serves_gre[] = {
    {"GRE%s_ENABLED", CFG_GRE_ENABLED, 1},
    {"GRE%s_MULTICAST", CFG_GRE_MULTICAST, 1},
    {nullptr, nullptr, 0},
};

}  // namespace kst

// ---- Key knowledge ----------------------------------------------------------

namespace kst {

extern const cfg_key_info keys_openvpn[];
extern const cfg_key_info keys_wireguard[];
extern const cfg_key_info keys_gre[];

// Rows stand in the order of the OpenVPN table. A CHOICE key needs a row in serves_openvpn, and
// the nine CHOICE keys here match its nine rows. kSecret marks the shared secret, the private key,
// the passphrase and the password, while certificates, DH parameters and the user name go without
// it. A new field that holds private material should get the flag as well.
const cfg_key_info keys_openvpn[] = {
    KST_INFO("OPENVPN%s_ENABLED", CHOICE),
    KST_INFO("OPENVPN%s_DESCRIPTION", TEXT),
    KST_INFO("OPENVPN%s_IF_TYPE", CHOICE),
    KST_INFO("OPENVPN%s_PROTO", CHOICE),
    KST_INFO("OPENVPN%s_PORT", PORT),
    KST_INFO("OPENVPN%s_REMOTE_IPADDR", HOST),
    KST_INFO("OPENVPN%s_REMOTE_IPADDR2", HOST),
    KST_INFO("OPENVPN%s_REMOTE_NETWORK", IPV4),
    KST_INFO("OPENVPN%s_REMOTE_NETMASK", NETMASK),
    KST_INFO("OPENVPN%s_REDIRECT_GW", CHOICE),
    KST_INFO("OPENVPN%s_LOCAL_IF_IPADDR", IPV4),
    KST_INFO("OPENVPN%s_REMOTE_IF_IPADDR", IPV4),
    KST_INFO("OPENVPN%s_REMOTE_NETWORK6", IPV6),
    KST_INFO("OPENVPN%s_REMOTE_PREFIX6", PREFIX6),
    KST_INFO("OPENVPN%s_LOCAL_IF_IPADDR6", IPV6),
    KST_INFO("OPENVPN%s_REMOTE_IF_IPADDR6", IPV6),
    KST_INFO("OPENVPN%s_PING_INTVL", NUMBER),
    KST_INFO("OPENVPN%s_PING_TOUT", NUMBER),
    KST_INFO("OPENVPN%s_RENEG_SEC", NUMBER),
    KST_INFO("OPENVPN%s_FRAGMENT", NUMBER),
    KST_INFO("OPENVPN%s_COMP", CHOICE),
    KST_INFO("OPENVPN%s_NAT", CHOICE),
    KST_INFO("OPENVPN%s_AUTH", CHOICE),
    KST_INFO("OPENVPN%s_SECURITY", CHOICE),
    KST_INFO("OPENVPN%s_SECLEVEL", CHOICE),
    KST_INFO("OPENVPN%s_SECRET", CERT, kSecret),
    KST_INFO("OPENVPN%s_CA_CERT", CERT),
    KST_INFO("OPENVPN%s_DH_PARAMS", CERT),
    KST_INFO("OPENVPN%s_LOCAL_CERT", CERT),
    KST_INFO("OPENVPN%s_LOCAL_KEY", CERT, kSecret),
    KST_INFO("OPENVPN%s_LOCAL_PASSPHRASE", TEXT, kSecret),
    KST_INFO("OPENVPN%s_USERNAME", TEXT),
    KST_INFO("OPENVPN%s_PASSWORD", TEXT, kSecret),
    KST_INFO("OPENVPN%s_EXTRA_OPTS", TEXT),
    info_end,
};

// The value type is separate from the storage type: if_ipv4addr is kept as text (CFG_STR) in the
// record, yet its content is described as IPV4. Of the KEY32 values only the pre-shared and the
// private key are secret, since public keys are meant to be handed out.
const cfg_key_info keys_wireguard[] = {
    KST_INFO("WIREGUARD%s_ENABLED", BOOL),
    KST_INFO("WIREGUARD%s_DESCRIPTION", TEXT),
    KST_INFO("WIREGUARD%s_HOST_IPMODE", CHOICE),
    KST_INFO("WIREGUARD%s_REMOTE_IPADDR", HOST),
    KST_INFO("WIREGUARD%s_REMOTE_PORT", PORT),
    KST_INFO("WIREGUARD%s_LOCAL_PORT", PORT),
    KST_INFO("WIREGUARD%s_NAT_T", CHOICE),
    KST_INFO("WIREGUARD%s_IF_IPV4ADDR", IPV4),
    KST_INFO("WIREGUARD%s_IF_IPV4PREFIX", PREFIX4),
    KST_INFO("WIREGUARD%s_IF_IPV6ADDR", IPV6),
    KST_INFO("WIREGUARD%s_IF_IPV6PREFIX", PREFIX6),
    KST_INFO("WIREGUARD%s_INSTALL_ROUTES", CHOICE),
    KST_INFO("WIREGUARD%s_TS", CHOICE),
    KST_INFO("WIREGUARD%s_REMOTE_SUBNET1", NET),
    KST_INFO("WIREGUARD%s_REMOTE_SUBNET2", NET),
    KST_INFO("WIREGUARD%s_REMOTE_SUBNET3", NET),
    KST_INFO("WIREGUARD%s_REMOTE_SUBNET4", NET),
    KST_INFO("WIREGUARD%s_PSK", KEY32, kSecret),
    KST_INFO("WIREGUARD%s_LOCAL_PRIVKEY", KEY32, kSecret),
    KST_INFO("WIREGUARD%s_LOCAL_PUBKEY", KEY32),
    KST_INFO("WIREGUARD%s_REMOTE_PUBKEY", KEY32),
    info_end,
};

// The pre-shared key is TEXT here, not KEY32 as for WireGuard, so it is not described as a
// fixed-size key. It is the only GRE value marked secret.
const cfg_key_info keys_gre[] = {
    KST_INFO("GRE%s_ENABLED", CHOICE),
    KST_INFO("GRE%s_DESCRIPTION", TEXT),
    KST_INFO("GRE%s_REMOTE_IPADDR", IPV4),
    KST_INFO("GRE%s_LOCAL_IPADDR", IPV4),
    KST_INFO("GRE%s_REMOTE_NETWORK", IPV4),
    KST_INFO("GRE%s_REMOTE_NETMASK", NETMASK),
    KST_INFO("GRE%s_SRC_IPADDR", IPV4),
    KST_INFO("GRE%s_DST_IPADDR", IPV4),
    KST_INFO("GRE%s_MULTICAST", CHOICE),
    KST_INFO("GRE%s_PSK", TEXT, kSecret),
    info_end,
};

}  // namespace kst
