#include "web_exec.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"

#ifndef KESTREL_WEB_PATH
#define KESTREL_WEB_PATH "/usr/bin/kestrel-web"
#endif

namespace tool {
namespace {

// kestrel-web beside this executable (the build tree, any install prefix),
// else where the install put it.
std::string web_path() {
    std::string self(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    if (n > 0 && static_cast<size_t>(n) < self.size()) {
        self.resize(static_cast<size_t>(n));
        size_t slash = self.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = self.substr(0, slash + 1) + "kestrel-web";
            if (access(beside.c_str(), X_OK) == 0) return beside;
        }
    }
    return KESTREL_WEB_PATH;
}

}  // namespace

void exec_web(const std::string &root, const std::vector<std::string> &args) {
    std::string path = web_path();
    std::vector<std::string> argv = {"kestrel"};
    if (!root.empty()) {
        argv.push_back("--root");
        argv.push_back(root);
    }
    argv.push_back("serve");
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> c;
    for (std::string &a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    fflush(nullptr);
    execv(path.c_str(), c.data());
    int e = errno;
    if (e == ENOENT) throw Failure("the page is not installed (no " + path + ")");
    throw Failure("cannot run " + path + ": " + strerror(e));
}

}  // namespace tool
