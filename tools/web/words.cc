/*
 * Turns the catalogue's text tables into the words shown for a module: titles, key and choice
 * labels, instance legends, and the reason a field does not apply. The ModuleWords constructor
 * looks up the text of each key once and resolves its condition to the index of the key that
 * decides it. The values passed in must run parallel to the module's keys. applies follows the
 * chain of deciding keys, while state reads an instance's switch and description for legend to put
 * into words. words_of keeps one ModuleWords per catalogue entry.
 */
#include "words.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/value.h"
#include "kestrel.h"

namespace web {

namespace {

bool ends_with(const std::string &s, const char *tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// when_values: stored values separated by '|'; a leading '!' turns it
// into "any value but these".
bool value_matches(const std::string &value, const char *when_values, bool &negated,
                   std::vector<std::string> &listed) {
    // With "!a|b" the value "c" matches and "a" does not. An empty condition lists one empty
    // string, so it matches only an unset value. listed gets the values without the '!', for the
    // caller's message.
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

}  // namespace

// Finds the stored value's catalogue label, then swaps in the page's wording at the same position
// in the list. An unknown value stays nullopt, and a choice beyond the end of words.choices keeps
// the catalogue label.
std::optional<std::string> choice_label(const tool::Key &k, const KeyWords &words,
                                        const std::string &stored) {
    auto label = tool::label_of(k, stored);
    if (!label || !k.serve || words.choices.empty()) return label;
    size_t i = 0;
    for (const cfg_choice *c = k.serve->list; c->label; c++, i++)
        if (*label == c->label && i < words.choices.size()) return std::string(words.choices[i]);
    return label;
}

std::string module_title(const tool::Module &m) {
    const cfg_module_text *t = cfg_module_text_find(m.entry);
    return t && t->title ? t->title : m.name;
}

// Returns an area only if it is listed in CFG_AREAS, so a module with an unlisted area falls under
// "Other".
std::string module_area(const tool::Module &m) {
    const cfg_module_text *t = cfg_module_text_find(m.entry);
    if (t && t->area)
        for (const char *const *a = CFG_AREAS; *a; a++)
            if (strcmp(*a, t->area) == 0) return *a;
    return "Other";
}

ModuleWords::ModuleWords(const tool::Module &m)
    : m_(m), title_(module_title(m)), depends_(m.keys.size(), -1), when_(m.keys.size()) {
    const cfg_module_text *mt = cfg_module_text_find(m.entry);
    noun_ = mt && mt->instance && *mt->instance ? mt->instance : title_;
    // The key of each instance by its row's pattern, for the conditions.
    std::map<std::pair<int, std::string>, int> by_row;
    // The map is filled before any condition is resolved, so a key may depend on one that comes
    // after it. emplace keeps the first key if an instance repeats a row name.
    for (size_t i = 0; i < m.keys.size(); i++)
        by_row.emplace(std::make_pair(m.keys[i].instance, std::string(m.keys[i].row->name)),
                       static_cast<int>(i));
    words_.reserve(m.keys.size());
    for (size_t i = 0; i < m.keys.size(); i++) {
        const tool::Key &k = m.keys[i];
        const cfg_key_text *t = cfg_key_text_find(m.entry, k.name.c_str());
        KeyWords w;
        w.has_label = t && t->label && *t->label;
        // The fallback label is a view into m_'s own key name, so it is valid only while that name
        // stays in place.
        w.label = w.has_label ? std::string_view(t->label) : std::string_view(m_.keys[i].name);
        if (t && t->help) w.help = t->help;
        if (t && t->unit) w.unit = t->unit;
        w.section = t && t->section && *t->section ? t->section : "Settings";
        // Empty parts are kept so that positions still line up with the choice list: "A||C" gives
        // "A", "" and "C". A trailing '|' adds no further label.
        for (std::string_view all = t && t->choice_labels ? t->choice_labels : ""; !all.empty();) {
            size_t bar = all.find('|');
            w.choices.push_back(all.substr(0, bar));
            all = bar == std::string_view::npos ? std::string_view() : all.substr(bar + 1);
        }
        words_.push_back(std::move(w));
        if (t && t->when_pattern && t->when_values) {
            // The lookup stays within the key's own instance, so a switch of one tunnel does not
            // decide for another. A key naming itself is left without a condition, which would
            // otherwise recurse.
            auto it = by_row.find({k.instance, t->when_pattern});
            // Nothing to decide by: the field always applies.
            if (it != by_row.end() && it->second != static_cast<int>(i)) {
                depends_[i] = it->second;
                when_[i] = t->when_values;
            }
        }
    }
}

bool ModuleWords::applies(size_t i, const std::vector<std::string> &values,
                          std::string *why) const {
    return applies_at(i, values, why, 0);
}

// Checks the deciding key first, then this key's own condition, so why names the outermost
// condition that failed. It is left untouched when the field applies.
bool ModuleWords::applies_at(size_t i, const std::vector<std::string> &values, std::string *why,
                             int depth) const {
    int ctl = depends_.at(i);
    // The depth limit ends a cycle of conditions: the tenth nested call answers true, and the
    // callers above it decide by their own values.
    if (ctl < 0 || depth > 8) return true;
    // A field that depends on one that does not apply does not apply
    // either, for the same reason.
    if (!applies_at(static_cast<size_t>(ctl), values, why, depth + 1)) return false;
    bool negated = false;
    std::vector<std::string> listed;
    const tool::Key &k = m_.keys[static_cast<size_t>(ctl)];
    bool ok = value_matches(values.at(static_cast<size_t>(ctl)), when_[i], negated, listed);
    // A plain boolean without a choice list reads as on or off. Several values are joined with
    // "or": "0|1" negated gives "is not off or on".
    if (!ok && why) {
        // In the words the field's list shows: "Method is EAP-TLS".
        bool truth = !k.serve && k.info && k.info->meaning == CFG_MEAN_BOOL;
        std::string shown;
        for (const std::string &v : listed) {
            auto label = choice_label(k, words_[static_cast<size_t>(ctl)], v);
            if (truth && (v == "0" || v == "1")) label = v == "1" ? "on" : "off";
            std::string word = label ? *label : (v.empty() ? "not set" : v);
            shown += (shown.empty() ? "" : " or ") + word;
        }
        *why = "Used only when " + std::string(words_[static_cast<size_t>(ctl)].label) +
               (negated ? " is not " : " is ") + shown + ".";
    }
    return ok;
}

// Gives the raw condition, stored values and any '!' included, instead of evaluating it. Both
// outputs are left alone when it returns false.
bool ModuleWords::condition(size_t i, std::string &key, std::string &values) const {
    int ctl = depends_.at(i);
    if (ctl < 0) return false;
    key = m_.keys[static_cast<size_t>(ctl)].name;
    values = when_[i];
    return true;
}

InstanceState ModuleWords::state(int instance, const std::vector<std::string> &values) const {
    InstanceState st;
    // An instance's own switch leads its keys ("IPSEC2_ENABLED"); later
    // *_ENABLED keys switch a part of it (its DHCP server, a rule). Its
    // description is the switch's twin ("IPSEC2_DESCRIPTION").
    auto first = std::find_if(m_.keys.begin(), m_.keys.end(),
                              [&](const tool::Key &k) { return k.instance == instance; });
    // This relies on key order: only the instance's first key can be its switch. Without one, the
    // state stays blank and no description is looked up.
    if (first == m_.keys.end() || !ends_with(first->name, "_ENABLED")) return st;
    const std::string &v = values.at(static_cast<size_t>(first - m_.keys.begin()));
    // Any other value leaves enabled unset, and legend then says neither enabled nor disabled.
    if (v == "1")
        st.enabled = true;
    else if (v == "0" || v.empty())
        st.enabled = false;
    // 8 is the length of "_ENABLED": "IPSEC2_ENABLED" is cut to "IPSEC2" and becomes
    // "IPSEC2_DESCRIPTION".
    std::string twin = first->name.substr(0, first->name.size() - 8) + "_DESCRIPTION";
    for (size_t i = 0; i < m_.keys.size(); i++)
        if (m_.keys[i].instance == instance && m_.keys[i].name == twin) st.description = values[i];
    return st;
}

// Instances count from 0 but are shown from 1, and a negative one stands for the settings shared
// by all. A module with a single instance uses its title without a number. Shared settings already
// contain a colon, so their state follows a comma.
std::string ModuleWords::legend(int instance, const InstanceState &st) const {
    bool several = m_.instances() > 1;
    std::string out = instance >= 0 && several ? noun_ : title_;
    if (instance >= 0 && several)
        out += " " + std::to_string(instance + 1);
    else if (instance < 0 && several)
        out += ": shared settings";
    std::string words = st.description;
    if (st.enabled)
        words += std::string(words.empty() ? "" : ", ") + (*st.enabled ? "enabled" : "disabled");
    if (!words.empty()) out += (instance < 0 && several ? ", " : ": ") + words;
    return out;
}

// The lock covers both lookup and construction, so concurrent first calls build one object. The
// map holds pointers, so a returned reference stays valid as entries are added. If construction
// throws, the slot stays null and the next call tries again.
const ModuleWords &words_of(const tool::Module &m) {
    static std::mutex mutex;
    static std::map<const cfg_catalogue_entry *, std::unique_ptr<ModuleWords>> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto &w = made[m.entry];
    if (!w) w = std::make_unique<ModuleWords>(m);
    return *w;
}

// The set removes repeats and sorts, so a negative instance for shared settings comes before
// instance 0.
std::vector<int> ModuleWords::instances() const {
    std::set<int> seen;
    for (const tool::Key &k : m_.keys) seen.insert(k.instance);
    return {seen.begin(), seen.end()};
}

}  // namespace web
