/*
 * Builds the overview's data afresh on each call, from the values stored at that moment. Each
 * module becomes one row, rows are collected by area, and the areas are then put out in a fixed
 * order. A module that has no table or cannot be read still gets a row, cut short, so the rest of
 * the list survives.
 */
#include "overview.h"

#include <map>
#include <vector>

#include "core/error.h"
#include "core/view.h"
#include "words.h"

namespace web {

namespace {

using kainjow::mustache::list;

// One module's row: its instances and its stored values' problems.
Data module_row(const tool::Module &m) {
    Data r;
    r.set("name", m.name);
    r.set("title", module_title(m));
    r.set("file", std::string(m.entry->file));
    if (!m.has_table()) {
        r.set("count", std::string("no schema"));
        return r;
    }
    std::vector<tool::Shown> shown;
    try {
        shown = tool::shown_values(m, false);
    } catch (const tool::Failure &e) {
        r.set("unreadable", std::string(e.what()));
        return r;
    }
    const ModuleWords &mw = words_of(m);
    std::vector<std::string> current;
    unsigned problems = 0;
    // Stops at the module's own keys, since shown can run on with keys the table does not know. A
    // key that breaks two rules counts once.
    for (size_t i = 0; i < m.keys.size(); i++) {
        current.push_back(shown[i].value);
        if (!shown[i].problems.empty()) problems++;
    }
    list instances;
    unsigned known = 0, on = 0;
    for (int i : mw.instances()) {
        InstanceState st = mw.state(i, current);
        if (!st.enabled) continue;
        known++;
        on += *st.enabled;
        Data d;
        // Index -1 gets no number. With three instances, index 1 described as "lan" and enabled
        // reads "2 lan on".
        std::string label = i >= 0 && m.instances() > 1 ? std::to_string(i + 1) : std::string();
        if (!st.description.empty()) label += (label.empty() ? "" : " ") + st.description;
        d.set("text", label + (label.empty() ? "" : " ") + (*st.enabled ? "on" : "off"));
        d.set("on", *st.enabled);
        instances.push_back(std::move(d));
    }
    unsigned n = m.instances();
    std::string count = std::to_string(n) + (n == 1 ? " instance" : " instances");
    // Instances whose state is unknown are left out of the total: three, of which two are known
    // and one is on, give "1 of 2 enabled".
    if (known == 1 && n == 1) {
        count = on ? "enabled" : "disabled";
    } else if (known) {
        count = std::to_string(on) + " of " + std::to_string(known) + " enabled";
        r.set("instances", instances);
    }
    r.set("count", count);
    r.set("problems", std::to_string(problems));
    r.set("bad", problems > 0);
    return r;
}

}  // namespace

Data overview_areas() {
    static const std::vector<tool::Module> all = tool::all_modules();
    std::map<std::string, list> by_area;
    for (const tool::Module &m : all) by_area[module_area(m)].push_back(module_row(m));
    list areas;
    auto add = [&](const std::string &name) {
        auto it = by_area.find(name);
        if (it == by_area.end()) return;
        Data a;
        a.set("area", name);
        a.set("modules", it->second);
        areas.push_back(std::move(a));
    };
    for (const char *const *a = CFG_AREAS; *a; a++) add(*a);
    // Only areas named in these calls are put out.
    add("Other");
    return areas;
}

}  // namespace web
