#include "words.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/value.h"
#include "kestrel.h"

namespace web {

namespace {

bool ends_with(const std::string &s, const char *tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The value in values, or empty.
std::string value_of(const Current &values, const std::string &key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

// The key of the same instance as k whose row has pattern, or nullptr.
const tool::Key *sibling(const tool::Module &m, const tool::Key &k, const char *pattern) {
    for (const tool::Key &o : m.keys)
        if (o.instance == k.instance && o.row->name && strcmp(o.row->name, pattern) == 0)
            return &o;
    return nullptr;
}

// when_values: stored values separated by '|'; a leading '!' turns it
// into "any value but these".
bool value_matches(const std::string &value, const char *when_values, bool &negated,
                   std::vector<std::string> &listed) {
    std::string all = when_values;
    negated = !all.empty() && all[0] == '!';
    if (negated) all.erase(0, 1);
    bool found = false;
    size_t pos = 0;
    while (true) {
        size_t bar = all.find('|', pos);
        std::string one = all.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        listed.push_back(one);
        if (one == value) found = true;
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return negated ? !found : found;
}

bool applies_at(const tool::Module &m, const tool::Key &k, const Current &values,
                std::string *why, int depth) {
    const cfg_key_text *t = cfg_key_text_find(m.entry, k.name.c_str());
    if (!t || !t->when_pattern || !t->when_values || depth > 8) return true;
    const tool::Key *ctl = sibling(m, k, t->when_pattern);
    if (!ctl) return true;  // nothing to decide by: shown
    // A field that depends on one that does not apply does not apply
    // either, for the same reason.
    if (!applies_at(m, *ctl, values, why, depth + 1)) return false;
    bool negated = false;
    std::vector<std::string> listed;
    bool ok = value_matches(value_of(values, ctl->name), t->when_values, negated, listed);
    if (!ok && why) {
        // In the words the field's list shows: "Method is EAP-TLS".
        bool truth = !ctl->serve && ctl->info && ctl->info->meaning == CFG_MEAN_BOOL;
        std::string shown;
        for (const std::string &v : listed) {
            auto label = tool::label_of(*ctl, v);
            if (truth && (v == "0" || v == "1")) label = v == "1" ? "on" : "off";
            std::string word = label ? *label : (v.empty() ? "not set" : v);
            shown += (shown.empty() ? "" : " or ") + word;
        }
        *why = "Used only when " + key_words(m, *ctl).label + (negated ? " is not " : " is ") +
               shown + ".";
    }
    return ok;
}

}  // namespace

std::string module_title(const tool::Module &m) {
    const cfg_module_text *t = cfg_module_text_find(m.entry);
    return t && t->title ? t->title : m.name;
}

std::string module_area(const tool::Module &m) {
    const cfg_module_text *t = cfg_module_text_find(m.entry);
    if (t && t->area)
        for (const char *const *a = CFG_AREAS; *a; a++)
            if (strcmp(*a, t->area) == 0) return *a;
    return "Other";
}

KeyWords key_words(const tool::Module &m, const tool::Key &k) {
    KeyWords w;
    const cfg_key_text *t = cfg_key_text_find(m.entry, k.name.c_str());
    w.has_label = t && t->label && *t->label;
    w.label = w.has_label ? t->label : k.name;
    if (t && t->help) w.help = t->help;
    if (t && t->unit) w.unit = t->unit;
    w.section = t && t->section && *t->section ? t->section : "Settings";
    return w;
}

bool applies(const tool::Module &m, size_t i, const Current &values, std::string *why) {
    return applies_at(m, m.keys.at(i), values, why, 0);
}

bool condition_of(const tool::Module &m, size_t i, std::string &key, std::string &values) {
    const tool::Key &k = m.keys.at(i);
    const cfg_key_text *t = cfg_key_text_find(m.entry, k.name.c_str());
    if (!t || !t->when_pattern || !t->when_values) return false;
    const tool::Key *ctl = sibling(m, k, t->when_pattern);
    if (!ctl) return false;
    key = ctl->name;
    values = t->when_values;
    return true;
}

InstanceState instance_state(const tool::Module &m, int instance, const Current &values) {
    InstanceState st;
    // An instance's own switch leads its keys ("IPSEC2_ENABLED"); later
    // *_ENABLED keys switch a part of it (its DHCP server, a rule). Its
    // description is the switch's twin ("IPSEC2_DESCRIPTION").
    auto first = std::find_if(m.keys.begin(), m.keys.end(),
                              [&](const tool::Key &k) { return k.instance == instance; });
    if (first == m.keys.end() || !ends_with(first->name, "_ENABLED")) return st;
    std::string v = value_of(values, first->name);
    if (v == "1")
        st.enabled = true;
    else if (v == "0" || v.empty())
        st.enabled = false;
    std::string twin = first->name.substr(0, first->name.size() - 8) + "_DESCRIPTION";
    for (const tool::Key &k : m.keys)
        if (k.instance == instance && k.name == twin) st.description = value_of(values, k.name);
    return st;
}

std::string instance_legend(const tool::Module &m, int instance, const InstanceState &st) {
    std::string out = module_title(m);
    if (instance >= 0 && m.instances() > 1)
        out += " " + std::to_string(instance + 1);
    else if (instance < 0 && m.instances() > 1)
        out += ": shared settings";
    std::string words = st.description;
    if (st.enabled) words += std::string(words.empty() ? "" : ", ") + (*st.enabled ? "enabled" : "disabled");
    if (!words.empty()) out += (instance < 0 && m.instances() > 1 ? ", " : ": ") + words;
    return out;
}

std::vector<int> instances_of(const tool::Module &m) {
    std::set<int> seen;
    for (const tool::Key &k : m.keys) seen.insert(k.instance);
    return {seen.begin(), seen.end()};
}

}  // namespace web
