#include "core/record.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "util/number.h"

namespace tool {
namespace {

bool parse_ip(const std::string &s, uint32_t &out) {
    in_addr a;
    if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
    out = ntohl(a.s_addr);
    return true;
}

// "ADDR" or "ADDR/N" with N at most max; the address by parse.
template <class F>
bool parse_net(const std::string &s, unsigned max, F parse_addr, uint32_t &prefix) {
    size_t slash = s.find('/');
    if (slash == std::string::npos) {
        prefix = max;
        return parse_addr(s);
    }
    if (!kst::parse_u32(s.substr(slash + 1), prefix) || prefix > max) return false;
    return parse_addr(s.substr(0, slash));
}

}  // namespace

Record::Record(const Module &m) : m_(m) {
    buf_ = calloc(1, m.entry->record_size ? m.entry->record_size : 1);
    if (!buf_) throw std::bad_alloc();
}

Record::~Record() {
    // The module's own release first (what it keeps outside the table),
    // then every text and address of the table.
    if (const cfg_hook *h = m_.hook(CFG_HOOK_FREE); h && h->args == CFG_ARGS_RECORD)
        reinterpret_cast<void (*)(void *)>(h->fn)(buf_);
    cfg_record_free(m_.entry->table, buf_, m_.entry->record_size);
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

void Record::release_replaced(const std::vector<void *> &held) {
    std::vector<void *> now = pointers();
    std::set<void *> keep(now.begin(), now.end()), done;
    for (void *p : held)
        if (!keep.count(p) && done.insert(p).second) free(p);
}

int Record::load() { return cfg_load_checked(m_.entry->file, m_.entry->table, buf_); }

std::string Record::save_text() const {
    char *t = cfg_save_text(m_.entry->table, buf_);
    if (!t) throw std::bad_alloc();
    std::string out = t;
    free(t);
    return out;
}

const char *Record::str(const Key &k) const {
    const char *s = *reinterpret_cast<char *const *>(static_cast<const char *>(buf_) + k.offset);
    return s ? s : "";
}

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
    free(*at);
    *at = copy;
}

void Record::put(const Key &k, const std::string &value) {
    char *at = static_cast<char *>(buf_) + k.offset;
    uint32_t v = 0, prefix = 0;
    switch (k.row->type) {
    case CFG_STR: put_text(k, value); return;
    case CFG_INT:
    case CFG_INT_ZERO:
        if (!value.empty()) kst::parse_u32(value, v);
        memcpy(at, &v, sizeof v);
        return;
    case CFG_INTS: {
        int32_t s = value.empty() ? 0 : static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
        memcpy(at, &s, sizeof s);
        return;
    }
    case CFG_IP:
        if (!value.empty()) parse_ip(value, v);
        memcpy(at, &v, sizeof v);
        return;
    case CFG_NET: {
        auto *n = reinterpret_cast<cfg_ipnet *>(at);
        n->addr = 0;
        n->prefix = 0;
        if (!value.empty() &&
            parse_net(value, 32, [&](const std::string &a) { return parse_ip(a, v); }, prefix)) {
            n->addr = v;
            n->prefix = prefix;
        }
        return;
    }
    case CFG_IP6:
    case CFG_NET6: {
        auto *a = static_cast<unsigned char *>(calloc(1, 16));
        if (!a) throw std::bad_alloc();
        auto to6 = [&](const std::string &t) { return inet_pton(AF_INET6, t.c_str(), a) == 1; };
        if (k.row->type == CFG_IP6) {
            auto **slot = reinterpret_cast<unsigned char **>(at);
            if (!value.empty()) to6(value);
            free(*slot);
            *slot = a;
        } else {
            auto *n = reinterpret_cast<cfg_ip6net *>(at);
            n->prefix = 0;
            if (!value.empty() && parse_net(value, 128, to6, prefix)) n->prefix = prefix;
            free(n->addr);
            n->addr = a;
        }
        return;
    }
    default: return;
    }
}

}  // namespace tool
