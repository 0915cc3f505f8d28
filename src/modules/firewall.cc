// Packet filter and address translation modules: fw, fw6, fw_site, nat and
// nat6.
#include "kestrel/firewall.h"

#include "modules/script.h"
#include "modules/table.h"
#include "store/guard.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// 260 words: four switches plus 16 rules in two chains, at 7 words for a pre rule and 9 for a fwd
// rule, counting two words for a network. The fwd rule is longer by its destination network. As
// the condition above shows, none of these checks apply to a build with wider pointers.
static_assert(sizeof(cfg_fw) == 1040, "cfg_fw must match the 32-bit layout");
// Same size as the IPv4 record, since the two have matching switches and rule columns. Equal sizes
// do not make the records interchangeable: the network fields are of kind CFG_NET6 here.
static_assert(sizeof(cfg_fw6) == 1040, "cfg_fw6 must match the 32-bit layout");
// One integer switch and one string pointer, 4 bytes each.
static_assert(sizeof(cfg_fw_site) == 8, "cfg_fw_site must match the 32-bit layout");
// 100 words: 20 single fields and 5 port-mapping columns of 16 entries, so 20 + 5 * 16 = 100,
// times 4 bytes.
static_assert(sizeof(cfg_nat) == 400, "cfg_nat must match the 32-bit layout");
// Two words fewer than cfg_nat: 18 single fields and again 5 columns of 16, so 98 words. The SIP
// and PPTP fields have no IPv6 counterpart, while NAT64 is extra.
static_assert(sizeof(cfg_nat6) == 392, "cfg_nat6 must match the 32-bit layout");
#endif

