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

// What the catalogue says of one module, as written; stored packed below.
struct module_source {
    const char *name;
    cfg_module_text words;
    const kst::packed_texts *texts;  // one per table row, in table order; nullptr without a table
};

// In catalogue order.
constexpr module_source kModules[] = {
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

constexpr size_t kModuleCount = std::size(kModules);
constexpr int kModuleFields = 4;  // name, title, area, instance

constexpr const char *module_field(const module_source &m, int f) {
    switch (f) {
    case 0: return m.name;
    case 1: return m.words.title;
    case 2: return m.words.area;
    default: return m.words.instance;
    }
}

// The modules' words in one character array (an equal text stored once) with
// 16-bit offsets: no pointers, so no relocations.
template <size_t Cap>
struct packed_modules {
    char blob[Cap];
    uint16_t at[kModuleCount][kModuleFields];
    size_t used;
};

template <size_t Cap>
constexpr packed_modules<Cap> pack_modules() {
    packed_modules<Cap> out{};
    size_t used = 0;
    for (size_t m = 0; m < kModuleCount; m++)
        for (int f = 0; f < kModuleFields; f++) {
            const char *s = module_field(kModules[m], f);
            size_t len = kst::text_length(s), at = used;
            for (size_t k = 0; k + len < used && at == used; k++) {
                size_t i = 0;
                while (i <= len && out.blob[k + i] == s[i]) i++;
                if (i > len && (k == 0 || out.blob[k - 1] == '\0')) at = k;
            }
            if (at == used) {
                if (used + len + 1 > Cap) throw "module words do not fit their blob";
                for (size_t i = 0; i <= len; i++) out.blob[used + i] = s[i];
                used += len + 1;
            }
            if (at > 0xffff) throw "module words exceed 64 KiB";
            out.at[m][f] = static_cast<uint16_t>(at);
        }
    out.used = used;
    return out;
}

constexpr size_t modules_bytes() {
    size_t n = 0;
    for (const module_source &m : kModules)
        for (int f = 0; f < kModuleFields; f++) n += kst::text_length(module_field(m, f)) + 1;
    return n;
}

constexpr auto kModuleWords = pack_modules<pack_modules<modules_bytes()>().used>();

struct module_texts {
    const kst::packed_texts *of[kModuleCount];
};

constexpr module_texts texts_of_modules() {
    module_texts t{};
    for (size_t m = 0; m < kModuleCount; m++) t.of[m] = kModules[m].texts;
    return t;
}

constexpr module_texts kModuleTexts = texts_of_modules();

const char *module_word(size_t m, int f) { return kModuleWords.blob + kModuleWords.at[m][f]; }

// The index of m's words, or kModuleCount when m is not an entry of the
// catalogue or has no words.
size_t words_of(const cfg_catalogue_entry *m) {
    if (!m) return kModuleCount;
    const cfg_catalogue_entry *e = CFG_CATALOGUE;
    while (e->file && e != m) e++;
    if (!e->file) return kModuleCount;  // not an entry of the catalogue
    for (size_t w = 0; w < kModuleCount; w++)
        if (strcmp(module_word(w, 0), m->name) == 0) return w;
    return kModuleCount;
}

// The rows of the words w of m unpacked (kst::unpack_texts): made on the
// first lookup of the module and kept for the process (pointers handed out
// stay valid). NULL when there is no memory or the words do not line up with
// m's table.
const cfg_key_text *unpacked(size_t w, const cfg_catalogue_entry &m) {
    static std::atomic<cfg_key_text *> made[kModuleCount];
    std::atomic<cfg_key_text *> &slot = made[w];
    cfg_key_text *rows = slot.load(std::memory_order_acquire);
    if (rows) return rows;
    rows = kst::unpack_texts(*kModuleTexts.of[w], m.table);
    if (!rows) return nullptr;
    cfg_key_text *none = nullptr;
    if (slot.compare_exchange_strong(none, rows, std::memory_order_acq_rel)) return rows;
    free(rows);  // another thread was first
    return none;
}

// Every module's cfg_module_text, made on the first call and kept for the
// process.
const cfg_module_text *module_words() {
    struct all {
        cfg_module_text of[kModuleCount];
    };
    static const all made = [] {
        all a{};
        for (size_t m = 0; m < kModuleCount; m++)
            a.of[m] = cfg_module_text{module_word(m, 1), module_word(m, 2), module_word(m, 3)};
        return a;
    }();
    return made.of;
}

}  // namespace

extern "C" {

const char *const CFG_AREAS[9] = {"Network", "Wireless", "Mobile WAN", "VPN",  "Firewall and NAT",
                                  "Routing", "Services", "System",     nullptr};

const cfg_module_text *cfg_module_text_find(const cfg_catalogue_entry *m) {
    size_t w = words_of(m);
    return w < kModuleCount ? &module_words()[w] : nullptr;
}

const cfg_key_text *cfg_key_text_find(const cfg_catalogue_entry *m, const char *key) {
    if (!m || !key) return nullptr;
    return kst::guard(static_cast<const cfg_key_text *>(nullptr), [&]() -> const cfg_key_text * {
        size_t w = words_of(m);
        size_t row = 0;
        unsigned n = 0;
        if (w == kModuleCount || !kModuleTexts.of[w] || !kst::match_key(m->table, key, row, n))
            return nullptr;
        const cfg_key_text *texts = unpacked(w, *m);
        return texts ? &texts[row] : nullptr;  // row r of the table is row r here
    });
}

}  // extern "C"
