#include "suggest_cmd.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/suggest.h"

namespace tool {

int refuse_unknown_command(const CLI::App &app, int argc, char **argv) {
    std::vector<std::string> names;
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        names.push_back(sub->get_name());
    for (int i = 1; i < argc; i++) {
        std::string w = argv[i];
        if (w == "--root") {
            i++;
            continue;
        }
        if (w.empty() || w[0] == '-') continue;
        for (const std::string &n : names)
            if (n == w) return -1;
        std::cerr << "kestrel: no command " << w << did_you_mean(w, names)
                  << " (see kestrel --help)\n";
        return kUsage;
    }
    return -1;
}

}  // namespace tool
