/*
 * Runs init scripts for the module hooks: the two noexcept functions go through script_ok() to
 * script_status(), which builds the path and executes it, and guard() supplies 0 when building the
 * call throws.
 */
#include "modules/script.h"

#include "heron.h"
#include "util/guard.h"
#include "store/internal.h"

namespace kst {

std::string script_path(const std::string &name) { return sys_path("/etc/rc.d/init.d/" + name); }

int script_status(const std::string &name, const char *action) {
    std::string path = script_path(name);
    // The argument list must end with a null char pointer.
    if (action) return process_exec(path.c_str(), action, static_cast<char *>(nullptr));
    return process_exec(path.c_str(), static_cast<char *>(nullptr));
}

int run_script(const char *name, const char *action) noexcept {
    return guard(0, [&] { return script_ok(name, action); });
}

int run_numbered_script(const char *stem, int index, const char *action) noexcept {
    return guard(0, [&] { return script_ok(numbered_script(stem, index), action); });
}

std::string numbered_script(const std::string &stem, int index) {
    if (index < 0) return stem;
    // Index 0 gives <stem>1; widening first keeps INT_MAX + 1 from overflowing.
    return stem + std::to_string(static_cast<long long>(index) + 1);
}

}  // namespace kst
