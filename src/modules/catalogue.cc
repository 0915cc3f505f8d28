// What is shared by all modules: the profile names and the catalogue.
#include "kestrel.h"
#include "modules/table.h"

namespace kst {
extern const cfg_serve serves_eth[];
extern const cfg_serve serves_gre[];
extern const cfg_serve serves_ipsec[];
extern const cfg_serve serves_openvpn[];
extern const cfg_serve serves_vlan[];
extern const cfg_serve serves_wifi_ap[];
extern const cfg_serve serves_wifi_sta[];
extern const cfg_serve serves_wireguard[];
}  // namespace kst

extern "C" {

const char *const CFG_PROFILES[5] = {"", "alt1", "alt2", "alt3",
                                                 nullptr};

static const cfg_serve kNoServes[] = {{nullptr, nullptr, 0}};

const cfg_catalogue_entry CFG_CATALOGUE[] = {
    {"settings.eth", CFG_ETH_TABLE, sizeof(cfg_eth), nullptr, 0,
     kst::serves_eth},
    {"settings.gre", CFG_GRE_TABLE, sizeof(cfg_gre), CFG_GRE_ID, 4,
     kst::serves_gre},
    {"settings.ipsec", CFG_IPSEC_TABLE, sizeof(cfg_ipsec), CFG_IPSEC_ID, 4,
     kst::serves_ipsec},
    {"settings.openvpn", CFG_OPENVPN_TABLE, sizeof(cfg_openvpn),
     CFG_OPENVPN_ID, 4, kst::serves_openvpn},
    {"settings.userware", nullptr, 0, nullptr, 0, kNoServes},
    {"settings.vlan", CFG_VLAN_TABLE, sizeof(cfg_vlan), CFG_VLAN_ID, 3,
     kst::serves_vlan},
    {"settings.wifi_ap", CFG_WIFI_AP_TABLE, sizeof(cfg_wifi_ap), nullptr, 0,
     kst::serves_wifi_ap},
    {"settings.wifi_sta", CFG_WIFI_STA_TABLE, sizeof(cfg_wifi_sta), nullptr,
     0, kst::serves_wifi_sta},
    {"settings.wireguard", CFG_WIREGUARD_TABLE, sizeof(cfg_wireguard),
     CFG_WIREGUARD_ID, 4, kst::serves_wireguard},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
};

}  // extern "C"
