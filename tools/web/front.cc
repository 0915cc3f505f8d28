#include "front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace web {

using Clock = std::chrono::steady_clock;

struct Front::Conn {
    int fd = -1;
    SSL *ssl = nullptr;
    bool handshaken = false;
    bool want_write = false;  // TLS needs the socket writable to go on
    bool eof = false;         // the client sent all it will
    bool draining = false;    // answered: what still comes is read and dropped
    bool finished = false;    // back from a worker, to be closed
    bool waiting = false;     // a whole head, waiting for its address's turn
    size_t dropped = 0;
    std::string in;  // received and not yet taken
    std::string addr, local_addr;
    int port = 0, local_port = 0;
    Clock::time_point deadline;
    size_t served = 0;
    // Of the request on a worker: its head's length, and its body's limit
    // and length as sent.
    size_t head = 0;
    size_t body_limit = 0, body_read = 0;
    bool chunked = false;
    bool over = false;
    Clock::time_point body_deadline;
};

namespace {

thread_local Front::Conn *serving = nullptr;

void address_of(const sockaddr_storage &sa, std::string &ip, int &port) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (sa.ss_family == AF_INET) {
        auto *a = reinterpret_cast<const sockaddr_in *>(&sa);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
        port = ntohs(a->sin_port);
    } else if (sa.ss_family == AF_INET6) {
        auto *a = reinterpret_cast<const sockaddr_in6 *>(&sa);
        inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
        port = ntohs(a->sin6_port);
    }
    ip = buf;
}

// One read without waiting: bytes, 0 at the end, -1 on an error, -2 when
// nothing is there yet (want_write: TLS must write first).
ssize_t read_some(Front::Conn &c, char *buf, size_t size) {
    c.want_write = false;
    if (!c.ssl) {
        ssize_t n = recv(c.fd, buf, size, 0);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -2 : -1;
        return n;
    }
    int n = SSL_read(c.ssl, buf, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) return n;
    int e = SSL_get_error(c.ssl, n);
    if (e == SSL_ERROR_WANT_READ) return -2;
    if (e == SSL_ERROR_WANT_WRITE) {
        c.want_write = true;
        return -2;
    }
    return e == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

// One write without waiting, as read_some.
ssize_t write_some(Front::Conn &c, const char *buf, size_t size) {
    c.want_write = true;
    if (!c.ssl) {
        ssize_t n = send(c.fd, buf, size, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -2 : -1;
        return n;
    }
    int n = SSL_write(c.ssl, buf, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (n > 0) return n;
    int e = SSL_get_error(c.ssl, n);
    if (e == SSL_ERROR_WANT_READ) {
        c.want_write = false;
        return -2;
    }
    return e == SSL_ERROR_WANT_WRITE ? -2 : -1;
}

// Waits until the socket is ready for what the connection waits for, at
// most until `until`; false when the time ran out or it failed.
// A stop ends the wait too (looked at every 200 ms).
bool wait_ready(const Front::Conn &c, Clock::time_point until, const std::atomic<bool> &stop) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || stop) return false;
        pollfd p{c.fd, static_cast<short>(c.want_write ? POLLOUT : POLLIN), 0};
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) ==
                      tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The request's bytes for the HTTP layer: first what the front read, then
// the socket, with the body held to its limit and its time.
class ConnStream : public httplib::Stream {
  public:
    ConnStream(Front::Conn &c, const FrontLimits &l, const std::atomic<bool> &stop)
        : c_(c), l_(l), stop_(stop) {}
    bool is_readable() const override { return !c_.in.empty(); }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override {
        // Past the head, the body's bytes count against its limit.
        size_t allowed = size;
        if (taken_ >= c_.head) {
            if (c_.body_read >= c_.body_limit) {
                // A chunked body beyond the limit; one with a length never
                // gets here (the layer reads exactly that many bytes).
                if (c_.chunked) c_.over = true;
                return -1;
            }
            allowed = std::min(size, c_.body_limit - c_.body_read);
        } else {
            allowed = std::min(size, c_.head - taken_);
        }
        if (c_.in.empty()) {
            Clock::time_point until = Clock::now() + l_.io_time;
            if (taken_ >= c_.head) until = std::min(until, c_.body_deadline);
            for (;;) {
                char buf[16 << 10];
                ssize_t n = read_some(c_, buf, sizeof buf);
                if (n > 0) {
                    c_.in.append(buf, static_cast<size_t>(n));
                    break;
                }
                if (n != -2 || !wait_ready(c_, until, stop_)) return n == 0 ? 0 : -1;
            }
        }
        size_t n = std::min(allowed, c_.in.size());
        memcpy(ptr, c_.in.data(), n);
        c_.in.erase(0, n);
        if (taken_ >= c_.head) c_.body_read += n;
        taken_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        size_t off = 0;
        while (off < size) {
            ssize_t n = write_some(c_, ptr + off, size - off);
            if (n > 0) {
                off += static_cast<size_t>(n);
                continue;
            }
            if (n != -2 || !wait_ready(c_, Clock::now() + l_.io_time, stop_)) return -1;
        }
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = c_.addr;
        port = c_.port;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip = c_.local_addr;
        port = c_.local_port;
    }
    socket_t socket() const override { return c_.fd; }

  private:
    Front::Conn &c_;
    const FrontLimits &l_;
    const std::atomic<bool> &stop_;
    size_t taken_ = 0;
};

const char *reason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        default: return "Service Unavailable";
    }
}

}  // namespace

