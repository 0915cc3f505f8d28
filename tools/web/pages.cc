#include "pages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <set>

#include "core/apply_touched.h"
#include "core/backup.h"
#include "core/edit.h"
#include "core/error.h"
#include "core/revision/commit.h"
#include "core/input.h"
#include "core/module.h"
#include "core/check.h"
#include "core/report.h"
#include "core/tree.h"
#include "core/value.h"
#include "core/view.h"
#include "kestrel.h"
#include "kestrel/check.h"
#include "history_pages.h"

namespace web {

namespace {

using kainjow::mustache::list;

// Module names travel in paths; anything else is no module.
const char *const kModulePath = R"(/module/([a-z0-9_]{1,32}))";

// The catalogue is constant: its modules are made once.
const std::vector<tool::Module> &modules() {
    static const std::vector<tool::Module> all = tool::all_modules();
    return all;
}

const tool::Module *module_of(const Ctx &c) {
    std::string name = c.req.matches[1].str();
    for (const tool::Module &m : modules())
        if (m.name == name) return &m;
    return nullptr;
}

// A library lock held for the scope: another process (a shell, a restore)
// changing the same files waits for it, and the page for them.
class Held {
  public:
    // Tries for a few seconds rather than blocking the page for good.
    template <class Take>
    explicit Held(Take take) {
        for (int i = 0; i < 100 && !(lock_ = take()) && errno == EWOULDBLOCK; i++) usleep(50000);
    }
    ~Held() { cfg_unlock(lock_); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    explicit operator bool() const { return lock_ != nullptr; }

  private:
    cfg_lock *lock_ = nullptr;
};

void busy(Server &s, Ctx &c) {
    s.page(c.res, 503, "error",
           Data{"message", "The configuration is being changed elsewhere; try again."}, &c);
}

void not_found(Server &s, Ctx &c) {
    s.page(c.res, 404, "error", Data{"message", "No such module."}, &c);
}

// Browsers send a textarea's line ends as CR LF.
std::string plain_lines(std::string v) {
    std::string out;
    for (size_t i = 0; i < v.size(); i++)
        if (!(v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n')) out += v[i];
    return out;
}

// What the page shows of one key: its field, and a refusal next to it.
struct FieldState {
    std::string value;  // shown (never for secrets)
    std::string why;    // the rule a submitted value broke
};

// Secrets by the catalogue, and by the shared layer's name rule as well.
bool is_secret(const tool::Key &k) { return k.secret() || tool::secret_by_name(k.name); }

Data field_data(const tool::Key &k, const tool::Shown &shown, const FieldState *state) {
    Data f;
    f.set("key", k.name);
    const cfg_key_info *info = k.info;
    bool secret = is_secret(k);
    std::string value = state ? state->value : shown.value;
    std::string hint = info ? cfg_meaning_name(info->meaning) : tool::kind_name(k.row->type);
    if (info && (info->flags & CFG_KEY_DERIVED) && !secret) {
        f.set("derived", true);
        f.set("value", value);
        hint += ", derived from other keys when saved";
    } else if (secret) {
        f.set("password", true);
        f.set("stored", !shown.value.empty());
        hint = shown.value.empty() ? "secret, not set" : "secret, set: left empty it is kept";
    } else if (k.serve || (info && info->meaning == CFG_MEAN_BOOL)) {
        f.set("select", true);
        list options;
        bool found = false;
        // A truth value without a list of its own gets the two it can take.
        static const cfg_choice kBool[] = {{"off", {.num = 0}}, {"on", {.num = 1}}, {nullptr, {}}};
        const cfg_choice *choices = k.serve ? k.serve->list : kBool;
        bool numeric = k.serve ? k.serve->numeric : true;
        for (const cfg_choice *c = choices; c->label; c++) {
            std::string v = numeric ? std::to_string(c->value.num)
                                    : std::string(c->value.str ? c->value.str : "");
            Data o;
            o.set("value", v);
            o.set("label", std::string(c->label));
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
        if (shown.bad_base64) hint += " (the stored value is not valid Base64)";
    } else {
        f.set("text", true);
        f.set("value", value);
    }
    f.set("hint", hint);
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
    d.set("title", m.name);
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
    // Each field is rendered on its own: one small data tree at a time
    // instead of a copy of the whole page's.
    std::map<int, std::string> groups;
    for (size_t i = 0; i < m.keys.size(); i++) {
        const tool::Key &k = m.keys[i];
        auto st = states.find(k.name);
        groups[k.instance] += s.fragment(
            "field", field_data(k, shown[i], st == states.end() ? nullptr : &st->second));
    }
    list gl;
    for (auto &[instance, html] : groups) {
        Data g;
        g.set("legend", m.name + " " + tool::instance_label(m, instance));
        g.set("fields_html", html);
        gl.push_back(std::move(g));
    }
    d.set("groups", gl);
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

void show_module(Server &s, Ctx &c) {
    auto m = module_of(c);
    if (!m) return not_found(s, c);
    s.page(c.res, 200, "module", module_data(s, *m, {}), &c);
}

// Saves the fields that differ from the stored values; a secret's empty
// field keeps the stored secret. Every value is checked before anything is
// written.
void save_module(Server &s, Ctx &c) {
    auto m = module_of(c);
    if (!m) return not_found(s, c);
    if (!m->has_table()) {
        s.page(c.res, 409, "error",
               Data{"message", m->name + " has no schema; it cannot be changed here."}, &c);
        return;
    }
    Held lock([&] { return cfg_lock_module(m->entry->file, 0); });
    if (!lock) return busy(s, c);
    std::vector<tool::Shown> shown = tool::shown_values(*m, false);
    std::vector<tool::Shown> plain = tool::shown_values(*m, true);  // checks only, never shown
    std::vector<tool::Assignment> changes;
    std::map<std::string, FieldState> states;
    tool::Values before, after;  // plain values by key
    std::set<int> touched;
    unsigned refused = 0;
    for (size_t i = 0; i < m->keys.size(); i++) {
        const tool::Key &k = m->keys[i];
        before[tool::upper_key(k.name)] = after[tool::upper_key(k.name)] = plain[i].value;
        auto v = c.field(k.name);
        if (!v || k.derived()) continue;
        bool secret = is_secret(k);
        std::string value = k.base64() ? plain_lines(*v) : *v;
        if (secret ? value.empty() : value == shown[i].value) continue;
        FieldState st;
        if (!secret) st.value = value;
        if (const char *rule = cfg_value_check(m->entry, k.name.c_str(), value.c_str())) {
            st.why = rule;
            refused++;
        }
        states[k.name] = st;
        after[tool::upper_key(k.name)] = value;
        changes.push_back({k.name, value});
        touched.insert(k.instance);
    }
    // Rules over several values (a pool inside its subnet, ...): a save is
    // refused for the failures it brings, not for ones the file has already.
    if (!changes.empty()) {
        std::set<std::pair<std::string, std::string>> old;
        for (const tool::Problem &p : tool::check_values(*m, before)) old.insert({p.key, p.rule});
        for (const tool::Problem &p : tool::check_values(*m, after)) {
            if (old.count({p.key, p.rule})) continue;
            const tool::Key *k = m->find(p.key);
            FieldState &st = states[k ? k->name : p.key];
            if (!st.why.empty()) continue;
            if (st.value.empty() && k && !is_secret(*k)) st.value = p.value;
            st.why = p.rule;
            refused++;
        }
    }
    Data d;
    int status = 200;
    if (refused) {
        d = module_data(s, *m, states);
        d.set("refused", std::to_string(refused) + (refused == 1 ? " value was" : " values were") +
                             " refused; nothing was written.");
        status = 422;
    } else if (changes.empty()) {
        d = module_data(s, *m, {});
        d.set("unchanged", true);
    } else {
        if (refuse_while_pending(s, c)) return;
        std::vector<std::pair<std::string, std::string>> kv;
        for (const tool::Assignment &a : changes) kv.emplace_back(a.key, a.value);
        tool::EditResult r = tool::edit_module(
            web_context(c, "set", "set " + m->name + " " + assignments_text(m->name, kv)), *m,
            changes);
        if (!r.refused.empty()) {
            d = module_data(s, *m, states);
            list general;
            for (const std::string &why : r.refused) general.push_back(Data{why});
            d.set("general", general);
            d.set("refused", std::string("Refused; nothing was written."));
            status = 422;
        } else {
            d = module_data(s, *m, {});
            d.set("saved", std::to_string(changes.size()) +
                               (changes.size() == 1 ? " value" : " values") + " saved to " +
                               m->entry->file + ".");
            list inst;
            for (int i : touched) inst.push_back(Data{std::to_string(i)});
            d.set("touched", inst);
            list notes;
            for (const std::string &n : r.notes) notes.push_back(Data{n});
            d.set("notes", notes);
        }
    }
    s.page(c.res, status, "module", d, &c);
}

void apply_module(Server &s, Ctx &c) {
    auto m = module_of(c);
    if (!m) return not_found(s, c);
    std::set<int> touched;
    auto add = [&](const std::string &v) {
        try {
            int i = std::stoi(v);
            if (i >= -1 && i < static_cast<int>(m->instances())) touched.insert(i);
        } catch (const std::exception &) {
        }
    };
    for (auto [it, end] = c.req.files.equal_range("instance"); it != end; ++it)
        add(it->second.content);
    for (size_t i = 0; i < c.req.get_param_value_count("instance"); i++)
        add(c.req.get_param_value("instance", i));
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
    list mods;
    for (const tool::Module &m : modules()) {
        Data r;
        r.set("name", m.name);
        r.set("file", std::string(m.entry->file));
        r.set("instances", m.has_table() ? std::to_string(m.instances()) : std::string("-"));
        mods.push_back(std::move(r));
    }
    d.set("modules", mods);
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
    Held lock([] { return cfg_lock_config(0); });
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

void backup_download(Server &, Ctx &c) {
    std::string password = c.field("password").value_or("");
    std::vector<std::string> warnings;
    std::string text = tool::backup_text(warnings);
    bool encrypt = !password.empty();
    if (encrypt) {
        std::string plain = std::move(text);
        text = tool::encrypt_backup(plain, password);
        tool::wipe(plain);
        tool::wipe(password);
    }
    c.res.set_header("Content-Disposition", std::string("attachment; filename=\"kestrel-backup.") +
                                                (encrypt ? "enc" : "txt") + "\"");
    c.res.set_content(text, "application/octet-stream");
    tool::wipe(text);
}

// An uploaded backup waiting for its confirmation: one per session, in
// memory only, with the password that opens it.
struct Pending {
    std::string data, password;
    bool migrate = false;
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
        files.push_back(std::move(fd));
    }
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
        p->data = file->second.content;
        p->password = c.field("password").value_or("");
        p->migrate = c.field("migrate").has_value();
        if (tool::looks_encrypted(p->data) && p->password.empty())
            return refuse(s, c, 422, "This backup is encrypted: type its password.");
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
        Held lock([] { return cfg_lock_config(0); });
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
