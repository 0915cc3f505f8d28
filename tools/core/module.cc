#include "core/module.h"

#include <algorithm>
#include <cstring>

#include "core/value.h"
#include "util/text.h"

namespace tool {
namespace {

const cfg_serve *serve_of(const cfg_catalogue_entry &e, const char *pattern) {
    for (const cfg_serve *s = e.serves; s && s->pattern; s++)
        if (strcmp(s->pattern, pattern) == 0) return s;
    return nullptr;
}

// The library's walk of the table: every key in save order.
std::vector<Key> walk(const cfg_catalogue_entry &e) {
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
        k.instance = cfg_key_instance(&e, key.name);
        k.serve = serve_of(e, key.row->name);
        k.info = cfg_key_info_find(&e, key.name);
        out.push_back(std::move(k));
    }
    return out;
}

}  // namespace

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

const cfg_hook *Module::hook(cfg_hook_kind kind) const {
    for (const cfg_hook *h = entry->hooks; h && h->name; h++)
        if (h->kind == kind) return h;
    return nullptr;
}

Module make_module(const cfg_catalogue_entry &e) {
    Module m;
    m.entry = &e;
    m.name = e.name;
    m.keys = walk(e);
    return m;
}

std::vector<Module> all_modules() {
    std::vector<Module> out;
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++) out.push_back(make_module(*e));
    return out;
}

std::optional<Module> find_module(const std::string &name) {
    const cfg_catalogue_entry *e = cfg_catalogue_find(name.c_str());
    if (!e) return std::nullopt;
    return make_module(*e);
}

bool is_secret_key(const std::string &file, const std::string &key) {
    if (const cfg_catalogue_entry *e = cfg_catalogue_find(file.c_str()))
        if (e->table && cfg_key_info_find(e, key.c_str()))
            return cfg_key_info_find(e, key.c_str())->flags & CFG_KEY_SECRET;
    return secret_by_name(key);
}

std::vector<std::string> key_names(const Module &m) {
    std::vector<std::string> out;
    for (const Key &k : m.keys) out.push_back(k.name);
    return out;
}

std::vector<std::string> module_names() {
    std::vector<std::string> out;
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++) out.push_back(e->name);
    return out;
}

}  // namespace tool
