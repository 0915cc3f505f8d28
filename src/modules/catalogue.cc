// What is shared by all modules: the profile names and the catalogue.
#include "kestrel.h"
#include "modules/table.h"

namespace kst {
extern const cfg_serve serves_backrt[];
extern const cfg_serve serves_ppp[];
extern const cfg_serve serves_pppoe[];
extern const cfg_serve serves_sim[];
extern const cfg_serve serves_statrt[];
extern const cfg_serve serves_statrt6[];
}  // namespace kst

extern "C" {

const char *const CFG_PROFILES[5] = {"", "alt1", "alt2", "alt3",
                                                 nullptr};

static const cfg_serve kNoServes[] = {{nullptr, nullptr, 0}};

const cfg_catalogue_entry CFG_CATALOGUE[] = {
    {"settings.backrt", CFG_BACKRT_TABLE, sizeof(cfg_backrt), nullptr, 0,
     kst::serves_backrt},
    {"settings.ppp", CFG_MWAN_TABLE, sizeof(cfg_mwan), nullptr, 0,
     kst::serves_ppp},
    {"settings.pppoe", CFG_PPPOE_TABLE, sizeof(cfg_pppoe), nullptr, 0,
     kst::serves_pppoe},
    {"settings.sim", CFG_SIM_TABLE, sizeof(cfg_sim), nullptr, 0,
     kst::serves_sim},
    {"settings.statrt", CFG_STATRT_TABLE, sizeof(cfg_statrt), nullptr, 0,
     kst::serves_statrt},
    {"settings.statrt6", CFG_STATRT6_TABLE, sizeof(cfg_statrt6), nullptr, 0,
     kst::serves_statrt6},
    {"settings.userware", nullptr, 0, nullptr, 0, kNoServes},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
};

}  // extern "C"
