// The catalogue: the whole library against its published figures (37
// module files, 36 descriptor tables, 119 choice lists, 65 numeric and 54
// string, six instance label lists, 48 exported hook functions: 46 hooks of
// a kind and the two SIM numbering functions, which belong to no kind), and
// what it knows about each key and hook.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "heron.h"
#include "kestrel.h"
#include "support/modules.h"
#include "support/root.h"

namespace {

// The module files in catalogue order, whether each has a table and how
// many instance labels it has.
struct Module {
    // Compared with the catalogue as a whole sequence, so both the spelling and the position of
    // each row count.
    const char *file;
    // settings.userware is the one module without a table.
    bool table;
    // The same number must stand in id_count, and 0 goes with a null ids pointer.
    unsigned ids;
};

const std::vector<Module> &Modules() {
    // Row i describes catalogue entry i, and ModuleFilesAndTables pairs them by index. A module
    // added in the wrong place makes every later pair disagree.
    static const std::vector<Module> m = {
        {"settings.autoup", true, 0},    {"settings.backrt", true, 0},
        {"settings.dyndns", true, 0},    {"settings.eth", true, 0},
        {"settings.ftp", true, 0},       {"settings.fw", true, 0},
        {"settings.fw6", true, 0},       {"settings.fw_site", true, 0},
        {"settings.gre", true, 4},       {"settings.http", true, 0},
        {"settings.ipsec", true, 4},     {"settings.l2tp", true, 0},
        {"settings.module", true, 0},    {"settings.nat", true, 0},
        {"settings.nat6", true, 0},      {"settings.ntp", true, 0},
        {"settings.openvpn", true, 4},   {"settings.pam", true, 0},
        {"settings.port", true, 0},      {"settings.ppp", true, 0},
        {"settings.pppoe", true, 0},     {"settings.pptp", true, 0},
        {"settings.sim", true, 0},       {"settings.sms", true, 0},
        {"settings.smtp", true, 0},      {"settings.snmp", true, 0},
        {"settings.ssh", true, 0},       {"settings.statrt", true, 0},
        {"settings.statrt6", true, 0},   {"settings.syslog", true, 0},
        {"settings.telnet", true, 0},    {"settings.userware", false, 0},
        {"settings.vlan", true, 3},      {"settings.vrrp", true, 2},
        {"settings.wifi_ap", true, 0},   {"settings.wifi_sta", true, 0},
        {"settings.wireguard", true, 4},
    };
    return m;
}

std::vector<const cfg_catalogue_entry *> Catalogue() {
    std::vector<const cfg_catalogue_entry *> out;
    // Ends at the entry whose file is null. The pointers lead into CFG_CATALOGUE itself, so
    // FindByNameOrFile can compare them with what a lookup returns.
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
    // The address is the identity of the list when distinct lists are counted.
    const cfg_choice *list;
    // Decides which of the two totals, 65 or 54, the list adds to, and whether its rows must hold
    // texts.
    bool numeric;
};

const std::vector<Unserved> &UnservedLists() {
    // Five of these 12 lists are numeric and seven hold texts.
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
// Pairs the spelling of a function with its address under one common pointer type. Before a call,
// the pointer has to be cast back to the function's real signature.
#define HOOK(name) \
    { #name, reinterpret_cast < Hook>(&name) }

// Every exported hook of a kind by name, and apart from them the two SIM
// numbering functions.
std::map<std::string, Hook> ModuleHooks() {
    // HookListsHoldTheExportedHooks compares this map with the hook lists of the catalogue, so a
    // new hook must be added here, in its module's list and in the total of 46. A name entered
    // twice is kept once by the map.
    return {
        HOOK(cfg_autoup_on_change),   HOOK(cfg_backrt_on_change),    HOOK(cfg_dyndns_on_change),
        HOOK(cfg_eth_pre_save),       HOOK(cfg_eth_on_change),       HOOK(cfg_eth_free),
        HOOK(cfg_ftp_on_change),      HOOK(cfg_fw_on_change),        HOOK(cfg_fw6_on_change),
        HOOK(cfg_fw_site_on_change),  HOOK(cfg_gre_on_change),       HOOK(cfg_http_on_change),
        HOOK(cfg_ipsec_pre_change),   HOOK(cfg_ipsec_post_change),   HOOK(cfg_l2tp_on_change),
        HOOK(cfg_nat_on_change),      HOOK(cfg_nat6_on_change),      HOOK(cfg_ntp_on_change),
        HOOK(cfg_openvpn_on_change),  HOOK(cfg_pam_on_change),       HOOK(cfg_port_on_change),
        HOOK(cfg_ppp_pre_save),       HOOK(cfg_ppp_on_change),       HOOK(cfg_pppoe_iface_settings),
        HOOK(cfg_pppoe_on_change),    HOOK(cfg_pptp_on_change),      HOOK(cfg_sim_pre_save),
        HOOK(cfg_sms_on_change),      HOOK(cfg_snmp_on_change),      HOOK(cfg_ssh_on_change),
        HOOK(cfg_statrt_on_change),   HOOK(cfg_statrt6_on_change),   HOOK(cfg_syslog_on_change),
        HOOK(cfg_telnet_on_change),   HOOK(cfg_vlan_iface_settings), HOOK(cfg_vlan_on_change),
        HOOK(cfg_vlan_free),          HOOK(cfg_vrrp_on_change),      HOOK(cfg_wifi_ap_pre_save),
        HOOK(cfg_wifi_ap_on_change),  HOOK(cfg_wifi_ap_active),      HOOK(cfg_wifi_sta_pre_save),
        HOOK(cfg_wifi_sta_on_change), HOOK(cfg_wifi_sta_active),     HOOK(cfg_wireguard_on_change),
        HOOK(cfg_ppp_edit_form),
    };
}

// Kept out of ModuleHooks because these names end in no hook kind and would fail the name check in
// Hooks.
std::map<std::string, Hook> SimFunctions() {
    return {HOOK(cfg_mwan_rtr_sim_get), HOOK(cfg_mwan_mod_sim_get)};
}
#undef HOOK

// Rows of a list up to its end row; stops at a bound so a missing end row
// fails instead of running off.
size_t RowsOf(const cfg_choice *list, size_t bound = 256) {
    size_t n = 0;
    while (n < bound && list[n].label) n++;
    // Equal to bound when no end row was met; otherwise the index of the end row.
    return n;
}

TEST(Catalogue, ModuleFilesAndTables) {
    const std::vector<const cfg_catalogue_entry *> cat = Catalogue();
    std::vector<std::string> files, want;
    for (const cfg_catalogue_entry *e : cat) files.push_back(e->file);
    for (const Module &m : Modules()) want.push_back(m.file);
    // Compares names and order in one step, so a module that is absent, added or moved shows up in
    // the printed lists.
    EXPECT_EQ(files, want);
    // The loop below indexes Modules by the position in cat, so the test stops here unless cat has
    // as many entries as the 37 rows of Modules.
    ASSERT_EQ(cat.size(), 37u);

    size_t tables = 0;
    for (size_t i = 0; i < cat.size(); i++) {
        const cfg_catalogue_entry *e = cat[i];
        const Module &m = Modules()[i];
        SCOPED_TRACE(e->file);
        tables += e->table != nullptr;
        EXPECT_EQ(e->table != nullptr, m.table);
        // A record size without a table, or a table without a size, is refused.
        EXPECT_EQ(e->record_size != 0, m.table);
        EXPECT_EQ(e->id_count, m.ids);
        EXPECT_EQ(e->ids != nullptr, m.ids != 0);
        // Holds for settings.userware too: its serve list is empty but present, and the loops
        // elsewhere rely on that.
        EXPECT_NE(e->serves, nullptr);
    }
    EXPECT_EQ(tables, 36u);
}

// Each catalogue entry names the exported table of its module.
TEST(Catalogue, EntriesNameTheExportedTables) {
    // Maps each file to the address of its table. Most names match their module, but settings.ppp
    // uses CFG_MWAN_TABLE.
    const std::map<std::string, const cfg_entry *> want = {
        {"settings.autoup", CFG_AUTOUP_TABLE},     {"settings.backrt", CFG_BACKRT_TABLE},
        {"settings.dyndns", CFG_DYNDNS_TABLE},     {"settings.eth", CFG_ETH_TABLE},
        {"settings.ftp", CFG_FTP_TABLE},           {"settings.fw", CFG_FW_TABLE},
        {"settings.fw6", CFG_FW6_TABLE},           {"settings.fw_site", CFG_FW_SITE_TABLE},
        {"settings.gre", CFG_GRE_TABLE},           {"settings.http", CFG_HTTP_TABLE},
        {"settings.ipsec", CFG_IPSEC_TABLE},       {"settings.l2tp", CFG_L2TP_TABLE},
        {"settings.module", CFG_MODULE_TABLE},     {"settings.nat", CFG_NAT_TABLE},
        {"settings.nat6", CFG_NAT6_TABLE},         {"settings.ntp", CFG_NTP_TABLE},
        {"settings.openvpn", CFG_OPENVPN_TABLE},   {"settings.pam", CFG_PAM_TABLE},
        {"settings.port", CFG_PORT_TABLE},         {"settings.ppp", CFG_MWAN_TABLE},
        {"settings.pppoe", CFG_PPPOE_TABLE},       {"settings.pptp", CFG_PPTP_TABLE},
        {"settings.sim", CFG_SIM_TABLE},           {"settings.sms", CFG_SMS_TABLE},
        {"settings.smtp", CFG_SMTP_TABLE},         {"settings.snmp", CFG_SNMP_TABLE},
        {"settings.ssh", CFG_SSH_TABLE},           {"settings.statrt", CFG_STATRT_TABLE},
        {"settings.statrt6", CFG_STATRT6_TABLE},   {"settings.syslog", CFG_SYSLOG_TABLE},
        {"settings.telnet", CFG_TELNET_TABLE},     {"settings.vlan", CFG_VLAN_TABLE},
        {"settings.vrrp", CFG_VRRP_TABLE},         {"settings.wifi_ap", CFG_WIFI_AP_TABLE},
        {"settings.wifi_sta", CFG_WIFI_STA_TABLE}, {"settings.wireguard", CFG_WIREGUARD_TABLE},
    };
    std::map<std::string, const cfg_entry *> got;
    for (const cfg_catalogue_entry *e : Catalogue())
        if (e->table) got[e->file] = e->table;
    // Compares addresses rather than rows, so a copy with the same content would not pass.
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.size(), 36u);
}

// Every table stays inside its record, and every served pattern is a row of
// the module's table whose kind fits the list's values.
TEST(Catalogue, ServedKeysAreRowsOfTheirKind) {
    for (const cfg_catalogue_entry *e : Catalogue()) {
        SCOPED_TRACE(e->file);
        if (!e->table) {
            // No table means no keys, so the serve list has to start with its end row.
            EXPECT_EQ(e->serves[0].pattern, nullptr);
            continue;
        }
        bool inside = false;
        // Called for its inside result alone; bytes that no row covers are not an error in this
        // test.
        kt::uncovered_bytes(e->table, e->record_size, &inside);
        EXPECT_TRUE(inside) << "a row lies beyond the record";
        // Row names are taken as written, with no numbers filled in. If a name occurred twice,
        // emplace would keep the first kind.
        std::map<std::string, cfg_type> kinds;
        for (const cfg_entry *r = e->table; r->name; r++) kinds.emplace(r->name, r->type);
        for (const cfg_serve *s = e->serves; s->pattern; s++) {
            SCOPED_TRACE(s->pattern);
            auto it = kinds.find(s->pattern);
            // Guards the two reads of it->second below.
            ASSERT_NE(it, kinds.end()) << "served pattern is no row of the table";
            ASSERT_NE(s->list, nullptr);
            // Numbers may be served to CFG_INT and CFG_INT_ZERO rows but not to CFG_INTS; texts go
            // to CFG_STR rows only.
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
            // When the list is already known, emplace changes nothing and returns the earlier
            // entry, so the next line compares this use with the first one.
            auto [it, fresh] = lists.emplace(s->list, s->numeric != 0);
            EXPECT_EQ(it->second, s->numeric != 0)
                << s->pattern << ": a list served as both numbers and texts";
            (void)fresh;
        }
    for (const Unserved &u : UnservedLists()) {
        // Adds the list if no serve entry named it; otherwise only the agreement on its kind is
        // tested.
        auto [it, fresh] = lists.emplace(u.list, u.numeric);
        EXPECT_EQ(it->second, u.numeric) << u.name;
        (void)fresh;
    }

    // Every list ends with its null-label row and value 0; string lists
    // hold a text in every row.
    for (const auto &[list, numeric] : lists) {
        size_t n = RowsOf(list);
        // Has to be fatal, as list[n] below is the end row only when n is less than the bound.
        ASSERT_LT(n, 256u) << (list[0].label ? list[0].label : "") << ": no end row";
        EXPECT_GT(n, 0u);
        EXPECT_EQ(list[n].value.num, 0u) << list[0].label;
        if (!numeric) {
            for (size_t i = 0; i < n; i++) EXPECT_NE(list[i].value.str, nullptr) << list[i].label;
        }
    }

    size_t numeric = 0;
    // Adds 1 for each numeric list and leaves the string lists to the subtraction below.
    for (const auto &l : lists) numeric += l.second;
    EXPECT_EQ(lists.size(), 119u);
    EXPECT_EQ(numeric, 65u);
    EXPECT_EQ(lists.size() - numeric, 54u);
}

TEST(Catalogue, InstanceLabelLists) {
    static const char *const kOrdinals[] = {"1st", "2nd", "3rd", "4th"};
    // Counts lists by address: four for the tunnel-like modules with four labels, one for vlan
    // with three and one for vrrp with two make six.
    std::set<const char *const *> distinct;
    for (const cfg_catalogue_entry *e : Catalogue()) {
        if (!e->ids) continue;
        SCOPED_TRACE(e->file);
        distinct.insert(e->ids);
        // kOrdinals has four entries, so a larger count must end the test before the loop.
        ASSERT_LE(e->id_count, 4u);
        for (unsigned i = 0; i < e->id_count; i++) EXPECT_STREQ(e->ids[i], kOrdinals[i]);
    }
    // These sizes are the id_count values of Modules with no room for a closing null, so code that
    // walks a label list has to stop at id_count.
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
    // Together with the size check below, this finds two names bound to one function.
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
    for (const cfg_catalogue_entry *e : Catalogue())
        stems.insert(e->file + std::strlen("settings."));
    // Lets a hook of settings.ppp carry either module name.
    if (stems.count("ppp")) stems.insert("mwan");
    for (const auto &[name, fn] : hooks) {
        std::string rest = name.substr(4);
        bool known = false;
        for (const char *kind : {"_pre_save", "_on_change", "_pre_change", "_post_change", "_free",
                                 "_active", "_iface_settings", "_edit_form"}) {
            // Start of the ending if rest ends in this kind: "ppp_edit_form" has 13 characters and
            // "_edit_form" 10, so k is 3 and the stem is "ppp". A rest shorter than the kind gives
            // k = 0, where the comparison fails on length.
            size_t k = rest.size() >= std::strlen(kind) ? rest.size() - std::strlen(kind) : 0;
            if (rest.compare(k, std::string::npos, kind) == 0 && stems.count(rest.substr(0, k)))
                known = true;
        }
        EXPECT_TRUE(known) << name << " names no catalogue module and hook kind";
    }
    EXPECT_EQ(hooks.size(), 46u);
    EXPECT_EQ(sim.size(), 2u);
    EXPECT_EQ(hooks.size() + sim.size(), 48u);
}

// ---- Key knowledge -----------------------------------------------------------

// The kinds a meaning can be stored in.
bool MeaningFitsKind(cfg_meaning m, cfg_type t) {
    // CFG_INTS counts as a number here, although ServedKeysAreRowsOfTheirKind does not accept it
    // for a numeric list.
    bool number = t == CFG_INT || t == CFG_INT_ZERO || t == CFG_INTS;
    switch (m) {
        case CFG_MEAN_NUMBER:
        case CFG_MEAN_BOOL:
        case CFG_MEAN_PREFIX4:
        case CFG_MEAN_PREFIX6:
        case CFG_MEAN_PORT:
        case CFG_MEAN_MTU:
        case CFG_MEAN_VLAN_ID: return number;
        // A choice list may hold numbers or texts, so either storage fits.
        case CFG_MEAN_CHOICE: return number || t == CFG_STR;
        case CFG_MEAN_IPV4:
        // An address may be kept in its own kind or as text. The network meanings are stricter and
        // accept only CFG_NET or CFG_NET6.
        case CFG_MEAN_NETMASK: return t == CFG_IP || t == CFG_STR;
        case CFG_MEAN_NET4: return t == CFG_NET;
        case CFG_MEAN_IPV6: return t == CFG_IP6 || t == CFG_STR;
        case CFG_MEAN_NET6: return t == CFG_NET6;
        // A meaning without a case above is held to CFG_STR, so a new meaning stored in another
        // kind needs its own case or KeyInfoForEveryRow fails. CFG_MEAN_TIMEZONE also ends here,
        // though a list serves its row.
        default: return t == CFG_STR;  // the meanings of texts
    }
}

bool HasHook(const cfg_catalogue_entry *e, cfg_hook_kind kind) {
    // A null name ends the list. The pointer itself must not be null, which KeyInfoForEveryRow
    // asserts before it calls this.
    for (const cfg_hook *h = e->hooks; h->name; h++)
        if (h->kind == kind) return true;
    return false;
}

// One entry per table row, in the table's order, with a meaning that fits
// the row's kind; the choice meanings exactly on the served rows; Base64
// and derived keys only in modules whose pre-save hook can make them.
TEST(Catalogue, KeyInfoForEveryRow) {
    for (const cfg_catalogue_entry *e : Catalogue()) {
        SCOPED_TRACE(e->file);
        ASSERT_NE(e->keys, nullptr);
        ASSERT_NE(e->hooks, nullptr);
        // The short name is the file name without its prefix, so "eth" goes with "settings.eth".
        EXPECT_EQ(std::string("settings.") + e->name, e->file);
        if (!e->table) {
            // A module without rows still has a key list, made of its end row alone.
            EXPECT_EQ(e->keys[0].pattern, nullptr);
            continue;
        }
        // Declared outside the loop because its final value, the number of rows, is needed for the
        // end check below.
        size_t i = 0;
        for (const cfg_entry *r = e->table; r->name; r++, i++) {
            SCOPED_TRACE(r->name);
            // Table and key list run in parallel: entry i describes row i. KeyInfoOfEveryKey
            // depends on this to get from a key entry back to its row.
            const cfg_key_info &k = e->keys[i];
            // Stops at a key list that is shorter than the table, before its end row is used as
            // data or i runs past it.
            ASSERT_NE(k.pattern, nullptr) << "no key information for the row";
            EXPECT_STREQ(k.pattern, r->name);
            EXPECT_TRUE(MeaningFitsKind(k.meaning, r->type))
                << cfg_meaning_name(k.meaning) << " on kind " << r->type;
            // True if any serve entry names this row by its exact pattern.
            bool served = false;
            for (const cfg_serve *s = e->serves; s->pattern; s++)
                served |= std::strcmp(s->pattern, r->name) == 0;
            // Works in both directions: a served row must have one of these two meanings, and a
            // row with either meaning must be served. The time zone has its own meaning although
            // its values come from a list.
            EXPECT_EQ(served, k.meaning == CFG_MEAN_CHOICE || k.meaning == CFG_MEAN_TIMEZONE);
            // Both flags describe a value that the pre-save step produces, so a module without
            // such a hook could not keep the promise.
            if (k.flags & (CFG_KEY_BASE64 | CFG_KEY_DERIVED)) {
                EXPECT_TRUE(HasHook(e, CFG_HOOK_PRE_SAVE));
            }
            if (k.flags & CFG_KEY_BASE64) {
                // Base64 output is text and needs a text row.
                EXPECT_EQ(r->type, CFG_STR);
            }
            // Any bit beyond the three known flags fails. A new flag has to be added to this mask.
            EXPECT_EQ(k.flags & ~(CFG_KEY_SECRET | CFG_KEY_BASE64 | CFG_KEY_DERIVED), 0u);
        }
        // The entry after the last row must be the end row, which catches a key list longer than
        // its table.
        EXPECT_EQ(e->keys[i].pattern, nullptr) << "more key entries than rows";
    }
}

// Every key a save writes is found, by any case, and gives its row's entry.
TEST(Catalogue, KeyInfoOfEveryKey) {
    for (const cfg_catalogue_entry *e : Catalogue()) {
        if (!e->table) continue;
        SCOPED_TRACE(e->file);
        // Works on the written-out keys rather than on the row patterns, so the lookup has to
        // match the numbers in a key as well.
        for (const kt::Key &k : kt::expand(e->table)) {
            const cfg_key_info *info = cfg_key_info_find(e, k.key.c_str());
            ASSERT_NE(info, nullptr) << k.key;
            // The distance of info from the start of the key list is the row number; an entry at
            // keys[5] belongs to table[5].
            const cfg_entry *row = e->table + (info - e->keys);
            // Comparing kinds finds a key that was matched to the wrong pattern, as long as the
            // two rows differ in kind.
            EXPECT_EQ(row->type, k.type) << k.key << " found as " << info->pattern;
            std::string lower = k.key;
            // The inner cast is needed because tolower is undefined for negative values, which a
            // plain char can have.
            for (char &c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Must return the very same entry, not just one with equal content.
            EXPECT_EQ(cfg_key_info_find(e, lower.c_str()), info) << lower;
        }
    }
}

// Meanings and flags of keys that the module descriptions single out, and
// names that no row yields.
TEST(Catalogue, KeyInfoOfNamedKeys) {
    // Short forms to keep the table below readable; a 0 there means no flag at all.
    const unsigned S = CFG_KEY_SECRET, B = CFG_KEY_BASE64, D = CFG_KEY_DERIVED;
    struct Case {
        const char *module, *key;
        cfg_meaning meaning;
        // Compared as a whole, so a flag too many fails just as one too few does.
        unsigned flags;
        // Counted from 0, so ETH2_MTU is 1 and IPSEC4_REMOTE_IPADDR is 3, while a key without a
        // number, such as ETH_NETMASK, is 0. It is -1 for modules such as ppp and statrt, even
        // when the key ends in a number: in PPP_PASSWORD2 the 2 does not select an instance.
        int instance;
    };
    // Picks keys where a wrong match is easy: digits that belong to the name (IEEE8021X), digits
    // both before and after the field (WIFI_AP2_RADIUS_ACCT0_PASS), and neighbours whose flags
    // differ, like an identity without flags beside a password that is secret and encoded.
    const Case cases[] = {
        {"eth", "ETH_NETMASK", CFG_MEAN_NETMASK, 0, 0},
        {"eth", "ETH2_MTU", CFG_MEAN_MTU, 0, 1},
        {"eth", "ETH2_DHCP_STAT_MAC6", CFG_MEAN_MAC, 0, 1},
        {"eth", "ETH_DHCP_STAT_IPADDR6", CFG_MEAN_IPV4, 0, 0},   // lease 6, IPv4
        {"eth", "ETH_DHCP_STAT_IPADDR61", CFG_MEAN_IPV6, 0, 0},  // lease 1, IPv6
        {"eth", "ETH2_NETMASK6", CFG_MEAN_PREFIX6, 0, 1},
        {"eth", "ETH_IEEE8021X_CA_CERT", CFG_MEAN_CERT, B, 0},
        {"eth", "ETH2_IEEE8021X_LOCAL_KEY", CFG_MEAN_CERT, B | S, 1},
        {"eth", "ETH_IEEE8021X_IDENTITY", CFG_MEAN_TEXT, 0, 0},
        {"eth", "ETH2_IEEE8021X_PASSWORD", CFG_MEAN_TEXT, B | S, 1},
        {"vlan", "VLAN3_ID", CFG_MEAN_VLAN_ID, 0, 2},
        {"wifi_ap", "WIFI_AP2_SSID", CFG_MEAN_SSID, 0, 1},
        {"wifi_ap", "WIFI_AP_WPAPSK", CFG_MEAN_WPA_PSK, B | S, 0},
        {"wifi_ap", "WIFI_AP2_RADIUS_ACCT0_PASS", CFG_MEAN_TEXT, B | S, 1},
        {"wifi_ap", "WIFI_AP_ACCLST", CFG_MEAN_TEXT, B, 0},
        {"wifi_ap", "WIFI_AP2_CCODE", CFG_MEAN_COUNTRY, 0, 1},
        {"wifi_sta", "WIFI_STA_WEPKEY3", CFG_MEAN_WEP_KEY, B | S, 0},
        {"wifi_sta", "WIFI_STA_RADIUS_IDENTITY", CFG_MEAN_TEXT, 0, 0},
        {"wifi_sta", "WIFI_STA_RADIUS_EAP_AUTH", CFG_MEAN_CHOICE, 0, 0},
        {"ppp", "PPP_PASSWORD2", CFG_MEAN_TEXT, S, -1},
        {"ppp", "PPP_PING2", CFG_MEAN_CHOICE, 0, -1},
        {"ppp", "PPP_PING_BIND2", CFG_MEAN_BOOL, D, -1},
        {"ppp", "PPP_PING_INTVL", CFG_MEAN_NUMBER, D, -1},
        {"ppp", "PPP_PING_IPADDR62", CFG_MEAN_IPV6, 0, -1},
        {"sim", "SIM_PIN2", CFG_MEAN_PIN, S, -1},
        {"sim", "SIM_ID", CFG_MEAN_TEXT, D, -1},
        {"statrt", "STATRT_ROUTE8_IPMASK", CFG_MEAN_NETMASK, 0, -1},
        {"statrt6", "STATRT6_ROUTE1_IPMASK", CFG_MEAN_PREFIX6, 0, -1},
        {"fw", "FW_FWD_RULE16_DST_PORT", CFG_MEAN_PORT_RANGE, 0, -1},
        {"fw6", "FW6_PRE_RULE1_SRC_NET", CFG_MEAN_NET6, 0, -1},
        {"nat", "NAT_PORT3_PUBLIC", CFG_MEAN_PORT_RANGE, 0, -1},
        {"nat", "NAT_REMOTE_SSH_PORT", CFG_MEAN_PORT, 0, -1},
        {"ntp", "NTP_TIMEZONE", CFG_MEAN_TIMEZONE, 0, -1},
        {"ipsec", "IPSEC_PSK", CFG_MEAN_TEXT, S, 0},
        {"ipsec", "IPSEC4_REMOTE_IPADDR", CFG_MEAN_HOST, 0, 3},
        {"gre", "GRE3_REMOTE_NETMASK", CFG_MEAN_NETMASK, 0, 2},
        {"openvpn", "OPENVPN2_SECRET", CFG_MEAN_CERT, S, 1},
        {"wireguard", "WIREGUARD4_LOCAL_PRIVKEY", CFG_MEAN_KEY32, S, 3},
        {"wireguard", "WIREGUARD_LOCAL_PUBKEY", CFG_MEAN_KEY32, 0, 0},
        {"snmp", "SNMP_COMMUNITY_RO", CFG_MEAN_TEXT, S, -1},
        {"pam", "PAM_TACPLUS2_SECRET", CFG_MEAN_TEXT, S, -1},
        {"port", "PORT2_PORT", CFG_MEAN_PORT, 0, 1},
        {"vrrp", "VRRP2_PING_PROBES", CFG_MEAN_NUMBER, 0, 1},
        {"smtp", "SMTP_EMAIL", CFG_MEAN_EMAIL, 0, -1},
        {"dyndns", "DYNDNS_HOSTNAME", CFG_MEAN_HOSTNAME, 0, -1},
        {"sms", "SMS_SEND_PHONE_NO3", CFG_MEAN_PHONE, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Looked up by the short name. The assertion is fatal because the calls below need a real
        // module.
        const cfg_catalogue_entry *m = cfg_catalogue_find(c.module);
        ASSERT_NE(m, nullptr);
        const cfg_key_info *info = cfg_key_info_find(m, c.key);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->meaning, c.meaning) << cfg_meaning_name(info->meaning);
        EXPECT_EQ(info->flags, c.flags);
        // Asks for the instance separately from the key entry, since one entry covers the keys of
        // all instances: ETH_ and ETH2_ keys lead to the same row.
        EXPECT_EQ(cfg_key_instance(m, c.key), c.instance);
    }

    struct Absent {
        const char *module, *key;
    };
    // Near misses that a loose match would accept: a number below or above the range (MAC0, MAC7),
    // a leading zero (MAC01), a number left out, a trailing space, and an instance past the last
    // one (ETH3, GRE5). GRE1_ENABLED is absent because the first instance is written without a
    // number. The last case is a module with no keys.
    const Absent absent[] = {
        {"eth", "ETH_DHCP_STAT_MAC0"},
        {"eth", "ETH_DHCP_STAT_MAC7"},
        {"eth", "ETH_DHCP_STAT_MAC01"},
        {"eth", "ETH3_MTU"},
        {"eth", "ETH_MTU "},
        {"eth", "ETH_DHCP_STAT_MAC"},
        {"gre", "GRE1_ENABLED"},
        {"gre", "GRE5_ENABLED"},
        {"fw", "FW_PRE_RULE_ENABLED"},
        {"fw", "FW_PRE_RULE17_ENABLED"},
        {"ipsec", "IPSEC0_ENABLED"},
        {"userware", "USERWARE_APPS"},
    };
    for (const Absent &a : absent) {
        const cfg_catalogue_entry *m = cfg_catalogue_find(a.module);
        ASSERT_NE(m, nullptr);
        // The three calls have to agree that the key is unknown: no entry, no instance and a
        // non-null result from the value check. An instance of -1 does not prove this by itself,
        // as known keys of modules without instances give it too.
        EXPECT_EQ(cfg_key_info_find(m, a.key), nullptr) << a.key;
        EXPECT_EQ(cfg_key_instance(m, a.key), -1) << a.key;
        EXPECT_NE(cfg_value_check(m, a.key, ""), nullptr) << a.key;
    }
    // A null module or a null key counts as not found and must not crash the lookup.
    EXPECT_EQ(cfg_key_info_find(nullptr, "ETH_MTU"), nullptr);
    EXPECT_EQ(cfg_key_info_find(cfg_catalogue_find("eth"), nullptr), nullptr);
}

TEST(Catalogue, FindByNameOrFile) {
    for (const cfg_catalogue_entry *e : Catalogue()) {
        // The result must be the catalogue entry itself, whichever of its two names was given.
        EXPECT_EQ(cfg_catalogue_find(e->name), e);
        EXPECT_EQ(cfg_catalogue_find(e->file), e);
    }
    // Module names are matched exactly, in contrast to keys, which are found in any case: "ETH"
    // and "eth " fail. The prefix is accepted once and not by itself, and "mwan" is no module name
    // although a table and some functions carry it.
    for (const char *bad : {"", "settings.", "ETH", "settings.settings.eth", "eth ", "mwan"})
        EXPECT_EQ(cfg_catalogue_find(bad), nullptr) << bad;
    EXPECT_EQ(cfg_catalogue_find(nullptr), nullptr);
    EXPECT_STREQ(cfg_catalogue_find("ppp")->file, "settings.ppp");
}

// The Base64 flags are exactly the fields that the pre-save hook encodes:
// each text field of a record gets a distinct text, the hook runs for one
// instance, and a field counts as encoded when it then holds the Base64 of
// its old text.
TEST(Catalogue, Base64FlagsAreWhatPreSaveEncodes) {
    // These are the modules whose keys carry the Base64 flag in KeyInfoOfNamedKeys. The pre-save
    // hooks of ppp and sim are not run here.
    for (const char *name : {"eth", "wifi_ap", "wifi_sta"}) {
        const cfg_catalogue_entry *e = cfg_catalogue_find(name);
        ASSERT_NE(e, nullptr);
        const cfg_hook *pre = nullptr;
        for (const cfg_hook *h = e->hooks; h->name; h++)
            if (h->kind == CFG_HOOK_PRE_SAVE) pre = h;
        ASSERT_NE(pre, nullptr) << name;
        // Must hold before the cast below, because calling the hook through any other signature
        // would be undefined.
        ASSERT_EQ(pre->args, CFG_ARGS_RECORD_INDEX) << name;
        auto *fn = reinterpret_cast<void (*)(void *, int)>(pre->fn);
        // wifi_sta has a single instance; eth and wifi_ap have two.
        int instances = std::strcmp(name, "wifi_sta") == 0 ? 1 : 2;
        size_t encoded_keys = 0;
        for (int i = 0; i < instances; i++) {
            SCOPED_TRACE(std::string(name) + " instance " + std::to_string(i));
            // A fresh record of zero bytes for each instance, so nothing encoded in the previous
            // round remains and fields that are not texts read as zero.
            std::vector<char> rec(e->record_size);
            // Holds pointers into keys, so that vector must stay alive and unchanged until the
            // checks are done; it is const for that reason as well.
            std::vector<std::pair<const kt::Key *, std::string>> texts;
            // Every pointer to be freed at the end, each entered once.
            std::vector<char *> owned;
            const std::vector<kt::Key> keys = kt::expand(e->table);
            for (const kt::Key &k : keys) {
                if (k.type != CFG_STR) continue;
                // The key is part of the text, so no two fields hold the same value and a field
                // that received its neighbour's encoding is noticed.
                std::string text = "text of " + k.key;
                // The copy goes on the heap because the record's text fields are plain pointers,
                // and the cleanup below uses free for old and new values alike.
                char *copy = strdup(text.c_str());
                owned.push_back(copy);
                // The offset is in bytes and the record is a plain buffer, so the pointer itself
                // is copied in, not the characters it points to.
                std::memcpy(rec.data() + k.offset, &copy, sizeof copy);
                texts.emplace_back(&k, text);
            }
            // Runs once per record. A second call would encode text that is already encoded and
            // the comparison would fail.
            fn(rec.data(), i);
            for (const auto &[k, old] : texts) {
                char *now;
                // Reads the pointer again, since encoding leaves a different one in the field.
                std::memcpy(&now, rec.data() + k->offset, sizeof now);
                char *b64 = base64_encode_str(old.c_str());
                // A field that the hook set to null counts as not encoded; the test for null has
                // to come before strcmp.
                bool encoded = now && std::strcmp(now, b64) == 0;
                free(b64);
                // A replaced field adds its new pointer, while an untouched one is already in the
                // list and must not be freed twice. The old text also stays in the list, so this
                // relies on the hook leaving it allocated.
                if (std::find(owned.begin(), owned.end(), now) == owned.end()) owned.push_back(now);
                const cfg_key_info *info = cfg_key_info_find(e, k->key.c_str());
                ASSERT_NE(info, nullptr);
                // A flagged key counts only if it belongs to the instance that was saved. With i =
                // 1, ETH2_IEEE8021X_PASSWORD must be encoded, but ETH_IEEE8021X_CA_CERT, of
                // instance 0, must still hold its plain text.
                bool flagged =
                    (info->flags & CFG_KEY_BASE64) && cfg_key_instance(e, k->key.c_str()) == i;
                EXPECT_EQ(encoded, flagged) << k->key;
                encoded_keys += encoded;
            }
            // Null pointers may be among them, which free ignores.
            for (char *p : owned) free(p);
        }
        // Without this, a hook that encodes nothing and a table with no flags would agree on every
        // key and pass.
        EXPECT_GT(encoded_keys, 0u) << name;
    }
}

// The hook lists hold every exported hook of a kind once, under the module
// its name names, with the kind its name ends in.
TEST(Catalogue, HookListsHoldTheExportedHooks) {
    // Maps the ending of a function name to the kind its list entry must state. A new kind needs a
    // row here and in the ending list of Hooks.
    const std::map<std::string, cfg_hook_kind> kinds = {
        {"_pre_save", CFG_HOOK_PRE_SAVE},
        {"_on_change", CFG_HOOK_ON_CHANGE},
        {"_pre_change", CFG_HOOK_PRE_CHANGE},
        {"_post_change", CFG_HOOK_POST_CHANGE},
        {"_free", CFG_HOOK_FREE},
        {"_active", CFG_HOOK_ACTIVE},
        {"_iface_settings", CFG_HOOK_IFACE_SETTINGS},
        {"_edit_form", CFG_HOOK_EDIT_FORM},
    };
    std::map<std::string, Hook> want = ModuleHooks();
    std::map<std::string, Hook> got;
    for (const cfg_catalogue_entry *e : Catalogue()) {
        for (const cfg_hook *h = e->hooks; h->name; h++) {
            SCOPED_TRACE(h->name);
            // The map spans all modules, so a hook listed under two of them fails as well as one
            // repeated within a list.
            EXPECT_TRUE(got.emplace(h->name, h->fn).second) << "listed twice";
            std::string name = h->name, prefix = std::string("cfg_") + e->name;
            // Each hook name must start with the module it is listed under. This alone is too
            // weak, as "cfg_fw" also begins "cfg_fw_site_on_change".
            ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << "listed under " << e->name;
            // What follows the prefix must be a kind and nothing else. If cfg_fw_site_on_change
            // were listed under fw, "_site_on_change" would remain and the search would fail.
            auto kind = kinds.find(name.substr(prefix.size()));
            ASSERT_NE(kind, kinds.end());
            EXPECT_EQ(h->kind, kind->second);
        }
    }
    // Compares names and addresses, so it finds a hook that is in no list and also a list entry
    // whose name and function do not belong together.
    EXPECT_EQ(got, want);
}

// The argument shapes are how the hooks take their instance: each
// instance-taking change hook, called through its shape for the third
// instance (index 2, number 2 for a number), runs that instance's script.
class CatalogueHookShapes : public kt::RootTest {};

TEST_F(CatalogueHookShapes, InstanceArgumentsReachTheScript) {
    struct Want {
        // The script name with the action it gets, as it appears in the recorded run after the
        // init directory.
        const char *hook, *script;
    };
    // The argument is 2 in each case, but what it selects differs. As an index it means the third
    // instance, hence gre3, while port takes a number and gives port2. Access points 0 and 1 are
    // on the first radio, so index 2 is on wifi2; stations have one radio each, so index 2 is
    // wifi3.
    const Want want[] = {
        {"cfg_gre_on_change", "gre3 restart"},
        {"cfg_openvpn_on_change", "openvpn3 restart"},
        {"cfg_wireguard_on_change", "wireguard3 restart"},
        {"cfg_vlan_on_change", "vlan3 restart"},
        {"cfg_ipsec_pre_change", "ipsec3 stop"},
        {"cfg_ipsec_post_change", "ipsec3 start"},
        {"cfg_port_on_change", "port2 restart"},
        {"cfg_wifi_ap_on_change", "wifi2 restart"},  // two access points per radio
        {"cfg_wifi_sta_on_change", "wifi3 restart"},
    };
    // backrt is set up although no row above expects it. Only the last run of a hook is checked
    // below, so a hook may run other scripts before its own.
    for (const char *s : {"gre3", "openvpn3", "wireguard3", "vlan3", "ipsec3", "port2", "backrt"})
        service(s);
    // The 3 is the value that the CFG_ARGS_EXIT_INDEX branch below expects back in code.
    service("wifi2", 3);
    service("wifi3", 3);
    size_t checked = 0;
    for (const cfg_catalogue_entry *e : Catalogue()) {
        for (const cfg_hook *h = e->hooks; h->name; h++) {
            // Stays null for a hook that the table does not name.
            const Want *w = nullptr;
            for (const Want &x : want)
                if (std::strcmp(x.hook, h->name) == 0) w = &x;
            // The three shapes that carry an instance, two as an index and one as a number.
            bool takes_instance = h->args == CFG_ARGS_INDEX || h->args == CFG_ARGS_NUMBER ||
                                  h->args == CFG_ARGS_EXIT_INDEX;
            // Other kinds, such as pre-save or free, are passed over even if they take an
            // instance.
            bool changes = h->kind == CFG_HOOK_ON_CHANGE || h->kind == CFG_HOOK_PRE_CHANGE ||
                           h->kind == CFG_HOOK_POST_CHANGE;
            if (!changes) continue;
            SCOPED_TRACE(h->name);
            // Must agree both ways: a change hook that takes an instance needs a row in want, and
            // a row in want must be for such a hook. Adding a hook of this sort without a row
            // therefore fails here.
            ASSERT_EQ(w != nullptr, takes_instance);
            if (!w) continue;
            // Clears the record of runs, so what is read below comes from this hook and not from
            // the one before.
            std::remove(log_path().c_str());
            // Neither result nor code is expected to be -1, so a value that the hook did not set
            // is noticed.
            int result = -1, code = -1;
            // The shape decides which signature the pointer is cast back to. Calling through the
            // wrong one would be undefined, so a new shape needs its own branch.
            if (h->args == CFG_ARGS_EXIT_INDEX)
                result = reinterpret_cast<int (*)(int *, int)>(h->fn)(&code, 2);
            else
                result = reinterpret_cast<int (*)(int)>(h->fn)(2);
            // The this-> is required, because the new variable hides the method of the same name
            // already within its own initialiser.
            std::vector<std::string> runs = this->runs();
            // back() on an empty vector is undefined, so a hook that ran nothing ends the test
            // here.
            ASSERT_FALSE(runs.empty());
            EXPECT_EQ(runs.back(), std::string("/etc/rc.d/init.d/") + w->script);
            if (h->args == CFG_ARGS_EXIT_INDEX) {
                // Hooks of this shape report the script's exit value through the pointer and
                // return 0; the others return 1 and leave code alone.
                EXPECT_EQ(result, 0);
                EXPECT_EQ(code, 3);
            } else {
                EXPECT_EQ(result, 1);
            }
            checked++;
        }
    }
    // Makes sure that the loop met all nine rows. If a hook vanished from the catalogue, its row
    // would go unused and the count would stop at 8.
    EXPECT_EQ(checked, std::size(want));
}

}  // namespace
