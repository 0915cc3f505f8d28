#include "util/text.h"

#include <string>

namespace kst {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    // Room for lines of 32 bytes on average, so that the usual text needs
    // no reallocation (each would copy every view so far).
    out.reserve(text.size() / 32 + 1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

void cr_to_lf(std::string &text) {
    for (char &c : text)
        if (c == '\r') c = '\n';
}

}  // namespace kst
