// Descriptor walk: whole-record load and save through a table.
#include <cstdlib>
#include <cstring>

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

void load_row(FILE *f, const cfg_entry *row, unsigned n, unsigned i,
              char *rec) {
    const char *key = cfg_key_name(row->name, n);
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

void save_row(FILE *f, const cfg_entry *row, unsigned n, unsigned i,
              char *rec) {
    const char *key = cfg_key_name(row->name, n);
    if (static_cast<unsigned>(row->type) > CFG_NET6) return;
    char *el = rec + row->offset + i * element_size(row->type);
    switch (row->type) {
        case CFG_STR:
            cfg_put_str(f, key, *reinterpret_cast<char **>(el));
            break;
        case CFG_INT:
        case CFG_INT_ZERO:
            cfg_put_int(f, key, *reinterpret_cast<uint32_t *>(el),
                        row->type == CFG_INT_ZERO);
            break;
        case CFG_INTS:
            cfg_put_ints(f, key, *reinterpret_cast<int32_t *>(el), 0);
            break;
        case CFG_IP:
            cfg_put_ip(f, key, *reinterpret_cast<uint32_t *>(el));
            break;
        case CFG_NET: {
            auto *p = reinterpret_cast<cfg_ipnet *>(el);
            cfg_put_net(f, key, p->addr, p->prefix);
            break;
        }
        case CFG_IP6:
            cfg_put_ip6(f, key, *reinterpret_cast<unsigned char **>(el));
            break;
        case CFG_NET6: {
            auto *p = reinterpret_cast<cfg_ip6net *>(el);
            cfg_put_net6(f, key, p->addr, p->prefix);
            break;
        }
        default: break;
    }
}

}  // namespace

const char *cfg_key_name(const char *pattern, unsigned n) {
    size_t o = 0;
    bool done = false;
    auto put = [&](char c) {
        if (o < sizeof key_buf - 1) key_buf[o++] = c;
    };
    for (const char *p = pattern; *p; p++) {
        if (!done && p[0] == '%' && (p[1] == 'u' || p[1] == 's')) {
            if (p[1] == 'u' || n > 1) {
                char num[16];
                snprintf(num, sizeof num, "%u", n);
                for (const char *d = num; *d; d++) put(*d);
            }
            done = true;
            p++;
            continue;
        }
        put(*p);
    }
    key_buf[o] = '\0';
    return key_buf;
}

extern "C" {

KESTREL_API void cfg_load(const char *name, const cfg_entry *table,
                          void *record) {
    if (!table || !record) return;
    FILE *f = cfg_open(name, nullptr, "r");
    char *rec = static_cast<char *>(record);
    walk(table, [&](const cfg_entry *row, unsigned n, unsigned i) {
        load_row(f, row, n, i, rec);
    });
    cfg_close(f);
}

KESTREL_API int cfg_save(const char *name, const cfg_entry *table,
                         void *record) {
    if (!name || !table || !record) return 0;
    std::string path;
    if (name[0] == '/')
        path = name;
    else if (!kst::module_path(name, profile_get(), path))
        return 0;

    char *buf = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&buf, &size);
    if (!mem) return 0;
    char *rec = static_cast<char *>(record);
    walk(table, [&](const cfg_entry *row, unsigned n, unsigned i) {
        save_row(mem, row, n, i, rec);
    });
    bool ok = fflush(mem) == 0 && !ferror(mem);
    fclose(mem);
    int r = ok ? kst::replace_file(path, std::string_view(buf, size), 0640) : 0;
    free(buf);
    return r;
}

}  // extern "C"
