// The whole library against its published figures: 37 module files, 36
// descriptor tables, 119 choice lists (65 numeric, 54 string), six instance
// label lists and 47 exported hook functions: 45 hooks of a kind and the
// two SIM numbering functions, which belong to no kind.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel.h"
#include "support/modules.h"

namespace {

// The module files in catalogue order, whether each has a table and how
// many instance labels it has.
struct Module {
    const char *file;
    bool table;
    unsigned ids;
};

const std::vector<Module> &Modules() {
    static const std::vector<Module> m = {
        {"settings.autoup", true, 0},   {"settings.backrt", true, 0},
        {"settings.dyndns", true, 0},   {"settings.eth", true, 0},
        {"settings.ftp", true, 0},      {"settings.fw", true, 0},
        {"settings.fw6", true, 0},      {"settings.fw_site", true, 0},
        {"settings.gre", true, 4},      {"settings.http", true, 0},
        {"settings.ipsec", true, 4},    {"settings.l2tp", true, 0},
        {"settings.module", true, 0},   {"settings.nat", true, 0},
        {"settings.nat6", true, 0},     {"settings.ntp", true, 0},
        {"settings.openvpn", true, 4},  {"settings.pam", true, 0},
        {"settings.port", true, 0},     {"settings.ppp", true, 0},
        {"settings.pppoe", true, 0},    {"settings.pptp", true, 0},
        {"settings.sim", true, 0},      {"settings.sms", true, 0},
        {"settings.smtp", true, 0},     {"settings.snmp", true, 0},
        {"settings.ssh", true, 0},      {"settings.statrt", true, 0},
        {"settings.statrt6", true, 0},  {"settings.syslog", true, 0},
        {"settings.telnet", true, 0},   {"settings.userware", false, 0},
        {"settings.vlan", true, 3},     {"settings.vrrp", true, 2},
        {"settings.wifi_ap", true, 0},  {"settings.wifi_sta", true, 0},
        {"settings.wireguard", true, 4},
    };
    return m;
}

std::vector<const cfg_catalogue_entry *> Catalogue() {
    std::vector<const cfg_catalogue_entry *> out;
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++) out.push_back(e);
    return out;
}

// Lists that no serve entry has to name: those that serve no key
// (CFG_SSH_KEY_TYPE, CFG_MWAN_SW_ENABLED, CFG_WIFI_OPTION), the channel
// widths and hardware modes that the caller picks by the radio for one key,
// and the two writable interface lists. Counting is by distinct list, so a
// list that is also served is not counted twice.
struct Unserved {
    const char *name;
    const cfg_choice *list;
    bool numeric;
};

const std::vector<Unserved> &UnservedLists() {
    static const std::vector<Unserved> v = {
        {"CFG_SSH_KEY_TYPE", CFG_SSH_KEY_TYPE, false},
        {"CFG_MWAN_SW_ENABLED", CFG_MWAN_SW_ENABLED, true},
        {"CFG_WIFI_OPTION", CFG_WIFI_OPTION, true},
        {"CFG_WIFI_BANDWIDTH_40", CFG_WIFI_BANDWIDTH_40, true},
        {"CFG_WIFI_BANDWIDTH_80", CFG_WIFI_BANDWIDTH_80, true},
        {"CFG_WIFI_BANDWIDTH_160", CFG_WIFI_BANDWIDTH_160, true},
        {"CFG_WIFI_HWMODE_BGN", CFG_WIFI_HWMODE_BGN, false},
        {"CFG_WIFI_HWMODE_BGNA", CFG_WIFI_HWMODE_BGNA, false},
        {"CFG_WIFI_HWMODE_BGNAC", CFG_WIFI_HWMODE_BGNAC, false},
        {"CFG_WIFI_HWMODE_GNACAX", CFG_WIFI_HWMODE_GNACAX, false},
        {"CFG_VLAN_IFACE_SETTINGS", CFG_VLAN_IFACE_SETTINGS, false},
        {"CFG_PPPOE_IFACE_SETTINGS", CFG_PPPOE_IFACE_SETTINGS, false},
    };
    return v;
}

