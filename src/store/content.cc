// content: the per-stream cache of a settings file's whole content.
#include <sys/stat.h>

// The out-of-memory assertions of this unit hold in every build type.
#undef NDEBUG
#include <assert.h>
#include <cerrno>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "store/internal.h"

namespace {

// Index of a content: an open-addressing hash table of line starts, one
// slot per distinct key (the text before a line's first "="), for the first
// line with that key. Keys are hashed and compared ignoring ASCII case, as
// the lookup compares them.
enum index_state : unsigned char { INDEX_NONE, INDEX_BUILT, INDEX_SCAN };

struct slot {
    uint32_t at;     // offset of the line plus one; 0: empty slot
    uint32_t tag;    // the hash's upper half, then the key's length
    uint32_t value;  // the value's length as the lookup cuts it, and in
                     // kQuoted whether an opening quote comes before it
};
constexpr uint32_t kQuoted = 0x80000000u;

}  // namespace

struct kst::content_entry {
    FILE *stream;
    char *data;
    size_t len;  // bytes up to the first NUL: what the lookup sees
    content_entry *next;
    slot *slots;
    uint32_t mask;  // slot count - 1
    index_state state;
    int error;  // errno of a failed read, or 0
};

namespace {

using kst::content_entry;

content_entry *head = nullptr;
bool indexing = true;

// Fails an assertion in every build type, NDEBUG or not.
[[noreturn]] void assert_fail(const char *expr, unsigned line) {
#ifdef __GLIBC__
    __assert_fail(expr, "content", line, "content_load");
#else
    fprintf(stderr, "content:%u: content_load: Assertion `%s' failed.\n", line, expr);
    abort();
#endif
}

content_entry *find_entry(FILE *stream) {
    for (content_entry *e = head; e; e = e->next)
        if (e->stream == stream) return e;
    return nullptr;
}

// Reads up to size bytes from the stream's position into data. A read
// interrupted by a signal is resumed; any other error ends it with its
// errno returned (0: read whole, or the file ended early).
int read_upto(FILE *stream, char *data, size_t size, size_t &got) {
    got = 0;
    while (got < size) {
        size_t n = fread(data + got, 1, size - got, stream);
        got += n;
        if (got == size || feof(stream)) break;
        if (ferror(stream)) {
            if (errno != EINTR) return errno ? errno : EIO;
            clearerr(stream);
        }
    }
    return 0;
}

// The stream's entry, read and linked in at the first call. checked: a
// failure gives null with errno set; otherwise exhausted memory fails the
// assertion of content_load() and a read error keeps what was read.
content_entry *load(FILE *stream, bool checked) {
    if (content_entry *e = find_entry(stream)) {
        if (checked && e->error) {
            errno = e->error;
            return nullptr;
        }
        return e;
    }

    size_t size = 0;
    int error = 0;
    struct stat st;
    int fd = fileno(stream);
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = fd < 0 ? EBADF : errno;
    } else if (st.st_size > 0) {
        // A size that does not fit the address space cannot be cached.
        if (static_cast<uintmax_t>(st.st_size) >= SIZE_MAX) {
            if (checked) {
                errno = EFBIG;
                return nullptr;
            }
            assert_fail("data_ptr", __LINE__);
        }
        size = static_cast<size_t>(st.st_size);
    }
    if (checked && error) {
        errno = error;
        return nullptr;
    }
    char *data_ptr = static_cast<char *>(malloc(size + 1));
    if (!data_ptr) {
        if (checked) return nullptr;
        assert_fail("data_ptr", __LINE__);
    }
    size_t got = 0;
    if (size) error = read_upto(stream, data_ptr, size, got);
    data_ptr[got] = '\0';
    if (checked && error) {
        free(data_ptr);
        errno = error;
        return nullptr;
    }

    auto *this_ptr = static_cast<content_entry *>(malloc(sizeof(content_entry)));
    if (!this_ptr) {
        free(data_ptr);
        if (checked) return nullptr;
        assert_fail("this_ptr", __LINE__);
    }
    this_ptr->stream = stream;
    this_ptr->data = data_ptr;
    this_ptr->len = strlen(data_ptr);
    this_ptr->next = head;
    this_ptr->slots = nullptr;
    this_ptr->mask = 0;
    this_ptr->state = INDEX_NONE;
    this_ptr->error = error;
    head = this_ptr;
    return this_ptr;
}

}  // namespace

