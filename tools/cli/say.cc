#include "say.h"

#include <cstdio>
#include <sstream>

namespace tool {

void say(const std::string &text) {
    std::string line = "kestrel: " + text + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
}

void say(const std::vector<std::string> &texts) {
    for (const std::string &t : texts) say(t);
}

void print_out(const std::function<void(std::ostream &)> &print) {
    std::ostringstream out;
    print(out);
    const std::string text = out.str();
    fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace tool
