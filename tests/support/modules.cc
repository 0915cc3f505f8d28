/*
 * Flattens a table of cfg_entry rows into keys with record offsets and sizes, and bases the record
 * checks on that list. expand() is the core: free_record() walks its result to release owned
 * pointers, and uncovered_bytes() marks its ranges to count bytes that no row claims.
 * element_size() gives the stride between numbered elements, so it must agree with the record's
 * layout. distinct_value() and keys_of() work apart from the table, on value text and saved text.
 */
#include "support/modules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kt {

// Text and IPv6 elements are pointers in the record, so their size is the pointer's, not that of
// the data behind it. An unlisted kind gives 0, and its key then covers no bytes.
size_t element_size(cfg_type t) {
    switch (t) {
        case CFG_STR: return sizeof(char *);
        case CFG_INT:
        case CFG_INT_ZERO:
        case CFG_INTS:
        case CFG_IP: return 4;
        case CFG_NET: return sizeof(cfg_ipnet);
        case CFG_IP6: return sizeof(unsigned char *);
        case CFG_NET6: return sizeof(cfg_ip6net);
        default: break;
    }
    return 0;
}

static std::string key_for(const char *pattern, unsigned n) {
    std::string out;
    for (const char *p = pattern; *p; p++) {
        // %u prints the number in every case, %s only above 1: "a%s" gives "a" for 1 and "a2" for
        // 2.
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

std::vector<Key> expand(const cfg_entry *table) {
    std::vector<Key> out;
    for (size_t r = 0; table[r].name;) {
        if (!table[r].first) {
            const cfg_entry &e = table[r];
            out.push_back({key_for(e.name, 0), e.type, e.offset, element_size(e.type)});
            r++;
            continue;
        }
        // Rows from r to the first one with a nonzero last repeat as a group: a%u and b%u over 1
        // to 2 give a1, b1, a2, b2.
        size_t close = r;
        while (table[close].name && !table[close].last) close++;
        unsigned first = table[r].first;
        unsigned last = table[close].name ? table[close].last : first;
        if (last < first) last = first;
        for (unsigned n = first; n <= last; n++) {
            for (size_t k = r; k <= close && table[k].name; k++) {
                const cfg_entry &e = table[k];
                size_t sz = element_size(e.type);
                // The row's offset belongs to element number first; with first 1 and 4-byte
                // elements, number 3 lies 8 bytes further.
                out.push_back({key_for(e.name, n), e.type, e.offset + (n - first) * sz, sz});
            }
        }
        // Without a closing row, close already stands on the terminator, and one step more would
        // read past the table.
        r = table[close].name ? close + 1 : close;
    }
    return out;
}

std::string distinct_value(cfg_type t, unsigned n) {
    char buf[64];
    // The low two bytes of n become the middle octets: 258 gives 10.1.2.1. From 65536 on the IPv4
    // values repeat.
    unsigned a = (n >> 8) & 0xFF, b = n & 0xFF;
    switch (t) {
        case CFG_STR: snprintf(buf, sizeof buf, n % 3 ? "v%u" : "\"text %u\"", n); break;
        case CFG_INT:
        case CFG_INT_ZERO:
        case CFG_INTS: snprintf(buf, sizeof buf, "%u", n + 1); break;
        case CFG_IP: snprintf(buf, sizeof buf, "10.%u.%u.1", a, b); break;
        case CFG_NET: snprintf(buf, sizeof buf, "10.%u.%u.0/24", a, b); break;
        case CFG_IP6: snprintf(buf, sizeof buf, "2001:db8::%x", n + 1); break;
        case CFG_NET6: snprintf(buf, sizeof buf, "2001:db8:%x::/64", n + 1); break;
        default: buf[0] = '\0';
    }
    return buf;
}

void free_record(const cfg_entry *table, void *record) {
    char *rec = static_cast<char *>(record);
    for (const Key &k : expand(table)) {
        void **slot = nullptr;
        if (k.type == CFG_STR || k.type == CFG_IP6)
            slot = reinterpret_cast<void **>(rec + k.offset);
        else if (k.type == CFG_NET6)
            slot = reinterpret_cast<void **>(&reinterpret_cast<cfg_ip6net *>(rec + k.offset)->addr);
        if (slot) {
            // The slot must hold null or malloc memory. Clearing it afterwards lets a second call
            // on the record do nothing.
            free(*slot);
            *slot = nullptr;
        }
    }
}

size_t uncovered_bytes(const cfg_entry *table, size_t record_size, bool *inside) {
    std::vector<bool> covered(record_size, false);
    bool in = true;
    for (const Key &k : expand(table)) {
        // covered has only record_size entries, so an element reaching past the end is reported
        // through inside and not marked.
        if (k.offset + k.size > record_size) {
            in = false;
            continue;
        }
        for (size_t i = 0; i < k.size; i++) covered[k.offset + i] = true;
    }
    if (inside) *inside = in;
    size_t n = 0;
    for (bool c : covered) n += !c;
    return n;
}

std::vector<std::string> keys_of(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t nl = text.find('\n', i);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(i, nl - i);
        // A line without '=' is returned whole, because substr takes npos as "to the end".
        out.push_back(line.substr(0, line.find('=')));
        i = nl + 1;
    }
    return out;
}

}  // namespace kt
