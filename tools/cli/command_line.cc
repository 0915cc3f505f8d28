// Command-line parsing with getopt_long over the tables of command_line.h.
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/suggest.h"

namespace tool::cli {
namespace {

// getopt_long's code of the long option at index i of a table (above every
// short letter); 'h' for the help.
constexpr int kLongBase = 256;

const Option kHelp{"help", 'h', nullptr, "Print this help message and exit"};

bool is_negative_number(const char *s) { return s[0] == '-' && s[1] >= '0' && s[1] <= '9'; }

// Whether text is a decimal number (negative ones when allowed) within
// [lo, hi]; why not in *why.
bool number_within(const std::string &text, bool negative, long long lo, long long hi,
                   std::string *why) {
    size_t i = negative && !text.empty() && text[0] == '-' ? 1 : 0;
    bool digits = i < text.size();
    for (size_t j = i; j < text.size(); j++) digits = digits && text[j] >= '0' && text[j] <= '9';
    if (!digits) {
        *why = text + " is not a number";
        return false;
    }
    errno = 0;
    long long n = strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || n < lo || n > hi) {
        *why = text + " is not from " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    return true;
}

// Whether a value passes its check; why not in *why.
bool passes(Check check, const std::string &value, std::string *why) {
    switch (check) {
    case Check::text:
        return true;
    case Check::integer:
        return number_within(value, true, INT_MIN, INT_MAX, why);
    case Check::count:
        return number_within(value, false, 0, UINT_MAX, why);
    case Check::seconds:
        return number_within(value, false, 1, 86400, why);
    }
    return true;
}

std::string option_name(const Option &o) { return std::string("--") + o.name; }

// getopt_long takes a unique start of a long name for the name: only the
// whole name (alone or with "=VALUE") is the option here.
bool whole_name(const char *word, const Option &o) {
    const size_t n = strlen(o.name);
    return word[0] == '-' && word[1] == '-' && strncmp(word + 2, o.name, n) == 0 &&
           (word[2 + n] == '\0' || word[2 + n] == '=');
}

// An option word without its "=VALUE".
std::string name_part(const char *word) {
    std::string w = word;
    return w.substr(0, w.find('='));
}

// The left column of an option in the help: "-o,--output FILE".
std::string option_label(const Option &o) {
    std::string s;
    if (o.letter) s = std::string("-") + o.letter + ",";
    s += option_name(o);
    if (o.value) s += std::string(" ") + o.value;
    return s;
}

std::string positional_label(const Positional &p) {
    std::string s = p.name;
    if (p.max != 1) s += "...";
    return p.min == 0 ? "[" + s + "]" : s;
}

// Rows of two columns, the second starting at one column for all.
void rows(std::string &out, const std::vector<std::pair<std::string, std::string>> &r) {
    size_t w = 0;
    for (const auto &[left, right] : r) w = std::max(w, left.size());
    w = std::min<size_t>(w, 28);
    for (const auto &[left, right] : r) {
        out += "  " + left;
        if (left.size() > w)
            out += "\n" + std::string(w + 4, ' ');
        else
            out += std::string(w - left.size() + 2, ' ');
        out += right;
        out += '\n';
    }
}

void option_rows(std::string &out, std::span<const Option> options) {
    std::vector<std::pair<std::string, std::string>> r = {{option_label(kHelp), kHelp.help}};
    for (const Option &o : options) r.emplace_back(option_label(o), o.help);
    out += "Options:\n";
    rows(out, r);
}

// Where one run of getopt_long puts what it finds: options in *parsed,
// words in *words, the first error in *error, a help option in *help.
struct Run {
    std::span<const Option> table;
    bool in_order;  // every word comes back in its place; else stop at the first
    Parsed *parsed;
    std::vector<std::string> *words;
    std::string *error;
    bool *help;
};

// Runs getopt_long over args[0..n-1] (args[0]: the program or the command
// word; original: the words as given, before their stand-ins). Returns
// the index of the first word it did not look at.
int run_getopt(const Run &r, int n, char **args, char *const *original) {
    std::vector<struct option> longs;
    std::string letters = r.in_order ? "-:h" : "+:h";
    for (size_t i = 0; i < r.table.size(); i++) {
        const Option &o = r.table[i];
        longs.push_back({o.name, o.value ? required_argument : no_argument, nullptr,
                         kLongBase + static_cast<int>(i)});
        if (o.letter) {
            letters += o.letter;
            if (o.value) letters += ':';
        }
    }
    longs.push_back({"help", no_argument, nullptr, 'h'});
    longs.push_back({nullptr, 0, nullptr, 0});

    // A word getopt_long saw may be a stand-in for a negative number: the
    // word as given.
    auto given = [&](const char *p) -> std::string {
        for (int i = 0; i < n; i++)
            if (args[i] == p) return original[i];
        return p;
    };
    auto fail = [&](std::string why) {
        if (r.error->empty()) *r.error = std::move(why);
    };
    auto take = [&](const Option &o, const char *value) {
        std::string v = value ? given(value) : std::string();
        std::string why;
        if (value && !passes(o.check, v, &why)) fail(option_name(o) + ": " + why);
        // A value is given once; a flag may be repeated.
        if (value)
            for (const auto &[given_before, v] : r.parsed->options)
                if (given_before == &o) fail(option_name(o) + " given more than once");
        r.parsed->options.emplace_back(&o, std::move(v));
    };

    opterr = 0;
    optind = 0;  // glibc: start afresh
    for (;;) {
        const int before = optind ? optind : 1;
        int index = -1;
        const int c = getopt_long(n, args, letters.c_str(), longs.data(), &index);
        if (c == -1) break;
        if (c == 1) {
            r.words->push_back(given(optarg));
        } else if (c == 'h') {
            if (index >= 0 && strcmp(args[before], "--help") != 0)
                fail(std::string("unknown option ") + args[before]);
            *r.help = true;
        } else if (c >= kLongBase) {
            const Option &o = r.table[static_cast<size_t>(c - kLongBase)];
            if (!whole_name(args[before], o)) {
                fail("unknown option " + name_part(args[before]));
                continue;
            }
            take(o, o.value ? optarg : nullptr);
        } else if (c == ':' || c == '?') {
            const Option *o = nullptr;
            if (optopt >= kLongBase) {
                o = &r.table[static_cast<size_t>(optopt - kLongBase)];
                if (!whole_name(args[optind - 1], *o)) {
                    fail("unknown option " + name_part(args[optind - 1]));
                    continue;
                }
            } else {
                for (const Option &x : r.table)
                    if (optopt && x.letter == optopt) o = &x;
            }
            if (c == ':')
                fail((o ? option_name(*o) : std::string("-") + static_cast<char>(optopt)) +
                     " needs a value");
            else if (o)
                fail(option_name(*o) + " takes no value");
            else if (optopt == 'h')
                fail("--help takes no value");
            else if (optopt)
                fail(std::string("unknown option -") + static_cast<char>(optopt));
            else
                fail("unknown option " + name_part(given(args[optind - 1]).c_str()));
        } else {
            for (const Option &o : r.table)
                if (o.letter == c) take(o, o.value ? optarg : nullptr);
        }
    }
    return optind;
}

}  // namespace

bool Parsed::has(std::string_view option) const {
    for (const auto &[o, v] : options)
        if (option == o->name) return true;
    return false;
}

std::optional<std::string> Parsed::value(std::string_view option) const {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (option == it->first->name) return it->second;
    return std::nullopt;
}

const std::vector<std::string> &Parsed::words(std::string_view positional) const {
    static const std::vector<std::string> none;
    if (!command) return none;
    for (size_t i = 0; i < command->positionals.size() && i < positionals.size(); i++)
        if (positional == command->positionals[i].name) return positionals[i];
    return none;
}

std::optional<std::string> Parsed::word(std::string_view positional) const {
    const std::vector<std::string> &w = words(positional);
    if (w.empty()) return std::nullopt;
    return w.front();
}

Outcome parse(const Program &program, int argc, char **argv) {
    Outcome out;
    // A word that looks like a negative number gets a stand-in that is no
    // option (a copy of its own, told apart by its address), so that
    // getopt_long hands it over as a word or a value.
    std::vector<char *> args(argv, argv + argc);
    std::vector<std::string> stand_ins(static_cast<size_t>(argc));
    for (size_t i = 1; i < args.size(); i++)
        if (is_negative_number(argv[i])) {
            stand_ins[i] = "0";
            args[i] = stand_ins[i].data();
        }

    // The program's own options, up to the command word.
    std::string error;
    bool help = false;
    std::vector<std::string> words;
    Run top{program.options, false, &out.parsed, &words, &error, &help};
    int at = run_getopt(top, argc, args.data(), argv);
    if (at >= argc || !error.empty()) {
        // No command: the program's help, or why not.
        if (help) {
            out.kind = Outcome::help;
            out.text = help_text(program, nullptr);
        } else {
            out.kind = Outcome::usage;
            out.text = error.empty() ? "a command is required" : error;
        }
        return out;
    }

    const std::string name = argv[at];
    const Command *cmd = nullptr;
    for (const Command &c : program.commands)
        if (name == c.name) cmd = &c;
    if (!cmd) {
        std::vector<std::string> names;
        for (const Command &c : program.commands) names.push_back(c.name);
        out.kind = Outcome::usage;
        out.text = "no command " + name + did_you_mean(name, names);
        return out;
    }
    if (help) {
        out.kind = Outcome::help;
        out.text = help_text(program, nullptr);
        return out;
    }
    out.parsed.command = cmd;
    out.about = cmd;
    if (cmd->pass_through) {
        out.parsed.rest.assign(argv + at + 1, argv + argc);
        return out;
    }

    // The command's options and words, in any order; after "--" words only.
    Run sub{cmd->options, true, &out.parsed, &words, &error, &help};
    const int n = argc - at;
    int end = run_getopt(sub, n, args.data() + at, argv + at);
    for (int i = end; i < n; i++) words.emplace_back(argv[at + i]);
    if (help) {
        out.kind = Outcome::help;
        out.text = help_text(program, cmd);
        return out;
    }

    // Words to positionals in order, each taking as many as it may while
    // leaving the later ones their least.
    const std::span<const Positional> ps = cmd->positionals;
    out.parsed.positionals.resize(ps.size());
    size_t next = 0;
    for (size_t i = 0; i < ps.size(); i++) {
        size_t later = 0;
        for (size_t j = i + 1; j < ps.size(); j++) later += ps[j].min;
        size_t left = words.size() - next;
        size_t take = left > later ? left - later : 0;
        take = std::max(take, std::min<size_t>(ps[i].min, left));
        if (ps[i].max && take > ps[i].max) take = ps[i].max;
        if (take < ps[i].min) {
            if (error.empty()) error = std::string(ps[i].name) + " is required";
            break;
        }
        for (size_t k = 0; k < take; k++) {
            std::string why;
            if (!passes(ps[i].check, words[next], &why) && error.empty())
                error = std::string(ps[i].name) + ": " + why;
            out.parsed.positionals[i].push_back(std::move(words[next++]));
        }
    }
    if (error.empty() && next < words.size()) error = "unexpected argument " + words[next];
    if (!error.empty()) {
        out.kind = Outcome::usage;
        out.text = error;
    }
    return out;
}

std::string help_text(const Program &program, const Command *command) {
    std::string out;
    if (!command) {
        out += program.description;
        out += "\nUsage: ";
        out += program.name;
        out += " [OPTIONS] COMMAND\n\n";
        option_rows(out, program.options);
        out += "\nCommands:\n";
        std::vector<std::pair<std::string, std::string>> r;
        for (const Command &c : program.commands) r.emplace_back(c.name, c.help);
        rows(out, r);
        out += "\n";
        out += program.footer;
        out += "\n";
        return out;
    }
    out += command->help;
    out += "\nUsage: ";
    out += program.name;
    out += " ";
    out += command->name;
    out += " [OPTIONS]";
    if (command->pass_through) out += " ...";
    for (const Positional &p : command->positionals) out += " " + positional_label(p);
    out += "\n\n";
    if (!command->positionals.empty()) {
        out += "Positionals:\n";
        std::vector<std::pair<std::string, std::string>> r;
        for (const Positional &p : command->positionals) r.emplace_back(p.name, p.help);
        rows(out, r);
        out += "\n";
    }
    option_rows(out, command->options);
    out += "\n";
    out += program.footer;
    out += "\n";
    return out;
}

std::string usage_message(const Program &program, const Outcome &outcome) {
    std::string see = program.name;
    if (outcome.about) see += std::string(" ") + outcome.about->name;
    return std::string(program.name) + ": " + outcome.text + " (see " + see + " --help)\n";
}

}  // namespace tool::cli
