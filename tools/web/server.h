// The page's HTTP server: the listen address (HTTPS or plain), sign-in
// (one-time token or password), sessions, CSRF tokens, the Host and Origin
// checks, security headers and body limits. Pages register signed-in
// handlers on it.
#pragma once

#include <httplib.h>

#include <functional>
#include <kainjow/mustache.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "front.h"
#include "session.h"

namespace web {

struct Options {
    std::string host = "127.0.0.1";       // an address, not a name (checked against Host)
    int port = 8080;                      // 0: the kernel picks a free port
    std::optional<std::string> password;  // required unless host is loopback
    size_t upload_limit = 1 << 20;        // largest backup an upload may carry
    // HTTPS with the certificate and key (PEM files); plain HTTP without.
    std::optional<std::pair<std::string, std::string>> tls;
};

// True for 127.0.0.0/8 and ::1.
bool is_loopback(const std::string &host);

// Splits "ADDR:PORT" or "[ADDR6]:PORT"; throws std::invalid_argument.
void parse_listen(const std::string &text, std::string &host, int &port);

using Data = kainjow::mustache::data;

// One signed-in request.
struct Ctx {
    const httplib::Request &req;
    httplib::Response &res;
    const std::string &csrf;  // the session's token, for every form
    // Form field: url-encoded and multipart bodies alike.
    std::optional<std::string> field(const std::string &name) const;
    // Sleeps for d with the other pages let through meanwhile (handlers
    // run one at a time): for a handler that waits for a library lock
    // before it has read or changed anything.
    void wait_outside(std::chrono::milliseconds d) const;
    std::unique_lock<std::mutex> *work = nullptr;  // the handlers' turn, held
};

class Server {
  public:
    explicit Server(Options options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds the listen address; returns the port. Throws
    // std::runtime_error when it cannot.
    int bind();
    // http://ADDR:PORT, or https://
    const std::string &base_url() const { return base_url_; }
    size_t upload_limit() const { return opt_.upload_limit; }
    // The address to open: with a fresh one-time token, or the password
    // form's address.
    std::string login_url();
    // Serves until stop(); false when the server failed.
    bool run();
    void stop();

    // Handlers of signed-in pages; a POST handler runs only after its CSRF
    // token was checked. Handlers run one at a time (the library keeps
    // process-wide state).
    using Handler = std::function<void(Ctx &)>;
    void get(const std::string &pattern, Handler h);
    void post(const std::string &pattern, Handler h);

    // Renders template name inside the layout (title, nav, csrf added).
    // Template name alone (a piece of a page), escaped like every page.
    std::string fragment(const std::string &name, const Data &data) const;
    // The data gets the CSRF token and the sign-in state added.
    std::string render(const std::string &name, Data &data, const Ctx *ctx) const;
    void page(httplib::Response &res, int status, const std::string &name, Data &data,
              const Ctx *ctx) const;
    void page(httplib::Response &res, int status, const std::string &name, Data &&data,
              const Ctx *ctx) const {
        page(res, status, name, data, ctx);
    }
    // What every signed-in page's layout shows besides the page (the
    // pending changes' count, the banner of a change waiting for
    // confirmation): called with the layout's data.
    using LayoutAdd = std::function<void(Data &layout, const Ctx &ctx)>;
    void set_layout_add(LayoutAdd add) { layout_add_ = std::move(add); }
    // Called when a session signs out, before it is closed (what it kept in
    // memory, staged secrets included, goes with it).
    using SignOut = std::function<void(const Ctx &ctx)>;
    void set_sign_out(SignOut f) { sign_out_ = std::move(f); }

  private:
    httplib::Server::HandlerResponse check(const httplib::Request &req, httplib::Response &res);
    std::optional<std::string> session_id(const httplib::Request &req) const;
    void set_cookie(httplib::Response &res, const std::string &id) const;
    void refuse(httplib::Response &res, int status, const std::string &why) const;
    void signed_in_page(const httplib::Request &req, httplib::Response &res, int status, Data data);
    void add_login_routes();

    Options opt_;
    std::string base_url_, host_header_;
    std::string scheme_;     // "http://" or "https://"
    std::string bare_host_;  // Host without the port, for port 80 (443)
    std::string cookie_;     // the session cookie's name
    Front http_;
    Sessions sessions_;
    // Five free attempts, then 15 s doubling up to 15 min per address.
    LoginLimiter limiter_{5, std::chrono::seconds(15), std::chrono::minutes(15)};
    std::map<std::string, std::unique_ptr<kainjow::mustache::mustache>> templates_;
    std::mutex work_;
    LayoutAdd layout_add_;
    SignOut sign_out_;
};

}  // namespace web
