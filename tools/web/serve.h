// The serve subcommand of the kestrel command: the page on a listen address.
#pragma once

namespace CLI {
class App;
}

namespace web {

// Adds "serve" and its options to the command; returns the subcommand so
// that main can test app.got_subcommand() on it.
CLI::App *add_serve_command(CLI::App &app);

// Runs the page with the parsed options until SIGINT or SIGTERM, after the
// library's root was set. Returns the exit status; throws tool::Failure
// for bad options.
int run_serve();

}  // namespace web
