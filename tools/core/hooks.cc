// Per-module hooks, referenced by their exported names.
#include "core/hooks.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "kestrel.h"

namespace tool {
namespace {

// Every key prefix x suffix: the encoded fields of each instance.
std::vector<std::string> keys(std::initializer_list<const char *> prefixes,
                              std::initializer_list<const char *> suffixes) {
    std::vector<std::string> out;
    for (const char *p : prefixes)
        for (const char *s : suffixes) out.push_back(std::string(p) + s);
    return out;
}

// A hook without arguments, as a change hook of the table.
template <int (*F)(void)>
int plain(void *, int, int *) {
    return F();
}
template <int (*F)(int)>
int indexed(void *, int index, int *) {
    return F(index);
}

ModuleHooks row(const char *file, int (*on_change)(void *, int, int *),
                ChangeArg arg = ChangeArg::none, const char *stem = nullptr) {
    ModuleHooks h{};
    h.file = file;
    h.stem = stem;
    h.on_change = on_change;
    h.arg = arg;
    return h;
}

// The loaded ping settings are in stored form (ping 0/1 and a bind flag);
// the hook derives both from the edited ping 0, 1 or 2 ("enabled + bind").
void ppp_edit_form(void *rec, const std::vector<std::string> &set_keys) {
    auto *m = static_cast<cfg_mwan *>(rec);
    const char *ping_key[2] = {"PPP_PING", "PPP_PING2"};
    for (int i = 0; i < 2; i++) {
        bool set = std::find(set_keys.begin(), set_keys.end(), ping_key[i]) !=
                   set_keys.end();
        if (set) continue;
        cfg_mwan_sim &s = m->sim[i];
        s.ping = s.ping == 0 ? 0 : (s.ping_bind ? 2 : 1);
    }
}

std::vector<ModuleHooks> build() {
    std::vector<ModuleHooks> t;
    t.push_back(row("settings.autoup", plain<cfg_autoup_on_change>));
    t.push_back(row("settings.backrt", plain<cfg_backrt_on_change>));
    t.push_back(row("settings.dyndns", plain<cfg_dyndns_on_change>));
    {
        ModuleHooks h = row("settings.eth", plain<cfg_eth_on_change>,
                            ChangeArg::none, "ETH");
        h.encoded = keys({"ETH_", "ETH2_"},
                         {"IEEE8021X_CA_CERT", "IEEE8021X_LOCAL_CERT",
                          "IEEE8021X_LOCAL_KEY", "IEEE8021X_PASSWORD"});
        h.pre_save = [](void *rec, int i) {
            cfg_eth_pre_save(static_cast<cfg_eth *>(rec), i);
        };
        h.per_instance = true;
        t.push_back(h);
    }
    t.push_back(row("settings.ftp", plain<cfg_ftp_on_change>));
    t.push_back(row("settings.fw", plain<cfg_fw_on_change>));
    t.push_back(row("settings.fw6", plain<cfg_fw6_on_change>));
    t.push_back(row("settings.fw_site", plain<cfg_fw_site_on_change>));
    t.push_back(row("settings.gre", indexed<cfg_gre_on_change>, ChangeArg::index));
    t.push_back(row("settings.http", plain<cfg_http_on_change>));
    {
        ModuleHooks h = row("settings.ipsec", nullptr, ChangeArg::index);
        h.pre_change = cfg_ipsec_pre_change;
        h.post_change = cfg_ipsec_post_change;
        t.push_back(h);
    }
    t.push_back(row("settings.l2tp", plain<cfg_l2tp_on_change>));
    t.push_back(row("settings.nat", plain<cfg_nat_on_change>));
    t.push_back(row("settings.nat6", plain<cfg_nat6_on_change>));
    t.push_back(row(
        "settings.ntp",
        [](void *rec, int, int *) {
            return cfg_ntp_on_change(static_cast<const cfg_ntp *>(rec));
        },
        ChangeArg::record));
    t.push_back(row("settings.openvpn", indexed<cfg_openvpn_on_change>,
                    ChangeArg::index));
    t.push_back(row("settings.pam", plain<cfg_pam_on_change>));
    t.push_back(row("settings.port", indexed<cfg_port_on_change>,
                    ChangeArg::number, "PORT"));
    {
        ModuleHooks h = row("settings.ppp", plain<cfg_ppp_on_change>);
        h.pre_save = [](void *rec, int) {
            cfg_ppp_pre_save(nullptr, static_cast<cfg_mwan *>(rec)->sim, 2);
        };
        h.edit_form = ppp_edit_form;
        t.push_back(h);
    }
    t.push_back(row("settings.pppoe", plain<cfg_pppoe_on_change>));
    t.push_back(row("settings.pptp", plain<cfg_pptp_on_change>));
    {
        ModuleHooks h = row("settings.sim", nullptr);
        h.pre_save = [](void *rec, int) {
            cfg_sim_pre_save(static_cast<cfg_sim *>(rec));
        };
        t.push_back(h);
    }
    t.push_back(row("settings.sms", plain<cfg_sms_on_change>));
    t.push_back(row("settings.snmp", plain<cfg_snmp_on_change>));
    t.push_back(row("settings.ssh", plain<cfg_ssh_on_change>));
    t.push_back(row("settings.statrt", plain<cfg_statrt_on_change>));
    t.push_back(row("settings.statrt6", plain<cfg_statrt6_on_change>));
    t.push_back(row("settings.syslog", plain<cfg_syslog_on_change>));
    t.push_back(row("settings.telnet", plain<cfg_telnet_on_change>));
    t.push_back(row("settings.vlan", indexed<cfg_vlan_on_change>,
                    ChangeArg::index, "VLAN"));
    t.push_back(row("settings.vrrp", plain<cfg_vrrp_on_change>,
                    ChangeArg::none, "VRRP"));
    {
        ModuleHooks h = row(
            "settings.wifi_ap",
            [](void *, int ap, int *code) { return cfg_wifi_ap_on_change(code, ap); },
            ChangeArg::exit_code, "WIFI_AP");
        h.encoded = keys({"WIFI_AP_", "WIFI_AP2_"},
                         {"WEPKEY0", "WEPKEY1", "WEPKEY2", "WEPKEY3", "WPAPSK",
                          "RADIUS_AUTH0_PASS", "RADIUS_ACCT0_PASS", "ACCLST",
                          "EXTRA_OPTS"});
        h.pre_save = [](void *rec, int i) {
            cfg_wifi_ap_pre_save(static_cast<cfg_wifi_ap *>(rec), i);
        };
        h.per_instance = true;
        t.push_back(h);
    }
    {
        ModuleHooks h = row(
            "settings.wifi_sta",
            [](void *, int sta, int *code) { return cfg_wifi_sta_on_change(code, sta); },
            ChangeArg::exit_code, "WIFI_STA");
        h.encoded = keys({"WIFI_STA_"},
                         {"WEPKEY0", "WEPKEY1", "WEPKEY2", "WEPKEY3", "WPAPSK",
                          "RADIUS_CA_CERT", "RADIUS_LOCAL_CERT", "RADIUS_LOCAL_KEY",
                          "RADIUS_PASSWORD", "EXTRA_OPTS"});
        h.pre_save = [](void *rec, int i) {
            cfg_wifi_sta_pre_save(static_cast<cfg_wifi_sta *>(rec), i);
        };
        h.per_instance = true;
        t.push_back(h);
    }
    t.push_back(row("settings.wireguard", indexed<cfg_wireguard_on_change>,
                    ChangeArg::index));
    return t;
}

}  // namespace

const ModuleHooks *hooks_for(const char *file) {
    static const std::vector<ModuleHooks> table = build();
    for (const ModuleHooks &h : table)
        if (strcmp(h.file, file) == 0) return &h;
    return nullptr;
}

}  // namespace tool
