/*
 * Wraps the HTTP library with sign-in, request checks and page rendering. Each request first
 * passes check(), which compares its host, origin and method. Routes added through get() and
 * post() then need a signed-in session, and post() also a form token, before their handler runs
 * under the shared work_ lock. The constructor compiles the embedded templates and registers the
 * static and login routes. bind() must come before login_url() and run(), since the address, the
 * cookie name and the values check() compares with are known only once the port is.
 */
#include "server.h"

#include <arpa/inet.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "assets.h"
#include "form.h"
#include "tls.h"

namespace web {

namespace {

// No inline script or style anywhere: scripts and styles come from /static.
const char *const kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// Brackets keep the colons of an IPv6 address apart from the port: "::1" with 8080 gives
// "[::1]:8080", the form browsers send in Host.
std::string header_host(const std::string &host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Runs a handler alone (the library keeps process-wide state) and reports
// its time as a Server-Timing header in milliseconds: "queue" waiting for
// the handler before it, "app" its own work.
template <class F>
void timed(std::mutex &work, Ctx &ctx, F f) {
    using Ms = std::chrono::duration<double, std::milli>;
    httplib::Response &res = ctx.res;
    auto t0 = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(work);
    auto t1 = std::chrono::steady_clock::now();
    // Lends the lock to the handler so that Ctx::wait_outside can release it during a sleep. The
    // pointer is cleared again before the lock goes out of scope.
    ctx.work = &lock;
    f();
    ctx.work = nullptr;
    auto t2 = std::chrono::steady_clock::now();
    char buf[80];
    // A request that waited 12 ms and then ran for 3.5 ms reports "app;dur=3.500,
    // queue;dur=12.000". Time spent in wait_outside counts as "app". When the handler throws, no
    // header is set and the lock is released by unwinding.
    snprintf(buf, sizeof buf, "app;dur=%.3f, queue;dur=%.3f", Ms(t2 - t1).count(),
             Ms(t1 - t0).count());
    res.set_header("Server-Timing", buf);
}

}  // namespace

bool is_loopback(const std::string &host) {
    in_addr a4;
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6;
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
    return false;
}

void parse_listen(const std::string &text, std::string &host, int &port) {
    // The last colon separates the port, because an IPv6 address has colons of its own:
    // "[::1]:8080" splits into "[::1]" and "8080", and the brackets are then removed.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("--listen takes ADDR:PORT, got " + text);
    std::string h = text.substr(0, colon), p = text.substr(colon + 1);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    in_addr a4;
    in6_addr a6;
    bool v4 = inet_pton(AF_INET, h.c_str(), &a4) == 1;
    bool v6 = inet_pton(AF_INET6, h.c_str(), &a6) == 1;
    if (!v4 && !v6) throw std::invalid_argument("--listen needs a numeric address, got " + h);
    // The Host header of every request is compared with the listen address,
    // which a wildcard address can never match.
    if ((v4 && a4.s_addr == INADDR_ANY) || (v6 && IN6_IS_ADDR_UNSPECIFIED(&a6)))
        throw std::invalid_argument("--listen needs the address the page is opened at, not " + h);
    // The length test comes before std::stoi, so at most five digits are converted and the
    // conversion cannot overflow. "99999" is converted and then refused as above 65535; "0" passes
    // and asks for a free port.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(p) > 65535)
        throw std::invalid_argument("--listen port must be 0 to 65535, got " + p);
    // The outputs are written only after every check has passed, so a throw leaves the caller's
    // values as they were.
    host = h;
    port = std::stoi(p);
}

// Looks among the multipart parts first, then among the ordinary parameters. A field sent empty
// gives an empty string, while one that was not sent gives nullopt.
std::optional<std::string> Ctx::field(const std::string &name) const {
    auto f = req.files.find(name);
    if (f != req.files.end()) return f->second.content;
    if (req.has_param(name)) return req.get_param_value(name);
    return std::nullopt;
}

// Lets other handlers run while this one sleeps. They may change shared state meanwhile, so a
// caller must not rely on what it read before the call. Outside timed() there is no lock and this
// is a plain sleep.
void Ctx::wait_outside(std::chrono::milliseconds d) const {
    if (work) work->unlock();
    std::this_thread::sleep_for(d);
    if (work) work->lock();
}

Server::Server(Options options) : opt_(std::move(options)) {
    for (const Asset &a : assets())
        if (a.name.size() > 9 && a.name.substr(a.name.size() - 9) == ".mustache") {
            // Templates are compiled once and stored without the nine-character suffix, so
            // "login.mustache" is found as "login". A broken template throws here, before the
            // server listens.
            auto t = std::make_unique<kainjow::mustache::mustache>(std::string(a.data));
            if (!t->is_valid())
                throw std::logic_error(std::string(a.name) + ": " + t->error_message());
            templates_[std::string(a.name.substr(0, a.name.size() - 9))] = std::move(t);
        }

    // A few workers: the board is small and handlers run one at a time,
    // but a browser keeps several connections open. Heads are read off
    // the workers; room in a body for the upload and the rest of its form.
    FrontLimits limits;
    // 64 << 10 is 65536 bytes on top of the upload limit: a limit of 1 MiB (1048576) gives bodies
    // of up to 1114112 bytes. The front and the HTTP library get the same figure.
    limits.body_bytes = opt_.upload_limit + (64 << 10);
    http_.set_limits(limits);
    http_.set_payload_max_length(limits.body_bytes);
    http_.set_keep_alive_max_count(limits.requests_per_connection);
    http_.set_default_headers({
        {"Content-Security-Policy", kPolicy},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
        {"Referrer-Policy", "same-origin"},
    });
    http_.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { return check(req, res); });
    http_.set_error_handler([this](const httplib::Request &req, httplib::Response &res) {
        // A chunked body cut off at the limit reads as a broken request.
        if (Front::body_over_limit()) {
            res.status = 413;
            res.body.clear();
            res.set_header("Connection", "close");
        }
        // A response that already has a body, such as a page made by refuse(), is kept. Only bare
        // errors get a text here.
        if (res.body.empty()) {
            const char *what = res.status == 404   ? "No such page."
                               : res.status == 413 ? "The request is larger than the page accepts."
                                                   : "The request was refused.";
            signed_in_page(req, res, res.status, Data{"message", what});
        }
    });
    http_.set_exception_handler([this](const httplib::Request &req, httplib::Response &res,
                                       std::exception_ptr) {
        // The exception's own text is not shown to the browser.
        signed_in_page(req, res, 500, Data{"message", "The page failed; nothing more was done."});
    });
    for (const Asset &a : assets()) {
        // These routes are registered directly, without a session check, so the sign-in page can
        // load its styles before anyone has signed in.
        if (a.name.rfind("static/", 0) != 0) continue;
        std::string type = a.name.size() > 4 && a.name.substr(a.name.size() - 4) == ".css"
                               ? "text/css; charset=utf-8"
                               : "text/javascript; charset=utf-8";
        std::string body(a.data);
        http_.Get("/" + std::string(a.name),
                  [body, type](const httplib::Request &, httplib::Response &res) {
                      res.set_content(body, type.c_str());
                  });
    }
    add_login_routes();
}

Server::~Server() { stop(); }

int Server::bind() {
    if (opt_.tls) http_.set_tls(tls_context(opt_.tls->first, opt_.tls->second));
    // With port 0 the system chooses, so everything below uses the port returned here and not the
    // one in opt_.
    int port = http_.bind_listen(opt_.host, opt_.port);
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + header_host(opt_.host, opt_.port));
    host_header_ = header_host(opt_.host, port);
    scheme_ = opt_.tls ? "https://" : "http://";
    base_url_ = scheme_ + host_header_;
    // Browsers leave the default port out of Host and Origin.
    if (port == (opt_.tls ? 443 : 80)) {
        bare_host_ = header_host(opt_.host, port);
        bare_host_.erase(bare_host_.rfind(':'));
    }
    // Cookies are kept per host, not per port: one name per server.
    cookie_ = "kestrel_session_" + std::to_string(port);
    return port;
}

