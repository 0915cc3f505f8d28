#include "pages.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <set>

#include "core/apply_touched.h"
#include "core/backup.h"
#include "core/edit.h"
#include "core/error.h"
#include "core/revision/commit.h"
#include "core/input.h"
#include "core/modfile.h"
#include "core/module.h"
#include "core/check.h"
#include "core/plain_form.h"
#include "core/report.h"
#include "core/tree.h"
#include "core/value.h"
#include "core/view.h"
#include "kestrel.h"
#include "kestrel/check.h"
#include "core/text.h"
#include "changes.h"
#include "form.h"
#include "held.h"
#include "history_pages.h"
#include "overview.h"
#include "search.h"
#include "words.h"

namespace web {

namespace {

using kainjow::mustache::list;

// Module names travel in paths; anything else is no module.
const char *const kModulePath = R"(/module/([a-z0-9_]{1,32}))";

// The catalogue is constant: its modules are made once.
const std::vector<tool::Module> &modules() {
    // Built on the first call and not changed afterwards, so the pointers that module_of hands out
    // stay valid.
    static const std::vector<tool::Module> all = tool::all_modules();
    return all;
}

// Gives nullptr for a name that fits the route's pattern but is not in the catalogue; the handlers
// turn that into a 404.
const tool::Module *module_of(const Ctx &c) {
    std::string name = c.req.matches[1].str();
    for (const tool::Module &m : modules())
        if (m.name == name) return &m;
    return nullptr;
}

void busy(Server &s, Ctx &c) {
    c.res.set_header("Retry-After", "5");
    s.page(c.res, 503, "error",
           Data{"message", "The configuration is being changed elsewhere; try again."}, &c);
}

void not_found(Server &s, Ctx &c) {
    s.page(c.res, 404, "error", Data{"message", "No such module."}, &c);
}

// Browsers send a textarea's line ends as CR LF.
std::string plain_lines(std::string v) {
    std::string out;
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR or one at the
    // very end stays.
    for (size_t i = 0; i < v.size(); i++)
        if (!(v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n')) out += v[i];
    return out;
}

// A field holding binary data (a DER certificate) is shown as its size,
// read-only, and kept exactly as stored; it is replaced only through its own
// two controls, by a file or by a paste of Base64 or PEM. Returns the
// replacement in the stored form (Base64 on one line), or nullopt when
// neither control was used, or, with why set, when the paste is neither.
std::optional<std::string> binary_replacement(const Ctx &c, const tool::Key &k, std::string &why) {
    auto file = c.req.files.find(k.name + ".file");
    if (file != c.req.files.end() && !file->second.content.empty())
        return tool::base64_encode(file->second.content);
    std::string text = plain_lines(c.field(k.name + ".paste").value_or(""));
    size_t first = text.find_first_not_of(" \t\r\n"), last = text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, last - first + 1);
    // PEM is text: the field then holds that text, as a PEM file has it.
    if (text.rfind("-----BEGIN ", 0) == 0) return tool::base64_encode(text + "\n");
    std::string bytes;
    if (!tool::base64_decode(text, bytes) || bytes.empty()) {
        why = "the pasted replacement is neither Base64 nor PEM";
        return std::nullopt;
    }
    return tool::base64_encode(bytes);
}

// What the page shows of one key: its field, and a refusal next to it.
struct FieldState {
    std::string value;  // shown (never for secrets)
    std::string why;    // the rule a submitted value broke
    std::optional<std::string> orig;  // the original the form goes on carrying
};

// Secrets by the catalogue, and by the shared layer's name rule as well.
bool is_secret(const tool::Key &k) { return k.secret() || tool::secret_by_name(k.name); }

Data field_data(const tool::Key &k, const KeyWords &words, const tool::Shown &shown,
                const FieldState *state) {
    Data f;
    f.set("key", k.name);
    const cfg_key_info *info = k.info;
    bool secret = is_secret(k);
    std::string value = state ? state->value : shown.value;
    f.set("label", std::string(words.label));
    f.set("has_label", words.has_label);
    if (!words.unit.empty()) f.set("unit", std::string(words.unit));
    // Without words of its own a field is described by its meaning.
    std::string meaning = info ? cfg_meaning_name(info->meaning) : tool::kind_name(k.row->type);
    std::replace(meaning.begin(), meaning.end(), '_', ' ');
    f.set("help", words.help.empty() ? meaning : std::string(words.help));
    std::string hint;
    if (shown.binary) {
        f.set("binary", true);
        f.set("note", secret ? std::string("binary, secret") : shown.value);
        hint = "Kept exactly as stored; a file or a paste of Base64 or PEM replaces it.";
    } else if (info && (info->flags & CFG_KEY_DERIVED) && !secret) {
        f.set("derived", true);
        f.set("value", value);
        hint = "Derived from other keys when saved.";
    } else if (secret) {
        f.set("password", true);
        f.set("stored", !shown.value.empty());
        hint = shown.value.empty() ? "Secret, not set." : "Secret, set: left empty it is kept.";
    } else if (k.serve || (info && info->meaning == CFG_MEAN_BOOL)) {
        f.set("select", true);
        list options;
        bool found = false;
        // A truth value without a list of its own gets the two it can take.
        static const cfg_choice kBool[] = {{"off", {.num = 0}}, {"on", {.num = 1}}, {nullptr, {}}};
        const cfg_choice *choices = k.serve ? k.serve->list : kBool;
        bool numeric = k.serve ? k.serve->numeric : true;
        size_t index = 0;
        for (const cfg_choice *c = choices; c->label; c++, index++) {
            std::string v = numeric ? std::to_string(c->value.num)
                                    : std::string(c->value.str ? c->value.str : "");
            Data o;
            o.set("value", v);
            // The catalogue's display label where the list's own needs the field.
            bool shown_label = k.serve && index < words.choices.size();
            o.set("label", shown_label ? std::string(words.choices[index]) : std::string(c->label));
            if (v == value && !found) {
                o.set("selected", true);
                found = true;
            }
            options.push_back(std::move(o));
        }
        if (!found) {
            // Keeps a stored value outside the list (or unset) as it is.
            Data o;
            o.set("value", value);
            o.set("label", value.empty() ? std::string("(not set)") : value + " (not in the list)");
            o.set("selected", true);
            options.insert(options.begin(), o);
        }
        f.set("options", options);
    } else if (k.base64()) {
        f.set("multiline", true);
        f.set("value", value);
        if (shown.bad_base64) hint = "The stored value is not valid Base64.";
    } else {
        f.set("text", true);
        f.set("value", value);
    }
    // What the field started from, so that a save writes only what was
    // changed here and spots a value changed elsewhere meanwhile.
    if (!shown.binary && !secret && !(info && (info->flags & CFG_KEY_DERIVED))) {
        f.set("orig_field", true);
        f.set("orig", state && state->orig ? *state->orig : shown.value);
    }
    if (!hint.empty()) f.set("hint", hint);
    if (state && !state->why.empty()) {
        f.set("why", state->why);
    } else if (!shown.problems.empty()) {
        // The stored value already breaks a rule: said, not refused.
        std::string all;
        for (const std::string &p : shown.problems) all += (all.empty() ? "" : "; ") + p;
        f.set("stored_problem", all);
    }
    return f;
}

// The module page; states holds submitted values and refusals by key.
Data module_data(const Server &s, const tool::Module &m,
                 const std::map<std::string, FieldState> &states) {
    Data d;
    d.set("title", module_title(m));
    d.set("heading", module_title(m));
    d.set("module", m.name);
    d.set("file", std::string(m.entry->file));
    if (!m.has_table()) {
        list rows;
        for (const tool::Shown &s : tool::raw_values(m, false)) {
            Data r;
            r.set("key", s.key);
            r.set("value", s.value);
            rows.push_back(std::move(r));
        }
        d.set("raw", rows);
        d.set("has_raw", true);
        return d;
    }
    std::vector<tool::Shown> shown = tool::shown_values(m, false);
    // The values the page stands on: the stored ones, and what a refused
    // save submitted.
    const ModuleWords &mw = words_of(m);
    std::vector<std::string> current;
    for (size_t i = 0; i < m.keys.size(); i++) {
        auto st = states.find(m.keys[i].name);
        current.push_back(st != states.end() && !is_secret(m.keys[i]) ? st->second.value
                                                                      : shown[i].value);
    }
    // Per instance its sections in the order their first key comes; each
    // field is rendered on its own (one small data tree at a time), and
    // the fields that do not apply go to the end of their section, folded.
    struct Section {
        std::string name, fields, folded, why;
        unsigned folded_count = 0;
        bool open = false;  // a folded field holds a refusal
    };
    std::map<int, std::vector<Section>> groups;
    list refusals;
    for (size_t i = 0; i < m.keys.size(); i++) {
        const tool::Key &k = m.keys[i];
        auto st = states.find(k.name);
        const FieldState *state = st == states.end() ? nullptr : &st->second;
        const KeyWords &words = mw.key(i);
        std::vector<Section> &sections = groups[k.instance];
        auto sec = std::find_if(sections.begin(), sections.end(),
                                [&](const Section &x) { return x.name == words.section; });
        if (sec == sections.end()) {
            sections.push_back({std::string(words.section), {}, {}, {}});
            sec = sections.end() - 1;
        }
        std::string why;
        bool apply = mw.applies(i, current, &why);
        Data f = field_data(k, words, shown[i], state);
        if (!apply) f.set("condition", why);
        // For the script that unfolds a field once the value it needs is chosen.
        std::string when_key, when_values;
        if (mw.condition(i, when_key, when_values)) {
            f.set("when_key", when_key);
            f.set("when_values", when_values);
        }
        std::string html = s.fragment("field", f);
        bool refused = state && !state->why.empty();
        if (refused) {
            Data r;
            r.set("key", k.name);
            r.set("label", std::string(words.label));
            r.set("why", state->why);
            refusals.push_back(std::move(r));
        }
        if (apply) {
            sec->fields += html;
        } else {
            sec->folded += html;
            sec->folded_count++;
            sec->open = sec->open || refused;
            // One reason for the whole fold when its fields share it.
            sec->why = sec->folded_count == 1 || sec->why == why ? why : std::string();
        }
    }
    list gl;
    for (auto &[instance, sections] : groups) {
        Data g;
        g.set("legend", mw.legend(instance, mw.state(instance, current)));
        g.set("id", "instance-" + std::to_string(instance + 1));
        std::string html;
        for (const Section &sec : sections) {
            Data sd;
            sd.set("name", sec.name);
            sd.set("fields_html", sec.fields);
            if (sec.folded_count) {
                sd.set("folded_html", sec.folded);
                sd.set("folded", std::to_string(sec.folded_count) +
                                     (sec.folded_count == 1 ? " setting that does not apply"
                                                            : " settings that do not apply"));
                if (!sec.why.empty()) sd.set("folded_why", sec.why);
                sd.set("open", sec.open);
            }
            html += s.fragment("section", sd);
        }
        g.set("fields_html", html);
        gl.push_back(std::move(g));
    }
    d.set("groups", gl);
    d.set("refusals", refusals);
    // Keys of the file that this version's table does not know: kept as
    // they are by a save, shown here only.
    list unknown;
    for (size_t i = m.keys.size(); i < shown.size(); i++) {
        if (shown[i].known) continue;
        Data r;
        r.set("key", shown[i].key);
        r.set("value", shown[i].value);
        unknown.push_back(std::move(r));
    }
    d.set("has_unknown", !unknown.empty());
    d.set("unknown", unknown);
    d.set("form", true);
    return d;
}

// The keys of the module staged by this session and not written yet.
void staged_note(Data &d, const Ctx &c, const tool::Module &m) {
    ModuleStage stage = staged(c, m.name);
    if (stage.empty()) return;
    list keys;
    for (const tool::Key &k : m.keys)
        if (stage.count(k.name)) keys.push_back(Data{k.name});
    d.set("staged_keys", keys);
    d.set("staged_count", std::to_string(stage.size()));
}

void show_module(Server &s, Ctx &c) {
    auto m = module_of(c);
    if (!m) return not_found(s, c);
    try {
        Data d = module_data(s, *m, {});
        staged_note(d, c, *m);
        s.page(c.res, 200, "module", d, &c);
    } catch (const tool::Failure &e) {
        // The module's file cannot be read: said, with the way on.
        s.page(c.res, 500, "error", Data{"message", e.what()}, &c);
    }
}

// Stages the fields changed from the originals the form carried in the
// session's pending changes (written later, with the other modules', from
// the review page); a field whose stored value moved since the form was
// loaded is refused, and a secret's empty field keeps the stored secret.
// The module's staged keys then go through the edit plan, whose refusals
// decide: a refused form keeps what was typed, and nothing is staged.
void save_module(Server &s, Ctx &c) {
    auto m = module_of(c);
    if (!m) return not_found(s, c);
    if (!m->has_table()) {
        s.page(c.res, 409, "error",
               Data{"message", m->name + " has no schema; it cannot be changed here."}, &c);
        return;
    }
    Held lock(c, [&] { return cfg_lock_module(m->entry->file, 0); });
    if (!lock) return busy(s, c);
    std::vector<tool::Shown> shown = tool::shown_values(*m, false);
    std::vector<tool::Shown> plain = tool::shown_values(*m, true);  // originals only, never shown
    tool::ModuleText file(*m);
    // The stored value a staged key starts from, to spot a change made
    // elsewhere before it is written.
    auto base_of = [&](const std::string &key) -> std::optional<std::string> {
        std::string v;
        if (file.value(key, v)) return v;
        return std::nullopt;
    };
    ModuleStage stage = staged(c, m->name);
    std::map<std::string, FieldState> states;
    unsigned refused = 0, count = 0;
    for (size_t i = 0; i < m->keys.size(); i++) {
        const tool::Key &k = m->keys[i];
        if (plain[i].binary) {
            std::string why;
            auto stored = binary_replacement(c, k, why);
            if (!why.empty()) {
                states[k.name].why = why;
                refused++;
                continue;
            }
            std::optional<std::string> old = base_of(k.name);
            if (!stored || stored == old) continue;
            states[k.name] = FieldState{};
            Staged &st = stage[k.name];
            st.value = *stored;
            st.stored = true;
            st.base = old;
            count++;
            continue;
        }
        auto v = c.field(k.name);
        if (!v || k.derived()) continue;
        bool secret = is_secret(k);
        std::string value = k.base64() ? plain_lines(*v) : *v;
        if (secret ? value.empty() : value == shown[i].value) continue;
        FieldState fs;
        if (!secret) {
            // Only a field changed from the original the form carried is
            // staged; a form without originals stands on the stored values.
            auto o = c.field("orig." + k.name);
            std::string orig = o ? (k.base64() ? plain_lines(*o) : *o) : plain[i].value;
            if (value == orig) continue;
            fs.value = value;
            fs.orig = orig;
            if (orig != plain[i].value) {
                // Changed elsewhere (a shell, another page) since the form
                // was loaded: refused; a second save replaces that value.
                fs.why = "changed elsewhere since this page was loaded (now \"" +
                         shown[i].value + "\"); Save again to replace it";
                fs.orig = shown[i].value;
                states[k.name] = fs;
                refused++;
                continue;
            }
        }
        states[k.name] = fs;
        Staged &st = stage[k.name];
        st.value = value;
        st.stored = false;
        st.base = base_of(k.name);
        count++;
    }
    // The edit plan decides over everything the module would write: the
    // keys staged before and these.
    std::vector<std::string> general;
    if (!refused && count) {
        std::vector<tool::Assignment> values;
        for (const tool::Key &k : m->keys) {
            auto st = stage.find(k.name);
            if (st != stage.end()) values.push_back({k.name, st->second.value, st->second.stored});
        }
        try {
            tool::PreparedEdit plan = tool::prepare_edit(*m, values);
            for (const tool::Refusal &r : plan.refused) {
                const tool::Key *k = m->find(r.key);
                FieldState &st = states[k ? k->name : r.key];
                if (!st.why.empty()) continue;
                if (st.value.empty() && k && !is_secret(*k)) st.value = r.value;
                st.why = r.rule;
                refused++;
            }
        } catch (const tool::Failure &e) {
            general.push_back(e.what());
            refused++;
        }
    }
    Data d;
    int status = 200;
    if (refused) {
        d = module_data(s, *m, states);
        list g;
        for (const std::string &why : general) g.push_back(Data{why});
        d.set("general", g);
        d.set("refused", std::to_string(refused) + (refused == 1 ? " value was" : " values were") +
                             " refused; nothing was written.");
        status = 422;
    } else if (!count) {
        d = module_data(s, *m, {});
        d.set("unchanged", true);
    } else {
        set_staged(c, m->name, std::move(stage));
        d = module_data(s, *m, {});
        d.set("staged_now", std::to_string(count) + (count == 1 ? " value" : " values") +
                                " of " + m->entry->file +
                                " staged; nothing is written until you save the changes.");
    }
    staged_note(d, c, *m);
    s.page(c.res, status, "module", d, &c);
}

void apply_module(Server &s, Ctx &c) {
    auto m = module_of(c);
    if (!m) return not_found(s, c);
    std::set<int> touched;
    // An instance number, or -1 for the module as a whole.
    std::string bad;
    auto add = [&](const std::string &v) {
        auto n = m->instances() ? form_number(v, 0, m->instances() - 1) : std::nullopt;
        if (v == "-1")
            touched.insert(-1);
        else if (n)
            touched.insert(static_cast<int>(*n));
        else if (bad.empty())
            bad = v;
    };
    for (auto [it, end] = c.req.files.equal_range("instance"); it != end; ++it)
        add(it->second.content);
    for (size_t i = 0; i < c.req.get_param_value_count("instance"); i++)
        add(c.req.get_param_value("instance", i));
    if (!bad.empty()) {
        s.page(c.res, 400, "error",
               Data{"message", "No instance \"" + tool::one_line(bad) + "\" of " + m->name +
                                   "; nothing was applied."},
               &c);
        return;
    }
    Data d;
    d.set("title", "apply " + m->name);
    d.set("module", m->name);
    list hooks;
    bool all_ok = true;
    for (tool::HookOutcome &o : tool::apply_touched(*m, touched)) {
        Data h;
        h.set("what", o.what);
        h.set("ok", o.failures.empty());
        list fl;
        for (const std::string &f : o.failures) fl.push_back(Data{f});
        h.set("failures", fl);
        all_ok = all_ok && o.failures.empty();
        hooks.push_back(std::move(h));
    }
    d.set("hooks", hooks);
    d.set("none", hooks.empty());
    s.page(c.res, all_ok ? 200 : 500, "apply", d, &c);
}

void overview(Server &s, Ctx &c, const std::string &error = {}) {
    Data d;
    d.set("title", "modules");
    d.set("areas", overview_areas());
    std::string active = tool::current_profile();
    d.set("profile", active);
    list profiles;
    for (const char *const *p = CFG_PROFILES; *p; p++) {
        std::string name = **p ? *p : "default";
        Data o;
        o.set("name", name);
        o.set("active", name == active);
        profiles.push_back(std::move(o));
    }
    d.set("profiles", profiles);
    if (!error.empty()) d.set("error", error);
    s.page(c.res, error.empty() ? 200 : 422, "overview", d, &c);
}

void switch_profile(Server &s, Ctx &c) {
    Held lock(c, [] { return cfg_lock_config(0); });
    if (!lock) return busy(s, c);
    if (refuse_while_pending(s, c)) return;
    try {
        tool::switch_profile(
            web_context(c, "profile", "profile " + c.field("profile").value_or("")),
            c.field("profile").value_or(""));
    } catch (const tool::Failure &e) {
        return overview(s, c, e.what());
    }
    c.res.status = 303;
    c.res.set_header("Location", "/");
}

void backup_form(Server &s, Ctx &c) { s.page(c.res, 200, "backup", Data{"title", "backup"}, &c); }

// The name a download of the backup gets: the router's name and the day,
// "router14-backup-2026-12-29.txt". The router's name is its SNMP system
// name (by convention its host name) where one is set, else "router".
std::string backup_filename(bool encrypted) {
    std::string name;
    try {
        if (auto m = tool::find_module("snmp")) {
            tool::ModuleText file(*m);
            file.value("SNMP_NAME", name);
        }
    } catch (const tool::Failure &) {
    }
    // Only what a host name may hold, so the name is safe in a header and
    // on any file system.
    std::string safe;
    for (char ch : name)
        if (isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.') safe += ch;
    while (!safe.empty() && safe.front() == '.') safe.erase(0, 1);
    if (safe.size() > 63) safe.resize(63);
    if (safe.empty()) safe = "router";
    char day[16];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(day, sizeof day, "%Y-%m-%d", &tm);
    return safe + "-backup-" + day + (encrypted ? ".enc" : ".txt");
}

void backup_download(Server &s, Ctx &c) {
    std::string password = c.field("password").value_or("");
    std::string again = c.field("password2").value_or("");
    if (password != again) {
        tool::wipe(password);
        tool::wipe(again);
        Data d{"title", "backup"};
        d.set("error", std::string("The two passwords differ; nothing was downloaded."));
        return s.page(c.res, 422, "backup", d, &c);
    }
    tool::wipe(again);
    std::vector<std::string> warnings;
    std::string text = tool::backup_text(warnings);
    bool encrypt = !password.empty();
    if (encrypt) {
        std::string plain = std::move(text);
        text = tool::encrypt_backup(plain, password);
        tool::wipe(plain);
        tool::wipe(password);
    }
    c.res.set_header("Content-Disposition",
                     "attachment; filename=\"" + backup_filename(encrypt) + "\"");
    c.res.set_content(text, "application/octet-stream");
    tool::wipe(text);
}

// An uploaded backup waiting for its confirmation: one per session, in
// memory only, with the password that opens it.
struct Pending {
    std::string data, password;
    bool migrate = false;
    // Restores holds these through unique_ptr, so this also runs when a newer upload replaces this
    // one, when it gives way to the limit and when its confirmation ends.
    ~Pending() {
        tool::wipe(data);
        tool::wipe(password);
    }
};

// Per file what the restore changes (keys of settings files, lines of the
// others, secrets masked by the shared layer), and the files it could not
// write.
Data report_data(const tool::RestoreOutcome &r) {
    Data d;
    list files, failed;
    bool any_flag = false;
    for (const tool::FileReport &f : r.files) {
        if (f.outcome == CFG_RESTORE_FILE_FAILED) {
            failed.push_back(Data{f.rel + ": " + strerror(f.error)});
            continue;
        }
        if (f.outcome != CFG_RESTORE_FILE_CHANGED) continue;
        std::ostringstream text;
        tool::print_change(f, text);
        std::istringstream in(text.str());
        std::string head, line;
        std::getline(in, head);
        Data fd;
        fd.set("path", head);
        list lines;
        while (std::getline(in, line))
            lines.push_back(Data{line.substr(line.find_first_not_of(' ') == std::string::npos
                                                 ? 0
                                                 : line.find_first_not_of(' '))});
        fd.set("lines", lines);
        // Values that break their rules land all the same: warned of.
        list flags;
        for (const tool::Flag &w : tool::flags_of(f))
            flags.push_back(Data{w.key + "=" + w.value + ": " + w.rule});
        any_flag = any_flag || !flags.empty();
        fd.set("flags", flags);
        files.push_back(std::move(fd));
    }
    d.set("any_flag", any_flag);
    d.set("nothing", files.empty());
    d.set("count", std::to_string(files.size()));
    d.set("files", files);
    d.set("any_failed", !failed.empty());
    d.set("failed", failed);
    return d;
}

class Restores {
  public:
    void restore_form(Server &s, Ctx &c, size_t limit) {
        Data d{"title", "restore"};
        // Shifting by 10 divides by 1024: 1048576 bytes read as 1024 KiB, and a remainder is cut
        // off.
        d.set("limit", std::to_string(limit >> 10) + " KiB");
        s.page(c.res, 200, "restore", d, &c);
    }

    void dry_run(Server &s, Ctx &c, size_t limit) {
        auto p = std::make_unique<Pending>();
        auto file = c.req.files.find("backup");
        if (file == c.req.files.end() || file->second.content.empty())
            return refuse(s, c, 400, "Choose a backup file to upload.");
        if (file->second.content.size() > limit)
            return refuse(s, c, 413,
                          "The backup is larger than " + std::to_string(limit >> 10) +
                              " KiB; nothing was restored.");
        // What the tool refuses as no backup, the page refuses with its words.
        try {
            tool::refuse_non_backup(file->second.content, file->second.filename);
        } catch (const tool::Failure &e) {
            return refuse(s, c, 422, e.what());
        }
        p->data = file->second.content;
        p->password = c.field("password").value_or("");
        p->migrate = c.field("migrate").has_value();
        if (tool::looks_encrypted(p->data) && p->password.empty())
            return refuse(s, c, 422, "This backup is encrypted: type its password.");
        // The preview holds the whole configuration: waited for here, with
        // the other pages let through.
        Held lock(c, [] { return cfg_lock_config(0); });
        if (!lock) return busy(s, c);
        tool::RestoreOutcome r;
        if (!restore(s, c, *p, true, 422, r)) return;
        Data d = report_data(r);
        d.set("title", "restore: dry run");
        d.set("filename", file->second.filename);
        if (r.result == CFG_RESTORE_FAILED)
            d.set("warning", std::string("The two-factor secrets of this backup could not be "
                                         "restored; the rest would be."));
        if (r.result == CFG_RESTORE_WRITE_FAILED)
            d.set("warning", std::string("Some files could not be written: the restore would "
                                         "change nothing."));
        // One waiting upload per session; sessions that went away leave
        // theirs behind, so the oldest give way beyond a few.
        pending_.erase(c.csrf);
        while (pending_.size() >= kMaxPending) {
            pending_.erase(order_.front());
            order_.pop_front();
        }
        std::erase(order_, c.csrf);
        order_.push_back(c.csrf);
        pending_[c.csrf] = std::move(p);
        s.page(c.res, 200, "restore_plan", d, &c);
    }

    void confirm(Server &s, Ctx &c) {
        auto it = pending_.find(c.csrf);
        if (it == pending_.end())
            return refuse(s, c, 409, "No uploaded backup is waiting; upload it again.");
        std::unique_ptr<Pending> p = std::move(it->second);
        pending_.erase(it);
        std::erase(order_, c.csrf);
        Held lock(c, [] { return cfg_lock_config(0); });
        if (!lock) return busy(s, c);
        tool::RestoreOutcome r;
        if (refuse_while_pending(s, c)) return;
        if (!restore(s, c, *p, false, 500, r)) return;
        Data d = report_data(r);
        d.set("title", "restore: done");
        bool ok = r.result >= 0;
        if (r.result == CFG_RESTORE_WRITE_FAILED)
            d.set("summary", std::string("Nothing was changed: a file could not be written."));
        else if (r.result == CFG_RESTORE_FAILED)
            d.set("summary", std::string("The two-factor secrets could not be restored (a line of "
                                         "the backup is malformed or a file could not be "
                                         "written); the rest was."));
        // The restore changed files only: Apply is offered for the
        // modules whose files it changed.
        if (r.revision) {
            std::vector<std::string> paths;
            try {
                for (const tool::rev::ChangedFile &f : tool::rev::read_header(r.revision).files)
                    paths.push_back(f.path);
            } catch (const tool::Failure &) {
                // Without its record the page offers no Apply; the files landed.
            }
            list apply;
            for (const tool::rev::ModuleApply &a : tool::rev::modules_of(paths))
                apply.push_back(Data{a.module});
            d.set("offer_apply", !apply.empty());
            d.set("apply", apply);
        }
        s.page(c.res, ok ? 200 : 500, "restore_done", d, &c);
    }

  private:
    // Restores the upload (dry_run: only plans what would change) into r;
    // when that throws, refuses with status and the reason and returns
    // false.
    bool restore(Server &s, Ctx &c, const Pending &p, bool dry_run, int status,
                 tool::RestoreOutcome &r) {
        try {
            r = tool::restore_backup(web_context(c, "restore", "restore an uploaded backup"),
                                     p.data, p.password, p.migrate, dry_run);
            return true;
        } catch (const std::exception &e) {
            refuse(s, c, status, e.what());
            return false;
        }
    }
    void refuse(Server &s, Ctx &c, int status, const std::string &why) {
        Data d{"title", "restore"};
        d.set("error", why);
        s.page(c.res, status, "restore", d, &c);
    }
    static constexpr size_t kMaxPending = 8;
    std::map<std::string, std::unique_ptr<Pending>> pending_;
    std::deque<std::string> order_;  // keys of pending_, oldest first
};

}  // namespace

void add_pages(Server &s) {
    static Restores restores;  // the server is one per process
    add_history_pages(s);
    add_change_pages(s);
    add_search_page(s);
    s.get("/", [&s](Ctx &c) { overview(s, c); });
    s.post("/profile", [&s](Ctx &c) { switch_profile(s, c); });
    s.get(kModulePath, [&s](Ctx &c) { show_module(s, c); });
    s.post(kModulePath, [&s](Ctx &c) { save_module(s, c); });
    s.post(std::string(kModulePath) + "/apply", [&s](Ctx &c) { apply_module(s, c); });
    s.get("/backup", [&s](Ctx &c) { backup_form(s, c); });
    s.post("/backup", [&s](Ctx &c) { backup_download(s, c); });
    size_t limit = s.upload_limit();
    s.get("/restore", [&s, limit](Ctx &c) { restores.restore_form(s, c, limit); });
    s.post("/restore", [&s, limit](Ctx &c) { restores.dry_run(s, c, limit); });
    s.post("/restore/confirm", [&s](Ctx &c) { restores.confirm(s, c); });
}

}  // namespace web
