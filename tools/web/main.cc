// kestrel-web: the configuration page, run by `kestrel serve` with the same
// command line (kestrel [--root DIR] serve [OPTIONS]). Its own executable,
// so that only the page loads the web server's libraries.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "core/error.h"
#include "core/tree.h"
#include "serve.h"

int main(int argc, char **argv) {
    CLI::App app{"kestrel serve: the configuration page."};
    app.name("kestrel");
    app.require_subcommand(1);
    app.failure_message([](const CLI::App *a, const CLI::Error &e) {
        std::string cmd = a->get_parent() ? "kestrel " + a->get_name() : "kestrel";
        return "kestrel: " + std::string(e.what()) + " (see " + cmd + " --help)\n";
    });
    std::string root;
    app.add_option("--root", root, "Directory holding the configuration tree");
    web::add_serve_command(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return tool::kUsage;
    }
    try {
        if (!root.empty()) tool::use_root(root);
        return web::run_serve();
    } catch (const tool::Failure &e) {
        std::cerr << "kestrel: " << e.what() << "\n";
        return e.status;
    } catch (const std::exception &e) {
        std::cerr << "kestrel: " << e.what() << "\n";
        return tool::kFail;
    }
}