// Without a password every call issues another sign-in token, so this is more than a getter. It
// needs the base URL that bind() sets.
std::string Server::login_url() {
    if (opt_.password) return base_url_ + "/login";
    return base_url_ + "/login?token=" + sessions_.issue_login_token();
}

bool Server::run() { return http_.serve(); }

// Called from the destructor and, in run_serve, repeatedly from another thread until run() has
// returned.
void Server::stop() { http_.halt(); }

std::optional<std::string> Server::session_id(const httplib::Request &req) const {
    std::string cookies = req.get_header_value("Cookie");
    // The "=" belongs to the search text, so that the cookie for port 80 is not mistaken for the
    // start of the one for port 8080.
    std::string want = cookie_ + "=";
    size_t pos = 0;
    while (pos < cookies.size()) {
        size_t end = cookies.find(';', pos);
        if (end == std::string::npos) end = cookies.size();
        // Skips the space after a semicolon. In "a=1; kestrel_session_8080=abc" the first round
        // ends at the semicolon, and the second finds the name after the space and returns "abc".
        size_t b = cookies.find_first_not_of(' ', pos);
        if (b != std::string::npos && b < end && cookies.compare(b, want.size(), want) == 0)
            return cookies.substr(b + want.size(), end - b - want.size());
        pos = end + 1;
    }
    return std::nullopt;
}

