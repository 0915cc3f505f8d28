// content: the per-stream cache of a settings file's whole content.
#include <sys/stat.h>

// The out-of-memory assertions of this unit hold in every build type.
#undef NDEBUG
#include <assert.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "store/internal.h"

namespace {

// Index of a content: an open-addressing hash table of line starts, one
// slot per distinct key (the text before a line's first "="), holding the
// offset of the first line with that key plus one (0: empty slot). Keys are
// hashed and compared ignoring ASCII case, as the lookup compares them.
enum index_state : unsigned char { INDEX_NONE, INDEX_BUILT, INDEX_SCAN };

}  // namespace

struct kst::content_entry {
    FILE *stream;
    char *data;
    size_t len;  // bytes up to the first NUL: what the lookup sees
    content_entry *next;
    uint32_t *slots;
    uint32_t mask;  // slot count - 1
    index_state state;
    int error;      // errno of a failed read, or 0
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
    fprintf(stderr, "content:%u: content_load: Assertion `%s' failed.\n", line,
            expr);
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

extern "C" KESTREL_API const char *content_load(FILE *stream) {
    return load(stream, false)->data;
}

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

// Hash of a key ignoring ASCII case, four bytes at a time. Setting bit 5
// of every byte folds upper-case letters onto lower-case ones (and merges a
// few other pairs, which only costs a comparison: a match is always
// confirmed by same_key).
inline uint32_t hash_key(const char *k, size_t n) {
    uint32_t h = 2166136261u;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t w;
        memcpy(&w, k + i, 4);
        h = (h ^ (w | 0x20202020u)) * 16777619u;
        h ^= h >> 15;
    }
    for (; i < n; i++) h = (h ^ (static_cast<unsigned char>(k[i]) | 0x20u)) * 16777619u;
    h ^= h >> 13;
    return h;
}

inline bool same_key(const char *a, const char *b, size_t n) {
    return memcmp(a, b, n) == 0 || kst::ascii_ieq(a, b, n);
}

// Builds the index; falls back to the scan when the content is too large to
// address with 32-bit offsets, when memory is short, or when the table would
// be larger than the content itself.
void build_index(content_entry *e) {
    e->state = INDEX_SCAN;
    if (e->len >= UINT32_MAX) return;
    const char *data = e->data, *end = data + e->len;
    size_t lines = 0;
    for (const char *p = data;;) {
        lines++;
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) break;
        p = nl + 1;
    }
    size_t cap = 8;
    while (cap < lines + lines / 2 + 1) cap *= 2;
    if (cap * sizeof(uint32_t) > e->len) return;
    auto *slots = static_cast<uint32_t *>(calloc(cap, sizeof(uint32_t)));
    if (!slots) return;
    const uint32_t mask = static_cast<uint32_t>(cap - 1);
    for (const char *p = data;;) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *line_end = nl ? nl : end;
        const char *q = static_cast<const char *>(memchr(p, '=', static_cast<size_t>(line_end - p)));
        if (q) {
            size_t n = static_cast<size_t>(q - p);
            for (uint32_t i = hash_key(p, n) & mask;; i = (i + 1) & mask) {
                if (!slots[i]) {
                    slots[i] = static_cast<uint32_t>(p - data) + 1;
                    break;
                }
                const char *o = data + slots[i] - 1;
                if (static_cast<size_t>(end - o) > n && o[n] == '=' && same_key(o, p, n))
                    break;  // an earlier line holds this key: it wins
            }
        }
        if (!nl) break;
        p = nl + 1;
    }
    e->slots = slots;
    e->mask = mask;
    e->state = INDEX_BUILT;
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

bool content_lookup(content_ref c, const char *key, size_t n, bool plain,
                    const char **value, size_t *len) {
    content_entry *e = c.entry;
    if (e->state == INDEX_NONE) {
        if (indexing)
            build_index(e);
        else
            e->state = INDEX_SCAN;
    }
    // A key holding "=" or a line feed can match across what the index sees
    // as one line's key: the scan answers it.
    if (e->state != INDEX_BUILT || !plain)
        return scan_find({e->data, e->len}, key, n, value, len);
    const char *data = e->data, *end = data + e->len;
    for (uint32_t i = hash_key(key, n) & e->mask;; i = (i + 1) & e->mask) {
        uint32_t s = e->slots[i];
        if (!s) return false;
        const char *q = data + s - 1;
        if (static_cast<size_t>(end - q) > n && q[n] == '=' && same_key(q, key, n)) {
            cut_value(q + n + 1, end, value, len);
            return true;
        }
    }
}

int content_find(FILE *stream, const char *key, const char **value,
                 size_t *len) {
    const size_t n = strlen(key);
    return content_lookup({load(stream, false)}, key, n, !key[strcspn(key, "=\n")], value, len);
}

}  // namespace kst
