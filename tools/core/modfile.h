// A module file as text: found under the root with the active profile,
// read once, its values looked up by the library, its lines changed one
// key at a time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/module.h"

namespace tool {

// The path of the module file under the root, with the active profile
// (the file cfg_open() and cfg_save() use).
std::string module_path(const Module &m);

class ModuleText {
  public:
    // Reads the module's file; a missing file reads as empty (exists()
    // false). Throws Failure with the system's reason when it cannot be
    // read.
    explicit ModuleText(const Module &m);
    ModuleText(const ModuleText &) = delete;
    ModuleText &operator=(const ModuleText &) = delete;

    bool exists() const { return exists_; }
    const std::string &text() const { return text_; }
    // The value of key as the library's lookup reads it from this text;
    // false when no line sets it.
    bool value(const std::string &key, std::string &out) const;
    // The keys of settings lines that the module's table does not know, in
    // file order (each once).
    std::vector<std::string> unknown_keys() const;

  private:
    const Module &m_;
    Stream f_;
    bool exists_ = false;
    std::string text_;
};

// The text with the line of every key in changed (as "KEY=value", one line
// each) put in place of that key's first line, or appended when no line
// sets it; every other line stays as it is.
std::string replace_lines(const std::string &text, const std::vector<std::string> &changed);

}  // namespace tool