// Used for anonymous and signed-in ids alike. With no Max-Age given, the browser drops the cookie
// when its session ends.
void Server::set_cookie(httplib::Response &res, const std::string &id) const {
    // Over HTTPS the browser never sends it in clear.
    res.set_header("Set-Cookie", cookie_ + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
                                     (opt_.tls ? "; Secure" : ""));
}

// An error page with the navigation when the request comes from a signed-in
// session, so no failure is a dead end.
void Server::signed_in_page(const httplib::Request &req, httplib::Response &res, int status,
                            Data data) {
    // Looks the session up itself because errors can arise before a route has done so. The
    // session's csrf goes into the context for the forms on the page.
    auto id = session_id(req);
    auto s = id ? sessions_.find(*id) : std::nullopt;
    if (!s || !s->signed_in) return page(res, status, "error", data, nullptr);
    Ctx ctx{req, res, s->csrf};
    page(res, status, "error", data, &ctx);
}

void Server::refuse(httplib::Response &res, int status, const std::string &why) const {
    page(res, status, "error", Data{"message", why}, nullptr);
}

// Runs before any body is read: requests for another host name (DNS
// rebinding) and cross-site POSTs stop here.
httplib::Server::HandlerResponse Server::check(const httplib::Request &req,
                                               httplib::Response &res) {
    using R = httplib::Server::HandlerResponse;
    const std::string host = req.get_header_value("Host");
    // The comparison is exact, port included, apart from the short form on a default port.
    if (host != host_header_ && (bare_host_.empty() || host != bare_host_)) {
        refuse(res, 421, "This server answers only at " + base_url_ + ".");
        return R::Handled;
    }
    // A POST without an Origin header passes here; the form token checked in post() and in the
    // login route still has to match.
    if (req.method == "POST" && req.has_header("Origin") &&
        req.get_header_value("Origin") != base_url_ &&
        (bare_host_.empty() || req.get_header_value("Origin") != scheme_ + bare_host_)) {
        refuse(res, 403, "Requests from other sites are refused.");
        return R::Handled;
    }
    if (req.method != "GET" && req.method != "POST" && req.method != "HEAD") {
        refuse(res, 405, "Only GET and POST are served.");
        return R::Handled;
    }
    return R::Unhandled;
}

