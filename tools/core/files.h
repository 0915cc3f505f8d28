// Small text and directory helpers of the tool's shared layer.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace tool {

// A fixed path of the system ("/etc/settings", "/var/run", ...) below the
// library's root: the one place the tool composes them.
std::string root_path(std::string_view fixed);
// Lines without their "\n" (and a "\r" before it); no empty last line.
std::vector<std::string> split_lines(const std::string &text);
// A settings stream of the library, closed with cfg_close() on every path.
struct StreamCloser {
    void operator()(FILE *f) const;
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

// All of f into out; false on a read error.
bool read_stream(FILE *f, std::string &out);
// The whole file into out, read through the library (kestrel/io.h); false
// with errno set when it cannot be read.
bool read_file(const std::string &path, std::string &out);
// What a file of this mode is, for messages: "a directory", "a FIFO", ...
const char *file_kind(mode_t mode);
// Entries of a directory of the given type, sorted (readdir order varies).
std::vector<std::string> entries(const std::string &dir, bool dirs);

}  // namespace tool
