// How the tool's shared layer reports a failure: a text for the user and
// the exit status a command ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace tool {

constexpr int kFail = 1;   // a command failed or refused a value
constexpr int kUsage = 2;  // the command line asked for something that does not exist

struct Failure : std::runtime_error {
    int status;
    explicit Failure(const std::string &what, int s = kFail)
        : std::runtime_error(what), status(s) {}
};

}  // namespace tool
