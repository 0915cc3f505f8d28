/*
 * Finds one key, in the module named or else in the first module that has it, and tells what it
 * means and what it holds. The catalogue's texts, the value rule, the choices and the condition
 * are gathered first, then the stored value is read, decoded and masked. Only after that do the
 * JSON and the plain output part ways, so both show the same masked value. A key that is not found
 * ends in a Failure with suggestions before anything is printed.
 */
#include "describe_cmd.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/error.h"
#include "core/module.h"
#include "core/plain_form.h"
#include "core/suggest.h"
#include "core/value.h"
#include "core/view.h"
#include "kestrel.h"
#include "kestrel/check.h"

namespace tool {
namespace {

using json_t = nlohmann::ordered_json;

// The result always has at least one entry: null and "" both give one empty string. Empty pieces
// are kept, so "a||b" gives "a", "" and "b" and positions still match the list they describe.
std::vector<std::string> split_bar(const char *s) {
    std::vector<std::string> out(1);
    for (; s && *s; s++) {
        if (*s == '|')
            out.emplace_back();
        else
            out.back() += *s;
    }
    return out;
}

// The key of the row pattern for the same number as key (ETH_DHCP_STAT_MAC3
// and "ETH_DHCP_STAT_ENABLED" or "FW_PRE_RULE%u_ENABLED").
std::string same_instance(const char *row_pattern, const std::string &key,
                          const std::string &pattern) {
    std::string want = row_pattern;
    size_t at = want.find('%');
    size_t own = pattern.find('%');
    // A pattern without a number needs no filling in: the row pattern is then taken as the key's
    // name.
    if (at == std::string::npos || own == std::string::npos) return want;
    // The +2 skips "%u", so the placeholder must be exactly two characters long.
    std::string pre = pattern.substr(0, own), post = pattern.substr(own + 2);
    // The number is what remains of key between the two fixed parts, so key must match pattern.
    // With FW_PRE_RULE%u_PORT and FW_PRE_RULE12_PORT, 18 - 11 - 5 leaves 2 characters, "12", and
    // the row pattern FW_PRE_RULE%u_ENABLED becomes FW_PRE_RULE12_ENABLED.
    std::string number = key.substr(pre.size(), key.size() - pre.size() - post.size());
    return want.substr(0, at) + number + want.substr(at + 2);
}

// value is what the file stores, label comes from the key's own list, and display is the
// catalogue's wording, empty when it has none.
struct Choice {
    std::string value, label, display;
};

std::vector<Choice> choices_of(const Key &k, const cfg_key_text *t) {
    std::vector<Choice> out;
    if (!k.serve) return out;
    std::vector<std::string> shown = split_bar(t ? t->choice_labels : nullptr);
    size_t i = 0;
    // The list ends at the entry with a null label. i runs along with it, because the catalogue's
    // labels are matched to the choices by position.
    for (const cfg_choice *c = k.serve->list; c->label; c++, i++) {
        Choice ch;
        // numeric decides which member of value is read. A null string becomes "", as a
        // std::string cannot be built from a null pointer.
        ch.value = k.serve->numeric ? std::to_string(c->value.num)
                                    : std::string(c->value.str ? c->value.str : "");
        ch.label = c->label;
        if (t && t->choice_labels && i < shown.size()) ch.display = shown[i];
        out.push_back(std::move(ch));
    }
    return out;
}

// "static (disabled)" for a stored value of key k.
std::string with_label(const Key &k, const std::string &v) {
    // A label from the key's list goes before the on/off wording. An empty value is written as ""
    // so that it can be seen; a switch holding anything but 1 or 0 gets no suffix.
    auto l = label_of(k, v);
    if (l) return (v.empty() ? std::string("\"\"") : v) + " (" + *l + ")";
    if (is_switch(k)) return v + (v == "1" ? " (on)" : v == "0" ? " (off)" : "");
    return v.empty() ? std::string("\"\"") : v;
}

}  // namespace

// words must not be empty, which the command table ensures with its minimum of one. Returns 0; an
// unknown key is thrown as a Failure.
int cmd_describe(const std::vector<std::string> &words, bool json) {
    std::optional<Module> mod;
    const Key *k = nullptr;
    std::string key = words.back();
    std::vector<Module> mods = all_modules();
    if (words.size() > 1) {
        mod = module_or_fail(words[0]);
        k = mod->find(key);
        if (!k)
            throw Failure(key + " is not a key of " + mod->entry->file +
                          did_you_mean(key, key_names(*mod)));
    } else {
        std::vector<std::string> all;
        for (const Module &m : mods) {
            if (const Key *found = m.find(key)) {
                // When several modules have the key, the first in the order of all_modules wins.
                // mod is a copy, so the key is looked up again in it and k points into mod rather
                // than into mods; mod must not be assigned again after this.
                mod = m;
                k = mod->find(found->name);
                break;
            }
        }
        if (!k) {
            for (const Module &m : mods)
                for (const Key &x : m.keys) all.push_back(x.name);
            throw Failure(key + " is not a key of any module" + did_you_mean(key, all));
        }
    }
    const Module &m = *mod;
    const cfg_module_text *mt = cfg_module_text_find(m.entry);
    const cfg_key_text *t = cfg_key_text_find(m.entry, k->name.c_str());
    const char *meaning = k->info ? cfg_meaning_name(k->info->meaning) : nullptr;
    // The rule the library checks the value by, worded as it reports it: the
    // answer to the first of a few values that break the usual bounds (a
    // small number for an MTU, a large one for ports and prefixes, a control
    // character for numbers and texts).
    const char *rule = nullptr;
    // rule keeps the first complaint and stays null when all three probes are accepted. The "?" is
    // no hex digit, so it ends the \x01 escape and the last probe is a control character followed
    // by a question mark.
    for (const char *probe : {"1", "65536", "\x01?"})
        if ((rule = cfg_value_check(m.entry, k->name.c_str(), probe))) break;
    std::vector<Choice> choices = choices_of(*k, t);
    std::optional<Key> when;
    std::vector<std::string> when_values;
    bool negated = false;
    if (t && t->when_pattern) {
        std::string wk = same_instance(t->when_pattern, k->name, t->pattern);
        if (const Key *w = m.find(wk)) when = *w;
        const char *vals = t->when_values;
        // A leading "!" turns the whole list around, not just its first value: "!0|2" means
        // neither 0 nor 2.
        negated = vals[0] == '!';
        when_values = split_bar(negated ? vals + 1 : vals);
    }

    // The current value, as get shows it: plain form, secrets masked.
    FILE *f = cfg_open(m.entry->file, nullptr, "r");
    // A file that cannot be opened and a key that is not in it both leave raw null, and the value
    // is then reported as not in the file. raw belongs to this function, which copies it before
    // freeing it.
    char *raw = f ? cfg_get_str_null(f, k->name.c_str()) : nullptr;
    cfg_close(f);
    std::optional<std::string> value;
    if (raw) value = raw;
    free(raw);
    std::string value_note;
    // Only decoded text replaces the value. For binary or invalid data value_note is set, and both
    // outputs show that note instead of the value.
    if (value && k->base64()) {
        PlainForm p = plain_form(*value);
        if (p.kind == PlainForm::kText) value = p.text;
        if (p.kind == PlainForm::kBinary) value_note = binary_note(p.bytes);
        if (p.kind == PlainForm::kInvalid) value_note = "not valid Base64";
    }
    // Masking comes after decoding, so it also covers the plain text. An empty secret is left as
    // it is, which shows that none is set.
    bool masked = value && k->secret() && !value->empty();
    if (masked) value = kMask;

    if (json) {
        json_t o;
        // Turns a missing text into JSON null; a null pointer must not reach the string
        // constructor.
        auto text = [](const char *s) { return s ? json_t(s) : json_t(); };
        o["key"] = k->name;
        o["module"] = m.name;
        o["title"] = text(mt ? mt->title : nullptr);
        o["area"] = text(mt ? mt->area : nullptr);
        o["label"] = text(t ? t->label : nullptr);
        o["help"] = text(t ? t->help : nullptr);
        o["section"] = text(t ? t->section : nullptr);
        o["kind"] = kind_name(k->row->type);
        o["meaning"] = text(meaning);
        o["unit"] = text(t ? t->unit : nullptr);
        o["rule"] = text(rule);
        json_t cs = json_t::array();
        for (const Choice &c : choices) {
            json_t j = {{"value", c.value}, {"label", c.label}};
            if (!c.display.empty()) j["display"] = c.display;
            cs.push_back(std::move(j));
        }
        // null means the key has no list of choices, which differs from an empty array.
        o["choices"] = k->serve ? cs : json_t();
        if (when) {
            o["when"] = {{"key", when->name}, {"values", when_values}, {"negated", negated}};
        } else {
            o["when"] = nullptr;
        }
        o["secret"] = k->secret();
        o["base64"] = k->base64();
        o["derived"] = k->derived();
        // null stands for a key not in the file as well as for a value that cannot be shown as
        // text; value_note is present only in the second case.
        o["value"] = value && value_note.empty() ? json_t(*value) : json_t();
        if (masked) o["masked"] = true;
        if (!value_note.empty()) o["value_note"] = value_note;
        // Stored values may hold bytes that are not UTF-8. The replace handler substitutes them,
        // where the default would throw.
        printf("%s\n", o.dump(2, ' ', false, json_t::error_handler_t::replace).c_str());
        return 0;
    }

    auto line = [](const char *name, const std::string &v) {
        printf("  %-9s %s\n", name, v.c_str());
    };
    printf("%s\n", k->name.c_str());
    line("module:", m.name + (mt ? std::string(" (") + mt->title + ", " + mt->area + ")" : ""));
    if (t) {
        line("label:", t->label);
        line("help:", t->help);
        line("section:", t->section);
    }
    line("kind:", kind_name(k->row->type));
    if (meaning) line("meaning:", meaning);
    if (t && t->unit) line("unit:", t->unit);
    if (!choices.empty()) {
        line("values:", "one of");
        for (const Choice &c : choices)
            printf("    %-12s %s%s\n", c.value.empty() ? "\"\"" : c.value.c_str(), c.label.c_str(),
                   c.display.empty() ? "" : ("  (" + c.display + ")").c_str());
    } else if (rule) {
        line("values:", rule);
    } else {
        line("values:", "any text on one line");
    }
    if (when) {
        // The values are joined by "or" in both forms: 0 and 2 give "is 0 or 2", or "is not 0 or
        // 2" when negated, each with its label if it has one.
        std::string cond = when->name + (negated ? " is not " : " is ");
        for (size_t i = 0; i < when_values.size(); i++)
            cond += (i ? " or " : "") + with_label(*when, when_values[i]);
        line("applies:", "when " + cond);
    } else {
        line("applies:", "always");
    }
    std::string flags;
    if (k->secret()) flags += "secret (shown masked)";
    if (k->base64())
        flags +=
            std::string(flags.empty() ? "" : ", ") + "Base64 in the file; set takes the plain form";
    if (k->derived())
        flags += std::string(flags.empty() ? "" : ", ") + "derived by the module; not set by hand";
    if (!flags.empty()) line("flags:", flags);
    if (!value)
        line("value:", "(not in " + std::string(m.entry->file) + ")");
    else if (!value_note.empty())
        line("value:", value_note);
    else
        line("value:", k->serve || is_switch(*k) ? with_label(*k, *value)
                                                 : (value->empty() ? "\"\"" : one_line(*value)));
    return 0;
}

}  // namespace tool
