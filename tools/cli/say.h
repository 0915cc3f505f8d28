// What the tool writes, through stdio only: lines for people on standard
// error (each beginning with "kestrel: "), and what a printer that takes a
// std::ostream writes, on standard output. No translation unit of the tool
// includes <iostream>, whose static set-up every process would pay for.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tool {

// "kestrel: TEXT" on standard error, a line each.
void say(const std::string &text);
void say(const std::vector<std::string> &texts);

// Runs print on a stream whose text then goes to standard output, after
// what printf wrote before.
void print_out(const std::function<void(std::ostream &)> &print);

}  // namespace tool
