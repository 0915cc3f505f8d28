// content: the per-stream cache of a settings file's whole content.
#include <sys/stat.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "store/internal.h"

namespace {

struct content_entry {
    FILE *stream;
    char *data;
    size_t len;  // bytes up to the first NUL: what the lookup sees
    content_entry *next;
};

content_entry *head = nullptr;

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

content_entry *load(FILE *stream) {
    if (content_entry *e = find_entry(stream)) return e;

    size_t size = 0;
    struct stat st;
    int fd = fileno(stream);
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
        // A size that does not fit the address space cannot be cached.
        if (static_cast<uintmax_t>(st.st_size) >= SIZE_MAX)
            assert_fail("data_ptr", __LINE__);
        size = static_cast<size_t>(st.st_size);
    }
    char *data_ptr = static_cast<char *>(malloc(size + 1));
    if (!data_ptr) assert_fail("data_ptr", __LINE__);
    size_t got = size ? fread(data_ptr, 1, size, stream) : 0;
    data_ptr[got] = '\0';

    auto *this_ptr = static_cast<content_entry *>(malloc(sizeof(content_entry)));
    if (!this_ptr) assert_fail("this_ptr", __LINE__);
    this_ptr->stream = stream;
    this_ptr->data = data_ptr;
    this_ptr->len = strlen(data_ptr);
    this_ptr->next = head;
    head = this_ptr;
    return this_ptr;
}

}  // namespace

extern "C" KESTREL_API const char *content_load(FILE *stream) {
    return load(stream)->data;
}

extern "C" KESTREL_API void content_free(FILE *stream) {
    for (content_entry **p = &head; *p; p = &(*p)->next) {
        if ((*p)->stream == stream) {
            content_entry *e = *p;
            *p = e->next;
            free(e->data);
            free(e);
            return;
        }
    }
}

namespace kst {
content_view content_get(FILE *stream) {
    content_entry *e = load(stream);
    return {e->data, e->len};
}
}  // namespace kst