using Hook = void (*)();
#define HOOK(name) {#name, reinterpret_cast<Hook>(&name)}

// Every exported hook of a kind by name, and apart from them the two SIM
// numbering functions.
std::map<std::string, Hook> ModuleHooks() {
    return {
        HOOK(cfg_autoup_on_change),    HOOK(cfg_backrt_on_change),
        HOOK(cfg_dyndns_on_change),    HOOK(cfg_eth_pre_save),
        HOOK(cfg_eth_on_change),       HOOK(cfg_eth_free),
        HOOK(cfg_ftp_on_change),       HOOK(cfg_fw_on_change),
        HOOK(cfg_fw6_on_change),       HOOK(cfg_fw_site_on_change),
        HOOK(cfg_gre_on_change),       HOOK(cfg_http_on_change),
        HOOK(cfg_ipsec_pre_change),    HOOK(cfg_ipsec_post_change),
        HOOK(cfg_l2tp_on_change),      HOOK(cfg_nat_on_change),
        HOOK(cfg_nat6_on_change),      HOOK(cfg_ntp_on_change),
        HOOK(cfg_openvpn_on_change),   HOOK(cfg_pam_on_change),
        HOOK(cfg_port_on_change),      HOOK(cfg_ppp_pre_save),
        HOOK(cfg_ppp_on_change),       HOOK(cfg_pppoe_iface_settings),
        HOOK(cfg_pppoe_on_change),     HOOK(cfg_pptp_on_change),
        HOOK(cfg_sim_pre_save),        HOOK(cfg_sms_on_change),
        HOOK(cfg_snmp_on_change),      HOOK(cfg_ssh_on_change),
        HOOK(cfg_statrt_on_change),    HOOK(cfg_statrt6_on_change),
        HOOK(cfg_syslog_on_change),    HOOK(cfg_telnet_on_change),
        HOOK(cfg_vlan_iface_settings), HOOK(cfg_vlan_on_change),
        HOOK(cfg_vlan_free),           HOOK(cfg_vrrp_on_change),
        HOOK(cfg_wifi_ap_pre_save),    HOOK(cfg_wifi_ap_on_change),
        HOOK(cfg_wifi_ap_active),      HOOK(cfg_wifi_sta_pre_save),
        HOOK(cfg_wifi_sta_on_change),  HOOK(cfg_wifi_sta_active),
        HOOK(cfg_wireguard_on_change),
    };
}

std::map<std::string, Hook> SimFunctions() {
    return {HOOK(cfg_mwan_rtr_sim_get), HOOK(cfg_mwan_mod_sim_get)};
}
#undef HOOK

// Rows of a list up to its end row; stops at a bound so a missing end row
// fails instead of running off.
size_t RowsOf(const cfg_choice *list, size_t bound = 256) {
    size_t n = 0;
    while (n < bound && list[n].label) n++;
    return n;
}

TEST(Catalogue, ModuleFilesAndTables) {
    const std::vector<const cfg_catalogue_entry *> cat = Catalogue();
    std::vector<std::string> files, want;
    for (const cfg_catalogue_entry *e : cat) files.push_back(e->file);
    for (const Module &m : Modules()) want.push_back(m.file);
    EXPECT_EQ(files, want);
    ASSERT_EQ(cat.size(), 37u);

    size_t tables = 0;
    for (size_t i = 0; i < cat.size(); i++) {
        const cfg_catalogue_entry *e = cat[i];
        const Module &m = Modules()[i];
        SCOPED_TRACE(e->file);
        tables += e->table != nullptr;
        EXPECT_EQ(e->table != nullptr, m.table);
        EXPECT_EQ(e->record_size != 0, m.table);
        EXPECT_EQ(e->id_count, m.ids);
        EXPECT_EQ(e->ids != nullptr, m.ids != 0);
        EXPECT_NE(e->serves, nullptr);
    }
    EXPECT_EQ(tables, 36u);
}

