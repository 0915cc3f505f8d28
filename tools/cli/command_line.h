// The command line of a program with commands (`prog [--root DIR] CMD ...`):
// each command is one table (its options and positionals with their help
// texts); parsing goes through getopt_long, the help is printed from the
// tables. Nothing here prints or exits: parse() says what to do.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool::cli {

// What a value must be.
enum class Check : unsigned char {
    text,
    integer,   // a decimal number, maybe negative
    count,     // a decimal number from 0
    seconds,   // a count from 1 to 86400
};

struct Option {
    const char *name;           // the long form: "json" for --json
    char letter = 0;            // the short form (-o), or 0
    const char *value = nullptr;  // the value's name in the help ("FILE"); null: a flag
    const char *help = "";
    Check check = Check::text;
};

struct Positional {
    const char *name;  // "MODULE"
    const char *help;
    unsigned min = 1, max = 1;  // how many words it takes; max 0: any number
    Check check = Check::text;
};

struct Command {
    const char *name;
    const char *help;  // one line, in the program's list of commands
    std::span<const Option> options = {};
    std::span<const Positional> positionals = {};
    // Every word after the command is handed over as it stands (to another
    // program, which parses and answers --help itself).
    bool pass_through = false;
};

struct Program {
    const char *name;
    const char *description;  // above the usage line of the program's help
    const char *footer;       // below its list of commands
    std::span<const Option> options;  // before the command (--root DIR)
    std::span<const Command> commands;
};

// A command line as parsed: the command, its options in the order given,
// the words of each positional.
struct Parsed {
    const Command *command = nullptr;
    std::vector<std::pair<const Option *, std::string>> options;  // global ones too
    std::vector<std::vector<std::string>> positionals;  // one entry per Positional
    std::vector<std::string> rest;                      // a pass-through command's words

    // Whether the option (long name) was given.
    bool has(std::string_view option) const;
    // The value given last for the option, if it was given.
    std::optional<std::string> value(std::string_view option) const;
    // The words of a positional (by name); empty when none was given.
    const std::vector<std::string> &words(std::string_view positional) const;
    // The first word of a positional, if one was given.
    std::optional<std::string> word(std::string_view positional) const;
};

struct Outcome {
    enum Kind { run, help, usage } kind = run;
    // help: the text to print on standard output; usage: why, for
    // "prog: <why> (see prog [CMD] --help)".
    std::string text;
    // The command the help or the usage error is about (null: the program).
    const Command *about = nullptr;
    Parsed parsed;
};

// Parses argv[1..argc-1]. Options of the program come before the command;
// options of the command may come anywhere after it, as --name VALUE,
// --name=VALUE, -x VALUE or -xVALUE; "--" ends the options; a word that
// looks like a negative number is a value, not an option. -h and --help
// anywhere give the help of the program or of the command. No
// abbreviations of long names.
Outcome parse(const Program &program, int argc, char **argv);

// The help of the program, or of one of its commands.
std::string help_text(const Program &program, const Command *command);

// "prog: <why> (see prog [CMD] --help)" for a usage error, with its line end.
std::string usage_message(const Program &program, const Outcome &outcome);

}  // namespace tool::cli
