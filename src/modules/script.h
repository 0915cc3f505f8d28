// Running the firmware's service scripts (/etc/rc.d/init.d/<name>) from the
// module hooks.
#pragma once

#include <string>

namespace kst {

// The path of /etc/rc.d/init.d/<name> under the library's root.
std::string script_path(const std::string &name);

// Runs the script <name> with one action argument, or none when action is
// null, waits for it and returns its wait status.
int script_status(const std::string &name, const char *action);

// 1 when the script's wait status is 0, else 0.
inline int script_ok(const std::string &name, const char *action = "restart") {
    return script_status(name, action) == 0 ? 1 : 0;
}

// script_ok() for a fixed script name and action that never throws: a call
// that cannot even be built (out of memory) counts as a failed run.
int run_script(const char *name, const char *action = "restart") noexcept;
// The same for the script of instance index (see numbered_script()).
int run_numbered_script(const char *stem, int index, const char *action = "restart") noexcept;

// The script of instance index: <stem><index + 1>, or <stem> itself for a
// negative index (the module-wide script).
std::string numbered_script(const std::string &stem, int index);

// The exit code of a wait status: bits 8 to 15 when the low seven bits are
// 0, else 0.
inline int exit_code(int status) { return (status & 0x7F) == 0 ? (status >> 8) & 0xFF : 0; }

}  // namespace kst
