#include "core/check.h"

#include "core/value.h"

namespace tool {

std::string upper_key(const std::string &key) {
    std::string u = key;
    for (char &c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return u;
}

Values stored_values(const Module &m, const ModuleText &file) {
    Values out;
    for (const Key &k : m.keys) {
        std::string stored;
        if (!file.value(k.name, stored)) continue;
        if (k.base64()) {
            auto plain = base64_decode(stored);
            if (!plain) continue;
            stored = *plain;
        }
        out[upper_key(k.name)] = stored;
    }
    return out;
}

std::vector<Problem> check_values(const Module &m, const Values &values) {
    struct Ctx {
        const Module *m;
        const Values *values;
        std::vector<Problem> problems;
    } ctx{&m, &values, {}};
    cfg_module_check(
        m.entry,
        [](void *c, const char *key) -> const char * {
            const Values &v = *static_cast<Ctx *>(c)->values;
            auto it = v.find(upper_key(key));
            return it == v.end() ? nullptr : it->second.c_str();
        },
        [](void *c, const char *key, const char *value, const char *rule) {
            auto *x = static_cast<Ctx *>(c);
            const Key *k = x->m->find(key);
            x->problems.push_back({k ? k->name : key, value ? value : "", rule ? rule : "?"});
        },
        &ctx);
    return ctx.problems;
}

}  // namespace tool