Front::Front() {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");
}

Front::~Front() {
    halt();
    for (auto &w : workers_)
        if (w.joinable()) w.join();
    if (listen_fd_ >= 0) close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
    if (tls_) SSL_CTX_free(tls_);
}

void Front::set_tls(SSL_CTX *ctx) {
    if (tls_) SSL_CTX_free(tls_);
    tls_ = ctx;
}

bool Front::body_over_limit() { return serving && serving->over; }

int Front::bind_listen(const std::string &host, int port) {
    sockaddr_storage sa{};
    socklen_t len;
    auto *a4 = reinterpret_cast<sockaddr_in *>(&sa);
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&sa);
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof *a4;
    } else if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof *a6;
    } else {
        return -1;
    }
    int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), len) != 0 || ::listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        close(fd);
        return -1;
    }
    listen_fd_ = fd;
    std::string ip;
    address_of(sa, ip, port);
    return port;
}

bool Front::serve() {
    if (listen_fd_ < 0) return false;
    for (unsigned i = 0; i < limits_.workers; i++) workers_.emplace_back([this] { worker(); });
    poll_loop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.notify_all();
    }
    for (auto &w : workers_) w.join();
    workers_.clear();
    std::deque<std::unique_ptr<Conn>> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(work_);
        for (auto &c : returned_) left.push_back(std::move(c));
        returned_.clear();
    }
    for (auto &c : left) close_conn(std::move(c));
    for (auto &c : heads_) close_conn(std::move(c));
    heads_.clear();
    return true;
}

