// What is shared by all modules: the profile names and the catalogue.
#include "kestrel.h"
#include "modules/table.h"

extern "C" {

const char *const CFG_PROFILES[5] = {"", "alt1", "alt2", "alt3",
                                                 nullptr};

static const cfg_serve kNoServes[] = {{nullptr, nullptr, 0}};

const cfg_catalogue_entry CFG_CATALOGUE[] = {
    {"settings.userware", nullptr, 0, nullptr, 0, kNoServes},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
};

}  // extern "C"
