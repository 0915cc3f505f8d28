// Compile-time checks of the exported layouts. The router's board is 32-bit:
// there every descriptor and choice row, and every element of a record,
// must have exactly the layout that callers built against the tables
// expect. The 64-bit checks only pin what follows from pointer size.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "kestrel/store.h"

namespace {

// Directory listings and file sizes must work on filesystems with 64-bit
// offsets and inode numbers, also on 32-bit targets.
static_assert(sizeof(off_t) == 8, "build without _FILE_OFFSET_BITS=64");
static_assert(sizeof(ino_t) == 8, "build without _FILE_OFFSET_BITS=64");

static_assert(sizeof(cfg_type) == 4, "cfg_type is held in 32 bits");
static_assert(sizeof(cfg_choice_value) == sizeof(void *),
              "a choice value is one pointer-sized word");

#if UINTPTR_MAX == 0xFFFFFFFFu
// Descriptor row: name, offset, type (one word each), first, last (bytes).
static_assert(offsetof(cfg_entry, name) == 0, "cfg_entry.name");
static_assert(offsetof(cfg_entry, offset) == 4, "cfg_entry.offset");
static_assert(offsetof(cfg_entry, type) == 8, "cfg_entry.type");
static_assert(offsetof(cfg_entry, first) == 12, "cfg_entry.first");
static_assert(offsetof(cfg_entry, last) == 13, "cfg_entry.last");
static_assert(sizeof(cfg_entry) == 16 && alignof(cfg_entry) == 4,
              "cfg_entry is 16 bytes, word aligned");

// Choice row: two words, label then value.
static_assert(offsetof(cfg_choice, label) == 0, "cfg_choice.label");
static_assert(offsetof(cfg_choice, value) == 4, "cfg_choice.value");
static_assert(sizeof(cfg_choice_value) == 4, "cfg_choice_value is one word");
static_assert(sizeof(cfg_choice) == 8 && alignof(cfg_choice) == 4, "cfg_choice is two words");

// Pair elements of CFG_NET and CFG_NET6 fields: two words each.
static_assert(offsetof(cfg_ipnet, addr) == 0, "cfg_ipnet.addr");
static_assert(offsetof(cfg_ipnet, prefix) == 4, "cfg_ipnet.prefix");
static_assert(sizeof(cfg_ipnet) == 8 && alignof(cfg_ipnet) == 4, "cfg_ipnet is two words");
static_assert(offsetof(cfg_ip6net, addr) == 0, "cfg_ip6net.addr");
static_assert(offsetof(cfg_ip6net, prefix) == 4, "cfg_ip6net.prefix");
static_assert(sizeof(cfg_ip6net) == 8 && alignof(cfg_ip6net) == 4, "cfg_ip6net is two words");

// Single elements: texts, addresses and numbers are one word each.
static_assert(sizeof(char *) == 4 && sizeof(unsigned char *) == 4, "references are one word");
#else
static_assert(offsetof(cfg_entry, offset) == sizeof(void *), "cfg_entry.offset");
static_assert(offsetof(cfg_entry, first) == offsetof(cfg_entry, type) + 4 &&
                  offsetof(cfg_entry, last) == offsetof(cfg_entry, first) + 1,
              "cfg_entry.first, last follow type");
static_assert(offsetof(cfg_choice, value) == sizeof(void *), "cfg_choice.value");
static_assert(offsetof(cfg_ip6net, prefix) == sizeof(void *), "cfg_ip6net.prefix");
static_assert(sizeof(cfg_ipnet) == 8, "cfg_ipnet is two words");
#endif

}  // namespace