void Front::halt() {
    stopping_ = true;
    char b = 1;
    if (::write(wake_[1], &b, 1) < 0) {
        // Full: a wake-up is pending already.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.notify_all();
}

void Front::poll_loop() {
    std::vector<pollfd> fds;
    while (!stopping_) {
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        Clock::time_point now = Clock::now(), next = now + std::chrono::seconds(60);
        for (auto &c : heads_) {
            short events = c->want_write ? POLLOUT : POLLIN;
            fds.push_back({c->fd, static_cast<short>(c->waiting ? 0 : events), 0});
            next = std::min(next, c->deadline);
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        int r = poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        if (r < 0 && errno != EINTR) return;
        if (stopping_) return;
        if (fds[0].revents) {
            char buf[64];
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        // Those that went to a worker earlier come back for their next
        // request, or to be closed.
        std::deque<std::unique_ptr<Conn>> back;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            back.swap(returned_);
        }
        std::vector<std::unique_ptr<Conn>> next_heads;
        for (size_t i = 0; i < heads_.size(); i++) {
            std::unique_ptr<Conn> &c = heads_[i];
            short ev = fds[i + 2].revents;
            if (c->draining) {
                if ((ev && !drain(*c)) || Clock::now() >= c->deadline)
                    close_conn(std::move(c));
                else
                    next_heads.push_back(std::move(c));
                continue;
            }
            if (ev && !advance(*c)) {
                close_conn(std::move(c));
                continue;
            }
            if (head_done(c)) {
                if (c) next_heads.push_back(std::move(c));  // answered, draining
                continue;
            }
            if (c->eof) {
                close_conn(std::move(c));
            } else if (Clock::now() >= c->deadline) {
                // An idle kept-alive connection just ends.
                if (c->in.empty())
                    linger(*c);
                else
                    answer_and_close(*c, 408, "The request took too long to arrive.");
                next_heads.push_back(std::move(c));
            } else {
                next_heads.push_back(std::move(c));
            }
        }
        for (auto &c : back) {
            auto w = on_workers_.find(c->addr);
            if (w != on_workers_.end() && --w->second == 0) on_workers_.erase(w);
            if (c->finished) {
                linger(*c);
                next_heads.push_back(std::move(c));
                continue;
            }
            c->deadline = Clock::now() + limits_.head_time;
            c->head = c->body_read = c->body_limit = 0;
            c->over = false;
            // Bytes of a next request may be here already, some of them
            // perhaps inside TLS where no poll sees them.
            if (!advance(*c)) {
                close_conn(std::move(c));
                continue;
            }
            if (head_done(c)) {
                if (c) next_heads.push_back(std::move(c));
                continue;
            }
            next_heads.push_back(std::move(c));
        }
        heads_.swap(next_heads);
        if (fds[1].revents) {
            for (;;) {
                sockaddr_storage sa{};
                socklen_t len = sizeof sa;
                int fd = accept4(listen_fd_, reinterpret_cast<sockaddr *>(&sa), &len,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) break;
                auto c = std::make_unique<Conn>();
                c->fd = fd;
                address_of(sa, c->addr, c->port);
                sockaddr_storage la{};
                len = sizeof la;
                if (getsockname(fd, reinterpret_cast<sockaddr *>(&la), &len) == 0)
                    address_of(la, c->local_addr, c->local_port);
                int on = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                c->deadline = Clock::now() + limits_.head_time;
                open_++;
                per_address_[c->addr]++;
                if (per_address_[c->addr] > limits_.per_address) {
                    close_conn(std::move(c));
                    continue;
                }
                // Full: the head that has been arriving longest gives way.
                if (open_ > limits_.connections && !heads_.empty()) {
                    auto oldest = std::min_element(
                        heads_.begin(), heads_.end(),
                        [](auto &a, auto &b) { return a->deadline < b->deadline; });
                    close_conn(std::move(*oldest));
                    heads_.erase(oldest);
                }
                if (open_ > limits_.connections) {
                    close_conn(std::move(c));
                    continue;
                }
                if (tls_) {
                    c->ssl = SSL_new(tls_);
                    if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) {
                        close_conn(std::move(c));
                        continue;
                    }
                    SSL_set_accept_state(c->ssl);
                } else {
                    c->handshaken = true;
                }
                heads_.push_back(std::move(c));
            }
        }
    }
}

bool Front::advance(Conn &c) {
    if (c.ssl && !c.handshaken) {
        int r = SSL_do_handshake(c.ssl);
        if (r != 1) {
            int e = SSL_get_error(c.ssl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                c.want_write = e == SSL_ERROR_WANT_WRITE;
                return true;
            }
            return false;
        }
        c.handshaken = true;
        c.want_write = false;
    }
    for (;;) {
        char buf[4096];
        ssize_t n = read_some(c, buf, sizeof buf);
        if (n == -2) return true;
        if (n < 0) return false;
        if (n == 0) {
            c.eof = true;
            return true;
        }
        c.in.append(buf, static_cast<size_t>(n));
        // More than a head may hold: refused at the check.
        if (c.in.size() > limits_.head_bytes) return true;
    }
}

// When the connection holds a whole head: checks it and hands the request
// to a worker, or answers and closes. True when c was taken.
bool Front::head_done(std::unique_ptr<Conn> &c) {
    size_t end = c->in.find("\r\n\r\n");
    // Empty lines before a request are allowed and skipped.
    while (c->in.rfind("\r\n", 0) == 0) {
        c->in.erase(0, 2);
        end = c->in.find("\r\n\r\n");
    }
    if (end == std::string::npos || end + 4 > limits_.head_bytes) {
        if (c->in.size() <= limits_.head_bytes) return false;
        answer_and_close(*c, 431, "The request's headers are larger than the page accepts.");
        return true;
    }
    std::string_view head(c->in.data(), end + 2);
    size_t lines = 0;
    std::string_view length, encoding, transfer;
    bool two_lengths = false;
    for (size_t pos = head.find("\r\n") + 2; pos < head.size();) {
        size_t eol = head.find("\r\n", pos);
        std::string_view line = head.substr(pos, eol - pos);
        pos = eol + 2;
        if (++lines > limits_.header_lines) {
            answer_and_close(*c, 431, "The request has more headers than the page accepts.");
            return true;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon), value = trim(line.substr(colon + 1));
        if (iequal(name, "Content-Length")) {
            two_lengths = two_lengths || !length.empty();
            length = value;
        } else if (iequal(name, "Content-Encoding")) {
            encoding = value;
        } else if (iequal(name, "Transfer-Encoding")) {
            transfer = value;
        }
    }
    int status = 0;
    const char *why = nullptr;
    bool post = head.rfind("POST ", 0) == 0;
    // An encoded body would be inflated before any limit could hold it.
    if (!encoding.empty() && !iequal(encoding, "identity")) {
        status = 415;
        why = "Encoded request bodies (Content-Encoding) are refused.";
    } else if (!transfer.empty() && (!iequal(transfer, "chunked") || !length.empty())) {
        status = iequal(transfer, "chunked") ? 400 : 501;
        why = "The request's Transfer-Encoding is not served.";
    } else if (two_lengths ||
               (!length.empty() && length.find_first_not_of("0123456789") != length.npos)) {
        status = 400;
        why = "The request's Content-Length is not valid.";
    } else if (!length.empty() &&
               (length.size() > 15 || std::stoull(std::string(length)) > limits_.body_bytes)) {
        status = 413;
        why = "The request is larger than the page accepts.";
    } else if (post && length.empty() && transfer.empty()) {
        status = 411;
        why = "A form needs its Content-Length.";
    }
    if (status) {
        answer_and_close(*c, status, why);
        return true;
    }
    // One address gets only some of the workers: its slow bodies cannot
    // hold them all. The request waits, unread, for one of its own.
    unsigned &busy = on_workers_[c->addr];
    c->waiting = busy >= limits_.per_address_workers;
    if (c->waiting) {
        c->deadline = Clock::now() + limits_.head_time;
        return false;
    }
    busy++;
    c->head = end + 4;
    c->chunked = !transfer.empty();
    c->body_limit = c->chunked       ? limits_.body_bytes
                    : length.empty() ? 0
                                     : std::stoull(std::string(length));
    c->body_read = 0;
    c->body_deadline = Clock::now() + limits_.body_time;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_.push_back(std::move(c));
    }
    ready_.notify_one();
    return true;
}

