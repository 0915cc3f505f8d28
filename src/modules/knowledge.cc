// The words a user interface shows for modules and keys.
#include "kestrel.h"

extern "C" {

const char *const CFG_AREAS[9] = {"Network",          "Wireless", "Mobile WAN", "VPN",
                                  "Firewall and NAT", "Routing",  "Services",   "System",
                                  nullptr};

// Filled per module by the knowledge tables; until a module has them, its
// lookups answer NULL.
const cfg_module_text *cfg_module_text_find(const cfg_catalogue_entry *) { return nullptr; }

const cfg_key_text *cfg_key_text_find(const cfg_catalogue_entry *, const char *) {
    return nullptr;
}

}  // extern "C"
