#include "core/view.h"

#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "core/hooks.h"
#include "core/check.h"
#include "core/modfile.h"
#include "core/plain_form.h"
#include "core/value.h"

namespace tool {

std::string one_line(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

namespace {

// A key that no table describes: its text as stored, secret by its name.
Shown untabled(const ModuleText &file, const std::string &key, bool secrets) {
    Shown s;
    s.key = key;
    s.kind = "str";
    file.value(key, s.value);
    if (!secrets && secret_by_name(key) && !s.value.empty()) {
        s.value = kMask;
        s.masked = true;
    }
    return s;
}

}  // namespace

std::vector<Shown> shown_values(const Module &m, bool secrets) {
    // The values as the file stores them, never as a record would turn
    // them: a malformed value is shown as it is, with its flag.
    ModuleText file(m);
    std::vector<Problem> problems = check_values(m, stored_values(m, file));
    std::vector<Shown> out;
    for (const Key &k : m.keys) {
        Shown s;
        s.key = k.name;
        s.kind = kind_name(k.row->type);
        std::string stored;
        file.value(k.name, stored);
        s.value = stored;
        if (k.base64()) {
            PlainForm plain = plain_form(stored);
            if (plain.kind == PlainForm::kText) {
                s.value = plain.text;
            } else if (plain.kind == PlainForm::kBinary) {
                s.value = binary_note(plain.bytes);
                s.binary = true;
                s.bytes = plain.bytes;
            } else {
                s.bad_base64 = true;
            }
        }
        // An empty value is unset rather than a value outside the list.
        auto label = label_of(k, stored);
        if (k.serve && !(stored.empty() && !label)) {
            s.listed = true;
            s.label = label;
        }
        for (const Problem &p : problems) {
            if (p.key != k.name) continue;
            // A value outside its list is flagged as such already.
            if (s.listed && !s.label &&
                p.rule == cfg_value_check(m.entry, k.name.c_str(), stored.c_str()))
                continue;
            s.problems.push_back(p.rule);
        }
        if (!secrets && k.secret() && !s.value.empty()) {
            s.value = kMask;
            s.masked = true;
        }
        out.push_back(std::move(s));
    }
    // Keys of a newer firmware or a hand edit: shown, never dropped.
    for (const std::string &key : file.unknown_keys()) {
        out.push_back(untabled(file, key, secrets));
        out.back().known = false;
        out.back().kind.clear();
    }
    return out;
}

std::vector<Shown> raw_values(const Module &m, bool secrets) {
    ModuleText file(m);
    std::vector<Shown> out;
    // Without a table every key of the file is one the table does not name.
    for (const std::string &key : file.unknown_keys()) out.push_back(untabled(file, key, secrets));
    return out;
}

}  // namespace tool