extern "C" {

// ---- IPv4 firewall ---------------------------------------------------------

const cfg_entry CFG_FW_TABLE[] = {
    KST_ROW(cfg_fw, pre_enabled, "FW_PRE_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_fw, pre_rule_enabled, "FW_PRE_RULE%u_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(cfg_fw, pre_rule_proto, "FW_PRE_RULE%u_PROTO", CFG_STR, 0, 0),
    KST_ROW(cfg_fw, pre_rule_src_ipaddr, "FW_PRE_RULE%u_SRC_IPADDR", CFG_NET, 0, 0),
    KST_ROW(cfg_fw, pre_rule_dst_port, "FW_PRE_RULE%u_DST_PORT", CFG_STR, 0, 0),
    KST_ROW(cfg_fw, pre_rule_action, "FW_PRE_RULE%u_ACTION", CFG_STR, 0, 0),
    KST_ROW(cfg_fw, pre_rule_description, "FW_PRE_RULE%u_DESCRIPTION", CFG_STR, 0, 16),
    KST_ROW(cfg_fw, fwd_enabled, "FW_FWD_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_fw, fwd_rule_enabled, "FW_FWD_RULE%u_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(cfg_fw, fwd_rule_proto, "FW_FWD_RULE%u_PROTO", CFG_STR, 0, 0),
    KST_ROW(cfg_fw, fwd_rule_src_ipaddr, "FW_FWD_RULE%u_SRC_IPADDR", CFG_NET, 0, 0),
    KST_ROW(cfg_fw, fwd_rule_dst_ipaddr, "FW_FWD_RULE%u_DST_IPADDR", CFG_NET, 0, 0),
    KST_ROW(cfg_fw, fwd_rule_dst_port, "FW_FWD_RULE%u_DST_PORT", CFG_STR, 0, 0),
    KST_ROW(cfg_fw, fwd_rule_action, "FW_FWD_RULE%u_ACTION", CFG_STR, 0, 0),
    KST_ROW(cfg_fw, fwd_rule_description, "FW_FWD_RULE%u_DESCRIPTION", CFG_STR, 0, 16),
    KST_ROW(cfg_fw, loc_enabled, "FW_LOC_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_fw, lim_enabled, "FW_LIM_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_END,
};

// Shared by the pre and fwd chains. Label and stored value are the same word here, but they remain
// separate members, so a label can be changed without touching saved rules.
const cfg_choice CFG_FW_ACTION[] = {
    kst::str("allow", "allow"),
    kst::str("deny", "deny"),
    kst::choice_end,
};

// The stored names are lower case while the labels are not: "TCP" is saved as tcp. Of the listed
// protocols just TCP and UDP have port numbers, which matters when a rule also carries a DST_PORT.
const cfg_choice CFG_FW_PROTO[] = {
    kst::str("all", "all"), kst::str("TCP", "tcp"), kst::str("UDP", "udp"),
    kst::str("GRE", "gre"), kst::str("ESP", "esp"), kst::str("ICMP", "icmp"),
    kst::choice_end,
};

// Hands over nothing but the script's name: no rule and no record goes with it. The pre, fwd, loc
// and lim settings share one record, so a change to any of them takes this same route. The
// helper's result is passed back unchanged.
int cfg_fw_on_change(void) { return kst::run_script("fw"); }

// ---- IPv6 firewall ---------------------------------------------------------

const cfg_entry CFG_FW6_TABLE[] = {
    KST_ROW(cfg_fw6, pre_enabled, "FW6_PRE_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_fw6, pre_rule_enabled, "FW6_PRE_RULE%u_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(cfg_fw6, pre_rule_proto, "FW6_PRE_RULE%u_PROTO", CFG_STR, 0, 0),
    KST_ROW(cfg_fw6, pre_rule_src_net, "FW6_PRE_RULE%u_SRC_NET", CFG_NET6, 0, 0),
    KST_ROW(cfg_fw6, pre_rule_dst_port, "FW6_PRE_RULE%u_DST_PORT", CFG_STR, 0, 0),
    KST_ROW(cfg_fw6, pre_rule_action, "FW6_PRE_RULE%u_ACTION", CFG_STR, 0, 0),
    KST_ROW(cfg_fw6, pre_rule_description, "FW6_PRE_RULE%u_DESCRIPTION", CFG_STR, 0, 16),
    KST_ROW(cfg_fw6, fwd_enabled, "FW6_FWD_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_fw6, fwd_rule_enabled, "FW6_FWD_RULE%u_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(cfg_fw6, fwd_rule_proto, "FW6_FWD_RULE%u_PROTO", CFG_STR, 0, 0),
    KST_ROW(cfg_fw6, fwd_rule_src_net, "FW6_FWD_RULE%u_SRC_NET", CFG_NET6, 0, 0),
    KST_ROW(cfg_fw6, fwd_rule_dst_net, "FW6_FWD_RULE%u_DST_NET", CFG_NET6, 0, 0),
    KST_ROW(cfg_fw6, fwd_rule_dst_port, "FW6_FWD_RULE%u_DST_PORT", CFG_STR, 0, 0),
    KST_ROW(cfg_fw6, fwd_rule_action, "FW6_FWD_RULE%u_ACTION", CFG_STR, 0, 0),
    KST_ROW(cfg_fw6, fwd_rule_description, "FW6_FWD_RULE%u_DESCRIPTION", CFG_STR, 0, 16),
    KST_ROW(cfg_fw6, loc_enabled, "FW6_LOC_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_fw6, lim_enabled, "FW6_LIM_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_END,
};

// Equal in content to CFG_FW_ACTION but a separate array, so a new action has to be added to both
// lists if both families are to offer it.
const cfg_choice CFG_FW6_ACTION[] = {
    kst::str("allow", "allow"),
    kst::str("deny", "deny"),
    kst::choice_end,
};

// Differs from the IPv4 list in its last protocol. ICMPv6 is a protocol of its own, with number 58
// where ICMP has 1, so the stored names must not be swapped between the families.
const cfg_choice CFG_FW6_PROTO[] = {
    kst::str("all", "all"), kst::str("TCP", "tcp"), kst::str("UDP", "udp"),
    kst::str("GRE", "gre"), kst::str("ESP", "esp"), kst::str("ICMPv6", "icmpv6"),
    kst::choice_end,
};

// The IPv6 rules have their own script, so a change here does not rerun the IPv4 one. A caller
// that changes both records has to call both functions.
int cfg_fw6_on_change(void) { return kst::run_script("fw6"); }

// ---- Site blocking -----------------------------------------------------------

const cfg_entry CFG_FW_SITE_TABLE[] = {
    KST_ROW(cfg_fw_site, enabled, "FW_SITE_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_fw_site, list, "FW_SITE_LIST", CFG_STR, 0, 0),
    KST_END,
};

// The block list is applied by the DNS service.
int cfg_fw_site_on_change(void) { return kst::run_script("dns"); }

// ---- IPv4 NAT ----------------------------------------------------------------

const cfg_entry CFG_NAT_TABLE[] = {
    KST_ROW(cfg_nat, sip_alg, "NAT_SIP_ALG", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, ftp_helper_enabled, "NAT_FTP_HELPER_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, pptp_helper_enabled, "NAT_PPTP_HELPER_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, ftp_helper_ports, "NAT_FTP_HELPER_PORTS", CFG_STR, 0, 0),
    KST_ROW(cfg_nat, pptp_helper_ports, "NAT_PPTP_HELPER_PORTS", CFG_STR, 0, 0),
    KST_ROW(cfg_nat, masquerade, "NAT_MASQUERADE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, default_enabled, "NAT_DEFAULT_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, default_ipaddr, "NAT_DEFAULT_IPADDR", CFG_IP, 0, 0),
    KST_ROW(cfg_nat, remote_http, "NAT_REMOTE_HTTP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, remote_http_port, "NAT_REMOTE_HTTP_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat, remote_https, "NAT_REMOTE_HTTPS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, remote_https_port, "NAT_REMOTE_HTTPS_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat, remote_ftp, "NAT_REMOTE_FTP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, remote_ftp_port, "NAT_REMOTE_FTP_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat, remote_ssh, "NAT_REMOTE_SSH", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, remote_ssh_port, "NAT_REMOTE_SSH_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat, remote_telnet, "NAT_REMOTE_TELNET", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, remote_telnet_port, "NAT_REMOTE_TELNET_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat, remote_snmp, "NAT_REMOTE_SNMP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, remote_snmp_port, "NAT_REMOTE_SNMP_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat, port_public, "NAT_PORT%u_PUBLIC", CFG_STR, 1, 0),
    KST_ROW(cfg_nat, port_private, "NAT_PORT%u_PRIVATE", CFG_STR, 0, 0),
    KST_ROW(cfg_nat, port_type, "NAT_PORT%u_TYPE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat, port_ipaddr, "NAT_PORT%u_IPADDR", CFG_IP, 0, 0),
    KST_ROW(cfg_nat, port_description, "NAT_PORT%u_DESCRIPTION", CFG_STR, 0, 16),
    KST_END,
};

// Stored as a number, and zero is a real choice (TCP). The TYPE column is therefore CFG_INT_ZERO:
// with CFG_INT a zero would be written as an empty value and could not be told from an unset
// mapping.
const cfg_choice CFG_NAT_PORT_TYPE[] = {
    kst::num("TCP", 0),
    kst::num("UDP", 1),
    kst::choice_end,
};

// One script covers the helpers, masquerading, the default host, remote access and the port
// mappings alike, because they all sit in cfg_nat. There is no finer-grained hook for a single
// mapping.
int cfg_nat_on_change(void) { return kst::run_script("nat"); }

// ---- IPv6 NAT ----------------------------------------------------------------

// NAT6_NAT64_ENABLED is written after the remote Telnet keys although its
// field comes third in the record.
const cfg_entry CFG_NAT6_TABLE[] = {
    KST_ROW(cfg_nat6, ftp_helper_enabled, "NAT6_FTP_HELPER_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, ftp_helper_ports, "NAT6_FTP_HELPER_PORTS", CFG_STR, 0, 0),
    KST_ROW(cfg_nat6, masquerade, "NAT6_MASQUERADE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, default_enabled, "NAT6_DEFAULT_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, default_ipaddr, "NAT6_DEFAULT_IPADDR", CFG_IP6, 0, 0),
    KST_ROW(cfg_nat6, remote_http, "NAT6_REMOTE_HTTP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, remote_http_port, "NAT6_REMOTE_HTTP_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat6, remote_https, "NAT6_REMOTE_HTTPS", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, remote_https_port, "NAT6_REMOTE_HTTPS_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat6, remote_ftp, "NAT6_REMOTE_FTP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, remote_ftp_port, "NAT6_REMOTE_FTP_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat6, remote_ssh, "NAT6_REMOTE_SSH", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, remote_ssh_port, "NAT6_REMOTE_SSH_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat6, remote_telnet, "NAT6_REMOTE_TELNET", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, remote_telnet_port, "NAT6_REMOTE_TELNET_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat6, nat64_enabled, "NAT6_NAT64_ENABLED", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, remote_snmp, "NAT6_REMOTE_SNMP", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, remote_snmp_port, "NAT6_REMOTE_SNMP_PORT", CFG_INT, 0, 0),
    KST_ROW(cfg_nat6, port_public, "NAT6_PORT%u_PUBLIC", CFG_STR, 1, 0),
    KST_ROW(cfg_nat6, port_private, "NAT6_PORT%u_PRIVATE", CFG_STR, 0, 0),
    KST_ROW(cfg_nat6, port_type, "NAT6_PORT%u_TYPE", CFG_INT_ZERO, 0, 0),
    KST_ROW(cfg_nat6, port_ipaddr, "NAT6_PORT%u_IPADDR", CFG_IP6, 0, 0),
    KST_ROW(cfg_nat6, port_description, "NAT6_PORT%u_DESCRIPTION", CFG_STR, 0, 16),
    KST_END,
};

// Keeps the numbering of CFG_NAT_PORT_TYPE, so a type of 1 means UDP in both families. The arrays
// are independent, and a change to one has to be repeated in the other to keep that true.
const cfg_choice CFG_NAT6_PORT_TYPE[] = {
    kst::num("TCP", 0),
    kst::num("UDP", 1),
    kst::choice_end,
};

// Also the hook for NAT64, whose switch is a field of cfg_nat6 and has no script of its own here.
int cfg_nat6_on_change(void) { return kst::run_script("nat6"); }

}  // extern "C"

// ---- Catalogue: which list serves which key ------------------------------------

namespace kst {

// These declarations come first because a const array at namespace scope would otherwise be
// private to this source file. The definitions below take over the external linkage.
extern const cfg_serve serves_fw[];
extern const cfg_serve serves_fw6[];
extern const cfg_serve serves_fw_site[];
extern const cfg_serve serves_nat[];
extern const cfg_serve serves_nat6[];

// The %u stands for the rule number, so one row serves all 16 rules of a chain. The key must be
// spelled as in CFG_FW_TABLE, placeholder included. Both chains point at the same two lists, and
// the final 0 goes with lists of strings.
const cfg_serve serves_fw[] = {
    {"FW_PRE_RULE%u_PROTO", CFG_FW_PROTO, 0},
    {"FW_PRE_RULE%u_ACTION", CFG_FW_ACTION, 0},
    {"FW_FWD_RULE%u_PROTO", CFG_FW_PROTO, 0},
    {"FW_FWD_RULE%u_ACTION", CFG_FW_ACTION, 0},
    {nullptr, nullptr, 0},
};

// Mirrors serves_fw with the IPv6 lists. The protocol rows must point at CFG_FW6_PROTO, since the
// IPv4 list would offer icmp and not icmpv6.
const cfg_serve serves_fw6[] = {
    {"FW6_PRE_RULE%u_PROTO", CFG_FW6_PROTO, 0},
    {"FW6_PRE_RULE%u_ACTION", CFG_FW6_ACTION, 0},
    {"FW6_FWD_RULE%u_PROTO", CFG_FW6_PROTO, 0},
    {"FW6_FWD_RULE%u_ACTION", CFG_FW6_ACTION, 0},
    {nullptr, nullptr, 0},
};

// Site blocking has a switch and a free text, neither of which is picked from a list. The array
// still exists with its end row alone, so a loop over it stops at once and needs no special case
// for this module.
const cfg_serve serves_fw_site[] = {{nullptr, nullptr, 0}};

// The 1 marks a list of numbers, in contrast to the firewall lists above: CFG_NAT_PORT_TYPE is
// built with kst::num, and reading its values as string pointers would be wrong.
const cfg_serve serves_nat[] = {
    {"NAT_PORT%u_TYPE", CFG_NAT_PORT_TYPE, 1},
    {nullptr, nullptr, 0},
};

// Numeric like the IPv4 entry, hence the 1 again.
const cfg_serve serves_nat6[] = {
    {"NAT6_PORT%u_TYPE", CFG_NAT6_PORT_TYPE, 1},
    {nullptr, nullptr, 0},
};

}  // namespace kst

// ---- Key knowledge ----------------------------------------------------------

// Remote access to one service through NAT: its switch and its port.
#define KST_NAT_REMOTE_INFO(PFX) KST_INFO(PFX, BOOL), KST_INFO(PFX "_PORT", PORT)

namespace kst {

// Declared ahead for external linkage, for the same reason as the serves_ arrays.
extern const cfg_key_info keys_fw[];
extern const cfg_key_info keys_fw6[];
extern const cfg_key_info keys_fw_site[];
extern const cfg_key_info keys_nat[];
extern const cfg_key_info keys_nat6[];

// Follows CFG_FW_TABLE row by row, 17 keys in all. It adds what the storage kind does not say:
// PROTO, DST_PORT and DESCRIPTION are all CFG_STR in the table, yet one is a choice, one a port
// range and one free text. A key marked CHOICE here needs its row in serves_fw.
const cfg_key_info keys_fw[] = {
    KST_INFO("FW_PRE_ENABLED", BOOL),
    KST_INFO("FW_PRE_RULE%u_ENABLED", BOOL),
    KST_INFO("FW_PRE_RULE%u_PROTO", CHOICE),
    KST_INFO("FW_PRE_RULE%u_SRC_IPADDR", NET4),
    KST_INFO("FW_PRE_RULE%u_DST_PORT", PORT_RANGE),
    KST_INFO("FW_PRE_RULE%u_ACTION", CHOICE),
    KST_INFO("FW_PRE_RULE%u_DESCRIPTION", TEXT),
    KST_INFO("FW_FWD_ENABLED", BOOL),
    KST_INFO("FW_FWD_RULE%u_ENABLED", BOOL),
    KST_INFO("FW_FWD_RULE%u_PROTO", CHOICE),
    KST_INFO("FW_FWD_RULE%u_SRC_IPADDR", NET4),
    KST_INFO("FW_FWD_RULE%u_DST_IPADDR", NET4),
    KST_INFO("FW_FWD_RULE%u_DST_PORT", PORT_RANGE),
    KST_INFO("FW_FWD_RULE%u_ACTION", CHOICE),
    KST_INFO("FW_FWD_RULE%u_DESCRIPTION", TEXT),
    KST_INFO("FW_LOC_ENABLED", BOOL),
    KST_INFO("FW_LIM_ENABLED", BOOL),
    info_end,
};

// The same 17 keys in the IPv6 spelling. Networks end in _NET and are of kind NET6, where the IPv4
// keys end in _IPADDR and are NET4, so a block copied between the two lists needs more than a new
// prefix.
const cfg_key_info keys_fw6[] = {
    KST_INFO("FW6_PRE_ENABLED", BOOL),
    KST_INFO("FW6_PRE_RULE%u_ENABLED", BOOL),
    KST_INFO("FW6_PRE_RULE%u_PROTO", CHOICE),
    KST_INFO("FW6_PRE_RULE%u_SRC_NET", NET6),
    KST_INFO("FW6_PRE_RULE%u_DST_PORT", PORT_RANGE),
    KST_INFO("FW6_PRE_RULE%u_ACTION", CHOICE),
    KST_INFO("FW6_PRE_RULE%u_DESCRIPTION", TEXT),
    KST_INFO("FW6_FWD_ENABLED", BOOL),
    KST_INFO("FW6_FWD_RULE%u_ENABLED", BOOL),
    KST_INFO("FW6_FWD_RULE%u_PROTO", CHOICE),
    KST_INFO("FW6_FWD_RULE%u_SRC_NET", NET6),
    KST_INFO("FW6_FWD_RULE%u_DST_NET", NET6),
    KST_INFO("FW6_FWD_RULE%u_DST_PORT", PORT_RANGE),
    KST_INFO("FW6_FWD_RULE%u_ACTION", CHOICE),
    KST_INFO("FW6_FWD_RULE%u_DESCRIPTION", TEXT),
    KST_INFO("FW6_LOC_ENABLED", BOOL),
    KST_INFO("FW6_LIM_ENABLED", BOOL),
    info_end,
};

// No CHOICE key appears here, which agrees with the empty serves_fw_site.
const cfg_key_info keys_fw_site[] = {
    KST_INFO("FW_SITE_ENABLED", BOOL),
    KST_INFO("FW_SITE_LIST", TEXT),
    info_end,
};

// Each remote-access macro yields two entries: "NAT_REMOTE_HTTP" becomes the switch
// NAT_REMOTE_HTTP and the port NAT_REMOTE_HTTP_PORT. That gives 8 + 6 * 2 + 5 = 25 keys, the
// number of rows in CFG_NAT_TABLE. Three port kinds are in use: a list for the helpers, a single
// port for remote access and a range for the mappings.
const cfg_key_info keys_nat[] = {
    KST_INFO("NAT_SIP_ALG", BOOL),
    KST_INFO("NAT_FTP_HELPER_ENABLED", BOOL),
    KST_INFO("NAT_PPTP_HELPER_ENABLED", BOOL),
    KST_INFO("NAT_FTP_HELPER_PORTS", PORT_LIST),
    KST_INFO("NAT_PPTP_HELPER_PORTS", PORT_LIST),
    KST_INFO("NAT_MASQUERADE", BOOL),
    KST_INFO("NAT_DEFAULT_ENABLED", BOOL),
    KST_INFO("NAT_DEFAULT_IPADDR", IPV4),
    KST_NAT_REMOTE_INFO("NAT_REMOTE_HTTP"),
    KST_NAT_REMOTE_INFO("NAT_REMOTE_HTTPS"),
    KST_NAT_REMOTE_INFO("NAT_REMOTE_FTP"),
    KST_NAT_REMOTE_INFO("NAT_REMOTE_SSH"),
    KST_NAT_REMOTE_INFO("NAT_REMOTE_TELNET"),
    KST_NAT_REMOTE_INFO("NAT_REMOTE_SNMP"),
    KST_INFO("NAT_PORT%u_PUBLIC", PORT_RANGE),
    KST_INFO("NAT_PORT%u_PRIVATE", PORT_RANGE),
    KST_INFO("NAT_PORT%u_TYPE", CHOICE),
    KST_INFO("NAT_PORT%u_IPADDR", IPV4),
    KST_INFO("NAT_PORT%u_DESCRIPTION", TEXT),
    info_end,
};

// NAT64 stands between the Telnet and SNMP pairs to keep the order of CFG_NAT6_TABLE, not that of
// the record. The count is 5 + 5 * 2 + 1 + 2 + 5 = 23 keys, again one for each table row. Entries
// are set two to a line, so read across before inserting one.
const cfg_key_info keys_nat6[] = {
    KST_INFO("NAT6_FTP_HELPER_ENABLED", BOOL),  KST_INFO("NAT6_FTP_HELPER_PORTS", PORT_LIST),
    KST_INFO("NAT6_MASQUERADE", BOOL),          KST_INFO("NAT6_DEFAULT_ENABLED", BOOL),
    KST_INFO("NAT6_DEFAULT_IPADDR", IPV6),      KST_NAT_REMOTE_INFO("NAT6_REMOTE_HTTP"),
    KST_NAT_REMOTE_INFO("NAT6_REMOTE_HTTPS"),   KST_NAT_REMOTE_INFO("NAT6_REMOTE_FTP"),
    KST_NAT_REMOTE_INFO("NAT6_REMOTE_SSH"),     KST_NAT_REMOTE_INFO("NAT6_REMOTE_TELNET"),
    KST_INFO("NAT6_NAT64_ENABLED", BOOL),       KST_NAT_REMOTE_INFO("NAT6_REMOTE_SNMP"),
    KST_INFO("NAT6_PORT%u_PUBLIC", PORT_RANGE), KST_INFO("NAT6_PORT%u_PRIVATE", PORT_RANGE),
    KST_INFO("NAT6_PORT%u_TYPE", CHOICE),       KST_INFO("NAT6_PORT%u_IPADDR", IPV6),
    KST_INFO("NAT6_PORT%u_DESCRIPTION", TEXT),  info_end,
};

}  // namespace kst
