#include "history_pages.h"

#include <time.h>

#include <string>

#include "core/error.h"
#include "core/history.h"
#include "core/module.h"
#include "core/view.h"
#include "form.h"
#include "held.h"

namespace web {

namespace {

namespace h = tool::history;
using kainjow::mustache::list;

// Rollback timeouts the page offers; the default is long enough for a
// browser to come back after an address change it can follow.
constexpr unsigned kDefaultSeconds = 90;
constexpr unsigned kMaxSeconds = 3600;

std::string shown(const std::optional<std::string> &v) {
    if (!v) return "(absent)";
    if (v->empty()) return "\"\"";
    return tool::one_line(*v);
}

std::optional<unsigned> number_of(const Ctx &c) {
    try {
        unsigned long n = std::stoul(c.req.matches[1].str());
        if (n > 0 && n <= 0xffffffffUL) return static_cast<unsigned>(n);
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

std::string module_names(const std::vector<h::ModuleApply> &mods) {
    std::string out;
    for (const h::ModuleApply &m : mods) out += (out.empty() ? "" : ", ") + m.module;
    return out;
}

void error(Server &s, Ctx &c, int status, const std::string &message) {
    s.page(c.res, status, "error", Data{"message", message}, &c);
}

void history_list(Server &s, Ctx &c) {
    std::optional<h::PendingInfo> p = h::pending();
    Data d{"title", "history"};
    list entries;
    for (const h::Entry &e : h::list()) {
        Data r;
        r.set("number", std::to_string(e.number));
        r.set("time", h::time_text(e.time));
        r.set("command", tool::one_line(e.command));
        list files;
        for (const h::FileRecord &f : e.files) files.push_back(Data{f.path});
        r.set("files", files);
        r.set("pending", p && p->entry == e.number);
        entries.push_back(r);
    }
    d.set("entries", entries);
    d.set("empty", entries.empty());
    if (p) d.set("waiting", std::to_string(p->entry));
    s.page(c.res, 200, "history", d, &c);
}

void history_entry(Server &s, Ctx &c) {
    std::optional<unsigned> n = number_of(c);
    std::optional<h::Entry> e = n ? h::load(*n) : std::nullopt;
    if (!e) return error(s, c, 404, "No such entry in the history.");
    Data d{"title", "change " + std::to_string(e->number)};
    d.set("number", std::to_string(e->number));
    d.set("time", h::time_text(e->time));
    d.set("command", tool::one_line(e->command));
    list files;
    for (const h::FileRecord &f : e->files) {
        Data fd;
        fd.set("path", f.path);
        const h::FileDiff &df = f.diff;
        if (df.created) fd.set("note", std::string("new file"));
        if (df.removed) fd.set("note", std::string("removed"));
        list lines;
        if (df.attributes) {
            char buf[96];
            snprintf(buf, sizeof buf, "mode and owner: %04o %u:%u -> %04o %u:%u",
                     static_cast<unsigned>(f.before.mode), f.before.uid, f.before.gid,
                     static_cast<unsigned>(f.after_mode), f.after_uid, f.after_gid);
            lines.push_back(Data{std::string(buf)});
        }
        for (const h::KeyChange &k : df.keys) {
            std::string l;
            if (!k.before)
                l = k.key + ": added " + shown(k.after);
            else if (!k.after)
                l = k.key + ": removed (was " + shown(k.before) + ")";
            else if (k.secret)
                l = k.key + ": (secret changed)";
            else
                l = k.key + ": " + shown(k.before) + " -> " + shown(k.after);
            lines.push_back(Data{l});
        }
        for (const std::string &l : df.lines) lines.push_back(Data{tool::one_line(l)});
        fd.set("lines", lines);
        files.push_back(fd);
    }
    d.set("files", files);
    d.set("modules", module_names(e->modules));
    s.page(c.res, 200, "history_entry", d, &c);
}

void revert(Server &s, Ctx &c) {
    std::optional<unsigned> n = number_of(c);
    if (!n || !h::load(*n)) return error(s, c, 404, "No such entry in the history.");
    // The revert holds the whole configuration: waited for here, with the
    // other pages let through.
    Held lock(c, [] { return cfg_lock_config(0); });
    if (!lock) return error(s, c, 503, "The configuration is being changed elsewhere; try again.");
    if (refuse_while_pending(s, c)) return;
    unsigned m = 0;
    try {
        m = h::revert(*n, "web: revert " + std::to_string(*n));
    } catch (const tool::Failure &e) {
        return error(s, c, 409, e.what());
    }
    Data d{"title", "revert"};
    d.set("number", std::to_string(*n));
    if (m == 0) {
        d.set("unchanged", true);
        return s.page(c.res, 200, "history_revert", d, &c);
    }
    std::optional<h::Entry> e = h::load(m);
    d.set("new", std::to_string(m));
    list failed;
    bool apply = c.field("apply").has_value();
    if (e && apply)
        for (const std::string &f : h::apply_all(e->modules)) failed.push_back(Data{f});
    d.set("applied", apply && e && !e->modules.empty());
    d.set("modules", e ? module_names(e->modules) : std::string());
    d.set("failed", failed);
    d.set("any_failed", !failed.empty());
    s.page(c.res, failed.empty() ? 200 : 500, "history_revert", d, &c);
}

// Applies the module's newest recorded change and leaves it waiting for a
// confirmation from the page.
void apply_with_rollback(Server &s, Ctx &c) {
    std::optional<tool::Module> m = tool::find_module(c.req.matches[1].str());
    if (!m) return error(s, c, 404, "No such module.");
    unsigned seconds = kDefaultSeconds;
    if (auto v = c.field("seconds")) {
        auto n = form_number(*v, 1, kMaxSeconds);
        if (!n)
            return error(s, c, 400,
                         "The rollback time is a whole number of seconds from 1 to " +
                             std::to_string(kMaxSeconds) + ", not \"" + tool::one_line(*v) + "\".");
        seconds = static_cast<unsigned>(*n);
    }
    if (refuse_while_pending(s, c)) return;
    try {
        h::begin({"apply", "web: apply " + m->name, seconds});
        h::hold_module(*m, seconds,
                       "web: apply " + m->name + " --confirm " + std::to_string(seconds));
    } catch (const tool::Failure &e) {
        return error(s, c, 409, e.what());
    }
    std::vector<std::string> failed = h::apply_all({{m->name, {}}});
    try {
        h::start_watchdog();
    } catch (const tool::Failure &e) {
        failed.push_back(e.what());
    }
    std::string to = "/confirm";
    if (!failed.empty()) to += "?failed=" + std::to_string(failed.size());
    c.res.status = 303;
    c.res.set_header("Location", to);
}

void confirm_page(Server &s, Ctx &c) {
    std::optional<h::PendingInfo> p = h::pending();
    Data d{"title", "confirm"};
    if (!p) {
        d.set("nothing", true);
        return s.page(c.res, 200, "confirm", d, &c);
    }
    d.set("entry", std::to_string(p->entry));
    d.set("command", tool::one_line(p->command));
    int64_t left = p->deadline ? p->deadline - static_cast<int64_t>(time(nullptr)) : 0;
    d.set("left", std::to_string(left > 0 ? left : 0));
    d.set("deadline", p->deadline ? h::time_text(p->deadline) : std::string());
    d.set("watchdog", p->watchdog != 0);
    if (c.req.has_param("failed")) d.set("hook_failed", true);
    s.page(c.res, 200, "confirm", d, &c);
}

void confirm(Server &s, Ctx &c) {
    std::optional<h::PendingInfo> p = h::pending();
    Data d{"title", "confirm"};
    if (!p || !h::confirm()) {
        d.set("gone", true);
        return s.page(c.res, 409, "confirm", d, &c);
    }
    d.set("kept", std::to_string(p->entry));
    s.page(c.res, 200, "confirm", d, &c);
}

void rollback_now(Server &s, Ctx &c) {
    std::optional<unsigned> n;
    try {
        n = h::rollback("rolled back from the page");
    } catch (const tool::Failure &e) {
        return error(s, c, 500, e.what());
    }
    Data d{"title", "confirm"};
    if (!n) {
        d.set("gone", true);
        return s.page(c.res, 409, "confirm", d, &c);
    }
    d.set("rolled_back", std::to_string(*n));
    s.page(c.res, 200, "confirm", d, &c);
}

}  // namespace

bool refuse_while_pending(Server &s, Ctx &c) {
    try {
        h::refuse_if_pending();
        return false;
    } catch (const h::Pending_refused &e) {
        Data d{"message", std::string(e.what())};
        d.set("heading", std::string("A change waits for confirmation"));
        s.page(c.res, 409, "error", d, &c);
        return true;
    }
}

void add_history_pages(Server &s) {
    s.get("/history", [&s](Ctx &c) { history_list(s, c); });
    s.get(R"(/history/(\d{1,10}))", [&s](Ctx &c) { history_entry(s, c); });
    s.post(R"(/history/(\d{1,10})/revert)", [&s](Ctx &c) { revert(s, c); });
    s.post(R"(/module/([a-z0-9_]{1,32})/apply-confirm)",
           [&s](Ctx &c) { apply_with_rollback(s, c); });
    s.get("/confirm", [&s](Ctx &c) { confirm_page(s, c); });
    s.post("/confirm", [&s](Ctx &c) { confirm(s, c); });
    s.post("/confirm/rollback", [&s](Ctx &c) { rollback_now(s, c); });
}

}  // namespace web
