#include "core/view.h"

#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "core/hooks.h"
#include "core/modfile.h"
#include "core/value.h"

namespace tool {

std::string one_line(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

std::vector<Shown> shown_values(const Module &m, bool secrets) {
    // The values as the file stores them, never as a record would turn
    // them: a malformed value is shown as it is, with its flag.
    ModuleText file(m);
    std::vector<Shown> out;
    for (const Key &k : m.keys) {
        Shown s;
        s.key = k.name;
        s.kind = kind_name(k.row->type);
        std::string stored;
        file.value(k.name, stored);
        s.value = stored;
        if (is_encoded(m, k)) {
            if (auto plain = base64_decode(stored)) s.value = *plain;
            else s.bad_base64 = true;
        }
        // An empty value is unset rather than a value outside the list.
        auto label = label_of(k, stored);
        if (k.serve && !(stored.empty() && !label)) {
            s.listed = true;
            s.label = label;
        }
        if (!secrets && is_secret(k.name) && !s.value.empty()) {
            s.value = kMask;
            s.masked = true;
        }
        out.push_back(std::move(s));
    }
    // Keys of a newer firmware or a hand edit: shown, never dropped.
    for (const std::string &key : file.unknown_keys()) {
        Shown s;
        s.key = key;
        s.known = false;
        file.value(key, s.value);
        if (!secrets && is_secret(key) && !s.value.empty()) {
            s.value = kMask;
            s.masked = true;
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<Shown> raw_values(const Module &m, bool secrets) {
    FILE *f = cfg_open(m.entry->file, nullptr, "r");
    if (!f) throw Failure(std::string("cannot read ") + m.entry->file);
    std::string text = content_load(f);
    std::vector<Shown> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        start = nl + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        Shown s;
        s.key = line.substr(0, eq);
        s.kind = "str";
        char *v = cfg_get_str(f, s.key.c_str());
        s.value = v ? v : "";
        free(v);
        if (!secrets && is_secret(s.key) && !s.value.empty()) {
            s.value = kMask;
            s.masked = true;
        }
        out.push_back(std::move(s));
    }
    cfg_close(f);
    return out;
}

}  // namespace tool
