// The process-wide root under which every fixed path resolves.
#include <string>

#include "heron.h"
#include "store/guard.h"
#include "store/internal.h"
#include "util/module_path.h"

namespace {
std::string &root() {
    static std::string r;
    return r;
}
}  // namespace

// The new text is composed aside and swapped in: without memory for it the
// root stays as it was.
extern "C" KESTREL_API void cfg_root_set(const char *dir) {
    kst::guard([&] {
        std::string r = dir ? dir : "";
        // Drop trailing slashes so "<root>" + "/etc" never doubles one.
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        if (r == "/") r.clear();
        root().swap(r);
#ifdef KESTREL_BUNDLED_HERON
        heron_root_set(root().c_str());
#endif
    });
}

extern "C" KESTREL_API const char *cfg_root_get(void) { return root().c_str(); }

namespace kst {

std::string sys_path(std::string_view fixed) {
    std::string p = root();
    p.append(fixed);
    return p;
}

bool module_path(const char *name, const char *profile, std::string &out) {
    const std::string rel = module_file_path(profile, name);
    if (rel.size() > kMaxModulePath) return false;
    out = sys_path(rel);
    return true;
}

}  // namespace kst
