#include "util/sys.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/number.h"

// Constant-initialised, so no copy's start-up code resets it: it is valid
// before any constructor runs, and the first constructor to read the
// environment arms it for every copy. Each copy of the helper layer (the
// library, the platform layer, the tool) defines it and the loader binds
// all to the first; in a section of its own, which AddressSanitizer leaves
// unregistered, as it would otherwise take the deliberate sharing for a
// violation of the one-definition rule.
// GCC's AddressSanitizer skips globals in named sections; clang's needs to
// be told.
#if defined(__clang__)
#define KST_SEAM_UNREGISTERED __attribute__((no_sanitize("address")))
#else
#define KST_SEAM_UNREGISTERED
#endif
__attribute__((section(".data.kst_sys_seam"))) KST_SEAM_UNREGISTERED constinit kst::sys::seam_state
    kst_sys_seam{};

namespace kst::sys {

namespace {

constexpr const char *kKindNames[kKinds] = {"open",   "read",  "write", "sync",  "rename",
                                            "unlink", "mkdir", "chmod", "chown", "lock"};

struct errno_name {
    const char *name;
    int value;
};
constexpr errno_name kErrnos[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},   {"EROFS", EROFS},
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"ENOENT", ENOENT},   {"EEXIST", EEXIST},
    {"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},   {"EBUSY", EBUSY},
    {"EXDEV", EXDEV},   {"EMFILE", EMFILE}, {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR},
    {"ESTALE", ESTALE}, {"EFBIG", EFBIG},   {"ELOOP", ELOOP},
};

// Writes the whole text to standard error, bypassing the seam.
void note(const char *text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = ::write(2, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// With KESTREL_FAULT=count: the calls of each kind the process made, on
// standard error when it exits ("kestrel: calls: open 12 read 30 ...").
void report_calls() {
    const seam_state &s = kst_sys_seam;
    if (!s.armed.load(std::memory_order_relaxed) || getpid() != s.pid) return;
    note("kestrel: calls:");
    for (int i = 0; i < kKinds; i++) {
        char digits[24];
        char *at = digits + sizeof digits;
        *--at = '\0';
        unsigned long v = s.calls[i].load(std::memory_order_relaxed);
        do *--at = static_cast<char>('0' + v % 10);
        while ((v /= 10) != 0);
        note(" ");
        note(kKindNames[i]);
        note(" ");
        note(at);
    }
    note("\n");
}

// Reads KESTREL_FAULT once per process, when the helper layer is loaded;
// the library and the tool each run this on the one shared state, so the
// second finds it read.
__attribute__((constructor)) void read_environment() {
    seam_state &s = kst_sys_seam;
    if (s.read_env) return;
    s.read_env = true;
    const char *text = getenv("KESTREL_FAULT");
    if (!text) return;
    if (strcmp(text, "count") == 0) {
        unsetenv("KESTREL_FAULT");
        fault_arm(kind::open, 0, 0);
        atexit(report_calls);
        return;
    }
    kind k;
    unsigned long n;
    int err;
    bool onward;
    bool ok = fault_parse(text, k, n, err, onward);
    unsetenv("KESTREL_FAULT");  // the programs a command runs are not armed
    if (!ok) {
        note(
            "kestrel: KESTREL_FAULT is neither count nor kind:N[+][:errno|kill]; no fault armed\n");
        return;
    }
    fault_arm(k, n, err, onward);
    s.from_env = true;
}

}  // namespace

const char *kind_name(kind k) { return kKindNames[static_cast<int>(k)]; }

bool fault_parse(const char *text, kind &k, unsigned long &n, int &err, bool &onward) {
    const char *colon = strchr(text, ':');
    if (!colon) return false;
    const size_t name_len = static_cast<size_t>(colon - text);
    int found = -1;
    for (int i = 0; i < kKinds; i++)
        if (strlen(kKindNames[i]) == name_len && memcmp(kKindNames[i], text, name_len) == 0)
            found = i;
    if (found < 0) return false;
    const char *num = colon + 1;
    const char *end = num;
    while (*end >= '0' && *end <= '9') end++;
    uint32_t v;
    if (end == num || !parse_u32(std::string_view(num, static_cast<size_t>(end - num)), v) ||
        v == 0)
        return false;
    onward = *end == '+';
    if (onward) end++;
    err = EIO;
    if (*end == ':') {
        const char *what = end + 1;
        if (strcmp(what, "kill") == 0) {
            err = 0;
        } else if (*what >= '0' && *what <= '9') {
            uint32_t e;
            if (!parse_u32(what, e) || e == 0 || e > 4095) return false;
            err = static_cast<int>(e);
        } else {
            err = -1;
            for (const errno_name &e : kErrnos)
                if (strcmp(e.name, what) == 0) err = e.value;
            if (err < 0) return false;
        }
    } else if (*end != '\0') {
        return false;
    }
    k = static_cast<kind>(found);
    n = v;
    return true;
}

void fault_arm(kind k, unsigned long n, int err, bool onward) {
    seam_state &s = kst_sys_seam;
    s.armed.store(false, std::memory_order_relaxed);
    for (auto &c : s.calls) c.store(0, std::memory_order_relaxed);
    s.target = k;
    s.nth = n;
    s.err = err;
    s.onward = onward;
    s.fired = false;
    s.from_env = false;
    s.pid = getpid();
    s.armed.store(true, std::memory_order_release);
}

void fault_disarm() {
    kst_sys_seam.armed.store(false, std::memory_order_relaxed);
    kst_sys_seam.from_env = false;
}

unsigned long fault_calls(kind k) {
    return kst_sys_seam.calls[static_cast<int>(k)].load(std::memory_order_relaxed);
}

bool fault_fired() { return kst_sys_seam.fired; }

bool fault(kind k) {
    seam_state &s = kst_sys_seam;
    const unsigned long n =
        s.calls[static_cast<int>(k)].fetch_add(1, std::memory_order_relaxed) + 1;
    if (k != s.target || s.nth == 0 || (n != s.nth && !(s.onward && n > s.nth))) return false;
    if (getpid() != s.pid) return false;  // a forked child
    s.fired = true;
    if (s.err == 0) {
        kill(getpid(), SIGKILL);
        _exit(137);  // the init of a pid namespace ignores its own SIGKILL: die all the same
    }
    if (s.from_env) {
        note("kestrel: injected fault at ");
        note(kind_name(k));
        note(" call\n");
    }
    errno = s.err;
    return true;
}

}  // namespace kst::sys
