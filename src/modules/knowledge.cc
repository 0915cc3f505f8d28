// The words a user interface shows for modules and keys: module titles and
// areas here, the rows' words next to each module's tables (<unit>_texts.cc).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kestrel/catalogue.h"
#include "modules/keys.h"
#include "modules/texts.h"
#include "util/guard.h"

namespace kst {
extern const packed_texts texts_autoup;
extern const packed_texts texts_backrt;
extern const packed_texts texts_dyndns;
extern const packed_texts texts_eth;
extern const packed_texts texts_ftp;
extern const packed_texts texts_fw;
extern const packed_texts texts_fw6;
extern const packed_texts texts_fw_site;
extern const packed_texts texts_gre;
extern const packed_texts texts_http;
extern const packed_texts texts_ipsec;
extern const packed_texts texts_l2tp;
extern const packed_texts texts_module;
extern const packed_texts texts_nat;
extern const packed_texts texts_nat6;
extern const packed_texts texts_ntp;
extern const packed_texts texts_openvpn;
extern const packed_texts texts_pam;
extern const packed_texts texts_port;
extern const packed_texts texts_ppp;
extern const packed_texts texts_pppoe;
extern const packed_texts texts_pptp;
extern const packed_texts texts_sim;
extern const packed_texts texts_sms;
extern const packed_texts texts_smtp;
extern const packed_texts texts_snmp;
extern const packed_texts texts_ssh;
extern const packed_texts texts_statrt;
extern const packed_texts texts_statrt6;
extern const packed_texts texts_syslog;
extern const packed_texts texts_telnet;
extern const packed_texts texts_vlan;
extern const packed_texts texts_vrrp;
extern const packed_texts texts_wifi_ap;
extern const packed_texts texts_wifi_sta;
extern const packed_texts texts_wireguard;
}  // namespace kst

