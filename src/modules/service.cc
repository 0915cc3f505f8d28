/*
 * Runs init scripts by name and action: both restart() overloads call service_ok() inside guard()
 * with 0 as the fallback, and the indexed one first gets its script name from numbered().
 */
#include "modules/service.h"

#include "heron.h"
#include "store/guard.h"
#include "store/internal.h"

namespace kst {

std::string service_path(const std::string &name) {
    return sys_path("/etc/rc.d/init.d/" + name);
}

int service_status(const std::string &name, const char *action) {
    std::string path = service_path(name);
    // A null action means no argument at all, not an empty one.
    if (action) return process_exec(path.c_str(), action, static_cast<char *>(nullptr));
    return process_exec(path.c_str(), static_cast<char *>(nullptr));
}

int restart(const char *name) noexcept {
    return guard(0, [&] { return service_ok(name); });
}

int restart(const char *stem, int index, const char *action) noexcept {
    return guard(0, [&] { return service_ok(numbered(stem, index), action); });
}

std::string numbered(const std::string &stem, int index) {
    if (index < 0) return stem;
    // Index 0 gives <stem>1; the wider type holds INT_MAX + 1.
    return stem + std::to_string(static_cast<long long>(index) + 1);
}

}  // namespace kst
