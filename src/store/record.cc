// Descriptor walk: whole-record load and save through a table.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/guard.h"
#include "store/internal.h"

namespace {

char key_buf[64];

size_t element_size(cfg_type t) {
    switch (t) {
        case CFG_STR: return sizeof(char *);
        case CFG_INT:
        case CFG_INT_ZERO:
        case CFG_IP: return sizeof(uint32_t);
        case CFG_INTS: return sizeof(int32_t);
        case CFG_NET: return sizeof(cfg_ipnet);
        case CFG_IP6: return sizeof(unsigned char *);
        case CFG_NET6: return sizeof(cfg_ip6net);
        default: break;
    }
    return 0;
}

// A key pattern split around its placeholder, worked out once per save.
struct split_key {
    const char *pre;
    size_t pre_n;
    const char *suf;  // text after the placeholder, or null when there is none
    size_t suf_n;
    char kind;        // 'u', 's' or 0
};

split_key split(const char *pattern) {
    const char *pc = strchr(pattern, '%');
    while (pc && pc[1] != 'u' && pc[1] != 's') pc = strchr(pc + 1, '%');
    if (!pc) return {pattern, strlen(pattern), nullptr, 0, 0};
    return {pattern, static_cast<size_t>(pc - pattern), pc + 2, strlen(pc + 2), pc[1]};
}

// Expands a split pattern for instance n into the key-name buffer.
const char *write_key(const split_key &k, unsigned n) {
    const size_t cap = sizeof key_buf - 1;  // longer keys are cut, not overflowed
    size_t o = 0;
    auto copy = [&](const char *src, size_t len) {
        if (len > cap - o) len = cap - o;
        memcpy(key_buf + o, src, len);
        o += len;
    };
    copy(k.pre, k.pre_n);
    if (k.kind == 'u' || (k.kind == 's' && n > 1)) {
        char d[10];
        size_t j = sizeof d;
        unsigned v = n;
        do {
            d[--j] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        copy(d + j, sizeof d - j);
    }
    if (k.suf) copy(k.suf, k.suf_n);
    key_buf[o] = '\0';
    return key_buf;
}

template <class Handle>
void walk(const cfg_entry *table, Handle handle) {
    const cfg_entry *row = table;
    const cfg_entry *g = nullptr;
    unsigned n = 0, i = 0;
    while (row->name) {
        if (n == 0) {
            if (row->first) {
                g = row;
                n = row->first;
                i = 0;
                continue;
            }
            handle(row, 0u, 0u);
            row++;
            continue;
        }
        handle(row, n, i);
        if (!row->last) {
            row++;
            continue;
        }
        n++;
        if (n <= row->last) {
            i++;
            row = g;
            continue;
        }
        n = 0;
        i = 0;
        row++;
    }
}

void load_row(FILE *f, const cfg_entry *row, const split_key &k, unsigned n,
              unsigned i, char *rec) {
    const char *key = write_key(k, n);
    if (static_cast<unsigned>(row->type) > CFG_NET6) return;
    char *el = rec + row->offset + i * element_size(row->type);
    switch (row->type) {
        case CFG_STR:
            *reinterpret_cast<char **>(el) = cfg_get_str(f, key);
            break;
        case CFG_INT:
        case CFG_INT_ZERO:
        case CFG_IP: {
            uint32_t v = row->type == CFG_IP ? cfg_get_ip(f, key)
                                             : cfg_get_int(f, key);
            *reinterpret_cast<uint32_t *>(el) = v;
            break;
        }
        case CFG_INTS:
            *reinterpret_cast<int32_t *>(el) = cfg_get_ints(f, key);
            break;
        case CFG_NET: {
            auto *p = reinterpret_cast<cfg_ipnet *>(el);
            p->addr = cfg_get_net(f, key, &p->prefix);
            break;
        }
        case CFG_IP6:
            *reinterpret_cast<unsigned char **>(el) = cfg_get_ip6(f, key);
            break;
        case CFG_NET6: {
            auto *p = reinterpret_cast<cfg_ip6net *>(el);
            p->addr = cfg_get_net6(f, key, &p->prefix);
            break;
        }
        default: break;
    }
}

void save_row(std::string &o, const cfg_entry *row, const split_key &k, unsigned n,
              unsigned i, char *rec) {
    if (static_cast<unsigned>(row->type) > CFG_NET6) return;
    char *el = rec + row->offset + i * element_size(row->type);
    // The key as the loader looks it up: cut to the key-name buffer.
    const size_t start = o.size();
    o.append(k.pre, k.pre_n);
    if (k.kind == 'u' || (k.kind == 's' && n > 1)) kst::append_u32(o, n);
    if (k.suf) o.append(k.suf, k.suf_n);
    if (o.size() - start > sizeof key_buf - 1) o.resize(start + sizeof key_buf - 1);
    o += '=';
    switch (row->type) {
        case CFG_STR: {
            const char *v = *reinterpret_cast<char **>(el);
            kst::val_str(o, v ? v : "");
            break;
        }
        case CFG_INT:
        case CFG_INT_ZERO:
            kst::val_int(o, *reinterpret_cast<uint32_t *>(el), row->type == CFG_INT_ZERO);
            break;
        case CFG_INTS: kst::val_ints(o, *reinterpret_cast<int32_t *>(el), 0); break;
        case CFG_IP: kst::val_ip(o, *reinterpret_cast<uint32_t *>(el)); break;
        case CFG_NET: {
            auto *p = reinterpret_cast<cfg_ipnet *>(el);
            kst::val_net(o, p->addr, p->prefix);
            break;
        }
        case CFG_IP6: kst::val_ip6(o, *reinterpret_cast<unsigned char **>(el)); break;
        case CFG_NET6: {
            // Written masked from a copy: the record's address is masked
            // only once the file has been replaced (mask_row).
            auto *p = reinterpret_cast<cfg_ip6net *>(el);
            unsigned char copy[16];
            if (p->addr) memcpy(copy, p->addr, sizeof copy);
            kst::val_net6(o, p->addr ? copy : nullptr, p->prefix);
            break;
        }
        default: break;
    }
}

// Masks a CFG_NET6 element of the record in place to its prefix, as the
// written line shows it.
void mask_row(const cfg_entry *row, unsigned i, char *rec) {
    if (row->type != CFG_NET6) return;
    auto *p = reinterpret_cast<cfg_ip6net *>(rec + row->offset + i * sizeof(cfg_ip6net));
    if (!p->addr || p->prefix == 0 || p->prefix >= 128) return;
    unsigned char mask[16];
    ip6_mask_addr(p->addr, ip6_mask_create(p->prefix, mask));
}

}  // namespace


const char *cfg_key_name(const char *pattern, unsigned n) {
    return write_key(split(pattern), n);
}

extern "C" {

KESTREL_API void cfg_load(const char *name, const cfg_entry *table,
                          void *record) {
    if (!table || !record) return;
    FILE *f = cfg_open(name, nullptr, "r");
    char *rec = static_cast<char *>(record);
    // The patterns are split once up front; without memory for that list
    // (it stays empty then: only the reserve can throw) each row's pattern is
    // split as the walk reaches it, so the record is still filled whole and
    // the caller can release every field as usual.
    size_t rows = 0;
    while (table[rows].name) rows++;
    std::vector<split_key> keys;
    kst::guard([&] {
        keys.reserve(rows);
        for (const cfg_entry *r = table; r->name; r++) keys.push_back(split(r->name));
    });
    walk(table, [&](const cfg_entry *row, unsigned n, unsigned i) {
        const size_t at = static_cast<size_t>(row - table);
        load_row(f, row, at < keys.size() ? keys[at] : split(row->name), n, i, rec);
    });
    cfg_close(f);
}

KESTREL_API int cfg_save(const char *name, const cfg_entry *table,
                         void *record) {
    if (!name || !table || !record) return 0;
    return kst::guard(0, [&] {
        std::string path;
        if (name[0] == '/')
            path = name;
        else if (!kst::module_path(name, profile_get(), path))
            return 0;

        // The whole text is built in memory and written in one piece.
        std::string text;
        char *rec = static_cast<char *>(record);
        text.reserve(16384);
        std::vector<split_key> keys;
        for (const cfg_entry *r = table; r->name; r++) keys.push_back(split(r->name));
        walk(table, [&](const cfg_entry *row, unsigned n, unsigned i) {
            save_row(text, row, keys[static_cast<size_t>(row - table)], n, i, rec);
        });
        if (!kst::replace_file(path, text, 0640)) return 0;
        bool net6 = false;
        for (const cfg_entry *r = table; r->name && !net6; r++) net6 = r->type == CFG_NET6;
        if (net6)
            walk(table, [&](const cfg_entry *row, unsigned, unsigned i) { mask_row(row, i, rec); });
        return 1;
    });
}

}  // extern "C"
