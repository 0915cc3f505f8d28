#include "core/module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/hooks.h"
#include "util/text.h"

namespace tool {
namespace {

// Instance of a key outside "%s" groups: STEM_... is 0, STEMn_... is n - 1.
int stem_instance(const std::string &key, const char *stem) {
    if (!stem) return -1;
    size_t len = strlen(stem);
    if (key.compare(0, len, stem) != 0) return -1;
    size_t p = len;
    if (p < key.size() && key[p] == '_') return 0;
    size_t digits = p;
    while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') digits++;
    if (digits == p || digits >= key.size() || key[digits] != '_') return -1;
    int n = std::atoi(key.substr(p, digits - p).c_str());
    return n >= 1 ? n - 1 : -1;
}

const cfg_serve *serve_of(const cfg_catalogue_entry &e, const char *pattern) {
    for (const cfg_serve *s = e.serves; s && s->pattern; s++)
        if (strcmp(s->pattern, pattern) == 0) return s;
    return nullptr;
}

// The library's walk of the table: every key in save order.
std::vector<Key> walk(const cfg_catalogue_entry &e, const ModuleHooks *h) {
    std::vector<Key> out;
    if (!e.table) return out;
    cfg_walk w;
    cfg_key key;
    cfg_walk_init(&w, e.table);
    while (cfg_walk_next(&w, &key)) {
        Key k;
        k.name = key.name;
        k.row = key.row;
        k.offset = key.offset;
        k.size = key.size;
        // A "%s" group numbers its instances; other rows belong to the
        // instance their key's stem names, or to the whole module.
        if (key.number != 0 && strstr(key.row->name, "%s"))
            k.instance = static_cast<int>(key.number) - 1;
        else
            k.instance = stem_instance(k.name, h ? h->stem : nullptr);
        k.serve = serve_of(e, key.row->name);
        out.push_back(std::move(k));
    }
    return out;
}

}  // namespace

// ---- Modules ------------------------------------------------------------

const Key *Module::find(const std::string &key) const {
    for (const Key &k : keys)
        if (kst::ascii_ieq(k.name, key)) return &k;
    return nullptr;
}

unsigned Module::instances() const {
    if (entry->ids && entry->id_count) return entry->id_count;
    int top = 0;
    for (const Key &k : keys) top = std::max(top, k.instance + 1);
    return top > 0 ? static_cast<unsigned>(top) : 1;
}

bool is_encoded(const Module &m, const Key &k) {
    if (!m.hooks) return false;
    const auto &e = m.hooks->encoded;
    return std::find(e.begin(), e.end(), k.name) != e.end();
}

Module make_module(const cfg_catalogue_entry &e) {
    Module m;
    m.entry = &e;
    m.name = e.file;
    if (m.name.rfind("settings.", 0) == 0) m.name.erase(0, 9);
    m.hooks = hooks_for(e.file);
    m.keys = walk(e, m.hooks);
    return m;
}

std::vector<Module> all_modules() {
    std::vector<Module> out;
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
        out.push_back(make_module(*e));
    return out;
}

std::optional<Module> find_module(const std::string &name) {
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++) {
        std::string file = e->file;
        if (file == name || file == "settings." + name) return make_module(*e);
    }
    return std::nullopt;
}

}  // namespace tool
