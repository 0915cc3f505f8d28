#include "changes.h"

#include <deque>
#include <memory>
#include <vector>

#include "core/backup.h"
#include "core/change.h"
#include "core/change_json.h"
#include "core/edit.h"
#include "core/error.h"
#include "core/modfile.h"
#include "core/module.h"
#include "core/plain_form.h"
#include "core/revision/live.h"
#include "core/value.h"
#include "core/view.h"
#include "held.h"
#include "history_pages.h"

namespace web {

Staged::~Staged() { tool::wipe(value); }

namespace {

namespace rev = tool::rev;
using kainjow::mustache::list;

// The catalogue is constant: its modules are made once, and the prepared
// edits point into them.
const std::vector<tool::Module> &catalogue() {
    static const std::vector<tool::Module> all = tool::all_modules();
    return all;
}

const tool::Module *find(const std::string &name) {
    for (const tool::Module &m : catalogue())
        if (m.name == name) return &m;
    return nullptr;
}

// Each session's staged keys by module, in memory only. Sessions that went
// away leave theirs behind: beyond a few the oldest give way.
class Store {
  public:
    using Modules = std::map<std::string, ModuleStage>;
    const Modules *find(const std::string &session) const {
        auto it = by_.find(session);
        return it == by_.end() ? nullptr : &it->second;
    }
    void set(const std::string &session, const std::string &module, ModuleStage stage) {
        if (!by_.count(session)) {
            while (by_.size() >= kMax) {
                by_.erase(order_.front());
                order_.pop_front();
            }
            order_.push_back(session);
        }
        Modules &mods = by_[session];
        if (stage.empty())
            mods.erase(module);
        else
            mods[module] = std::move(stage);
        if (mods.empty()) drop(session);
    }
    void drop(const std::string &session) {
        by_.erase(session);
        std::erase(order_, session);
    }
    size_t count(const std::string &session) const {
        size_t n = 0;
        if (const Modules *m = find(session))
            for (auto &[name, stage] : *m) n += stage.size();
        return n;
    }

  private:
    static constexpr size_t kMax = 16;  // as many as the server keeps sessions
    std::map<std::string, Modules> by_;
    std::deque<std::string> order_;
};

Store &store() {
    static Store s;  // the server is one per process
    return s;
}

bool is_secret(const tool::Key &k) { return k.secret() || tool::secret_by_name(k.name); }

// A stored value as the review shows it: secrets masked, Base64 fields
// decoded, binary data by its size.
std::string shown_stored(const tool::Key *k, const std::optional<std::string> &v) {
    if (!v) return "(not set)";
    if (k && is_secret(*k) && !v->empty()) return tool::kMask;
    if (k && k->base64()) {
        tool::PlainForm pf = tool::plain_form(*v);
        if (pf.kind == tool::PlainForm::kBinary) return "(" + tool::binary_note(pf.bytes) + ")";
        if (pf.kind == tool::PlainForm::kText) return tool::one_line(pf.text);
    }
    return tool::one_line(*v);
}

// A staged value as the review shows it.
std::string shown_staged(const tool::Key *k, const Staged &st) {
    if (st.stored) return shown_stored(k, st.value);
    if (k && is_secret(*k)) return tool::kMask;
    return tool::one_line(st.value);
}

struct Conflict {
    std::string module, key, base, now, value;  // as shown
};

// The staged modules' edits worked out against the files now, their
// module files locked for as long as the object lives.
struct Prepared {
    bool busy = false;                      // a module's lock could not be had
    std::vector<Conflict> conflicts;        // keys whose stored value moved since staged
    std::vector<tool::PreparedEdit> edits;  // none when there are conflicts
    std::vector<std::pair<std::string, tool::Refusal>> refusals;  // module, refusal
    std::vector<std::unique_ptr<Held>> locks;