extern "C" KESTREL_API const char *content_load(FILE *stream) { return load(stream, false)->data; }

extern "C" KESTREL_API void content_free(FILE *stream) {
    for (content_entry **p = &head; *p; p = &(*p)->next) {
        if ((*p)->stream == stream) {
            content_entry *e = *p;
            *p = e->next;
            free(e->slots);
            free(e->data);
            free(e);
            return;
        }
    }
}

namespace {

inline uint64_t load8(const char *p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}
inline uint32_t load4(const char *p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// Hash of a key ignoring ASCII case, eight bytes at a time (the last eight
// overlapping). Setting bit 5 of every byte folds upper-case letters onto
// lower-case ones (and merges a few other pairs, which only costs a
// comparison: a match is always confirmed by same_key).
[[gnu::always_inline]] inline uint32_t hash_key(const char *k, size_t n) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull, kFold8 = 0x2020202020202020ull;
    uint64_t h = n * kMul;
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            h = (std::rotl(h, 27) ^ (load8(k + i) | kFold8)) * kMul;
        h = (h ^ (load8(k + n - 8) | kFold8)) * kMul;
    } else if (n >= 4) {
        h = (h ^ ((uint64_t{load4(k) | 0x20202020u} << 32) | (load4(k + n - 4) | 0x20202020u))) *
            kMul;
    } else if (n > 0) {
        const auto b = [&](size_t i) { return uint64_t{static_cast<unsigned char>(k[i])} | 0x20u; };
        h = (h ^ ((b(0) << 16) | (b(n / 2) << 8) | b(n - 1))) * kMul;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h >> 32);
}

constexpr uint32_t kMaxKeyLen = 0xFFFF;  // longer keys are not indexed

inline uint32_t tag_of(uint32_t hash, size_t n) {
    return (hash & 0xFFFF0000u) | static_cast<uint32_t>(n);
}

// Equal bytes first (the usual case, compared in words), else equal but
// for the case of ASCII letters.
[[gnu::always_inline]] inline bool same_key(const char *a, const char *b, size_t n) {
    if (n >= 8) {
        size_t i = 0;
        for (; i + 8 < n; i += 8)
            if (load8(a + i) != load8(b + i)) break;
        if (i + 8 >= n && load8(a + n - 8) == load8(b + n - 8)) return true;
    } else if (memcmp(a, b, n) == 0) {
        return true;
    }
    return kst::ascii_ieq(a, b, n);
}

// Puts a line into the table unless an earlier line holds its key (that
// one wins). Returns whether a slot was taken.
[[gnu::always_inline]] inline bool insert(slot *slots, uint32_t mask, const char *data,
                                          uint32_t hash, const slot &s) {
    const size_t n = s.tag & 0xFFFFu;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        if (!slots[i].at) {
            slots[i] = s;
            return true;
        }
        if (slots[i].tag == s.tag && same_key(data + slots[i].at - 1, data + s.at - 1, n))
            return false;
    }
}

// Doubles the table; false when memory is short.
bool grow(content_entry *e) {
    const size_t cap = (size_t{e->mask} + 1) * 2;
    if (cap > UINT32_MAX) return false;
    auto *slots = static_cast<slot *>(calloc(cap, sizeof(slot)));
    if (!slots) return false;
    const uint32_t mask = static_cast<uint32_t>(cap - 1);
    for (size_t i = 0; i <= e->mask; i++) {
        const slot &s = e->slots[i];
        if (!s.at) continue;
        insert(slots, mask, e->data, hash_key(e->data + s.at - 1, s.tag & 0xFFFFu), s);
    }
    free(e->slots);
    e->slots = slots;
    e->mask = mask;
    return true;
}

using kst::next_of;

// Contents shorter than this hold a few lines: the scan answers as fast.
constexpr size_t kMinIndexed = 128;

