// IPsec module: table, choice lists, instance labels and the hooks that stop
// and start one tunnel's service around a change.
#include "kestrel/ipsec.h"

#include "modules/script.h"
#include "modules/table.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// 59 members times 4 tunnels times 4 bytes is 944. The sum holds where int and pointer are both 4
// bytes wide, hence the 32-bit condition around it. CFG_IPSEC_TABLE has one row for each of the 59
// arrays, so a new member needs a new row and a new total here.
static_assert(sizeof(cfg_ipsec) == 944, "cfg_ipsec is 59 arrays of 4 words");
#endif

extern "C" {

// Adjacent string literals join, so R(mtu, "MTU", ...) yields the pattern "IPSEC%s_MTU". The same
// full pattern has to appear letter for letter in keys_ipsec, and in serves_ipsec if the key has a
// choice list, because those lists are searched with strcmp.
#define R(member, key, kind, first, last) \
    KST_ROW(cfg_ipsec, member, "IPSEC%s_" key, kind, first, last)

// All rows form one index group: the 1 on the first row opens it and the 4 on the last row closes
// it, which gives each row the instances 1 to 4. The first instance has no number in its key, so
// MTU expands to IPSEC_MTU, IPSEC2_MTU, IPSEC3_MTU and IPSEC4_MTU. A new row must go between the
// two ends; placed after DEBUG it would fall outside the group and lose its instances.
const cfg_entry CFG_IPSEC_TABLE[] = {
    R(enabled, "ENABLED", CFG_INT_ZERO, 1, 0),
    R(description, "DESCRIPTION", CFG_STR, 0, 0),
    R(type, "TYPE", CFG_STR, 0, 0),
    R(host_ipmode, "HOST_IPMODE", CFG_INT_ZERO, 0, 0),
    R(remote_ipaddr, "REMOTE_IPADDR", CFG_STR, 0, 0),
    R(remote_ipaddr2, "REMOTE_IPADDR2", CFG_STR, 0, 0),
    R(tunnel_ipmode, "TUNNEL_IPMODE", CFG_INT_ZERO, 0, 0),
    R(remote_id, "REMOTE_ID", CFG_STR, 0, 0),
    R(local_id, "LOCAL_ID", CFG_STR, 0, 0),
    R(install_routes, "INSTALL_ROUTES", CFG_INT_ZERO, 0, 0),
    R(remote_network, "REMOTE_NETWORK", CFG_STR, 0, 0),
    R(remote_netmask, "REMOTE_NETMASK", CFG_STR, 0, 0),
    R(remote_network2, "REMOTE_NETWORK2", CFG_STR, 0, 0),
    R(remote_netmask2, "REMOTE_NETMASK2", CFG_STR, 0, 0),
    R(remote_protoport, "REMOTE_PROTOPORT", CFG_STR, 0, 0),
    R(local_network, "LOCAL_NETWORK", CFG_STR, 0, 0),
    R(local_netmask, "LOCAL_NETMASK", CFG_STR, 0, 0),
    R(local_network2, "LOCAL_NETWORK2", CFG_STR, 0, 0),
    R(local_netmask2, "LOCAL_NETMASK2", CFG_STR, 0, 0),
    R(local_protoport, "LOCAL_PROTOPORT", CFG_STR, 0, 0),
    R(mtu, "MTU", CFG_INT_ZERO, 0, 0),
    R(remote_virtual_network, "REMOTE_VIRTUAL_NETWORK", CFG_STR, 0, 0),
    R(remote_virtual_mask, "REMOTE_VIRTUAL_MASK", CFG_STR, 0, 0),
    R(local_virtual_ip, "LOCAL_VIRTUAL_IP", CFG_STR, 0, 0),
    R(cisco_flexvpn, "CISCO_FLEXVPN", CFG_INT_ZERO, 0, 0),
    R(ike_protocol, "IKE_PROTOCOL", CFG_STR, 0, 0),
    R(ike_alg, "IKE_ALG", CFG_STR, 0, 0),
    R(ike_enc, "IKE_ENC", CFG_STR, 0, 0),
    R(ike_hash, "IKE_HASH", CFG_STR, 0, 0),
    R(ike_dh, "IKE_DH", CFG_STR, 0, 0),
    R(ike_reauth, "IKE_REAUTH", CFG_INT_ZERO, 0, 0),
    R(xauth_enabled, "XAUTH_ENABLED", CFG_INT_ZERO, 0, 0),
    R(xauth_mode, "XAUTH_MODE", CFG_STR, 0, 0),
    R(xauth_user, "XAUTH_USER", CFG_STR, 0, 0),
    R(xauth_pass, "XAUTH_PASS", CFG_STR, 0, 0),
    R(esp_alg, "ESP_ALG", CFG_STR, 0, 0),
    R(esp_enc, "ESP_ENC", CFG_STR, 0, 0),
    R(esp_hash, "ESP_HASH", CFG_STR, 0, 0),
    R(pfs, "PFS", CFG_INT_ZERO, 0, 0),
    R(pfs_dh, "PFS_DH", CFG_STR, 0, 0),
    R(key_life, "KEY_LIFE", CFG_INT_ZERO, 0, 0),
    R(ike_life, "IKE_LIFE", CFG_INT_ZERO, 0, 0),
    R(rekey_margin, "REKEY_MARGIN", CFG_INT_ZERO, 0, 0),
    R(rekey_fuzz, "REKEY_FUZZ", CFG_INT_ZERO, 0, 0),
    R(dpd_delay, "DPD_DELAY", CFG_INT, 0, 0),
    R(dpd_timeout, "DPD_TIMEOUT", CFG_INT, 0, 0),
    R(encap, "ENCAP", CFG_STR, 0, 0),
    R(force_encaps, "FORCE_ENCAPS", CFG_INT_ZERO, 0, 0),
    R(aggressive, "AGGRESSIVE", CFG_INT_ZERO, 0, 0),
    R(authby, "AUTHBY", CFG_STR, 0, 0),
    R(psk, "PSK", CFG_STR, 0, 0),
    R(remote_psk, "REMOTE_PSK", CFG_STR, 0, 0),
    R(ca_cert, "CA_CERT", CFG_STR, 0, 0),
    R(remote_cert, "REMOTE_CERT", CFG_STR, 0, 0),
    R(local_cert, "LOCAL_CERT", CFG_STR, 0, 0),
    R(local_key, "LOCAL_KEY", CFG_STR, 0, 0),
    R(local_pass, "LOCAL_PASS", CFG_STR, 0, 0),
    R(revocation, "REVOCATION", CFG_STR, 0, 0),
    R(debug, "DEBUG", CFG_STR, 0, 4),
    KST_END,
};

#undef R

// Choice lists, rows in display order.
const cfg_choice CFG_IPSEC_ENABLED[] = {kst::num("no", 0), kst::num("yes", 1), kst::choice_end};
// The first text of a row is the label shown and the second is the setting's value, so rewording
// "policy-based" is harmless, while changing "policy" changes the configuration format.
const cfg_choice CFG_IPSEC_TYPE[] = {kst::str("policy-based", "policy"),
                                     kst::str("route-based", "route"), kst::choice_end};
// Shared by HOST_IPMODE and TUNNEL_IPMODE, so an added row shows up for both. The values are the
// IP version numbers themselves, and there is no row for both versions at once.
const cfg_choice CFG_IPSEC_IPMODE[] = {kst::num("IPv4", 4), kst::num("IPv6", 6), kst::choice_end};
// Has the same rows as CFG_IPSEC_ENABLED but is an array of its own, so a change here reaches
// INSTALL_ROUTES alone.
const cfg_choice CFG_IPSEC_INSTALL_ROUTES[] = {kst::num("no", 0), kst::num("yes", 1),
                                               kst::choice_end};
const cfg_choice CFG_IPSEC_CISCO_FLEXVPN[] = {kst::num("no", 0), kst::num("yes", 1),
                                              kst::choice_end};
// The value "ike" leaves the version open, while the other two pin it to one version of the
// protocol.
const cfg_choice CFG_IPSEC_IKE_PROTOCOL[] = {kst::str("IKEv1/IKEv2", "ike"),
                                             kst::str("IKEv1", "ikev1"), kst::str("IKEv2", "ikev2"),
                                             kst::choice_end};
// Serves both IKE_ALG and ESP_ALG; a further mode added here would be offered for both phases.
const cfg_choice CFG_IPSEC_ALG[] = {kst::str("auto", "auto"), kst::str("manual", "manual"),
                                    kst::choice_end};
// In the GCM values the first number is the key length and the last the length of the
// authentication tag, both in bits: "aes192gcm128" is a 192-bit key with a 128-bit tag.
const cfg_choice CFG_IPSEC_IKE_ENC[] = {kst::str("3DES", "3des"),
                                        kst::str("AES128", "aes128"),
                                        kst::str("AES192", "aes192"),
                                        kst::str("AES256", "aes256"),
                                        kst::str("AES128GCM128", "aes128gcm128"),
                                        kst::str("AES192GCM128", "aes192gcm128"),
                                        kst::str("AES256GCM128", "aes256gcm128"),
                                        kst::choice_end};
// The IKE list with DES added in front. The two stay separate because a shared array would offer
// DES for the IKE phase as well.
const cfg_choice CFG_IPSEC_ESP_ENC[] = {kst::str("DES", "des"),
                                        kst::str("3DES", "3des"),
                                        kst::str("AES128", "aes128"),
                                        kst::str("AES192", "aes192"),
                                        kst::str("AES256", "aes256"),
                                        kst::str("AES128GCM128", "aes128gcm128"),
                                        kst::str("AES192GCM128", "aes192gcm128"),
                                        kst::str("AES256GCM128", "aes256gcm128"),
                                        kst::choice_end};
// Serves both IKE_HASH and ESP_HASH. The SHA-2 values are not simply the label in lower case:
// SHA256 is written "sha2_256", so a value can't be derived from its label.
const cfg_choice CFG_IPSEC_HASH[] = {kst::str("MD5", "md5"),         kst::str("SHA1", "sha1"),
                                     kst::str("SHA256", "sha2_256"), kst::str("SHA384", "sha2_384"),
                                     kst::str("SHA512", "sha2_512"), kst::choice_end};
// Labels are the IKE Diffie-Hellman group numbers, values the group names.
const cfg_choice CFG_IPSEC_DH[] = {kst::str("2", "modp1024"),
                                   kst::str("5", "modp1536"),
                                   kst::str("14", "modp2048"),
                                   kst::str("15", "modp3072"),
                                   kst::str("16", "modp4096"),
                                   kst::str("17", "modp6144"),
                                   kst::str("18", "modp8192"),
                                   kst::str("19", "ecp256"),
                                   kst::str("20", "ecp384"),
                                   kst::str("21", "ecp521"),
                                   kst::choice_end};
const cfg_choice CFG_IPSEC_IKE_REAUTH[] = {kst::num("no", 0), kst::num("yes", 1), kst::choice_end};
const cfg_choice CFG_IPSEC_XAUTH_ENABLED[] = {kst::num("no", 0), kst::num("yes", 1),
                                              kst::choice_end};
// Label and value are the same text here, but they remain separate fields: a translated label must
// leave the value as it is.
const cfg_choice CFG_IPSEC_XAUTH_MODE[] = {kst::str("client", "client"),
                                           kst::str("server", "server"), kst::choice_end};
// Decides whether perfect forward secrecy is on; the group it uses is a separate key, PFS_DH,
// served by CFG_IPSEC_DH.
const cfg_choice CFG_IPSEC_PFS[] = {kst::num("disabled", 0), kst::num("enabled", 1),
                                    kst::choice_end};
// These are the two IPsec modes: tunnel wraps the whole IP packet in a new one, transport protects
// the payload and keeps the original IP header.
const cfg_choice CFG_IPSEC_ENCAP[] = {kst::str("tunnel", "tunnel"),
                                      kst::str("transport", "transport"), kst::choice_end};
const cfg_choice CFG_IPSEC_FORCE_ENCAPS[] = {kst::num("no", 0), kst::num("yes", 1),
                                             kst::choice_end};
// The key works as a flag although the labels name two modes: 0 is main mode, 1 is aggressive
// mode, the shorter IKEv1 exchange.
const cfg_choice CFG_IPSEC_AGGRESIVE[] = {kst::num("main", 0), kst::num("aggressive", 1),
                                          kst::choice_end};
// The values differ from what the labels suggest: a pre-shared key is "secret" and a certificate
// is "rsa".
const cfg_choice CFG_IPSEC_AUTHBY[] = {kst::str("pre-shared key", "secret"),
                                       kst::str("X.509 certificate", "rsa"), kst::choice_end};
// Rows run from the most lenient check to the strictest, so the order carries meaning for the
// reader of the list.
const cfg_choice CFG_IPSEC_REVOCATION[] = {kst::str("if possible", "relaxed"),
                                           kst::str("if URI defined", "ifuri"),
                                           kst::str("always", "strict"), kst::choice_end};
// Levels are text: the key is a string key and "-1" is one of them.
const cfg_choice CFG_IPSEC_DEBUG[] = {kst::str("silent", "-1"), kst::str("audit", "0"),
                                      kst::str("control", "1"), kst::str("control-more", "2"),
                                      kst::str("raw", "3"),     kst::str("private", "4"),
                                      kst::choice_end};

// Position 0 names the first instance, so a zero-based index picks its label directly: index 2
// gives "3rd". The length has to follow the last number of the group in CFG_IPSEC_TABLE, which is
// 4.
const char *const CFG_IPSEC_ID[4] = {"1st", "2nd", "3rd", "4th"};

// Listed as the PRE_CHANGE hook with the INDEX tag, which fixes the signature at one int. The
// index is handed on as it came, without a range check, and the script's result is returned
// unaltered.
int cfg_ipsec_pre_change(int index) { return kst::run_numbered_script("ipsec", index, "stop"); }

// Counterpart of cfg_ipsec_pre_change. The two share no state, so this one does not know whether
// the stop worked or which tunnel it was for; with a different index the stopped tunnel would stay
// down.
int cfg_ipsec_post_change(int index) { return kst::run_numbered_script("ipsec", index, "start"); }

}  // extern "C"

