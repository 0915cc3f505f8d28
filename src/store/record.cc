// The key walk and what stands on it: whole-record load, save and release.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/guard.h"
#include "store/internal.h"

namespace {

// Maps a table of rows onto a flat record and a text of "KEY=value" lines. step() turns the rows
// into positions, repeating grouped rows once per number; expand() makes the key for a position
// and element_offset() finds its place in the record. Load, save, masking and release all stand on
// that same walk, so they agree on keys and offsets as long as they are given the same table. A
// table ends at a row with a null name. The walk state lives in the caller's cfg_walk, while
// key_buf serves the whole process.
constexpr size_t kKeyCap = sizeof(cfg_walk::name_) - 1;  // longer keys are cut

// The result of cfg_key_name() lives here, so the next call overwrites it.
char key_buf[sizeof(cfg_walk::name_)];

// A key pattern split around its placeholder.
struct split_key {
    // Both text pointers point into the pattern itself, which must outlive the split.
    const char *pre;
    size_t pre_n;
    const char *suf;  // text after the placeholder, or null when there is none
    size_t suf_n;
    char kind;   // 'u', 's' or 0
    bool plain;  // holds neither "=" nor a line feed (what the index answers)
};

// Splits at the first "%u" or "%s"; any other "%" stays literal text. "WAN%u_IP" becomes "WAN",
// kind 'u' and "_IP".
split_key split(const char *pattern) {
    split_key k{pattern, 0, nullptr, 0, 0, true};
    const char *pc = strchr(pattern, '%');
    while (pc && pc[1] != 'u' && pc[1] != 's') pc = strchr(pc + 1, '%');
    if (!pc) {
        k.pre_n = strlen(pattern);
    } else {
        k.pre_n = static_cast<size_t>(pc - pattern);
        k.suf = pc + 2;
        k.suf_n = strlen(pc + 2);
        k.kind = pc[1];
    }
    // strcspn() stops at the first "=" or line feed, or else at the terminator, so plain is true
    // just when the terminator was reached.
    k.plain = !pattern[strcspn(pattern, "=\n")];
    return k;
}

// Expands a split pattern for number n into buf (kKeyCap + 1 bytes);
// returns the key's length.
[[gnu::always_inline]] inline size_t expand(const split_key &k, unsigned n, char *buf) {
    // o never passes kKeyCap, because each copy is clipped to the room left. That keeps one byte
    // for the terminator even when the key is cut.
    size_t o = 0;
    auto copy = [&](const char *src, size_t len) {
        if (len > kKeyCap - o) len = kKeyCap - o;
        memcpy(buf + o, src, len);
        o += len;
    };
    copy(k.pre, k.pre_n);
    // "%u" prints its number in every case, "%s" only from 2 up: "WAN%s_IP" gives "WAN_IP" for 1
    // and "WAN2_IP" for 2. Ten digits hold the largest 32-bit number.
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
    buf[o] = '\0';
    return o;
}

// One position of the walk: the row, its number and its element index
// (-1 outside a group).
struct position {
    const cfg_entry *row;
    unsigned number;
    int instance;
};

// Advances the walk to the next row of a kind it yields.
[[gnu::always_inline]] inline bool step(cfg_walk *w, position &at) {
    for (;;) {
        const cfg_entry *row = w->row_;
        if (!row || !row->name) return false;
        // number_ 0 means outside a group. A row with a nonzero first opens one, and the same row
        // is then visited again as its first member, which is why the row pointer does not move
        // here.
        if (w->number_ == 0) {
            if (row->first) {
                w->group_ = row;
                w->number_ = row->first;
                w->index_ = 0;
                continue;
            }
            w->row_ = row + 1;
            at = {row, 0u, -1};
        } else {
            at = {row, w->number_, static_cast<int>(w->index_)};
            // The row that carries last closes a round: the walk returns to the group's first row
            // until the number passes last. Rows A (first 1) and B (last 2) give A1, B1, A2, B2
            // with indexes 0, 0, 1, 1.
            if (!row->last) {
                w->row_ = row + 1;
            } else if (++w->number_ <= row->last) {
                w->index_++;
                w->row_ = w->group_;
            } else {
                w->number_ = 0;
                w->index_ = 0;
                w->row_ = row + 1;
            }
        }
        // The test comes after the state has moved on, so a row of another kind is skipped but can
        // still open or close a group. The cast makes a negative type fail the test too.
        if (static_cast<unsigned>(row->type) <= CFG_NET6) return true;
    }
}

// cfg_element_size() for the walk itself (an exported function is called
// through the symbol table even from inside the library).
inline size_t element_size(cfg_type t) {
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

// Each grouped row has its own array, indexed from 0 whatever the group's first number is. A
// CFG_INT row at offset 8 in a group starting at 1 puts number 3 at index 2, so at 8 + 2 * 4 = 16.
size_t element_offset(const position &at) {
    const size_t i = at.instance < 0 ? 0 : static_cast<size_t>(at.instance);
    return at.row->offset + i * element_size(at.row->type);
}

void walk_init(cfg_walk *walk, const cfg_entry *table) {
    walk->table_ = table;
    walk->row_ = table;
    walk->group_ = nullptr;
    walk->number_ = 0;
    walk->index_ = 0;
    walk->name_[0] = '\0';
}

// The patterns of a table split once; a row the list does not reach (no
// memory for it) is split when the walk comes to it.
struct split_table {
    const cfg_entry *table;
    std::vector<split_key> keys;
    explicit split_table(const cfg_entry *t) : table(t) {
        size_t rows = 0;
        while (t[rows].name) rows++;
        kst::guard([&] {
            // Reserving before the first push_back() means that the list ends up either complete
            // or empty.
            keys.reserve(rows);
            for (const cfg_entry *r = t; r->name; r++) keys.push_back(split(r->name));
        });
    }
    // The row must belong to this table, since its index is taken by pointer difference.
    split_key of(const cfg_entry *row) const {
        const size_t at = static_cast<size_t>(row - table);
        return at < keys.size() ? keys[at] : split(row->name);
    }
};

// Walks table, calling fn(position, key, key length, plain) for every key.
template <class Fn>
void for_each_key(const cfg_entry *table, Fn fn) {
    split_table keys(table);
    cfg_walk w;
    walk_init(&w, table);
    position at;
    while (step(&w, at)) {
        // The key is built in w.name_ and overwritten for the next position, so fn must not keep
        // the pointer.
        const split_key k = keys.of(at.row);
        const size_t n = expand(k, at.number, w.name_);
        fn(at, static_cast<const char *>(w.name_), n, k.plain);
    }
}

// Writes one element without looking at what it held: a pointer left there from an earlier load is
// not freed, so release the record before loading into it again.
void load_key(kst::content_ref c, const position &at, const char *key, size_t n, bool plain,
              char *rec) {
    // These stand for an empty value and are what gets parsed when there is no content. A string
    // then becomes an allocated "", and a network becomes address 0 with prefix 0.
    const char *v = "";
    size_t len = 0;
    if (c.entry) kst::content_lookup(c, key, n, plain, &v, &len);
    char *el = rec + element_offset(at);
    switch (at.row->type) {
        case CFG_STR: {
            char *s = static_cast<char *>(malloc(len + 1));
            if (s) {
                memcpy(s, v, len);
                s[len] = '\0';
            }
            *reinterpret_cast<char **>(el) = s;
            break;
        }
        case CFG_INT:
        case CFG_INT_ZERO: *reinterpret_cast<uint32_t *>(el) = kst::value_u32(v, len); break;
        case CFG_INTS:
            *reinterpret_cast<int32_t *>(el) = static_cast<int32_t>(kst::value_u32(v, len));
            break;
        case CFG_IP: *reinterpret_cast<uint32_t *>(el) = kst::value_ip(v, len); break;
        case CFG_NET: {
            auto *p = reinterpret_cast<cfg_ipnet *>(el);
            p->addr = kst::value_net(v, len, &p->prefix);
            break;
        }
        case CFG_IP6: {
            auto *buf = static_cast<unsigned char *>(malloc(16));
            if (buf) kst::value_ip6(v, len, buf);
            *reinterpret_cast<unsigned char **>(el) = buf;
            break;
        }
        case CFG_NET6: {
            auto *p = reinterpret_cast<cfg_ip6net *>(el);
            // Without memory the address stays null and value_net6() is not called, so the prefix
            // has to be set here as well.
            p->addr = static_cast<unsigned char *>(malloc(16));
            if (p->addr)
                kst::value_net6(v, len, p->addr, &p->prefix);
            else
                p->prefix = 128;
            break;
        }
        default: break;
    }
}

void fill(kst::content_ref c, const cfg_entry *table, char *rec) {
    for_each_key(table, [&](const position &at, const char *key, size_t n, bool plain) {
        load_key(c, at, key, n, plain, rec);
    });
}

// Appends one whole line: the key and "=" here, the line feed by the val_ function. A zero CFG_INT
// gives "KEY=" while a zero CFG_INT_ZERO gives "KEY=0".
void save_key(std::string &o, const position &at, const char *key, size_t n, const char *rec) {
    const char *el = rec + element_offset(at);
    o.append(key, n);
    o += '=';
    switch (at.row->type) {
        case CFG_STR: {
            const char *v = *reinterpret_cast<char *const *>(el);
            kst::val_str(o, v ? v : "");
            break;
        }
        case CFG_INT:
        case CFG_INT_ZERO:
            kst::val_int(o, *reinterpret_cast<const uint32_t *>(el), at.row->type == CFG_INT_ZERO);
            break;
        case CFG_INTS: kst::val_ints(o, *reinterpret_cast<const int32_t *>(el), 0); break;
        case CFG_IP: kst::val_ip(o, *reinterpret_cast<const uint32_t *>(el)); break;
        case CFG_NET: {
            auto *p = reinterpret_cast<const cfg_ipnet *>(el);
            kst::val_net(o, p->addr, p->prefix);
            break;
        }
        case CFG_IP6: kst::val_ip6(o, *reinterpret_cast<unsigned char *const *>(el)); break;
        case CFG_NET6: {
            // Written masked from a copy: the record's address is masked
            // only once the file has been replaced (mask_key).
            auto *p = reinterpret_cast<const cfg_ip6net *>(el);
            // val_net6() masks the buffer it is given in place, so it gets a copy and the const
            // record stays unchanged.
            unsigned char copy[16];
            if (p->addr) memcpy(copy, p->addr, sizeof copy);
            kst::val_net6(o, p->addr ? copy : nullptr, p->prefix);
            break;
        }
        default: break;
    }
}

// The whole text of a save, built in memory.
std::string save_text(const cfg_entry *table, const char *rec) {
    std::string text;
    // A starting size that saves repeated growth, not a limit on the text.
    text.reserve(16384);
    for_each_key(table, [&](const position &at, const char *key, size_t n, bool) {
        save_key(text, at, key, n, rec);
    });
    return text;
}

}  // namespace

const char *cfg_key_name(const char *pattern, unsigned n) {
    expand(split(pattern), n, key_buf);
    return key_buf;
}

extern "C" {

KESTREL_API size_t cfg_element_size(cfg_type t) { return element_size(t); }

KESTREL_API void cfg_walk_init(cfg_walk *walk, const cfg_entry *table) {
    if (walk) walk_init(walk, table);
}

KESTREL_API int cfg_walk_next(cfg_walk *walk, cfg_key *key) {
    if (!walk || !key) return 0;
    position at;
    if (!step(walk, at)) return 0;
    // The name handed out lives in the walk itself and is valid until the next call on it.
    expand(split(at.row->name), at.number, walk->name_);
    key->name = walk->name_;
    key->row = at.row;
    key->offset = element_offset(at);
    key->size = element_size(at.row->type);
    key->instance = at.instance;
    key->number = at.number;
    return 1;
}

KESTREL_API void cfg_load(const char *name, const cfg_entry *table, void *record) {
    if (!table || !record) return;
    FILE *f = cfg_open(name, nullptr, "r");
    // The record is filled whether or not the file could be opened. This function reports nothing
    // back; a caller that must tell a missing file from an empty one needs cfg_load_checked().
    fill(kst::content_open(f, false), table, static_cast<char *>(record));
    cfg_close(f);
}

KESTREL_API int cfg_load_checked(const char *name, const cfg_entry *table, void *record) {
    if (!name || !table || !record) {
        errno = EINVAL;
        return CFG_LOAD_FAILED;
    }
    FILE *f = cfg_open(name, nullptr, "r");
    if (!f) {
        // Only a missing file counts as an empty one and fills the record. Any other failure
        // returns before fill(), leaving the record untouched.
        if (errno != ENOENT) return CFG_LOAD_FAILED;
        fill({}, table, static_cast<char *>(record));
        // Set again because the allocations in fill() may have changed errno.
        errno = ENOENT;
        return CFG_LOAD_NO_FILE;
    }
    kst::content_ref c = kst::content_open(f, true);
    if (!c.entry) {
        // Closing the file may change errno, so the cause of the failure is carried across it.
        const int e = errno;
        cfg_close(f);
        errno = e;
        return CFG_LOAD_FAILED;
    }
    fill(c, table, static_cast<char *>(record));
    cfg_close(f);
    return CFG_LOAD_OK;
}

KESTREL_API int cfg_save(const char *name, const cfg_entry *table, void *record) {
    if (!name || !table || !record) return 0;
    return kst::guard(0, [&] {
        std::string path;
        if (name[0] == '/')
            path = name;
        else if (!kst::module_path(name, profile_get(), path))
            return 0;
        char *rec = static_cast<char *>(record);
        // A save that fails here returns before the masking below, so the record keeps its
        // addresses as they were.
        if (!kst::replace_file(path, save_text(table, rec), 0640)) return 0;
        // The record's IPv6 networks are masked as the written lines show
        // them, only once the file has been replaced.
        cfg_walk w;
        walk_init(&w, table);
        position at;
        while (step(&w, at)) {
            if (at.row->type != CFG_NET6) continue;
            auto *p = reinterpret_cast<cfg_ip6net *>(rec + element_offset(at));
            // Prefix 0 is written as an empty value and 128 or more covers the whole address, so
            // neither has anything to mask.
            if (!p->addr || p->prefix == 0 || p->prefix >= 128) continue;
            unsigned char mask[16];
            ip6_mask_addr(p->addr, ip6_mask_create(p->prefix, mask));
        }
        return 1;
    });
}

// Returns the text a save would write, as a malloc'd string the caller frees. The record is not
// masked, unlike after cfg_save().
KESTREL_API char *cfg_save_text(const cfg_entry *table, const void *record) {
    if (!table || !record) return nullptr;
    return kst::guard(static_cast<char *>(nullptr), [&]() -> char * {
        const std::string text = save_text(table, static_cast<const char *>(record));
        char *out = static_cast<char *>(malloc(text.size() + 1));
        if (out) memcpy(out, text.c_str(), text.size() + 1);
        return out;
    });
}

// Needs the table the record was loaded with, because the offsets of the owned pointers come from
// it, and pointers that came from malloc() or are null.
KESTREL_API void cfg_record_free(const cfg_entry *table, void *record, size_t record_size) {
    if (!table || !record) return;
    char *rec = static_cast<char *>(record);
    cfg_walk w;
    walk_init(&w, table);
    position at;
    while (step(&w, at)) {
        char *el = rec + element_offset(at);
        void **slot = nullptr;
        if (at.row->type == CFG_STR || at.row->type == CFG_IP6)
            slot = reinterpret_cast<void **>(el);
        else if (at.row->type == CFG_NET6)
            slot = reinterpret_cast<void **>(&reinterpret_cast<cfg_ip6net *>(el)->addr);
        if (slot) {
            free(*slot);
            *slot = nullptr;  // an element listed twice is released once
        }
    }
    // record_size must be the size of the whole record; this also clears numbers, prefixes and
    // fields the table does not list.
    memset(record, 0, record_size);
}

}  // extern "C"
