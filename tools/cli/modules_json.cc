#include "modules_json.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/module.h"
#include "kestrel.h"

namespace tool {

int cmd_modules_json() {
    using json_t = nlohmann::ordered_json;
    json_t out = json_t::array();
    for (const Module &m : all_modules()) {
        const cfg_module_text *t = cfg_module_text_find(m.entry);
        out.push_back({{"module", m.name},
                       {"file", m.entry->file},
                       {"title", t ? json_t(t->title) : json_t()},
                       {"area", t ? json_t(t->area) : json_t()},
                       {"keys", m.has_table() ? json_t(m.keys.size()) : json_t()},
                       {"instances", m.has_table() ? json_t(m.instances()) : json_t()}});
    }
    printf("%s\n", out.dump().c_str());
    return 0;
}

}  // namespace tool
