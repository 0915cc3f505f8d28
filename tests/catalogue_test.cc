// The whole library against its published figures: 37 module files, 36
// descriptor tables, 119 choice lists (65 numeric, 54 string), six instance
// label lists and 47 exported hook functions: 45 hooks of a kind and the
// two SIM numbering functions, which belong to no kind.
// Module groups whose header is not in the tree are listed by
// MissingGroups and the figure checks that need them are skipped.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel.h"
#include "support/modules.h"

#if __has_include("kestrel/ethernet.h")
#include "kestrel/ethernet.h"
// Every group macro gets a value, 1 or 0, because MissingGroups uses it in plain C++ as well as in
// #if. An undefined macro would pass an #if as 0 but would not compile in a function body.
#define HAVE_ETHERNET 1
#else
#define HAVE_ETHERNET 0
#endif
#if __has_include("kestrel/wifi.h")
#include "kestrel/wifi.h"
#define HAVE_WIFI 1
#else
#define HAVE_WIFI 0
#endif
#if __has_include("kestrel/mwan.h")
#include "kestrel/mwan.h"
#define HAVE_MWAN 1
#else
#define HAVE_MWAN 0
#endif
#if __has_include("kestrel/routes.h")
#include "kestrel/routes.h"
#define HAVE_ROUTES 1
#else
#define HAVE_ROUTES 0
#endif
#if __has_include("kestrel/ipsec.h")
#include "kestrel/ipsec.h"
#define HAVE_IPSEC 1
#else
#define HAVE_IPSEC 0
#endif
#if __has_include("kestrel/tunnels.h")
#include "kestrel/tunnels.h"
#define HAVE_TUNNELS 1
#else
#define HAVE_TUNNELS 0
#endif
#if __has_include("kestrel/firewall.h")
#include "kestrel/firewall.h"
#define HAVE_FIREWALL 1
#else
#define HAVE_FIREWALL 0
#endif
#if __has_include("kestrel/services.h")
#include "kestrel/services.h"
#define HAVE_SERVICES 1
#else
#define HAVE_SERVICES 0
#endif