void Front::worker() {
    for (;;) {
        std::unique_ptr<Conn> c;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            // Stopping: what waits is closed unserved.
            if (stopping_ || work_.empty()) return;
            c = std::move(work_.front());
            work_.pop_front();
        }
        ConnStream strm(*c, limits_, stopping_);
        serving = c.get();
        bool closed = false;
        c->served++;
        bool ok =
            process_request(strm, c->served >= limits_.requests_per_connection, closed, nullptr);
        serving = nullptr;
        // A body the layer did not read (a request refused before it), or
        // a chunked one: the connection cannot go on.
        bool unread = c->chunked || c->body_read < c->body_limit;
        if (!ok || closed || unread || c->over || stopping_ ||
            c->served >= limits_.requests_per_connection)
            c->finished = true;
        back_from_worker(std::move(c));
    }
}

void Front::back_from_worker(std::unique_ptr<Conn> c) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        returned_.push_back(std::move(c));
    }
    char b = 1;
    if (::write(wake_[1], &b, 1) < 0) {
        // Full: a wake-up is pending already.
    }
}

namespace {

// An upload larger than the limit is what a person meets in a browser: the
// answer is a page with the navigation, so it is no dead end. text is one of
// this file's constant sentences (nothing to escape).
std::string refusal_page(const char *text) {
    return std::string(
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>kestrel</title>\n<link rel=\"stylesheet\" href=\"/static/style.css\">\n"
               "</head>\n<body>\n<header>\n<a class=\"brand\" href=\"/\">kestrel</a>\n<nav>\n"
               "<a href=\"/\">Modules</a>\n<a href=\"/backup\">Backup</a>\n"
               "<a href=\"/restore\">Restore</a>\n<a href=\"/history\">History</a>\n"
               "<form method=\"get\" action=\"/search\" class=\"search\" role=\"search\">\n"
               "<input type=\"search\" name=\"q\" placeholder=\"Find a setting\" "
               "aria-label=\"Find a setting\" maxlength=\"100\">\n"
               "<button type=\"submit\" class=\"secondary\">Search</button>\n</form>\n</nav>\n"
               "</header>\n<main>\n<p class=\"error\" id=\"error\">") +
           text + " Nothing was changed.</p>\n</main>\n</body>\n</html>\n";
}

}  // namespace

