// The utility-library layer: running programs, Base64, file and interface
// tests.
#include "heron.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/base64.h"
#include "util/guard.h"
#include "util/sys.h"

extern char **environ;

namespace {

std::string &root() {
    static std::string r;
    return r;
}

// The wait status reported for a program that could not be started: as if
// it had exited with 127, the shell's "not found".
constexpr int kNotStarted = 127 << 8;

std::vector<char *> collect(const char *program, va_list ap) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    while (const char *a = va_arg(ap, const char *)) argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    return argv;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kNotStarted;
    }
    return status;
}

}  // namespace

extern "C" {

// Without memory for the argument list the program is not started.
HERON_API int process_exec(const char *program, ...) {
    if (!program) return kNotStarted;
    va_list ap;
    va_start(ap, program);
    std::vector<char *> argv;
    kst::guard([&] { argv = collect(program, ap); });
    va_end(ap);
    if (argv.empty()) return kNotStarted;
    pid_t pid;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return kNotStarted;
    return wait_for(pid);
}

HERON_API void process_start(const char *program, ...) {
    if (!program) return;
    va_list ap;
    va_start(ap, program);
    std::vector<char *> argv;
    kst::guard([&] { argv = collect(program, ap); });
    va_end(ap);
    if (argv.empty()) return;
    // Fork twice: the intermediate child exits at once and is reaped here,
    // so the program is adopted by init and leaves no zombie behind.
    pid_t mid = fork();
    if (mid < 0) return;
    if (mid == 0) {
        pid_t pid = fork();
        if (pid == 0) {
            execve(program, argv.data(), environ);
            _exit(127);
        }
        _exit(pid < 0 ? 1 : 0);
    }
    (void)wait_for(mid);
}

HERON_API char *base64_encode_str(const char *text) {
    if (!text) text = "";
    return kst::guard(static_cast<char *>(nullptr), [&]() -> char * {
        std::string enc = kst::base64_encode(text);
        auto *out = static_cast<char *>(malloc(enc.size() + 1));
        if (out) memcpy(out, enc.c_str(), enc.size() + 1);
        return out;
    });
}

HERON_API int file_exists(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0;
}

HERON_API char *file_gets(const char *path) {
    char *line = nullptr;
    size_t cap = 0;
    FILE *f = path ? kst::sys::fopen(path, "r") : nullptr;
    ssize_t n = f ? getline(&line, &cap, f) : -1;
    if (f) fclose(f);
    if (n < 0) {
        free(line);
        line = static_cast<char *>(calloc(1, 1));
        return line;
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    return line;
}

HERON_API int iface_exists(const char *name) {
    if (!name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return 0;
    return kst::guard(0, [&] {
        std::string p = root() + "/sys/class/net/" + name;
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? 1 : 0;
    });
}

// The new text is copied aside and swapped in: without memory for it the
// directory stays as it was.
HERON_API void heron_root_set(const char *dir) {
    kst::guard([&] {
        std::string r = dir ? dir : "";
        root().swap(r);
    });
}

}  // extern "C"
