// What is shared by all modules: the profile names and the catalogue.
#include "kestrel.h"
#include "modules/table.h"

namespace kst {
extern const cfg_serve serves_autoup[];
extern const cfg_serve serves_dyndns[];
extern const cfg_serve serves_l2tp[];
extern const cfg_serve serves_module[];
extern const cfg_serve serves_port[];
extern const cfg_serve serves_pptp[];
extern const cfg_serve serves_sms[];
extern const cfg_serve serves_smtp[];
extern const cfg_serve serves_vrrp[];
}  // namespace kst

extern "C" {

const char *const CFG_PROFILES[5] = {"", "alt1", "alt2", "alt3",
                                                 nullptr};

static const cfg_serve kNoServes[] = {{nullptr, nullptr, 0}};

const cfg_catalogue_entry CFG_CATALOGUE[] = {
    {"settings.autoup", CFG_AUTOUP_TABLE, sizeof(cfg_autoup), nullptr, 0, kst::serves_autoup},
    {"settings.dyndns", CFG_DYNDNS_TABLE, sizeof(cfg_dyndns), nullptr, 0, kst::serves_dyndns},
    {"settings.l2tp", CFG_L2TP_TABLE, sizeof(cfg_l2tp), nullptr, 0, kst::serves_l2tp},
    {"settings.module", CFG_MODULE_TABLE, sizeof(cfg_module), nullptr, 0, kst::serves_module},
    {"settings.port", CFG_PORT_TABLE, sizeof(cfg_port), nullptr, 0, kst::serves_port},
    {"settings.pptp", CFG_PPTP_TABLE, sizeof(cfg_pptp), nullptr, 0, kst::serves_pptp},
    {"settings.sms", CFG_SMS_TABLE, sizeof(cfg_sms), nullptr, 0, kst::serves_sms},
    {"settings.smtp", CFG_SMTP_TABLE, sizeof(cfg_smtp), nullptr, 0, kst::serves_smtp},
    {"settings.userware", nullptr, 0, nullptr, 0, kNoServes},
    {"settings.vrrp", CFG_VRRP_TABLE, sizeof(cfg_vrrp), CFG_VRRP_ID, 2, kst::serves_vrrp},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
};

}  // extern "C"
