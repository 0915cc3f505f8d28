// The one place where the tool knows individual modules: which hooks each
// has, how they are called and which fields its pre-save hook encodes.
#pragma once

#include <string>
#include <vector>

namespace tool {

// How a module's change hook is called.
enum class ChangeArg {
    none,      // no argument: called once
    index,     // an instance index; -1 for the module-wide script
    record,    // the loaded record
    exit_code, // an exit-code pointer and an instance index (one radio)
    number,    // the instance number, index + 1, unchanged into the name
};

struct ModuleHooks {
    const char *file;
    // Keys outside "%s" index groups belong to instance n - 1 when they
    // begin with stem, the number n and "_" (ETH2_...), to instance 0 when
    // they begin with stem and "_" (ETH_...). nullptr: all module-wide.
    const char *stem;
    // Keys whose stored form is Base64 (the pre-save hook encodes them).
    std::vector<std::string> encoded;
    // Prepares one instance for saving (per_instance), or the whole record.
    void (*pre_save)(void *rec, int instance);
    bool per_instance;
    // Turns the loaded (stored) form into the edited form the pre-save
    // hook expects, for the keys not set by the user.
    void (*edit_form)(void *rec, const std::vector<std::string> &set_keys);
    int (*on_change)(void *rec, int arg, int *exit_code);
    ChangeArg arg;
    int (*pre_change)(int index);  // IPsec: stop before the save
    int (*post_change)(int index); // IPsec: start after the save
};

// The hooks of the module file, or nullptr.
const ModuleHooks *hooks_for(const char *file);

}  // namespace tool
