/*
 * Turns what a user gives for a key into the text the file stores, finds the label of a stored
 * value, and tells from a key's name whether it is secret. stored_form() tries the switch words
 * first and then the key's choice list, which label_of() searches in the other direction. A list
 * ends at the row without a label, and its numeric flag tells which member of a row's value is in
 * use. No function keeps state between calls.
 */
#include "core/value.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text.h"

namespace tool {

// ---- Values -------------------------------------------------------------

const char *kind_name(cfg_type kind) {
    switch (kind) {
        case CFG_STR: return "str";
        case CFG_INT: return "int";
        case CFG_INT_ZERO: return "int_zero";
        case CFG_INTS: return "ints";
        case CFG_IP: return "ip";
        case CFG_NET: return "net";
        case CFG_IP6: return "ip6";
        case CFG_NET6: return "net6";
        default: break;
    }
    return "?";
}

bool is_switch(const Key &k) {
    if (k.info && k.info->meaning == CFG_MEAN_BOOL) return true;
    // A list of just 0 "no" and 1 "yes" (or disabled/enabled) is one too.
    const cfg_serve *s = k.serve;
    // The order of the tests matters: a row is looked at only once the one before it has a label,
    // so nothing is read past the end of a shorter list.
    if (!s || !s->numeric || !s->list[0].label || !s->list[1].label || s->list[2].label)
        return false;
    // Finds the row by its value, so the list may give 1 before 0.
    auto word = [&](uintptr_t v, const char *a, const char *b) {
        for (const cfg_choice *c = s->list; c->label; c++)
            if (c->value.num == v) return strcmp(c->label, a) == 0 || strcmp(c->label, b) == 0;
        return false;
    };
    return word(0, "no", "disabled") && word(1, "yes", "enabled");
}

std::optional<std::string> switch_value(const std::string &given) {
    std::string w;
    for (char c : given) w += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (w == "on" || w == "yes" || w == "true") return std::string("1");
    if (w == "off" || w == "no" || w == "false") return std::string("0");
    return std::nullopt;
}

std::optional<std::string> stored_form(const Key &k, const std::string &given, std::string &why) {
    // A switch given as "1" is none of the words and falls through to the list, or without one is
    // returned as given.
    if (is_switch(k))
        if (auto v = switch_value(given)) return v;
    const cfg_serve *s = k.serve;
    if (!s) return given;
    auto stored = [&](const cfg_choice *c) {
        return s->numeric ? std::to_string(c->value.num)
                          : std::string(c->value.str ? c->value.str : "");
    };
    // Stored values first: some labels are numbers of other rows.
    for (const cfg_choice *c = s->list; c->label; c++) {
        uint32_t n;
        // n is read only after a successful parse. An empty value matches the 0 row only for
        // CFG_INT keys.
        if (s->numeric ? (tool::parse_u32(given, n) && n == c->value.num) ||
                             (given.empty() && c->value.num == 0 && k.row->type == CFG_INT)
                       : given == stored(c))
            return given;
    }
    // Labels must match exactly, case included: "enabled" for ETH_BOOTPROTO gives "dhcp".
    for (const cfg_choice *c = s->list; c->label; c++)
        if (given == c->label) return stored(c);
    why = "not one of its choices:";
    for (const cfg_choice *c = s->list; c->label; c++) {
        std::string v = stored(c);
        why += " " + (v.empty() ? std::string("\"\"") : v) + " (" + c->label + ")";
        // Reading c[1] stays within the list, since a labelled row is followed at least by the end
        // row.
        if (c[1].label) why += ",";
    }
    return std::nullopt;
}

std::optional<std::string> label_of(const Key &k, const std::string &stored) {
    const cfg_serve *s = k.serve;
    if (!s) return std::nullopt;
    // Starts at 0 so that an empty value finds the 0 row. Without the number flag, "x" could match
    // that row too.
    uint32_t n = 0;
    // An unset number is 0; a number is compared only when it is one.
    bool number = stored.empty() || tool::parse_u32(stored, n);
    for (const cfg_choice *c = s->list; c->label; c++) {
        if (s->numeric ? number && n == c->value.num : stored == (c->value.str ? c->value.str : ""))
            return std::string(c->label);
    }
    return std::nullopt;
}

// ---- Secrets ------------------------------------------------------------

bool secret_by_name(const std::string &key) {
    static const char *const words[] = {"PASSWORD",  "PASS",    "PASSPHRASE", "PSK",
                                        "WPAPSK",    "PRIVKEY", "SECRET",     "PIN",
                                        "COMMUNITY", "WEPKEY",  "PASSWD"};
    std::vector<std::string> parts;
    std::string cur;
    // The added "_" closes the last word, which would otherwise never reach parts.
    for (char c : key + "_") {
        if (c == '_') {
            // Instance and element numbers do not change a word's meaning.
            while (!cur.empty() && cur.back() >= '0' && cur.back() <= '9') cur.pop_back();
            // IPSEC_PSK_3 gives IPSEC, PSK and an empty part, which matches no word. Whole parts
            // are compared, so PASSAGE is not taken for PASS.
            parts.push_back(tool::upper(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    for (size_t i = 0; i < parts.size(); i++) {
        for (const char *w : words)
            if (parts[i] == w) return true;
        // LOCAL_KEY: the own private key (KEY_LIFE, KEY_TYPE are not).
        if (parts[i] == "KEY" && i > 0 && parts[i - 1] == "LOCAL") return true;
    }
    return false;
}

// ---- Base64 -------------------------------------------------------------

std::optional<std::string> base64_decode(const std::string &text) {
    // Stored Base64 is one line without blanks, and the text it encodes is
    // a C string.
    if (text.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    std::string out;
    // "AAE=" is valid Base64 but decodes to the bytes 0 and 1, so it is refused as text.
    if (!tool::base64_decode(text, out) || out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

}  // namespace tool