namespace {

struct module_words {
    const char *name;
    cfg_module_text words;
    const kst::packed_texts *texts;  // one per table row, in table order; nullptr without a table
};

// In catalogue order.
const module_words kWords[] = {
    {"autoup", {"Automatic updates", "System", "Automatic updates"}, &kst::texts_autoup},
    {"backrt", {"Backup routes", "Routing", "Backup routes"}, &kst::texts_backrt},
    {"dyndns", {"Dynamic DNS", "Services", "Dynamic DNS"}, &kst::texts_dyndns},
    {"eth", {"Ethernet ports", "Network", "Ethernet port"}, &kst::texts_eth},
    {"ftp", {"FTP server", "Services", "FTP server"}, &kst::texts_ftp},
    {"fw", {"IPv4 firewall", "Firewall and NAT", "IPv4 firewall"}, &kst::texts_fw},
    {"fw6", {"IPv6 firewall", "Firewall and NAT", "IPv6 firewall"}, &kst::texts_fw6},
    {"fw_site", {"Site blocking", "Firewall and NAT", "Site blocking"}, &kst::texts_fw_site},
    {"gre", {"GRE tunnels", "VPN", "GRE tunnel"}, &kst::texts_gre},
    {"http", {"Web access", "Services", "Web access"}, &kst::texts_http},
    {"ipsec", {"IPsec tunnels", "VPN", "IPsec tunnel"}, &kst::texts_ipsec},
    {"l2tp", {"L2TP tunnel", "VPN", "L2TP tunnel"}, &kst::texts_l2tp},
    {"module", {"Module settings", "System", "Module settings"}, &kst::texts_module},
    {"nat",
     {"IPv4 NAT and port forwarding", "Firewall and NAT", "IPv4 NAT and port forwarding"},
     &kst::texts_nat},
    {"nat6",
     {"IPv6 NAT and port forwarding", "Firewall and NAT", "IPv6 NAT and port forwarding"},
     &kst::texts_nat6},
    {"ntp", {"Time and NTP", "System", "Time and NTP"}, &kst::texts_ntp},
    {"openvpn", {"OpenVPN tunnels", "VPN", "OpenVPN tunnel"}, &kst::texts_openvpn},
    {"pam", {"Logins and authentication", "System", "Logins and authentication"}, &kst::texts_pam},
    {"port", {"Serial ports", "Services", "Serial port"}, &kst::texts_port},
    {"ppp", {"Mobile WAN", "Mobile WAN", "Mobile WAN"}, &kst::texts_ppp},
    {"pppoe", {"PPPoE", "Network", "PPPoE"}, &kst::texts_pppoe},
    {"pptp", {"PPTP tunnel", "VPN", "PPTP tunnel"}, &kst::texts_pptp},
    {"sim", {"SIM cards", "Mobile WAN", "SIM cards"}, &kst::texts_sim},
    {"sms", {"SMS", "Mobile WAN", "SMS"}, &kst::texts_sms},
    {"smtp", {"E-mail (SMTP)", "Services", "E-mail (SMTP)"}, &kst::texts_smtp},
    {"snmp", {"SNMP", "Services", "SNMP"}, &kst::texts_snmp},
    {"ssh", {"SSH access", "Services", "SSH access"}, &kst::texts_ssh},
    {"statrt", {"IPv4 static routes", "Routing", "IPv4 static routes"}, &kst::texts_statrt},
    {"statrt6", {"IPv6 static routes", "Routing", "IPv6 static routes"}, &kst::texts_statrt6},
    {"syslog", {"System log", "System", "System log"}, &kst::texts_syslog},
    {"telnet", {"Telnet access", "Services", "Telnet access"}, &kst::texts_telnet},
    {"userware", {"User modules", "System", "User modules"}, nullptr},
    {"vlan", {"VLAN interfaces", "Network", "VLAN interface"}, &kst::texts_vlan},
    {"vrrp", {"VRRP redundancy", "Routing", "VRRP virtual router"}, &kst::texts_vrrp},
    {"wifi_ap", {"Wi-Fi access point", "Wireless", "Wi-Fi access point"}, &kst::texts_wifi_ap},
    {"wifi_sta", {"Wi-Fi station", "Wireless", "Wi-Fi station"}, &kst::texts_wifi_sta},
    {"wireguard", {"WireGuard tunnels", "VPN", "WireGuard tunnel"}, &kst::texts_wireguard},
};

const module_words *words_of(const cfg_catalogue_entry *m) {
    if (!m) return nullptr;
    const cfg_catalogue_entry *e = CFG_CATALOGUE;
    while (e->file && e != m) e++;
    if (!e->file) return nullptr;  // not an entry of the catalogue
    for (const module_words &w : kWords)
        if (strcmp(w.name, m->name) == 0) return &w;
    return nullptr;
}

// The rows of w, the words of m, unpacked (kst::unpack_texts): made on the
// first lookup of the module and kept for the process (pointers handed out
// stay valid). NULL when there is no memory or the words do not line up with
// m's table.
const cfg_key_text *unpacked(const module_words &w, const cfg_catalogue_entry &m) {
    static std::atomic<cfg_key_text *> made[std::size(kWords)];
    std::atomic<cfg_key_text *> &slot = made[&w - kWords];
    cfg_key_text *rows = slot.load(std::memory_order_acquire);
    if (rows) return rows;
    rows = kst::unpack_texts(*w.texts, m.table);
    if (!rows) return nullptr;
    cfg_key_text *none = nullptr;
    if (slot.compare_exchange_strong(none, rows, std::memory_order_acq_rel)) return rows;
    free(rows);  // another thread was first
    return none;
}

}  // namespace

extern "C" {

const char *const CFG_AREAS[9] = {"Network", "Wireless", "Mobile WAN", "VPN",  "Firewall and NAT",
                                  "Routing", "Services", "System",     nullptr};

const cfg_module_text *cfg_module_text_find(const cfg_catalogue_entry *m) {
    const module_words *w = words_of(m);
    return w ? &w->words : nullptr;
}

const cfg_key_text *cfg_key_text_find(const cfg_catalogue_entry *m, const char *key) {
    if (!m || !key) return nullptr;
    return kst::guard(static_cast<const cfg_key_text *>(nullptr), [&]() -> const cfg_key_text * {
        const module_words *w = words_of(m);
        size_t row = 0;
        unsigned n = 0;
        if (!w || !w->texts || !kst::match_key(m->table, key, row, n)) return nullptr;
        const cfg_key_text *texts = unpacked(*w, *m);
        return texts ? &texts[row] : nullptr;  // row r of the table is row r here
    });
}

}  // extern "C"
