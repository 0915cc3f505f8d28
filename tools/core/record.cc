/*
 * Keeps one module's settings in a raw C record laid out by the library's table, reaching each
 * field through the byte offset its Key carries. Values enter through load() from the module's
 * file or put() from texts, and leave through save_text(), str() and number(). The record owns the
 * texts and IPv6 addresses its fields point to, so replacing one means freeing the old one. Where
 * outside code swaps those pointers, pointers() has to be taken before it runs and handed to
 * release_replaced() afterwards.
 */
#include "core/record.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/input.h"
#include "core/owners.h"

namespace tool {

Record::Record(const Module &m) : m_(m) {
    // Zeroed, so pointer fields start as null and can be freed or replaced before any load. At
    // least one byte is asked for, because calloc() may answer a size of 0 with null, which would
    // pass for lack of memory.
    buf_ = calloc(1, m.entry->record_size ? m.entry->record_size : 1);
    if (!buf_) throw std::bad_alloc();
}

Record::~Record() {
    // The module's own release first (what it keeps outside the table),
    // then every text and address of the table.
    if (const cfg_hook *h = m_.hook(CFG_HOOK_FREE); h && h->args == CFG_ARGS_RECORD)
        reinterpret_cast<void (*)(void *)>(h->fn)(buf_);
    cfg_record_free(m_.entry->table, buf_, m_.entry->record_size);
    // Last, since the releases above read their pointers out of this buffer.
    free(buf_);
}

std::vector<void *> Record::pointers() const {
    std::vector<void *> out;
    const char *base = static_cast<const char *>(buf_);
    for (const Key &k : m_.keys) {
        const char *at = base + k.offset;
        void *p = nullptr;
        if (k.row->type == CFG_STR || k.row->type == CFG_IP6)
            memcpy(&p, at, sizeof p);
        else if (k.row->type == CFG_NET6)
            p = reinterpret_cast<const cfg_ip6net *>(at)->addr;
        if (p) out.push_back(p);
    }
    return out;
}

// Frees the addresses in held that no field points to any more. With held A, B, B and the record
// now at A, C, only B is freed, and once: keep spares A, done catches the repeat, and C was never
// in held.
void Record::release_replaced(const std::vector<void *> &held) {
    std::vector<void *> now = pointers();
    std::set<void *> keep(now.begin(), now.end()), done;
    for (void *p : held)
        if (!keep.count(p) && done.insert(p).second) free(p);
}

int Record::load() { return cfg_load_checked(m_.entry->file, m_.entry->table, buf_); }

std::string Record::save_text() const {
    Malloced<char> t(cfg_save_text(m_.entry->table, buf_));
    if (!t) throw std::bad_alloc();
    return t.get();
}

const char *Record::str(const Key &k) const {
    const char *s = *reinterpret_cast<char *const *>(static_cast<const char *>(buf_) + k.offset);
    return s ? s : "";
}

// The four bytes as they stand, so a negative CFG_INTS value comes out as its unsigned pattern: -1
// reads as 4294967295.
uint32_t Record::number(const Key &k) const {
    const char *at = static_cast<const char *>(buf_) + k.offset;
    uint32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

void Record::put_text(const Key &k, const std::string &value) {
    char **at = reinterpret_cast<char **>(static_cast<char *>(buf_) + k.offset);
    char *copy = strdup(value.c_str());
    if (!copy) throw std::bad_alloc();
    // Freed only once the copy exists, so running out of memory leaves the old text in place.
    free(*at);
    *at = copy;
}

void Record::put(const std::vector<std::pair<const Key *, std::string>> &values) {
    // Texts are stored as given. Every other kind is read by the library's
    // own readers from the lines its writer makes of the values, so a value
    // means in the record what it would mean in the file.
    char *lines = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&lines, &size);
    if (!out) throw std::bad_alloc();
    for (const auto &[k, v] : values)
        if (k->row->type != CFG_STR) cfg_put_str(out, k->name.c_str(), v.c_str());
    bool ok = fclose(out) == 0;
    const Malloced<char> held(lines);  // the stream's buffer, ours once it is closed
    std::string text(lines ? lines : "", size);
    if (!ok) throw std::bad_alloc();
    // Must outlive stream: the path may lead through the descriptor copy holds, and its destructor
    // overwrites the file with zeros.
    PrivateCopy copy(text);
    Stream stream(cfg_open_file(copy.path().c_str(), "r"));
    FILE *f = stream.get();
    if (!f) throw Failure(std::string("cannot read the values back: ") + strerror(errno));
    // The readers take a failed read for missing keys (their defaults): the
    // text read must be the text written.
    if (text != content_load(f))
        throw Failure(std::string("cannot read the values back: ") + strerror(EIO));
    // The record is first touched here, so a failure above leaves it unchanged; one inside the
    // loop keeps the values already put.
    for (const auto &[k, v] : values) {
        char *at = static_cast<char *>(buf_) + k->offset;
        const char *key = k->name.c_str();
        switch (k->row->type) {
            case CFG_STR: put_text(*k, v); break;
            case CFG_INT:
            case CFG_INT_ZERO: {
                uint32_t n = cfg_get_int(f, key);
                memcpy(at, &n, sizeof n);
                break;
            }
            case CFG_INTS: {
                int32_t n = cfg_get_ints(f, key);
                memcpy(at, &n, sizeof n);
                break;
            }
            case CFG_IP: {
                uint32_t a = cfg_get_ip(f, key);
                memcpy(at, &a, sizeof a);
                break;
            }
            case CFG_NET: {
                auto *n = reinterpret_cast<cfg_ipnet *>(at);
                uint32_t prefix = 0;
                n->addr = cfg_get_net(f, key, &prefix);
                n->prefix = prefix;
                break;
            }
            case CFG_IP6: {
                unsigned char *a = cfg_get_ip6(f, key);
                if (!a) throw std::bad_alloc();
                auto **slot = reinterpret_cast<unsigned char **>(at);
                free(*slot);
                *slot = a;
                break;
            }
            case CFG_NET6: {
                uint32_t prefix = 0;
                unsigned char *a = cfg_get_net6(f, key, &prefix);
                if (!a) throw std::bad_alloc();
                auto *n = reinterpret_cast<cfg_ip6net *>(at);
                free(n->addr);
                n->addr = a;
                n->prefix = prefix;
                break;
            }
            default: break;
        }
    }
}

}  // namespace tool
