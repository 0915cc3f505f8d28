// Templates and static files compiled into the program, so the board needs
// no files besides the binary.
#pragma once

#include <string_view>
#include <vector>

namespace web {

struct Asset {
    std::string_view name;  // "layout.mustache", "static/style.css", ...
    std::string_view data;
};

const std::vector<Asset> &assets();

}  // namespace web
