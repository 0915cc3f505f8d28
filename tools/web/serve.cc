#include "serve.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <thread>

#include "core/backup.h"
#include "core/error.h"
#include "pages.h"
#include "server.h"
#include "tls.h"
#include "core/files.h"

namespace web {

namespace {

struct ServeOptions {
    std::string listen = "127.0.0.1:8080";
    std::string password_file;
    std::string cert, key;
    bool tls = false;
} serve_options;

int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    int saved = errno;
    char c = 1;
    // Nothing to do when the pipe is full: a stop is pending already.
    if (write(stop_pipe[1], &c, 1) < 0) {
    }
    errno = saved;
}

}  // namespace

CLI::App *add_serve_command(CLI::App &app) {
    auto *cmd = app.add_subcommand(
        "serve",
        "Serve the configuration page; prints the address to open (with a one-time "
        "sign-in token) and runs until Ctrl-C or SIGTERM");
    cmd->add_option("--listen", serve_options.listen,
                    "ADDR:PORT to listen on (default 127.0.0.1:8080; port 0 picks a free one)");
    cmd->add_option("--password-file", serve_options.password_file,
                    "File whose first line is the sign-in password; needed for an address "
                    "other than loopback");
    cmd->add_option("--cert", serve_options.cert,
                    "PEM file of the HTTPS certificate (chain); with --key");
    cmd->add_option("--key", serve_options.key, "PEM file of the certificate's private key");
    cmd->add_flag("--tls", serve_options.tls,
                  "Serve HTTPS on loopback as well (an address other than loopback always is)");
    return cmd;
}

int run_serve() {
    Options opt;
    try {
        parse_listen(serve_options.listen, opt.host, opt.port);
    } catch (const std::invalid_argument &e) {
        throw tool::Failure(e.what(), tool::kUsage);
    }
    if (!serve_options.password_file.empty()) {
        opt.password = tool::read_password(serve_options.password_file);
    } else if (!is_loopback(opt.host)) {
        throw tool::Failure("listening on " + opt.host + " (not loopback) needs --password-file",
                            tool::kUsage);
    }

    // Off loopback the password and the session cookie would cross the
    // network: HTTPS, with the given pair or a self-signed one made at the
    // first start (kept under the root, one per address).
    std::string tls_note;  // printed after the address
    if (serve_options.cert.empty() != serve_options.key.empty())
        throw tool::Failure("--cert and --key go together", tool::kUsage);
    if (serve_options.tls || !serve_options.cert.empty() || !is_loopback(opt.host)) {
        std::string cert = serve_options.cert, key = serve_options.key;
        try {
            if (cert.empty()) {
                std::string dir = tool::root_path("/var/data/kestrel/web");
                cert = dir + "/cert-" + opt.host + ".pem";
                key = dir + "/key-" + opt.host + ".pem";
                ensure_self_signed(cert, key, opt.host);
            }
            tls_note = "kestrel: HTTPS with " + cert + " (SHA-256 " + fingerprint(cert) + ")";
        } catch (const std::runtime_error &e) {
            throw tool::Failure(e.what());
        }
        opt.tls = std::make_pair(cert, key);
    }

    Server server(std::move(opt));
    add_pages(server);
    try {
        server.bind();
    } catch (const std::runtime_error &e) {
        throw tool::Failure(e.what());
    }

    // SIGINT and SIGTERM wake a thread that stops the server; the handler
    // only writes to a pipe (all it may safely do).
    if (pipe2(stop_pipe, O_CLOEXEC) != 0) throw tool::Failure("cannot make a pipe");
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> finished{false};
    std::thread stopper([&server, &finished] {
        char c;
        while (read(stop_pipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        // A signal before the server began to listen: stop once it has.
        while (!finished) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    printf("%s\n", server.login_url().c_str());
    fflush(stdout);
    if (!tls_note.empty()) std::cerr << tls_note << std::endl;
    bool ok = server.run();
    finished = true;
    // Wakes the stopper when the server ended by itself.
    on_stop_signal(0);
    stopper.join();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    close(stop_pipe[0]);
    close(stop_pipe[1]);
    if (!ok) {
        std::cerr << "kestrel: the server stopped with an error\n";
        return tool::kFail;
    }
    return 0;
}

}  // namespace web