void Front::answer_and_close(Conn &c, int status, const char *text) {
    if (!c.ssl || c.handshaken) {
        bool page = status == 413;
        std::string body = page ? refusal_page(text) : std::string(text) + "\n";
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                          "\r\nContent-Type: " +
                          (page ? "text/html; charset=utf-8\r\nContent-Security-Policy: "
                                  "default-src 'self'; frame-ancestors 'none'\r\n"
                                  "X-Frame-Options: DENY\r\nCache-Control: no-store"
                                : "text/plain; charset=utf-8") +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
        // Best effort, without waiting: the client may not be reading.
        write_some(c, out.data(), out.size());
    }
    linger(c);
}

// Ends the sending side and drops what the client still sends for a short
// while: closing with unread bytes would reset the connection, and the
// client could lose the answer.
void Front::linger(Conn &c) {
    if (c.ssl && c.handshaken) SSL_shutdown(c.ssl);
    shutdown(c.fd, SHUT_WR);
    c.draining = true;
    c.want_write = false;
    c.in.clear();
    c.deadline = Clock::now() + std::chrono::seconds(2);
}

// False when the client is done or sent more than is worth reading.
bool Front::drain(Conn &c) {
    char buf[16 << 10];
    for (;;) {
        ssize_t n = c.ssl ? read_some(c, buf, sizeof buf) : recv(c.fd, buf, sizeof buf, 0);
        if (!c.ssl && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n == -2) return true;
        if (n <= 0) return false;
        c.dropped += static_cast<size_t>(n);
        // Enough for a browser to have sent an upload and read the answer.
        if (c.dropped > (16u << 20)) return false;
    }
}

void Front::close_conn(std::unique_ptr<Conn> c) {
    if (!c) return;
    if (c->ssl) SSL_free(c->ssl);
    close(c->fd);
    open_--;
    auto it = per_address_.find(c->addr);
    if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
}

}  // namespace web
