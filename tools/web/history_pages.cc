/*
 * Serves the history and confirmation pages: the list of revisions, the diff of one, the preview
 * and carrying out of a rollback or revert, and the wait for a confirmation. add_history_pages
 * ties the addresses to handlers in the unnamed namespace, which ask the rev functions for data,
 * turn it into template values and send one page or a redirect. Diffs from any source go through
 * diff_data, so they look alike on the entry and preview pages. A change with a time limit is
 * recorded first, then applied, then handed to the watchdog, and the browser is sent to /confirm.
 * While one such change waits, refuse_while_pending stops the handlers that would start another.
 */
#include "history_pages.h"

#include <time.h>

#include <string>

#include "core/error.h"
#include "core/module.h"
#include "core/revision/goback.h"
#include "core/revision/live.h"
#include "core/revision/objects.h"
#include "core/value.h"
#include "core/view.h"
#include "form.h"
#include "held.h"

namespace web {

namespace {

namespace rev = tool::rev;
using kainjow::mustache::list;


// Gives server local time, such as "2024-03-01 09:05:00". That is 19 characters and the ending
// null, so the buffer has room for it. When the conversion fails, or strftime returns 0 and leaves
// the buffer unspecified, the plain number of seconds is given.
std::string time_text(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    char buf[32];
    if (!localtime_r(&tt, &tm) || strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return std::to_string(t);
    return buf;
}

// Keeps an absent value apart from an empty one: "(absent)" against a pair of quotes. Other values
// are brought to one line, since each becomes part of one line of the diff.
std::string shown(const std::optional<std::string> &v) {
    if (!v) return "(absent)";
    if (v->empty()) return "\"\"";
    return tool::one_line(*v);
}

// Reads the revision number from the first group of the route. The loop checks no digits itself:
// it relies on the route pattern letting only digits through. A leading zero is refused, so "7" is
// accepted and "007" is not. Callers answer nullopt with a 404.
std::optional<unsigned> number_of(const Ctx &c) {
    const std::string t = c.req.matches[1].str();
    if (t.empty() || t.size() > 10 || t[0] == '0') return std::nullopt;
    // Ten digits can go up to 9999999999, beyond 32 bits, so the sum is made in a wider type and
    // compared afterwards: 4294967295 passes, 4294967296 is refused.
    unsigned long long n = 0;
    for (char ch : t) n = n * 10 + static_cast<unsigned>(ch - '0');
    if (n == 0 || n > 0xffffffffULL) return std::nullopt;
    return static_cast<unsigned>(n);
}

void error(Server &s, Ctx &c, int status, const std::string &message) {
    s.page(c.res, status, "error", Data{"message", message}, &c);
}

// The page's renderer of the diff: one list of lines per file.
list diff_data(const std::vector<rev::FileDiff> &diffs) {
    list files;
    for (const rev::FileDiff &df : diffs) {
        Data fd;
        fd.set("path", df.path);
        if (df.status == rev::FileDiff::created) fd.set("note", std::string("new file"));
        if (df.status == rev::FileDiff::removed) fd.set("note", std::string("removed"));
        list lines;
        // Gives one line such as "mode and owner: 0644 0:0 -> 0600 0:0", ahead of the changes to
        // the content. Modes are in octal, owner and group in decimal.
        if (df.attributes) {
            char buf[96];
            snprintf(buf, sizeof buf, "mode and owner: %04o %u:%u -> %04o %u:%u",
                     static_cast<unsigned>(df.mode_before), df.uid_before, df.gid_before,
                     static_cast<unsigned>(df.mode_after), df.uid_after, df.gid_after);
            lines.push_back(Data{std::string(buf)});
        }
        for (const rev::KeyChange &k : df.keys) {
            std::string l;
            // A missing side is tested first, so the last branch has both values at hand: "port:
            // 80 -> 8080". If the new value is empty rather than absent, the line ends in a pair
            // of quotes instead of saying "removed".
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
    return files;
}

void history_list(Server &s, Ctx &c) {
    // The waiting change and the live marks are read once, before the loop, and each row is
    // compared with these same two answers.
    std::optional<rev::PendingInfo> p = rev::pending();
    rev::LiveMarks live = rev::read_live();
    Data d{"title", "history"};
    list entries;
    std::vector<unsigned> nums = rev::numbers();
    // Walks the numbers from the last to the first, so the page shows them in the reverse of the
    // order numbers() gives.
    for (auto it = nums.rbegin(); it != nums.rend(); ++it) {
        std::optional<rev::Header> h = rev::find_header(*it);
        // A number without a header is left out, so one of them does not cost the whole page.
        if (!h) continue;
        Data r;
        r.set("number", std::to_string(h->number));
        r.set("time", time_text(h->time));
        r.set("who", h->who);
        r.set("command", tool::one_line(h->command));
        list files;
        for (const rev::ChangedFile &f : h->files) files.push_back(Data{f.path});
        r.set("files", files);
        auto mk = live.marks.find(h->number);
        // One revision can carry several marks; they are joined as "a, b". Without marks the text
        // stays empty.
        std::string names;
        if (mk != live.marks.end())
            for (const std::string &m : mk->second) names += (names.empty() ? "" : ", ") + m;
        r.set("live", names);
        r.set("pending", p && p->revision == h->number);
        entries.push_back(r);
    }
    d.set("entries", entries);
    // Tells of the rows really shown, so it is also true when there were numbers but no header was
    // found for them.
    d.set("empty", entries.empty());
    if (p) d.set("waiting", std::to_string(p->revision));
    s.page(c.res, 200, "history", d, &c);
}

// Shows one revision in two ways: what it changed itself, or, with against_now, how it differs
// from the files as they stand. The number is used for the diff only after the header was found,
// which implies that it was valid.
void history_entry(Server &s, Ctx &c, bool against_now) {
    std::optional<unsigned> n = number_of(c);
    std::optional<rev::Header> h = n ? rev::find_header(*n) : std::nullopt;
    if (!h) return error(s, c, 404, "No such revision.");
    Data d{"title", "revision " + std::to_string(h->number)};
    d.set("number", std::to_string(h->number));
    d.set("time", time_text(h->time));
    d.set("who", h->who);
    d.set("command", tool::one_line(h->command));
    // The diff is made before any page is sent, so a failure can still be answered with the error
    // page alone.
    try {
        d.set("files", diff_data(against_now ? rev::diff_between(*n, std::nullopt)
                                             : rev::diff_revision(*n)));
    } catch (const tool::Failure &e) {
        return error(s, c, 500, e.what());
    }
    d.set("now", against_now);
    d.set("seconds", std::to_string(kDefaultSeconds));
    s.page(c.res, 200, "history_entry", d, &c);
}

// The preview of a rollback or revert, with its form.
void plan_page(Server &s, Ctx &c, bool rollback) {
    std::optional<unsigned> n = number_of(c);
    if (!n || !rev::find_header(*n)) return error(s, c, 404, "No such revision.");
    rev::Plan plan;
    try {
        // Only plans; nothing is carried out here. A revert is planned without force so that its
        // conflicts can be listed for the user to decide on. go_back plans again when the form is
        // sent, so its result can differ from this preview if the files changed in between.
        plan = rollback ? rev::plan_rollback(*n) : rev::plan_revert(*n, false);
    } catch (const tool::Failure &e) {
        return error(s, c, 500, e.what());
    }
    Data d{"title", std::string(rollback ? "rollback to " : "revert ") + std::to_string(*n)};
    d.set("number", std::to_string(*n));
    d.set("action", std::string(rollback ? "rollback" : "revert"));
    d.set("rollback", rollback);
    d.set("files", diff_data(plan.diffs));
    d.set("nothing", plan.diffs.empty());
    list undone, conflicts;
    for (unsigned m : plan.undone) undone.push_back(Data{std::to_string(m)});
    for (const std::string &k : plan.conflicts) conflicts.push_back(Data{k});
    d.set("undone", undone);
    d.set("any_undone", !undone.empty());
    d.set("conflicts", conflicts);
    d.set("any_conflicts", !conflicts.empty());
    d.set("modules", rev::module_names(plan.modules));
    d.set("seconds", std::to_string(kDefaultSeconds));
    s.page(c.res, 200, "history_plan", d, &c);
}

// Carries out what plan_page previewed. The number, the waiting change and the seconds are checked
// before anything is recorded, so a request refused by these checks leaves the files as they were.
void go_back(Server &s, Ctx &c, bool rollback) {
    std::optional<unsigned> n = number_of(c);
    if (!n || !rev::find_header(*n)) return error(s, c, 404, "No such revision.");
    if (refuse_while_pending(s, c)) return;
    // Asking for a confirmation implies applying, even when the form has no "apply" field.
    const bool apply = c.field("apply").has_value() || c.field("confirm").has_value();
    // Zero stands for "no confirmation wanted" in the rest of this function; seconds_of cannot
    // return it, as its range starts at 1.
    unsigned seconds = 0;
    if (c.field("confirm")) {
        std::optional<unsigned> sec = seconds_of(c.field("seconds").value_or(""));
        if (!sec)
            return error(s, c, 400,
                         "The rollback time is a whole number of seconds from 1 to " +
                             std::to_string(kMaxSeconds) + ".");
        seconds = *sec;
    }
    const bool force = c.field("force").has_value();
    // The command as the history will show it, for example "revert 12 --force --confirm 60".
    // "--confirm" takes the place of "--apply", as it includes it.
    std::string text = std::string(rollback ? "rollback " : "revert ") + std::to_string(*n);
    if (force) text += " --force";
    if (seconds) text += " --confirm " + std::to_string(seconds);
    else if (apply) text += " --apply";
    rev::Context ctx = web_context(c, rollback ? "rollback" : "revert", text, seconds, apply);
    rev::Plan plan;
    unsigned m = 0;
    try {
        plan = rollback ? rev::plan_rollback(*n) : rev::plan_revert(*n, force);
        m = rev::carry_out(plan, ctx);
    } catch (const tool::Failure &e) {
        return error(s, c, 409, e.what());
    }
    Data d{"title", std::string(rollback ? "rollback" : "revert")};
    d.set("number", std::to_string(*n));
    d.set("rollback", rollback);
    // Zero means that no new revision was made. The answer is given here, before the modules are
    // applied or the watchdog started.
    if (m == 0) {
        d.set("unchanged", true);
        return s.page(c.res, 200, "history_revert", d, &c);
    }
    d.set("new", std::to_string(m));
    list failed;
    if (apply)
        for (const std::string &f : rev::apply_all(plan.modules)) failed.push_back(Data{f});
    if (seconds) {
        try {
            rev::start_watchdog();
        } catch (const tool::Failure &e) {
            failed.push_back(Data{std::string(e.what())});
        }
        // A 303 makes the browser fetch /confirm with GET, so reloading that page does not send
        // the rollback or revert again.
        c.res.status = 303;
        c.res.set_header("Location", "/confirm");
        return;
    }
    d.set("applied", apply && !plan.modules.empty());
    d.set("modules", rev::module_names(plan.modules));
    // The planned modules are listed by name for the template whether or not they were applied
    // just now.
    list offer;
    for (const rev::ModuleApply &a : plan.modules) offer.push_back(Data{a.module});
    d.set("apply", offer);
    d.set("failed", failed);
    d.set("any_failed", !failed.empty());
    // A 500 here speaks of the applying alone: revision m has been recorded by then and stays.
    s.page(c.res, failed.empty() ? 200 : 500, "history_revert", d, &c);
}

// Applies the module as its files stand and leaves it waiting for a
// confirmation from the page: the rollback goes to its previous live point.
void apply_with_rollback(Server &s, Ctx &c) {
    std::optional<tool::Module> m = tool::find_module(c.req.matches[1].str());
    if (!m) return error(s, c, 404, "No such module.");
    // Used when the form has no "seconds" field; a field that is there but not valid is refused,
    // not replaced by this default.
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
    std::vector<std::string> failed;
    try {
        // The order matters: the live point and its time limit are recorded before the module is
        // applied. If recording throws, the catch answers and nothing has been applied.
        rev::mark_live(web_context(c, "apply",
                                   "apply " + m->name + " --confirm " + std::to_string(seconds),
                                   seconds, true),
                       {{m->name, {}}});
        failed = rev::apply_all({{m->name, {}}});
        rev::start_watchdog();
    } catch (const tool::Failure &e) {
        return error(s, c, 409, e.what());
    }
    std::string to = "/confirm";
    // Carries the failures across the redirect, as "/confirm?failed=1". confirm_page looks at
    // whether the parameter is there, not at its number.
    if (!failed.empty()) to += "?failed=" + std::to_string(failed.size());
    c.res.status = 303;
    c.res.set_header("Location", to);
}

void confirm_page(Server &s, Ctx &c) {
    std::optional<rev::PendingInfo> p = rev::pending();
    Data d{"title", "confirm"};
    // Nothing waiting is an ordinary state for this page, for instance when it is reloaded after
    // the time ran out, so it is a 200 and not an error.
    if (!p) {
        d.set("nothing", true);
        return s.page(c.res, 200, "confirm", d, &c);
    }
    d.set("entry", std::to_string(p->revision));
    d.set("command", tool::one_line(p->command));
    d.set("left", std::to_string(p->left));
    d.set("deadline", time_text(p->deadline));
    d.set("watchdog", p->watchdog != 0);
    if (!p->error.empty()) d.set("error", tool::one_line(p->error));
    if (c.req.has_param("failed")) d.set("hook_failed", true);
    s.page(c.res, 200, "confirm", d, &c);
}

void confirm(Server &s, Ctx &c) {
    // Read before confirming, because the revision number is needed for the answer afterwards. The
    // change may be gone between the two calls; rev::confirm() then returns false and the page
    // says so with a 409.
    std::optional<rev::PendingInfo> p = rev::pending();
    Data d{"title", "confirm"};
    if (!p || !rev::confirm()) {
        d.set("gone", true);
        return s.page(c.res, 409, "confirm", d, &c);
    }
    d.set("kept", std::to_string(p->revision));
    s.page(c.res, 200, "confirm", d, &c);
}

void rollback_now(Server &s, Ctx &c) {
    std::optional<unsigned> n;
    try {
        // The rev:: is needed: without it the name would mean this handler. No number back means
        // there was nothing to roll back, which gets the same "gone" answer as a late
        // confirmation.
        n = rev::rollback_now("rolled back from the page");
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

// Makes diff_data, which is local to this file, available to other pages, so that they show diffs
// in the same form.
list diff_list(const std::vector<rev::FileDiff> &diffs) { return diff_data(diffs); }

// A whole number of seconds from a form, strictly: digits only, in range.
std::optional<unsigned> seconds_of(const std::string &v) {
    // At most five digits keeps the sum at 99999 or below, so it cannot overflow before the range
    // is checked. Signs and spaces are refused, leading zeros are not: "060" gives 60. An empty
    // text is refused too, which is how go_back catches a confirmation sent without its seconds.
    if (v.empty() || v.size() > 5) return std::nullopt;
    unsigned n = 0;
    for (char ch : v) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(ch - '0');
    }
    if (n < 1 || n > kMaxSeconds) return std::nullopt;
    return n;
}

// Builds the record of who asked for a change and how, for the rev calls that record it. A confirm
// of 0 means no time limit.
tool::rev::Context web_context(const Ctx &c, const std::string &kind, const std::string &text,
                               unsigned confirm, bool apply) {
    tool::rev::Context ctx;
    ctx.kind = kind;
    ctx.text = "web: " + text;
    // The first eight characters of a hash tell sessions apart in the history without writing the
    // session's token into it.
    ctx.who = "web " + c.req.remote_addr + " session " + tool::rev::hash_of(c.csrf).substr(0, 8);
    ctx.confirm = confirm;
    ctx.apply = apply;
    return ctx;
}

// Writes the pairs as they would follow a command, for example "port=80 name=web". Secret keys get
// the mask in place of the value, so the text can go into the history.
std::string assignments_text(const std::string &module,
                             const std::vector<std::pair<std::string, std::string>> &values) {
    std::string out;
    for (const auto &[k, v] : values) {
        std::string shown_v = tool::is_secret_key(module, k) ? tool::kMask : v;
        // Line breaks in a value become spaces, so that the assignments stay on one line.
        for (char &ch : shown_v)
            if (ch == '\n' || ch == '\r') ch = ' ';
        out += (out.empty() ? "" : " ") + k + "=" + shown_v;
    }
    return out;
}

// True means that the 409 page has already been written to the response, so the caller must return
// at once. Exceptions other than Pending_refused go on to the caller.
bool refuse_while_pending(Server &s, Ctx &c) {
    try {
        rev::refuse_if_pending();
        return false;
    } catch (const rev::Pending_refused &e) {
        Data d{"message", std::string(e.what())};
        d.set("heading", std::string("A change waits for confirmation"));
        s.page(c.res, 409, "error", d, &c);
        return true;
    }
}

// The handlers keep a reference to s, so it must live as long as they can be called. The patterns
// are part of the checking: number_of counts on getting digits only. Requests that change
// something are POST; the GET pages show or preview.
void add_history_pages(Server &s) {
    s.get("/history", [&s](Ctx &c) { history_list(s, c); });
    s.get(R"(/history/(\d{1,10}))", [&s](Ctx &c) { history_entry(s, c, false); });
    s.get(R"(/history/(\d{1,10})/now)", [&s](Ctx &c) { history_entry(s, c, true); });
    s.get(R"(/history/(\d{1,10})/rollback)", [&s](Ctx &c) { plan_page(s, c, true); });
    s.get(R"(/history/(\d{1,10})/revert)", [&s](Ctx &c) { plan_page(s, c, false); });
    s.post(R"(/history/(\d{1,10})/rollback)", [&s](Ctx &c) { go_back(s, c, true); });
    s.post(R"(/history/(\d{1,10})/revert)", [&s](Ctx &c) { go_back(s, c, false); });
    s.post(R"(/module/([a-z0-9_]{1,32})/apply-confirm)",
           [&s](Ctx &c) { apply_with_rollback(s, c); });
    s.get("/confirm", [&s](Ctx &c) { confirm_page(s, c); });
    s.post("/confirm", [&s](Ctx &c) { confirm(s, c); });
    s.post("/confirm/rollback", [&s](Ctx &c) { rollback_now(s, c); });
}

}  // namespace web
