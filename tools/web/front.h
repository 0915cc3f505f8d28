// The page's connections: accepts them, reads each request's head off the
// workers (a client that sends slowly holds no worker), with bounds on its
// size, its number of header lines and its total time; refuses encoded
// bodies and bodies beyond the limit before reading them; then hands the
// request to the HTTP layer on a worker. Plain TCP or TLS.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web {

struct FrontLimits {
    size_t head_bytes = 16 << 10;  // request line and headers together
    size_t header_lines = 64;
    size_t body_bytes = 1 << 20;          // as sent: Content-Length, or chunked with its framing
    std::chrono::seconds head_time{10};   // to send a whole head (and the TLS handshake)
    std::chrono::seconds body_time{120};  // to send a whole body
    std::chrono::seconds io_time{10};     // for one read or write of a worker
    unsigned workers = 8;
    unsigned per_address = 16;         // open connections from one client address
    unsigned per_address_workers = 4;  // of its requests on workers at once
    unsigned connections = 128;
    size_t requests_per_connection = 100;
};

class Front : public httplib::Server {
  public:
    Front();
    ~Front() override;

    void set_limits(const FrontLimits &l) { limits_ = l; }
    // Serves TLS with ctx (kept until the end) from now on.
    void set_tls(SSL_CTX *ctx);
    // Binds and listens; port 0 lets the kernel pick one. The port, or -1.
    int bind_listen(const std::string &host, int port);
    // Serves until halt(); false when the listening failed.
    bool serve();
    void halt();

    // On a worker: true while the request being served sent a body beyond
    // the limit (its read was cut off; the answer is a 413).
    static bool body_over_limit();

    struct Conn;

  private:
    void poll_loop();
    void worker();
    // Reads what the connection has; true when it stays in the head phase
    // or went to a worker, false when it is to be closed.
    bool advance(Conn &c);
    bool head_done(std::unique_ptr<Conn> &c);
    void answer_and_close(Conn &c, int status, const char *text);
    void linger(Conn &c);
    bool drain(Conn &c);
    void close_conn(std::unique_ptr<Conn> c);
    void back_from_worker(std::unique_ptr<Conn> c);

    FrontLimits limits_;
    SSL_CTX *tls_ = nullptr;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::map<std::string, unsigned> per_address_;  // poll thread only
    std::map<std::string, unsigned> on_workers_;   // poll thread only
    std::vector<std::unique_ptr<Conn>> heads_;     // poll thread only
    size_t open_ = 0;                              // poll thread only
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<Conn>> work_, returned_;  // under mutex_
    std::vector<std::thread> workers_;
};

}  // namespace web