void Server::get(const std::string &pattern, Handler h) {
    http_.Get(pattern, [this, h](const httplib::Request &req, httplib::Response &res) {
        // The session is checked before the work lock is taken, so a request that is not signed in
        // gets its answer without waiting for a running handler.
        auto id = session_id(req);
        auto s = id ? sessions_.find(*id) : std::nullopt;
        if (!s || !s->signed_in) {
            // Only password mode has a sign-in form to redirect to. Otherwise a session comes from
            // the printed one-time address.
            if (opt_.password) {
                res.status = 303;
                res.set_header("Location", "/login");
                return;
            }
            refuse(res, 403, "Not signed in. Open the address that kestrel serve printed.");
            return;
        }
        Ctx ctx{req, res, s->csrf};
        timed(work_, ctx, [&] { h(ctx); });
    });
}

void Server::post(const std::string &pattern, Handler h) {
    http_.Post(pattern, [this, h](const httplib::Request &req, httplib::Response &res) {
        auto id = session_id(req);
        auto s = id ? sessions_.find(*id) : std::nullopt;
        if (!s || !s->signed_in) {
            refuse(res, 403, "Not signed in. Open the address that kestrel serve printed.");
            return;
        }
        Ctx ctx{req, res, s->csrf};
        auto token = ctx.field("csrf");
        // The token must be the one of this very session. It is checked before the handler runs,
        // so handlers added through post() need no check of their own.
        if (!token || !same_secret(*token, s->csrf)) {
            refuse(res, 403, "The form is out of date or from elsewhere; reload the page.");
            return;
        }
        if (has_nul(req)) {
            refuse(res, 400, "A value of the form holds a NUL character; nothing was done.");
            return;
        }
        timed(work_, ctx, [&] { h(ctx); });
    });
}

void Server::add_login_routes() {
    http_.Get("/login", [this](const httplib::Request &req, httplib::Response &res) {
        if (!opt_.password) {
            // Redeeming the token yields the id of a session, which the cookie carries from here
            // on.
            auto id = sessions_.redeem_login_token(req.get_param_value("token"));
            if (!id) {
                refuse(res, 403,
                       "This sign-in address is not valid (it works once). Restart "
                       "kestrel serve for a new one.");
                return;
            }
            set_cookie(res, *id);
            // Drops the token from the address bar and the history.
            res.status = 303;
            res.set_header("Location", "/");
            return;
        }
        // The form needs a csrf token before anyone has signed in, so showing it opens an
        // anonymous session, whose id goes into the cookie.
        std::string id = sessions_.open_anonymous();
        std::string csrf = sessions_.anonymous_csrf(id);
        set_cookie(res, id);
        Ctx ctx{req, res, csrf};
        page(res, 200, "login", Data{}, &ctx);
    });
    // Registered directly and not through post(), which would demand a signed-in session. The form
    // token is therefore checked here, and the work lock is not taken.
    http_.Post("/login", [this](const httplib::Request &req, httplib::Response &res) {
        if (!opt_.password) {
            refuse(res, 404, "No such page.");
            return;
        }
        auto id = session_id(req);
        std::string csrf = id ? sessions_.anonymous_csrf(*id) : std::string();
        Ctx ctx{req, res, csrf};
        auto token = ctx.field("csrf");
        if (!id || !token || !sessions_.anonymous_valid(*id, *token)) {
            refuse(res, 403, "The form is out of date; reload the sign-in page.");
            return;
        }
        // Failures count per client address: one that guesses waits
        // longer each time, the others are not held up.
        Clock::time_point now = Clock::now();
        Clock::duration wait = limiter_.wait(req.remote_addr, now);
        if (wait > Clock::duration::zero()) {
            // Rounded up, so that a client that waits as told does not return too early: 1.2
            // seconds left are announced as 2.
            auto s = std::chrono::ceil<std::chrono::seconds>(wait).count();
            res.set_header("Retry-After", std::to_string(s));
            refuse(res, 429,
                   "Too many failed attempts from this address; try again in " + std::to_string(s) +
                       (s == 1 ? " second." : " seconds."));
            return;
        }
        // Reached only when no wait is pending; during a wait even the right password is turned
        // away without being compared.
        auto pw = ctx.field("password");
        if (!pw || !same_secret(*pw, *opt_.password)) {
            limiter_.failed(req.remote_addr, now);
            Data d{"error", "Wrong password."};
            // The form is shown again with the same context, so its token still fits the anonymous
            // session and the next try needs no reload.
            page(res, 403, "login", d, &ctx);
            return;
        }
        // Trades the anonymous session for a signed-in one. The failure count is cleared only
        // after this has succeeded.
        auto fresh = sessions_.sign_in(*id, *token);
        if (!fresh) {
            refuse(res, 403, "The sign-in form expired; reload it.");
            return;
        }
        limiter_.succeeded(req.remote_addr);
        set_cookie(res, *fresh);
        res.status = 303;
        res.set_header("Location", "/");
    });
    post("/logout", [this](Ctx &c) {
        // The hook runs before the session is closed, so it can still look the session up. Being
        // added through post(), this route needs a valid form token too.
        if (sign_out_) sign_out_(c);
        if (auto id = session_id(c.req)) sessions_.close(*id);
        // Max-Age=0 makes the browser delete the cookie; name and path must equal those in
        // set_cookie for it to be the same one.
        c.res.set_header("Set-Cookie", cookie_ + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                           (opt_.tls ? "; Secure" : ""));
        refuse(c.res, 200, "Signed out.");
    });
}

