#include "core/tree.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/files.h"
#include "core/revision/commit.h"
#include "core/lock.h"
#include "kestrel.h"

namespace tool {

void use_root(const std::string &root) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Failure("--root " + root + " is not a directory", kUsage);
    // A configuration tree has its profile file or module files under etc/;
    // anything else (an empty directory, the tree's etc/ itself) would show
    // empty values and write empty backups.
    bool tree = stat((root + "/etc/settings").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file && !tree; e++)
        tree = stat((root + "/etc/" + e->file).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!tree)
        throw Failure("--root " + root +
                      " does not look like a configuration tree: it holds "
                      "neither etc/settings nor a module file such as etc/settings.eth");
    cfg_root_set(root.c_str());
}

std::string current_profile() {
    const char *p = profile_get();
    return *p ? p : "default";
}

void switch_profile(const rev::Context &ctx, const std::string &name) {
    std::string want = name == "default" ? "" : name;
    bool known = false;
    for (const char *const *p = CFG_PROFILES; *p; p++)
        if (want == *p) known = true;
    if (!known) {
        std::string list = "default";
        for (const char *const *p = CFG_PROFILES; *p; p++)
            if (**p) list += std::string(", ") + *p;
        throw Failure("no profile " + name + " (profiles: " + list + ")", kUsage);
    }
    if (!want.empty()) {
        struct stat st;
        std::string dir = root_path("/etc/" + want);
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw Failure("the directory of profile " + want + ", " + dir + ", does not exist");
    }
    // No module file may be written while the profile changes under it.
    Lock lock = Lock::config();
    // The text profile_set() writes, saved with its revision.
    rev::Change change(ctx);
    change.write(root_path("/etc/settings"), "PROFILE=" + want + "\n");
    change.commit();
    if (profile_get() != want) throw Failure("cannot write " + root_path("/etc/settings"));
}

}  // namespace tool