// Each catalogue entry names the exported table of its module.
TEST(Catalogue, EntriesNameTheExportedTables) {
    const std::map<std::string, const cfg_entry *> want = {
        {"settings.autoup", CFG_AUTOUP_TABLE},   {"settings.backrt", CFG_BACKRT_TABLE},
        {"settings.dyndns", CFG_DYNDNS_TABLE},   {"settings.eth", CFG_ETH_TABLE},
        {"settings.ftp", CFG_FTP_TABLE},         {"settings.fw", CFG_FW_TABLE},
        {"settings.fw6", CFG_FW6_TABLE},         {"settings.fw_site", CFG_FW_SITE_TABLE},
        {"settings.gre", CFG_GRE_TABLE},         {"settings.http", CFG_HTTP_TABLE},
        {"settings.ipsec", CFG_IPSEC_TABLE},     {"settings.l2tp", CFG_L2TP_TABLE},
        {"settings.module", CFG_MODULE_TABLE},   {"settings.nat", CFG_NAT_TABLE},
        {"settings.nat6", CFG_NAT6_TABLE},       {"settings.ntp", CFG_NTP_TABLE},
        {"settings.openvpn", CFG_OPENVPN_TABLE}, {"settings.pam", CFG_PAM_TABLE},
        {"settings.port", CFG_PORT_TABLE},       {"settings.ppp", CFG_MWAN_TABLE},
        {"settings.pppoe", CFG_PPPOE_TABLE},     {"settings.pptp", CFG_PPTP_TABLE},
        {"settings.sim", CFG_SIM_TABLE},         {"settings.sms", CFG_SMS_TABLE},
        {"settings.smtp", CFG_SMTP_TABLE},       {"settings.snmp", CFG_SNMP_TABLE},
        {"settings.ssh", CFG_SSH_TABLE},         {"settings.statrt", CFG_STATRT_TABLE},
        {"settings.statrt6", CFG_STATRT6_TABLE}, {"settings.syslog", CFG_SYSLOG_TABLE},
        {"settings.telnet", CFG_TELNET_TABLE},   {"settings.vlan", CFG_VLAN_TABLE},
        {"settings.vrrp", CFG_VRRP_TABLE},       {"settings.wifi_ap", CFG_WIFI_AP_TABLE},
        {"settings.wifi_sta", CFG_WIFI_STA_TABLE}, {"settings.wireguard", CFG_WIREGUARD_TABLE},
    };
    std::map<std::string, const cfg_entry *> got;
    for (const cfg_catalogue_entry *e : Catalogue())
        if (e->table) got[e->file] = e->table;
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.size(), 36u);
}

// Every table stays inside its record, and every served pattern is a row of
// the module's table whose kind fits the list's values.
TEST(Catalogue, ServedKeysAreRowsOfTheirKind) {
    for (const cfg_catalogue_entry *e : Catalogue()) {
        SCOPED_TRACE(e->file);
        if (!e->table) {
            EXPECT_EQ(e->serves[0].pattern, nullptr);
            continue;
        }
        bool inside = false;
        kt::uncovered_bytes(e->table, e->record_size, &inside);
        EXPECT_TRUE(inside) << "a row lies beyond the record";
        std::map<std::string, cfg_type> kinds;
        for (const cfg_entry *r = e->table; r->name; r++) kinds.emplace(r->name, r->type);
        for (const cfg_serve *s = e->serves; s->pattern; s++) {
            SCOPED_TRACE(s->pattern);
            auto it = kinds.find(s->pattern);
            ASSERT_NE(it, kinds.end()) << "served pattern is no row of the table";
            ASSERT_NE(s->list, nullptr);
            if (s->numeric)
                EXPECT_TRUE(it->second == CFG_INT || it->second == CFG_INT_ZERO);
            else
                EXPECT_EQ(it->second, CFG_STR);
        }
    }
}