// Builds the index; falls back to the scan when the content is small, too
// large for the slots' offsets and lengths, holds a key too long for a
// slot, or when memory is short. The table starts with a slot for every 32
// bytes of content (half full for lines of 48 bytes) and doubles when it is
// two thirds full. Each slot holds its value cut as cut_value() cuts it, so
// that a lookup only finds the slot.
[[gnu::noinline]] void build_index(content_entry *e) {
    e->state = INDEX_SCAN;
    if (e->len < kMinIndexed || e->len >= kQuoted) return;
    size_t cap = 16;
    while (cap < e->len / 32) cap *= 2;
    e->slots = static_cast<slot *>(calloc(cap, sizeof(slot)));
    if (!e->slots) return;
    e->mask = static_cast<uint32_t>(cap - 1);
    const char *data = e->data, *end = data + e->len;
    const char *next_cr = data - 1, *next_quote = data - 1;  // not searched yet
    size_t used = 0;
    for (const char *p = data;;) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *line_end = nl ? nl : end;
        const char *q =
            static_cast<const char *>(memchr(p, '=', static_cast<size_t>(line_end - p)));
        if (q) {
            const size_t n = static_cast<size_t>(q - p);
            if (n >= kMaxKeyLen) break;
            // The value: after an opening quote, up to a carriage return or
            // the line's end, and then before the last quote.
            const char *v = q + 1;
            const bool quoted = v < line_end && *v == '"';
            v += quoted;
            const char *v_end = std::min(line_end, next_of('\r', next_cr, v, end));
            if (next_of('"', next_quote, v, end) < v_end)
                v_end = static_cast<const char *>(memrchr(v, '"', static_cast<size_t>(v_end - v)));
            const uint32_t h = hash_key(p, n);
            const slot s{static_cast<uint32_t>(p - data) + 1, tag_of(h, n),
                         static_cast<uint32_t>(v_end - v) | (quoted ? kQuoted : 0u)};
            if (insert(e->slots, e->mask, data, h, s) && ++used * 3 > (size_t{e->mask} + 1) * 2 &&
                !grow(e))
                break;
        }
        if (!nl) {
            e->state = INDEX_BUILT;
            return;
        }
        p = nl + 1;
    }
    free(e->slots);
    e->slots = nullptr;
    e->mask = 0;
}

}  // namespace

namespace kst {

content_view content_get(FILE *stream) {
    content_entry *e = load(stream, false);
    return {e->data, e->len};
}

void content_set_indexing(bool on) { indexing = on; }

bool content_indexed(FILE *stream) {
    content_entry *e = find_entry(stream);
    return e && e->state == INDEX_BUILT;
}

content_ref content_open(FILE *stream, bool checked) {
    if (!stream) return {};
    return {load(stream, checked)};
}

namespace {

// The lookup, inlined into both entry points (a lookup per key and
// record field is the hot path of loads and restores).
[[gnu::always_inline]] inline bool lookup(content_entry *e, const char *key, size_t n,
                                          bool known_plain, const char **value, size_t *len) {
    if (e->state == INDEX_NONE) {
        if (indexing)
            build_index(e);
        else
            e->state = INDEX_SCAN;
    }
    if (e->state == INDEX_BUILT) {
        if (n < kMaxKeyLen) {
            const uint32_t h = hash_key(key, n), tag = tag_of(h, n);
            const char *data = e->data;
            for (uint32_t i = h & e->mask;; i = (i + 1) & e->mask) {
                const slot &s = e->slots[i];
                if (!s.at) break;
                if (s.tag == tag && same_key(data + s.at - 1, key, n)) {
                    *value = data + s.at + n + (s.value >> 31);
                    *len = s.value & ~kQuoted;
                    return true;
                }
            }
        }
        // A key that the index does not hold is absent, unless it holds
        // "=" or a line feed: such a key can match across what the index
        // sees as a line's key, and the scan answers it.
        if (known_plain || (!memchr(key, '=', n) && !memchr(key, '\n', n))) return false;
    }
    return scan_find({e->data, e->len}, key, n, value, len) != 0;
}

inline content_entry *entry_of(FILE *stream) {
    return head && head->stream == stream ? head : load(stream, false);
}

}  // namespace

bool content_lookup(content_ref c, const char *key, size_t n, bool known_plain, const char **value,
                    size_t *len) {
    return lookup(c.entry, key, n, known_plain, value, len);
}

int content_find(FILE *stream, const char *key, const char **value, size_t *len) {
    return lookup(entry_of(stream), key, strlen(key), false, value, len);
}

}  // namespace kst

int cfg_find(FILE *stream, const char *key, const char **value, size_t *len) {
    return kst::lookup(kst::entry_of(stream), key, strlen(key), false, value, len);
}
