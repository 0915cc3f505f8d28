#include "core/module.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/suggest.h"
#include "core/value.h"
#include "core/text.h"

namespace tool {
namespace {

// Callers pass the row's name, not the expanded key, so one choice list serves every instance of
// the row. A null pattern ends the list.
const cfg_serve *serve_of(const cfg_catalogue_entry &e, const char *pattern) {
    for (const cfg_serve *s = e.serves; s && s->pattern; s++)
        if (strcmp(s->pattern, pattern) == 0) return s;
    return nullptr;
}

// The library's walk of the table: every key in save order.
std::vector<Key> walk(const cfg_catalogue_entry &e) {
    std::vector<Key> out;
    if (!e.table) return out;
    // The choice list of each row, looked up once per row: every instance
    // of a row shares it.
    size_t rows = 0;
    while (e.table[rows].name) rows++;
    std::vector<const cfg_serve *> serves(rows);
    std::vector<bool> looked(rows);
    cfg_walk w;
    cfg_key key;
    cfg_walk_init(&w, e.table);
    while (cfg_walk_next(&w, &key)) {
        size_t row = static_cast<size_t>(key.row - e.table);
        if (!looked[row]) {
            serves[row] = serve_of(e, key.row->name);
            looked[row] = true;
        }
        Key k;
        k.name = key.name;
        k.row = key.row;
        k.offset = key.offset;
        k.size = key.size;
        k.instance = cfg_key_instance(&e, key.name);
        k.serve = serves[row];
        k.info = cfg_key_info_find(&e, key.name);
        out.push_back(std::move(k));
    }
    return out;
}

// A module's keys and a hash index of their names (compared ignoring
// ASCII case), built once per process for each module of the catalogue:
// every command and every request of the page asks for them again.
struct module_keys {
    std::vector<Key> keys;
    std::vector<uint32_t> slots;  // key index + 1, 0 for a free slot
    size_t mask = 0;
};

uint32_t fold_hash(std::string_view s) {
    uint32_t h = 2166136261u;
    // Bit 5 off folds ASCII case (and may fold other characters together,
    // which costs only a comparison).
    for (unsigned char c : s) h = (h ^ (c & 0xdfu)) * 16777619u;
    return h;
}

module_keys build_keys(const cfg_catalogue_entry &e) {
    module_keys mk;
    mk.keys = walk(e);
    size_t size = 16;
    while (size < 2 * mk.keys.size()) size *= 2;
    mk.slots.assign(size, 0);
    mk.mask = size - 1;
    for (size_t i = 0; i < mk.keys.size(); i++) {
        size_t s = fold_hash(mk.keys[i].name) & mk.mask;
        while (mk.slots[s]) s = (s + 1) & mk.mask;
        mk.slots[s] = static_cast<uint32_t>(i + 1);
    }
    return mk;
}

// The keys of a module of the catalogue, or nullptr for any other entry.
// Built under a lock the first time, read without one after.
const module_keys *cached_keys(const cfg_catalogue_entry &e) {
    struct cache {
        size_t count = 0;
        std::unique_ptr<std::atomic<const module_keys *>[]> slot;
        std::mutex lock;
        cache() {
            while (CFG_CATALOGUE[count].file) count++;
            slot = std::make_unique<std::atomic<const module_keys *>[]>(count);
        }
        ~cache() {
            for (size_t i = 0; i < count; i++) delete slot[i].load();
        }
    };
    static cache c;
    if (&e < CFG_CATALOGUE || &e >= CFG_CATALOGUE + c.count) return nullptr;
    std::atomic<const module_keys *> &at = c.slot[static_cast<size_t>(&e - CFG_CATALOGUE)];
    if (const module_keys *k = at.load(std::memory_order_acquire)) return k;
    std::lock_guard<std::mutex> hold(c.lock);
    if (const module_keys *k = at.load(std::memory_order_relaxed)) return k;
    const module_keys *k = new module_keys(build_keys(e));
    at.store(k, std::memory_order_release);
    return k;
}

}  // namespace

const Key *Module::find(const std::string &key) const {
    // The catalogue's index of the module's keys, when this module holds
    // them as the catalogue gives them: the first key of that name.
    const module_keys *c = cached_keys(*entry);
    if (c && c->keys.size() == keys.size()) {
        const Key *found = nullptr;
        for (size_t s = fold_hash(key) & c->mask; c->slots[s]; s = (s + 1) & c->mask) {
            const Key &k = keys[c->slots[s] - 1];
            // Mostly spelled as the catalogue spells it: the exact comparison first.
            if ((!found || &k < found) && (k.name == key || tool::ieq(k.name, key)))
                found = &k;
        }
        return found;
    }
    for (const Key &k : keys)
        if (tool::ieq(k.name, key)) return &k;
    return nullptr;
}

// Without a label list the highest instance decides: keys with instances -1, 0 and 1 give 2.
// Module-wide keys alone give 0, which is returned as 1.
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
    const module_keys *c = cached_keys(e);
    m.keys = c ? c->keys : walk(e);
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

Module module_or_fail(const std::string &name) {
    std::optional<Module> m = find_module(name);
    if (!m)
        throw Failure(
            "no module " + name + did_you_mean(name, module_names()) + " (see kestrel modules)",
            kUsage);
    return std::move(*m);
}

// For a key the catalogue describes, its flag alone decides, whatever the name suggests.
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