    std::vector<tool::PreparedEdit *> changed() {
        std::vector<tool::PreparedEdit *> out;
        for (tool::PreparedEdit &p : edits)
            if (p.refused.empty() && p.after && (!p.existed || *p.after != p.before))
                out.push_back(&p);
        return out;
    }
};

// Locks the staged modules (in catalogue order, as every change across
// modules takes them), finds the keys changed since they were staged, and
// when there are none prepares every module's edit through the edit plan:
// its refusals decide. Throws tool::Failure as prepare_edit().
void prepare(const Ctx &c, const Store::Modules &mods, Prepared &out) {
    for (const tool::Module &m : catalogue()) {
        auto it = mods.find(m.name);
        if (it == mods.end()) continue;
        const char *file = m.entry->file;
        out.locks.push_back(std::make_unique<Held>(c, [file] { return cfg_lock_module(file, 0); }));
        if (!*out.locks.back()) {
            out.busy = true;
            return;
        }
        tool::ModuleText text(m);
        for (const auto &[key, st] : it->second) {
            std::string v;
            std::optional<std::string> now;
            if (text.value(key, v)) now = v;
            if (now == st.base) continue;
            const tool::Key *k = m.find(key);
            out.conflicts.push_back(
                {m.name, key, shown_stored(k, st.base), shown_stored(k, now), shown_staged(k, st)});
        }
    }
    if (!out.conflicts.empty()) return;
    for (const tool::Module &m : catalogue()) {
        auto it = mods.find(m.name);
        if (it == mods.end()) continue;
        std::vector<tool::Assignment> values;
        for (const tool::Key &k : m.keys) {
            auto st = it->second.find(k.name);
            if (st != it->second.end())
                values.push_back({k.name, st->second.value, st->second.stored});
        }
        tool::PreparedEdit p = tool::prepare_edit(m, values);
        for (const tool::Refusal &r : p.refused) out.refusals.push_back({m.name, r});
        out.edits.push_back(std::move(p));
    }
    // Nothing stays locked for a change that is refused.
    if (!out.refusals.empty())
        for (tool::PreparedEdit &p : out.edits) p.lock.reset();
}

// What the revision records: "set eth KEY=VALUE ..." for one module, the
// keys alone across modules (each names its module), secrets masked.
std::string command_text(const Store::Modules &mods) {
    std::string text = "set";
    for (const tool::Module &m : catalogue()) {
        auto it = mods.find(m.name);
        if (it == mods.end()) continue;
        std::vector<std::pair<std::string, std::string>> kv;
        for (const tool::Key &k : m.keys) {
            auto st = it->second.find(k.name);
            if (st == it->second.end()) continue;
            kv.emplace_back(
                k.name, st->second.stored ? shown_stored(&k, st->second.value) : st->second.value);
        }
        if (mods.size() == 1) text += " " + m.name;
        text += " " + assignments_text(m.name, kv);
    }
    return text;
}

list conflict_data(const std::vector<Conflict> &conflicts) {
    list out;
    for (const Conflict &x : conflicts) {
        Data d;
        d.set("module", x.module);
        d.set("key", x.key);
        d.set("base", x.base);
        d.set("now", x.now);
        d.set("value", x.value);
        out.push_back(std::move(d));
    }
    return out;
}

list refusal_data(const std::vector<std::pair<std::string, tool::Refusal>> &refusals) {
    list out;
    for (const auto &[module, r] : refusals) {
        Data d;
        d.set("module", module);
        d.set("key", r.key);
        d.set("value", tool::one_line(r.value));
        d.set("rule", r.rule);
        out.push_back(std::move(d));
    }
    return out;
}

// The modules with change hooks among names, as a list for the Apply form.
list apply_data(const std::vector<std::string> &names) {
    list out;
    for (const std::string &n : names)
        if (const tool::Module *m = find(n); m && tool::has_change(*m)) out.push_back(Data{n});
    return out;
}

// The review page: the staged keys' diff against the files now, or their
// conflicts and refusals; d carries what a commit said.
void review(Server &s, Ctx &c, Data d, int status, const Prepared *done = nullptr) {
    d.set("title", "changes");
    d.set("seconds", std::to_string(kDefaultSeconds));
    d.set("max_seconds", std::to_string(kMaxSeconds));
    const Store::Modules *mods = store().find(c.csrf);
    if (!mods) {
        d.set("empty", true);
        return s.page(c.res, status, "changes", d, &c);
    }
    list staged;
    for (const tool::Module &m : catalogue()) {
        auto it = mods->find(m.name);
        if (it == mods->end()) continue;
        for (const tool::Key &k : m.keys) {
            auto st = it->second.find(k.name);
            if (st == it->second.end()) continue;
            Data r;
            r.set("module", m.name);
            r.set("key", k.name);
            r.set("base", shown_stored(&k, st->second.base));
            r.set("value", shown_staged(&k, st->second));
            staged.push_back(std::move(r));
        }
    }
    d.set("staged", staged);
    d.set("count", std::to_string(store().count(c.csrf)));
    Prepared fresh;
    const Prepared *p = done;
    if (!p) {
        try {
            prepare(c, *mods, fresh);
        } catch (const tool::Failure &e) {
            d.set("error", std::string(e.what()));
            return s.page(c.res, 500, "changes", d, &c);
        }
        if (fresh.busy) {
            c.res.set_header("Retry-After", "5");
            d.set("error", std::string("The configuration is being changed elsewhere; try again."));
            return s.page(c.res, 503, "changes", d, &c);
        }
        p = &fresh;
    }
    d.set("conflicts", conflict_data(p->conflicts));
    d.set("any_conflicts", !p->conflicts.empty());
    d.set("refusals", refusal_data(p->refusals));
    d.set("any_refusals", !p->refusals.empty());
    std::vector<rev::FileDiff> diffs;
    if (p->conflicts.empty() && p->refusals.empty()) {
        try {
            for (const tool::PreparedEdit &e : p->edits)
                if (e.refused.empty() && e.after && (!e.existed || *e.after != e.before)) {
                    rev::Version before{e.existed, e.before, 0, 0, 0};
                    rev::Version after{true, *e.after, 0, 0, 0};
                    diffs.push_back(rev::diff_file(tool::rel_path(e.path), before, after));
                }
        } catch (const tool::Failure &e) {
            d.set("error", std::string(e.what()));
            status = 500;
        }
        d.set("files", diff_list(diffs));
        d.set("same", diffs.empty());
    }
    s.page(c.res, status, "changes", d, &c);
}

void commit(Server &s, Ctx &c) {
    const Store::Modules *mods = store().find(c.csrf);
    if (!mods)
        return review(s, c, Data{"notice", "No change is staged; nothing was written."}, 409);
    if (refuse_while_pending(s, c)) return;
    const std::string action = c.field("action").value_or("save");
    if (action != "save" && action != "apply" && action != "confirm")
        return review(s, c, Data{"error", "Save, Save & apply or Save & apply with rollback."},
                      400);
    unsigned seconds = 0;
    if (action == "confirm") {
        std::optional<unsigned> sec = seconds_of(c.field("seconds").value_or(""));
        if (!sec)
            return review(
                s, c,
                Data{"error", "The rollback time is a whole number of seconds from 1 to " +
                                  std::to_string(kMaxSeconds) + "; nothing was written."},
                400);
        seconds = *sec;
    }
    const bool apply = action != "save";
    std::string text = command_text(*mods);
    if (seconds)
        text += " --confirm " + std::to_string(seconds);
    else if (apply)
        text += " --apply";
    Prepared p;
    try {
        prepare(c, *mods, p);
    } catch (const tool::Failure &e) {
        return review(s, c, Data{"error", std::string(e.what()) + "."}, 500);
    }
    if (p.busy) {
        c.res.set_header("Retry-After", "5");
        return review(
            s, c, Data{"error", "The configuration is being changed elsewhere; try again."}, 503);
    }
    if (!p.conflicts.empty())
        return review(s, c,
                      Data{"error",
                           "Changed elsewhere since they were staged: nothing was "
                           "written. Discard them, or stage them again from their "
                           "module pages."},
                      409, &p);
    if (!p.refusals.empty())
        return review(s, c, Data{"error", "Refused; nothing was written."}, 422, &p);
    std::vector<tool::PreparedEdit *> todo = p.changed();
    std::vector<std::string> names;
    for (const tool::PreparedEdit *e : todo) names.push_back(e->m->name);
    tool::EditResult r;
    if (!todo.empty()) {
        try {
            r = tool::commit_prepared(web_context(c, "set", text, seconds, apply), todo);
        } catch (const rev::Pending_refused &) {
            refuse_while_pending(s, c);
            return;
        } catch (const tool::Failure &e) {
            return review(s, c, Data{"error", std::string(e.what()) + "."}, 500);
        }
    }
    p.locks.clear();
    store().drop(c.csrf);
    if (seconds && r.revision) {
        std::string to = "/confirm";
        try {
            rev::start_watchdog();
        } catch (const tool::Failure &) {
            // The confirmation page says the watchdog is gone; recover rolls back.
        }
        if (!r.failed.empty()) to += "?failed=" + std::to_string(r.failed.size());
        c.res.status = 303;
        c.res.set_header("Location", to);
        return;
    }
    Data d;
    if (!r.revision) {
        d.set("done", std::string("The files have these values already; nothing was written."));
    } else {
        d.set("done", "Saved as revision " + std::to_string(r.revision) + ".");
        d.set("revision", std::to_string(r.revision));
    }
    list failed, notes;
    for (const std::string &f : r.failed) failed.push_back(Data{f});
    for (const std::string &n : r.notes) notes.push_back(Data{n});
    d.set("failed", failed);
    d.set("any_failed", !r.failed.empty());
    d.set("notes", notes);
    if (apply && r.revision) {
        d.set("applied", rev::module_names(r.applied));
    } else if (r.revision) {
        list a = apply_data(names);
        d.set("offer_apply", !a.empty());
        d.set("apply", a);
    }
    review(s, c, d, r.failed.empty() ? 200 : 500);
}

void discard(Server &s, Ctx &c) {
    (void)s;
    store().drop(c.csrf);
    c.res.status = 303;
    c.res.set_header("Location", "/changes");
}

// Runs the change hooks of the modules named (each as a whole), after
// marking them live as their files stand: one result per module.
void apply_modules(Server &s, Ctx &c) {
    std::vector<const tool::Module *> mods;
    for (size_t i = 0; i < c.req.get_param_value_count("module"); i++) {
        std::string name = c.req.get_param_value("module", i);
        const tool::Module *m = find(name);
        if (!m)
            return s.page(
                c.res, 400, "error",
                Data{"message", "No module \"" + tool::one_line(name) + "\"; nothing was applied."},
                &c);
        mods.push_back(m);
    }
    for (auto [it, end] = c.req.files.equal_range("module"); it != end; ++it) {
        const tool::Module *m = find(it->second.content);
        if (!m)
            return s.page(c.res, 400, "error",
                          Data{"message", "No module \"" + tool::one_line(it->second.content) +
                                              "\"; nothing was applied."},
                          &c);
        mods.push_back(m);
    }
    if (mods.empty())
        return s.page(c.res, 400, "error", Data{"message", "No module to apply."}, &c);
    if (refuse_while_pending(s, c)) return;
    std::vector<rev::ModuleApply> live;
    std::string text = "apply";
    for (const tool::Module *m : mods) {
        live.push_back({m->name, {}});
        text += " " + m->name;
    }
    try {
        rev::mark_live(web_context(c, "apply", text, 0, true), live);
    } catch (const tool::Failure &e) {
        return s.page(c.res, 409, "error", Data{"message", e.what()}, &c);
    }
    Data d{"title", "apply"};
    list hooks;
    bool all_ok = true;
    for (const tool::Module *m : mods) {
        Data h;
        h.set("what", m->name);
        std::vector<std::string> failures;
        if (!tool::has_change(*m)) {
            h.set("none", true);
        } else {
            try {
                failures = tool::apply_module(*m, std::nullopt);
            } catch (const tool::Failure &e) {
                failures.push_back(e.what());
            }
        }
        h.set("ok", failures.empty());
        list fl;
        for (const std::string &f : failures) fl.push_back(Data{f});
        h.set("failures", fl);
        all_ok = all_ok && failures.empty();
        hooks.push_back(std::move(h));
    }
    d.set("hooks", hooks);
    s.page(c.res, all_ok ? 200 : 500, "applied", d, &c);
}

// The layout's pieces: the count of staged keys, and the banner of a
// change waiting for confirmation, with its time left as the server
// sees it.
void layout_add(const Server &s, Data &layout, const Ctx &c) {
    size_t n = store().count(c.csrf);
    layout.set("changes", std::to_string(n));
    layout.set("changes_any", n > 0);
    // The confirmation page shows the waiting change itself.
    if (c.req.path == "/confirm") return;
    std::optional<rev::PendingInfo> p;
    try {
        p = rev::pending();
    } catch (const std::exception &) {
        return;
    }
    if (!p) return;
    Data b;
    b.set("entry", std::to_string(p->revision));
    b.set("command", tool::one_line(p->command));
    b.set("left", std::to_string(p->left < 0 ? 0 : p->left));
    b.set("watchdog", p->watchdog != 0);
    b.set("csrf", c.csrf);
    layout.set("banner_html", s.fragment("banner", b));
}

}  // namespace

ModuleStage staged(const Ctx &c, const std::string &module) {
    const Store::Modules *mods = store().find(c.csrf);
    if (!mods) return {};
    auto it = mods->find(module);
    return it == mods->end() ? ModuleStage{} : it->second;
}

void set_staged(const Ctx &c, const std::string &module, ModuleStage stage) {
    store().set(c.csrf, module, std::move(stage));
}

void add_change_pages(Server &s) {
    s.set_layout_add([&s](Data &layout, const Ctx &c) { layout_add(s, layout, c); });
    // Staged changes (secrets among them) are not kept past their session.
    s.set_sign_out([](const Ctx &c) { store().drop(c.csrf); });
    s.get("/changes", [&s](Ctx &c) { review(s, c, Data{}, 200); });
    s.post("/changes/commit", [&s](Ctx &c) { commit(s, c); });
    s.post("/changes/discard", [&s](Ctx &c) { discard(s, c); });
    s.post("/apply", [&s](Ctx &c) { apply_modules(s, c); });
}

}  // namespace web