TEST(Catalogue, ChoiceLists) {
    std::map<const cfg_choice *, bool> lists;  // list -> numeric
    for (const cfg_catalogue_entry *e : Catalogue())
        for (const cfg_serve *s = e->serves; s->pattern; s++) {
            auto [it, fresh] = lists.emplace(s->list, s->numeric != 0);
            EXPECT_EQ(it->second, s->numeric != 0)
                << s->pattern << ": a list served as both numbers and texts";
            (void)fresh;
        }
    for (const Unserved &u : UnservedLists()) {
        auto [it, fresh] = lists.emplace(u.list, u.numeric);
        EXPECT_EQ(it->second, u.numeric) << u.name;
        (void)fresh;
    }

    // Every list ends with its null-label row and value 0; string lists
    // hold a text in every row.
    for (const auto &[list, numeric] : lists) {
        size_t n = RowsOf(list);
        ASSERT_LT(n, 256u) << (list[0].label ? list[0].label : "") << ": no end row";
        EXPECT_GT(n, 0u);
        EXPECT_EQ(list[n].value.num, 0u) << list[0].label;
        if (!numeric) {
            for (size_t i = 0; i < n; i++) EXPECT_NE(list[i].value.str, nullptr) << list[i].label;
        }
    }

    size_t numeric = 0;
    for (const auto &l : lists) numeric += l.second;
    EXPECT_EQ(lists.size(), 119u);
    EXPECT_EQ(numeric, 65u);
    EXPECT_EQ(lists.size() - numeric, 54u);
}

TEST(Catalogue, InstanceLabelLists) {
    static const char *const kOrdinals[] = {"1st", "2nd", "3rd", "4th"};
    std::set<const char *const *> distinct;
    for (const cfg_catalogue_entry *e : Catalogue()) {
        if (!e->ids) continue;
        SCOPED_TRACE(e->file);
        distinct.insert(e->ids);
        ASSERT_LE(e->id_count, 4u);
        for (unsigned i = 0; i < e->id_count; i++) EXPECT_STREQ(e->ids[i], kOrdinals[i]);
    }
    EXPECT_EQ(sizeof CFG_VRRP_ID / sizeof *CFG_VRRP_ID, 2u);
    EXPECT_EQ(sizeof CFG_VLAN_ID / sizeof *CFG_VLAN_ID, 3u);
    EXPECT_EQ(sizeof CFG_IPSEC_ID / sizeof *CFG_IPSEC_ID, 4u);
    EXPECT_EQ(sizeof CFG_GRE_ID / sizeof *CFG_GRE_ID, 4u);
    EXPECT_EQ(sizeof CFG_OPENVPN_ID / sizeof *CFG_OPENVPN_ID, 4u);
    EXPECT_EQ(sizeof CFG_WIREGUARD_ID / sizeof *CFG_WIREGUARD_ID, 4u);
    EXPECT_EQ(distinct.size(), 6u);
}

TEST(Catalogue, Hooks) {
    std::map<std::string, Hook> hooks = ModuleHooks(), sim = SimFunctions();
    std::set<Hook> addresses;
    for (const auto &[name, fn] : hooks) {
        EXPECT_NE(fn, nullptr) << name;
        addresses.insert(fn);
    }
    for (const auto &[name, fn] : sim) {
        EXPECT_NE(fn, nullptr) << name;
        EXPECT_EQ(hooks.count(name), 0u) << name;
        addresses.insert(fn);
    }
    EXPECT_EQ(addresses.size(), hooks.size() + sim.size()) << "two names share one function";

    // A hook belongs to a module of the catalogue: its name is cfg_ and the
    // module (ppp and mwan for "settings.ppp") and then its kind.
    std::set<std::string> stems;
    for (const cfg_catalogue_entry *e : Catalogue()) stems.insert(e->file + std::strlen("settings."));
    if (stems.count("ppp")) stems.insert("mwan");
    for (const auto &[name, fn] : hooks) {
        std::string rest = name.substr(4);
        bool known = false;
        for (const char *kind : {"_pre_save", "_on_change", "_pre_change", "_post_change", "_free",
                                 "_active", "_iface_settings"}) {
            size_t k = rest.size() >= std::strlen(kind) ? rest.size() - std::strlen(kind) : 0;
            if (rest.compare(k, std::string::npos, kind) == 0 && stems.count(rest.substr(0, k)))
                known = true;
        }
        EXPECT_TRUE(known) << name << " names no catalogue module and hook kind";
    }
    EXPECT_EQ(hooks.size(), 45u);
    EXPECT_EQ(sim.size(), 2u);
    EXPECT_EQ(hooks.size() + sim.size(), 47u);
}

}  // namespace
