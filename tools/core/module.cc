#include "core/module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/hooks.h"

namespace tool {
namespace {

bool ieq(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

size_t element_size(cfg_type kind) {
    switch (kind) {
    case CFG_STR: return sizeof(char *);
    case CFG_NET: return sizeof(cfg_ipnet);
    case CFG_IP6: return sizeof(unsigned char *);
    case CFG_NET6: return sizeof(cfg_ip6net);
    default: return sizeof(uint32_t);
    }
}

std::string expand(const char *pattern, unsigned n) {
    std::string out;
    for (const char *p = pattern; *p; p++) {
        if (p[0] == '%' && p[1] == 'u') {
            out += std::to_string(n);
            p++;
        } else if (p[0] == '%' && p[1] == 's') {
            if (n > 1) out += std::to_string(n);
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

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

// The walk of the descriptor table: every row for every instance number of
// its index group, in the order a saved file holds them.
std::vector<Key> walk(const cfg_catalogue_entry &e, const ModuleHooks *h) {
    std::vector<Key> out;
    if (!e.table) return out;
    auto handle = [&](const cfg_entry *row, unsigned n, unsigned i) {
        if (row->type > CFG_NET6) return;
        Key k;
        k.name = expand(row->name, n);
        k.row = row;
        k.offset = row->offset + i * element_size(row->type);
        if (n != 0 && strstr(row->name, "%s"))
            k.instance = static_cast<int>(n) - 1;
        else
            k.instance = stem_instance(k.name, h ? h->stem : nullptr);
        k.serve = serve_of(e, row->name);
        out.push_back(std::move(k));
    };
    const cfg_entry *row = e.table;
    const cfg_entry *opener = nullptr;
    unsigned n = 0, i = 0;
    while (row->name) {
        if (n == 0) {
            if (row->first == 0) {
                handle(row, 0, 0);
                row++;
                continue;
            }
            opener = row;
            n = row->first;
            i = 0;
        }
        handle(row, n, i);
        if (row->last == 0) {
            row++;
            continue;
        }
        n++;
        if (n <= row->last) {
            i++;
            row = opener;
        } else {
            n = 0;
            i = 0;
            row++;
        }
    }
    return out;
}

}  // namespace

// ---- Modules ------------------------------------------------------------

const Key *Module::find(const std::string &key) const {
    for (const Key &k : keys)
        if (ieq(k.name, key)) return &k;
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
