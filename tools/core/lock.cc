/*
 * Turns a null lock from the library into a Failure carrying the errno text, so a caller that gets
 * a Lock back holds it until release() or the end of its scope.
 */
#include "core/lock.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"

namespace tool {

Lock Lock::module(const char *file) {
    cfg_lock *l = cfg_lock_module(file, 1);
    if (!l)
        throw Failure("cannot lock " + std::string(file) +
                      " against other writers: " + strerror(errno) + "; nothing written");
    return Lock(l);
}

Lock Lock::config() {
    cfg_lock *l = cfg_lock_config(1);
    if (!l)
        throw Failure(std::string("cannot lock the configuration against other writers: ") +
                      strerror(errno) + "; nothing changed");
    return Lock(l);
}

}  // namespace tool