namespace kst {

// A const array at namespace scope has internal linkage in C++, and this earlier extern
// declaration gives it external linkage so that other files can refer to it. In the rows, the last
// number is 1 where the list's values are numbers and 0 where they are texts. It has to match the
// list, since a choice value is read either as a number or as a string. The null row ends the
// search in row_serve.
extern const cfg_serve serves_ipsec[];

// Which list offers the values of which key, in table order.
const cfg_serve serves_ipsec[] = {
    {"IPSEC%s_ENABLED", CFG_IPSEC_ENABLED, 1},
    {"IPSEC%s_TYPE", CFG_IPSEC_TYPE, 0},
    {"IPSEC%s_HOST_IPMODE", CFG_IPSEC_IPMODE, 1},
    {"IPSEC%s_TUNNEL_IPMODE", CFG_IPSEC_IPMODE, 1},
    {"IPSEC%s_INSTALL_ROUTES", CFG_IPSEC_INSTALL_ROUTES, 1},
    {"IPSEC%s_CISCO_FLEXVPN", CFG_IPSEC_CISCO_FLEXVPN, 1},
    {"IPSEC%s_IKE_PROTOCOL", CFG_IPSEC_IKE_PROTOCOL, 0},
    {"IPSEC%s_IKE_ALG", CFG_IPSEC_ALG, 0},
    {"IPSEC%s_IKE_ENC", CFG_IPSEC_IKE_ENC, 0},
    {"IPSEC%s_IKE_HASH", CFG_IPSEC_HASH, 0},
    {"IPSEC%s_IKE_DH", CFG_IPSEC_DH, 0},
    {"IPSEC%s_IKE_REAUTH", CFG_IPSEC_IKE_REAUTH, 1},
    {"IPSEC%s_XAUTH_ENABLED", CFG_IPSEC_XAUTH_ENABLED, 1},
    {"IPSEC%s_XAUTH_MODE", CFG_IPSEC_XAUTH_MODE, 0},
    {"IPSEC%s_ESP_ALG", CFG_IPSEC_ALG, 0},
    {"IPSEC%s_ESP_ENC", CFG_IPSEC_ESP_ENC, 0},
    {"IPSEC%s_ESP_HASH", CFG_IPSEC_HASH, 0},
    {"IPSEC%s_PFS", CFG_IPSEC_PFS, 1},
    {"IPSEC%s_PFS_DH", CFG_IPSEC_DH, 0},
    {"IPSEC%s_ENCAP", CFG_IPSEC_ENCAP, 0},
    {"IPSEC%s_FORCE_ENCAPS", CFG_IPSEC_FORCE_ENCAPS, 1},
    {"IPSEC%s_AGGRESSIVE", CFG_IPSEC_AGGRESIVE, 1},
    {"IPSEC%s_AUTHBY", CFG_IPSEC_AUTHBY, 0},
    {"IPSEC%s_REVOCATION", CFG_IPSEC_REVOCATION, 0},
    {"IPSEC%s_DEBUG", CFG_IPSEC_DEBUG, 0},
    {nullptr, nullptr, 0},
};

}  // namespace kst

