/*
 * Looks up a list of keys in one module's file and prints their values in the order asked, as
 * plain text or as one JSON array. Each key passes the module's table, the file, Base64 decoding
 * and masking, in that order, and leaves a Got, a refusal or both. Output is chosen only after the
 * loop: the refusals with kFail if there are some, else the collected values.
 */
#include "get_cmd.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/error.h"
#include "core/module.h"
#include "core/plain_form.h"
#include "core/suggest.h"
#include "core/value.h"
#include "kestrel.h"
#include "say.h"

namespace tool {
namespace {

using json_t = nlohmann::ordered_json;

// One key's value as get reports it.
struct Got {
    std::string key, value;
    bool present = false;  // the file has the key
    // masked is set only when the mask really replaced a value; a secret that is empty, or printed
    // with --secrets, has secret alone.
    bool secret = false, masked = false;
    bool binary = false;
    size_t bytes = 0;
};

// Invalid UTF-8 in a stored value is replaced instead of making dump throw.
std::string dump(const json_t &j) {
    return j.dump(-1, ' ', false, json_t::error_handler_t::replace);
}

}  // namespace

int cmd_get(const std::string &name, const std::vector<std::string> &keys, bool stored,
            bool secrets, bool json) {
    Module m = module_or_fail(name);
    FILE *f = cfg_open(m.entry->file, nullptr, "r");
    // Every key is looked up before anything is printed: with one unknown
    // key nothing is, so a script reading by position is never misaligned.
    std::vector<Got> got;
    std::vector<std::string> refused;
    for (const std::string &key : keys) {
        Got g;
        g.key = key;
        const Key *k = nullptr;
        if (m.has_table()) {
            k = m.find(key);
            if (!k) {
                refused.push_back(key + " is not a key of " + m.entry->file +
                                  did_you_mean(key, key_names(m)));
                continue;
            }
            // The table's spelling of the name is used from here on, for the lookup and in the
            // output.
            g.key = k->name;
        }
        char *v = f ? cfg_get_str_null(f, g.key.c_str()) : nullptr;
        if (!v && !m.has_table()) {
            refused.push_back(key + " is not in " + m.entry->file);
            continue;
        }
        // A key the table knows but the file lacks is no error: it prints as an empty line, and in
        // JSON as "" with "present": false. Without a table nothing vouches for the key, so it was
        // refused above.
        g.present = v != nullptr;
        g.value = v ? v : "";
        free(v);
        g.secret = k ? k->secret() : secret_by_name(g.key);
        if (k && k->base64() && !stored) {
            PlainForm p = plain_form(g.value);
            if (p.kind == PlainForm::kText) {
                g.value = p.text;
            } else if (p.kind == PlainForm::kBinary) {
                g.binary = true;
                g.bytes = p.bytes;
                g.value.clear();
                // JSON can say that a value is binary (null plus its size); plain output has no
                // way to, so there the key is refused.
                if (!json)
                    refused.push_back(g.key + " holds binary data (" + binary_note(p.bytes) +
                                      "), which has no plain form; kestrel get --stored prints "
                                      "its Base64");
            } else if (!json) {
                refused.push_back(g.key + " is not valid Base64 in " + m.entry->file +
                                  "; kestrel get --stored prints it as stored");
            }
        }
        // Masking comes after decoding, which needs the real value. An empty secret stays empty,
        // so that an unset one can be told from a set one.
        if (g.secret && !secrets && !g.value.empty()) {
            g.value = kMask;
            g.masked = true;
        }
        got.push_back(std::move(g));
    }
    cfg_close(f);
    if (!refused.empty()) {
        say(refused);
        return kFail;
    }
    if (json) {
        json_t out = json_t::array();
        for (const Got &g : got) {
            json_t o = {{"key", g.key},
                        {"value", g.binary ? json_t() : json_t(g.value)},
                        {"secret", g.secret}};
            if (g.masked) o["masked"] = true;
            if (g.binary) {
                o["binary"] = true;
                o["bytes"] = g.bytes;
            }
            if (!g.present) o["present"] = false;
            out.push_back(std::move(o));
        }
        printf("%s\n", dump(out).c_str());
        return 0;
    }
    bool any_masked = false;
    for (const Got &g : got) {
        printf("%s\n", g.value.c_str());
        any_masked = any_masked || g.masked;
    }
    if (any_masked)
        say(std::string("secrets are shown as ") + kMask + "; --secrets prints them");
    return 0;
}

}  // namespace tool