namespace {

// An empty result means that all eight group headers were found, which is the condition
// SKIP_UNLESS_COMPLETE tests. A new group needs its macro pair above and a line here, or its
// absence would go unnoticed and the totals would fail instead of being skipped.
std::vector<std::string> MissingGroups() {
    std::vector<std::string> out;
    if (!HAVE_ETHERNET) out.push_back("ethernet");
    if (!HAVE_WIFI) out.push_back("wifi");
    if (!HAVE_MWAN) out.push_back("mwan");
    if (!HAVE_ROUTES) out.push_back("routes");
    if (!HAVE_IPSEC) out.push_back("ipsec");
    if (!HAVE_TUNNELS) out.push_back("tunnels");
    if (!HAVE_FIREWALL) out.push_back("firewall");
    if (!HAVE_SERVICES) out.push_back("services");
    return out;
}

std::string Joined(const std::vector<std::string> &v) {
    std::string s;
    // The separator goes in front of each name once s holds text, so "wifi" and "ipsec" give
    // "wifi, ipsec" with no trailing comma. The parentheses are needed because + binds tighter
    // than ?:.
    for (const std::string &x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

// GTEST_SKIP returns from the enclosing function, so this has to be a macro and only what stands
// below it is skipped. Checks above it still count: a test that has already failed stays failed.
// The do/while makes the expansion a single statement.
#define SKIP_UNLESS_COMPLETE()                                               \
    do {                                                                     \
        if (!MissingGroups().empty())                                        \
            GTEST_SKIP() << "module groups not in the tree: " << Joined(MissingGroups()); \
    } while (0)

// The module files in catalogue order, whether each has a table and how
// many instance labels it has.
struct Module {
    // Full name with its "settings." prefix, compared as text with the file of a catalogue entry.
    const char *file;
    // False for settings.userware alone; such an entry must have a null table and a record size of
    // 0.
    bool table;
    // Zero also means that the ids pointer of the entry must be null.
    unsigned ids;
};

const std::vector<Module> &Modules() {
    // The order of the rows matters, as ModuleFilesAndTables searches forward only. A new module
    // goes at its catalogue position, and the totals 37 and 36 in the tests change with it.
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
    // The array carries no length; an entry with a null file ends it. Pointers are collected
    // rather than copies, so the tests see the library's own entries.
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++) out.push_back(e);
    return out;
}

// Lists that no serve entry has to name: those that serve no key
// (CFG_SSH_KEY_TYPE, CFG_MWAN_SW_ENABLED, CFG_WIFI_OPTION), the channel
// widths and hardware modes that the caller picks by the radio for one key,
// and the two writable interface lists. Counting is by distinct list, so a
// list that is also served is not counted twice.
struct Unserved {
    // Used in failure messages only; lists are told apart by address.
    const char *name;
    const cfg_choice *list;
    // Must agree with the numeric flag of any serve entry that names the same list, or ChoiceLists
    // fails.
    bool numeric;
};

// Built on each call from the groups present. With all of them it holds 12 lists, five numeric and
// seven string.
std::vector<Unserved> UnservedLists() {
    std::vector<Unserved> v;
#if HAVE_ETHERNET
    v.push_back({"CFG_VLAN_IFACE_SETTINGS", CFG_VLAN_IFACE_SETTINGS, false});
#endif
#if HAVE_WIFI
    v.push_back({"CFG_WIFI_OPTION", CFG_WIFI_OPTION, true});
    v.push_back({"CFG_WIFI_BANDWIDTH_40", CFG_WIFI_BANDWIDTH_40, true});
    v.push_back({"CFG_WIFI_BANDWIDTH_80", CFG_WIFI_BANDWIDTH_80, true});
    v.push_back({"CFG_WIFI_BANDWIDTH_160", CFG_WIFI_BANDWIDTH_160, true});
    v.push_back({"CFG_WIFI_HWMODE_BGN", CFG_WIFI_HWMODE_BGN, false});
    v.push_back({"CFG_WIFI_HWMODE_BGNA", CFG_WIFI_HWMODE_BGNA, false});
    v.push_back({"CFG_WIFI_HWMODE_BGNAC", CFG_WIFI_HWMODE_BGNAC, false});
    v.push_back({"CFG_WIFI_HWMODE_GNACAX", CFG_WIFI_HWMODE_GNACAX, false});
#endif
#if HAVE_MWAN
    v.push_back({"CFG_MWAN_SW_ENABLED", CFG_MWAN_SW_ENABLED, true});
    v.push_back({"CFG_PPPOE_IFACE_SETTINGS", CFG_PPPOE_IFACE_SETTINGS, false});
#endif
#if HAVE_SERVICES
    v.push_back({"CFG_SSH_KEY_TYPE", CFG_SSH_KEY_TYPE, false});
#endif
    return v;
}

using Hook = void (*)();
// Gives the function's own spelling as the key and its address as the value, in braces that form a
// map pair. The cast brings hooks of different signatures to one type; here the pointers are only
// compared, since calling one through the wrong type would be undefined.
#define HOOK(name) {#name, reinterpret_cast<Hook>(&name)}

// Every exported module hook by name, plus the two SIM numbering functions
// kept apart.
std::map<std::string, Hook> ModuleHooks() {
    // These seven come from headers that are included without a condition. The groups below add 6,
    // 6, 5, 3, 2, 3, 5 and 8, which makes 45 in a complete tree.
    std::map<std::string, Hook> h = {
        HOOK(cfg_autoup_on_change), HOOK(cfg_dyndns_on_change), HOOK(cfg_l2tp_on_change),
        HOOK(cfg_port_on_change),   HOOK(cfg_pptp_on_change),   HOOK(cfg_sms_on_change),
        HOOK(cfg_vrrp_on_change),
    };
#if HAVE_ETHERNET
    // Inserting a name that is already in the map changes nothing, so a hook typed twice shows up
    // only as a total below 45.
    h.insert({HOOK(cfg_eth_pre_save), HOOK(cfg_eth_on_change), HOOK(cfg_eth_free),
              HOOK(cfg_vlan_iface_settings), HOOK(cfg_vlan_on_change), HOOK(cfg_vlan_free)});
#endif
#if HAVE_WIFI
    h.insert({HOOK(cfg_wifi_ap_pre_save), HOOK(cfg_wifi_ap_on_change), HOOK(cfg_wifi_ap_active),
              HOOK(cfg_wifi_sta_pre_save), HOOK(cfg_wifi_sta_on_change),
              HOOK(cfg_wifi_sta_active)});
#endif
#if HAVE_MWAN
    h.insert({HOOK(cfg_ppp_pre_save), HOOK(cfg_ppp_on_change), HOOK(cfg_pppoe_iface_settings),
              HOOK(cfg_pppoe_on_change), HOOK(cfg_sim_pre_save)});
#endif
#if HAVE_ROUTES
    h.insert({HOOK(cfg_backrt_on_change), HOOK(cfg_statrt_on_change),
              HOOK(cfg_statrt6_on_change)});
#endif
#if HAVE_IPSEC
    h.insert({HOOK(cfg_ipsec_pre_change), HOOK(cfg_ipsec_post_change)});
#endif
#if HAVE_TUNNELS
    h.insert({HOOK(cfg_gre_on_change), HOOK(cfg_openvpn_on_change),
              HOOK(cfg_wireguard_on_change)});
#endif
#if HAVE_FIREWALL
    h.insert({HOOK(cfg_fw_on_change), HOOK(cfg_fw6_on_change), HOOK(cfg_fw_site_on_change),
              HOOK(cfg_nat_on_change), HOOK(cfg_nat6_on_change)});
#endif
#if HAVE_SERVICES
    h.insert({HOOK(cfg_ftp_on_change), HOOK(cfg_http_on_change), HOOK(cfg_ntp_on_change),
              HOOK(cfg_pam_on_change), HOOK(cfg_snmp_on_change), HOOK(cfg_ssh_on_change),
              HOOK(cfg_syslog_on_change), HOOK(cfg_telnet_on_change)});
#endif
    return h;
}

// Empty when the mwan header is absent; the loop over it in Hooks then does nothing.
std::map<std::string, Hook> SimFunctions() {
    std::map<std::string, Hook> h;
#if HAVE_MWAN
    h.insert({HOOK(cfg_mwan_rtr_sim_get), HOOK(cfg_mwan_mod_sim_get)});
#endif
    return h;
}
#undef HOOK

// Rows of a list up to its end row; stops at a bound so a missing end row
// fails instead of running off.
size_t RowsOf(const cfg_choice *list, size_t bound = 256) {
    size_t n = 0;
    while (n < bound && list[n].label) n++;
    // The end row is not counted, so list[n] is that row. A result equal to bound means none was
    // found, and callers must rule that out before they read list[n].
    return n;
}

// In a partial tree the catalogue may lack modules, so the entries are matched as a subsequence of
// Modules. Without the routes group, for instance, next stays at 0 for settings.autoup and then
// steps over settings.backrt to settings.dyndns at 2.
TEST(Catalogue, ModuleFilesAndTables) {
    std::vector<const cfg_catalogue_entry *> cat = Catalogue();
    // The entries present keep catalogue order and each appears once.
    size_t next = 0;
    // Needed because next is not moved on after a match: the same entry twice in a row would match
    // the same position again and pass the order check.
    std::set<std::string> seen;
    for (const cfg_catalogue_entry *e : cat) {
        SCOPED_TRACE(e->file);
        EXPECT_TRUE(seen.insert(e->file).second) << "listed twice";
        while (next < Modules().size() && std::strcmp(Modules()[next].file, e->file) != 0) next++;
        // An unknown file, or one that belongs before the current position, drives next to the end
        // of the list. The test has to stop here, before Modules()[next] is read out of range.
        ASSERT_LT(next, Modules().size()) << "unknown or out of order";
        const Module &m = Modules()[next];
        EXPECT_EQ(e->table != nullptr, m.table);
        // Table and record size go together: either both are set or both are empty.
        EXPECT_EQ(e->record_size != 0, m.table);
        EXPECT_EQ(e->id_count, m.ids);
        EXPECT_EQ(e->ids != nullptr, m.ids != 0);
        // Required even of a module without a table, because the other tests read serves without a
        // null check.
        EXPECT_NE(e->serves, nullptr);
    }

    // The checks above hold for whatever entries are present; the totals below need all of them.
    SKIP_UNLESS_COMPLETE();
    size_t tables = 0;
    // The comparison adds 1 for a table and 0 for a null pointer.
    for (const cfg_catalogue_entry *e : cat) tables += e->table != nullptr;
    EXPECT_EQ(cat.size(), 37u);
    EXPECT_EQ(tables, 36u);
}

// Each catalogue entry names the exported table of its module.
TEST(Catalogue, EntriesNameTheExportedTables) {
    // The values are addresses, so an entry that points at an equal copy of a table, or at the
    // table of another module, fails.
    std::map<std::string, const cfg_entry *> want = {
        {"settings.autoup", CFG_AUTOUP_TABLE}, {"settings.dyndns", CFG_DYNDNS_TABLE},
        {"settings.l2tp", CFG_L2TP_TABLE},     {"settings.module", CFG_MODULE_TABLE},
        {"settings.port", CFG_PORT_TABLE},     {"settings.pptp", CFG_PPTP_TABLE},
        {"settings.sms", CFG_SMS_TABLE},       {"settings.smtp", CFG_SMTP_TABLE},
        {"settings.vrrp", CFG_VRRP_TABLE},
    };
#if HAVE_ETHERNET
    want.insert({{"settings.eth", CFG_ETH_TABLE}, {"settings.vlan", CFG_VLAN_TABLE}});
#endif
#if HAVE_WIFI
    want.insert({{"settings.wifi_ap", CFG_WIFI_AP_TABLE}, {"settings.wifi_sta", CFG_WIFI_STA_TABLE}});
#endif
#if HAVE_MWAN
    // The table of settings.ppp carries the name MWAN, not PPP.
    want.insert({{"settings.ppp", CFG_MWAN_TABLE}, {"settings.pppoe", CFG_PPPOE_TABLE},
                 {"settings.sim", CFG_SIM_TABLE}});
#endif
#if HAVE_ROUTES
    want.insert({{"settings.backrt", CFG_BACKRT_TABLE}, {"settings.statrt", CFG_STATRT_TABLE},
                 {"settings.statrt6", CFG_STATRT6_TABLE}});
#endif
#if HAVE_IPSEC
    want.insert({{"settings.ipsec", CFG_IPSEC_TABLE}});
#endif
#if HAVE_TUNNELS
    want.insert({{"settings.gre", CFG_GRE_TABLE}, {"settings.openvpn", CFG_OPENVPN_TABLE},
                 {"settings.wireguard", CFG_WIREGUARD_TABLE}});
#endif
#if HAVE_FIREWALL
    want.insert({{"settings.fw", CFG_FW_TABLE}, {"settings.fw6", CFG_FW6_TABLE},
                 {"settings.fw_site", CFG_FW_SITE_TABLE}, {"settings.nat", CFG_NAT_TABLE},
                 {"settings.nat6", CFG_NAT6_TABLE}});
#endif
#if HAVE_SERVICES
    want.insert({{"settings.ftp", CFG_FTP_TABLE}, {"settings.http", CFG_HTTP_TABLE},
                 {"settings.ntp", CFG_NTP_TABLE}, {"settings.pam", CFG_PAM_TABLE},
                 {"settings.snmp", CFG_SNMP_TABLE}, {"settings.ssh", CFG_SSH_TABLE},
                 {"settings.syslog", CFG_SYSLOG_TABLE}, {"settings.telnet", CFG_TELNET_TABLE}});
#endif
    // settings.userware has a null table and is left out, as it is in want.
    std::map<std::string, const cfg_entry *> got;
    for (const cfg_catalogue_entry *e : Catalogue())
        if (e->table) got[e->file] = e->table;
    // Map equality also catches a module found on one side only, so this holds in a partial tree
    // as well.
    EXPECT_EQ(got, want);

    SKIP_UNLESS_COMPLETE();
    EXPECT_EQ(got.size(), 36u);
}

// Every table stays inside its record, and every served pattern is a row of
// the module's table whose kind fits the list's values.
TEST(Catalogue, ServedKeysAreRowsOfTheirKind) {
    for (const cfg_catalogue_entry *e : Catalogue()) {
        SCOPED_TRACE(e->file);
        if (!e->table) {
            // Without rows no key can be served, so the serve list must consist of its end row
            // alone.
            EXPECT_EQ(e->serves[0].pattern, nullptr);
            continue;
        }
        bool inside = false;
        // Only the inside result is wanted here; the returned value is dropped on purpose.
        kt::uncovered_bytes(e->table, e->record_size, &inside);
        EXPECT_TRUE(inside) << "a row lies beyond the record";
        // Keyed by the row name as written. A served pattern must therefore repeat the row's text
        // exactly, and no numbers are filled in for the comparison.
        std::map<std::string, cfg_type> kinds;
        for (const cfg_entry *r = e->table; r->name; r++) kinds.emplace(r->name, r->type);
        for (const cfg_serve *s = e->serves; s->pattern; s++) {
            SCOPED_TRACE(s->pattern);
            auto it = kinds.find(s->pattern);
            // Has to come before it->second is read, since the end iterator must not be
            // dereferenced. A failure ends the whole test, so later modules go unchecked in that
            // run.
            ASSERT_NE(it, kinds.end()) << "served pattern is no row of the table";
            ASSERT_NE(s->list, nullptr);
            // A numeric list fits either of the two single integer kinds; a list of texts fits
            // CFG_STR only.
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
            // One list may serve several keys. emplace keeps the first entry, so it->second is the
            // kind seen first and each later use is compared with it. The cast of fresh only
            // silences the unused-name warning.
            auto [it, fresh] = lists.emplace(s->list, s->numeric != 0);
            EXPECT_EQ(it->second, s->numeric != 0)
                << s->pattern << ": a list served as both numbers and texts";
            (void)fresh;
        }
    for (const Unserved &u : UnservedLists()) {
        // A list that is both served and named here stays one map entry, but the two sources must
        // agree on its kind.
        auto [it, fresh] = lists.emplace(u.list, u.numeric);
        EXPECT_EQ(it->second, u.numeric) << u.name;
        (void)fresh;
    }

    // Every list ends with its null-label row and value 0; string lists
    // hold a text in every row.
    for (const auto &[list, numeric] : lists) {
        size_t n = RowsOf(list);
        // Stops before list[n] is read when no end row was found. The message falls back to an
        // empty text because the first label may itself be null.
        ASSERT_LT(n, 256u) << (list[0].label ? list[0].label : "") << ": no end row";
        // A list with nothing but its end row is refused.
        EXPECT_GT(n, 0u);
        EXPECT_EQ(list[n].value.num, 0u) << list[0].label;
        if (!numeric) {
            for (size_t i = 0; i < n; i++) EXPECT_NE(list[i].value.str, nullptr) << list[i].label;
        }
    }

    SKIP_UNLESS_COMPLETE();
    size_t numeric = 0;
    // The flag counts as 1 for a numeric list, so the remainder of the map is the string lists:
    // 119 - 65 = 54.
    for (const auto &l : lists) numeric += l.second;
    EXPECT_EQ(lists.size(), 119u);
    EXPECT_EQ(numeric, 65u);
    EXPECT_EQ(lists.size() - numeric, 54u);
}

TEST(Catalogue, InstanceLabelLists) {
    static const char *const kOrdinals[] = {"1st", "2nd", "3rd", "4th"};
    // A set of addresses, so two modules that shared one label list would count once and the total
    // of six would fall short.
    std::set<const char *const *> distinct;
    for (const cfg_catalogue_entry *e : Catalogue()) {
        if (!e->ids) continue;
        SCOPED_TRACE(e->file);
        distinct.insert(e->ids);
        // Keeps the index into kOrdinals below its four entries in the loop that follows.
        ASSERT_LE(e->id_count, 4u);
        for (unsigned i = 0; i < e->id_count; i++) EXPECT_STREQ(e->ids[i], kOrdinals[i]);
    }
    // Taking sizeof works because the header declares the array with its length. A length of
    // exactly 2 also shows that no null label ends the list, so id_count is the only limit for a
    // reader.
    EXPECT_EQ(sizeof CFG_VRRP_ID / sizeof *CFG_VRRP_ID, 2u);
#if HAVE_ETHERNET
    EXPECT_EQ(sizeof CFG_VLAN_ID / sizeof *CFG_VLAN_ID, 3u);
#endif
#if HAVE_IPSEC
    EXPECT_EQ(sizeof CFG_IPSEC_ID / sizeof *CFG_IPSEC_ID, 4u);
#endif
#if HAVE_TUNNELS
    EXPECT_EQ(sizeof CFG_GRE_ID / sizeof *CFG_GRE_ID, 4u);
    EXPECT_EQ(sizeof CFG_OPENVPN_ID / sizeof *CFG_OPENVPN_ID, 4u);
    EXPECT_EQ(sizeof CFG_WIREGUARD_ID / sizeof *CFG_WIREGUARD_ID, 4u);
#endif

    SKIP_UNLESS_COMPLETE();
    EXPECT_EQ(distinct.size(), 6u);
}

TEST(Catalogue, Hooks) {
    std::map<std::string, Hook> hooks = ModuleHooks(), sim = SimFunctions();
    // Collects the addresses of both maps, which lets the size check below find two names that
    // lead to the same function.
    std::set<Hook> addresses;
    for (const auto &[name, fn] : hooks) {
        EXPECT_NE(fn, nullptr) << name;
        addresses.insert(fn);
    }
    for (const auto &[name, fn] : sim) {
        EXPECT_NE(fn, nullptr) << name;
        // Keeps the two groups apart; a name in both would be counted twice in the sum of 47.
        EXPECT_EQ(hooks.count(name), 0u) << name;
        addresses.insert(fn);
    }
    // Each name must add a new address. A linker set to fold identical functions into one would
    // also trip this.
    EXPECT_EQ(addresses.size(), hooks.size() + sim.size()) << "two names share one function";

    // A hook belongs to a module of the catalogue: its name is cfg_ and the
    // module (ppp and mwan for "settings.ppp") and then its kind.
    std::set<std::string> stems;
    // Skips the nine characters of the prefix, so "settings.fw_site" leaves "fw_site".
    for (const cfg_catalogue_entry *e : Catalogue()) stems.insert(e->file + std::strlen("settings."));
    if (stems.count("ppp")) stems.insert("mwan");
    for (const auto &[name, fn] : hooks) {
        // Drops the leading "cfg_", leaving the module and the kind.
        std::string rest = name.substr(4);
        bool known = false;
        for (const char *kind : {"_pre_save", "_on_change", "_pre_change", "_post_change", "_free",
                                 "_active", "_iface_settings"}) {
            // k is where the kind would start. For "fw_site_on_change", 17 characters less the 10
            // of "_on_change" give 7, and the first 7 are "fw_site". When rest is shorter than the
            // kind, k is 0 and the comparison fails because the lengths differ.
            size_t k = rest.size() >= std::strlen(kind) ? rest.size() - std::strlen(kind) : 0;
            // Both halves must fit: the ending has to be a kind and what precedes it a module of
            // the catalogue.
            if (rest.compare(k, std::string::npos, kind) == 0 && stems.count(rest.substr(0, k)))
                known = true;
        }
        EXPECT_TRUE(known) << name << " names no catalogue module and hook kind";
    }

    SKIP_UNLESS_COMPLETE();
    EXPECT_EQ(hooks.size(), 45u);
    EXPECT_EQ(sim.size(), 2u);
    EXPECT_EQ(hooks.size() + sim.size(), 47u);
}

}  // namespace