// ---- Key knowledge ----------------------------------------------------------

namespace kst {

// Needed for external linkage, as with serves_ipsec.
extern const cfg_key_info keys_ipsec[];

// Keep the rows in the order of CFG_IPSEC_TABLE: row_info first tries the entry at the row's own
// index and falls back to a search through the whole list when the pattern there differs. Each
// CHOICE row has its partner in serves_ipsec, so a new one needs an entry in both. Passwords,
// pre-shared keys and the private key carry kSecret; the certificates do not.
const cfg_key_info keys_ipsec[] = {
    KST_INFO("IPSEC%s_ENABLED", CHOICE),
    KST_INFO("IPSEC%s_DESCRIPTION", TEXT),
    KST_INFO("IPSEC%s_TYPE", CHOICE),
    KST_INFO("IPSEC%s_HOST_IPMODE", CHOICE),
    KST_INFO("IPSEC%s_REMOTE_IPADDR", HOST),
    KST_INFO("IPSEC%s_REMOTE_IPADDR2", HOST),
    KST_INFO("IPSEC%s_TUNNEL_IPMODE", CHOICE),
    KST_INFO("IPSEC%s_REMOTE_ID", TEXT),
    KST_INFO("IPSEC%s_LOCAL_ID", TEXT),
    KST_INFO("IPSEC%s_INSTALL_ROUTES", CHOICE),
    KST_INFO("IPSEC%s_REMOTE_NETWORK", IP),
    KST_INFO("IPSEC%s_REMOTE_NETMASK", NETMASK_OR_PREFIX),
    KST_INFO("IPSEC%s_REMOTE_NETWORK2", IP),
    KST_INFO("IPSEC%s_REMOTE_NETMASK2", NETMASK_OR_PREFIX),
    KST_INFO("IPSEC%s_REMOTE_PROTOPORT", TEXT),
    KST_INFO("IPSEC%s_LOCAL_NETWORK", IP),
    KST_INFO("IPSEC%s_LOCAL_NETMASK", NETMASK_OR_PREFIX),
    KST_INFO("IPSEC%s_LOCAL_NETWORK2", IP),
    KST_INFO("IPSEC%s_LOCAL_NETMASK2", NETMASK_OR_PREFIX),
    KST_INFO("IPSEC%s_LOCAL_PROTOPORT", TEXT),
    KST_INFO("IPSEC%s_MTU", MTU),
    KST_INFO("IPSEC%s_REMOTE_VIRTUAL_NETWORK", IP),
    KST_INFO("IPSEC%s_REMOTE_VIRTUAL_MASK", NETMASK_OR_PREFIX),
    KST_INFO("IPSEC%s_LOCAL_VIRTUAL_IP", IP),
    KST_INFO("IPSEC%s_CISCO_FLEXVPN", CHOICE),
    KST_INFO("IPSEC%s_IKE_PROTOCOL", CHOICE),
    KST_INFO("IPSEC%s_IKE_ALG", CHOICE),
    KST_INFO("IPSEC%s_IKE_ENC", CHOICE),
    KST_INFO("IPSEC%s_IKE_HASH", CHOICE),
    KST_INFO("IPSEC%s_IKE_DH", CHOICE),
    KST_INFO("IPSEC%s_IKE_REAUTH", CHOICE),
    KST_INFO("IPSEC%s_XAUTH_ENABLED", CHOICE),
    KST_INFO("IPSEC%s_XAUTH_MODE", CHOICE),
    KST_INFO("IPSEC%s_XAUTH_USER", TEXT),
    KST_INFO("IPSEC%s_XAUTH_PASS", TEXT, kSecret),
    KST_INFO("IPSEC%s_ESP_ALG", CHOICE),
    KST_INFO("IPSEC%s_ESP_ENC", CHOICE),
    KST_INFO("IPSEC%s_ESP_HASH", CHOICE),
    KST_INFO("IPSEC%s_PFS", CHOICE),
    KST_INFO("IPSEC%s_PFS_DH", CHOICE),
    KST_INFO("IPSEC%s_KEY_LIFE", NUMBER),
    KST_INFO("IPSEC%s_IKE_LIFE", NUMBER),
    KST_INFO("IPSEC%s_REKEY_MARGIN", NUMBER),
    KST_INFO("IPSEC%s_REKEY_FUZZ", NUMBER),
    KST_INFO("IPSEC%s_DPD_DELAY", NUMBER),
    KST_INFO("IPSEC%s_DPD_TIMEOUT", NUMBER),
    KST_INFO("IPSEC%s_ENCAP", CHOICE),
    KST_INFO("IPSEC%s_FORCE_ENCAPS", CHOICE),
    KST_INFO("IPSEC%s_AGGRESSIVE", CHOICE),
    KST_INFO("IPSEC%s_AUTHBY", CHOICE),
    KST_INFO("IPSEC%s_PSK", TEXT, kSecret),
    KST_INFO("IPSEC%s_REMOTE_PSK", TEXT, kSecret),
    KST_INFO("IPSEC%s_CA_CERT", CERT),
    KST_INFO("IPSEC%s_REMOTE_CERT", CERT),
    KST_INFO("IPSEC%s_LOCAL_CERT", CERT),
    KST_INFO("IPSEC%s_LOCAL_KEY", CERT, kSecret),
    KST_INFO("IPSEC%s_LOCAL_PASS", TEXT, kSecret),
    KST_INFO("IPSEC%s_REVOCATION", CHOICE),
    KST_INFO("IPSEC%s_DEBUG", CHOICE),
    info_end,
};

}  // namespace kst
