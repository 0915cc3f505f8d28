/*
 * Composes and tidies module paths purely as text: the disk is not consulted, and "." or ".."
 * components pass through unchanged.
 */
#include "util/module_path.h"

namespace kst {

std::string module_file_path(std::string_view profile, std::string_view name) {
    std::string rel = "/etc//";
    rel.reserve(rel.size() + profile.size() + 1 + name.size());
    rel += profile;
    rel += '/';
    rel += name;
    return rel;
}

std::string single_slashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    return out;
}

}  // namespace kst