// Renders a template without the layout around it, for a piece of a page. An unknown name is a
// programming error and throws.
std::string Server::fragment(const std::string &name, const Data &data) const {
    auto t = templates_.find(name);
    if (t == templates_.end()) throw std::logic_error("no template " + name);
    return t->second->render(data);
}

std::string Server::render(const std::string &name, Data &data, const Ctx *ctx) const {
    auto t = templates_.find(name);
    if (t == templates_.end()) throw std::logic_error("no template " + name);
    // The login page has a context only for its csrf token, so a context alone does not mean
    // signed in.
    bool signed_in = ctx != nullptr && name != "login";
    if (ctx) data.set("csrf", ctx->csrf);
    data.set("signed_in", signed_in);
    // The layout gets only what it shows, not a copy of the page's data.
    Data layout;
    if (const Data *title = data.get("title")) layout.set("title", *title);
    if (const Data *query = data.get("query")) layout.set("query", *query);
    // The layout's own pieces ({{> search_box}}), from the embedded templates.
    for (const Asset &a : assets())
        if (a.name == "search_box.mustache") {
            // The view points into the embedded asset and not at a local string, so the partial
            // can still read it when the layout is rendered below.
            std::string_view source = a.data;
            layout.set("search_box",
                       kainjow::mustache::partial([source] { return std::string(source); }));
        }
    if (ctx) layout.set("csrf", ctx->csrf);
    layout.set("signed_in", signed_in);
    if (signed_in && layout_add_) layout_add_(layout, *ctx);
    // The page is rendered first and its HTML handed to the layout as "body", after layout_add_
    // has made its additions.
    layout.set("body", t->second->render(data));
    return templates_.at("layout")->render(layout);
}

void Server::page(httplib::Response &res, int status, const std::string &name, Data &data,
                  const Ctx *ctx) const {
    res.status = status;
    // If rendering throws, no content has been set yet, and the exception handler makes the error
    // page when this runs inside a route.
    res.set_content(render(name, data, ctx), "text/html; charset=utf-8");
}

}  // namespace web
