// The command line: the forms the tool's commands take (scripts and the
// fleet tools call them so), usage errors with their reasons, and the help
// printed from the tables.
#include "command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "commands.h"

namespace {

using tool::cli::Outcome;

// parse() over a word list; argv[0] is the program.
struct Args {
    std::vector<std::string> words;
    std::vector<char *> argv;
    explicit Args(std::initializer_list<const char *> w) : words{"kestrel"} {
        for (const char *x : w) words.emplace_back(x);
        for (std::string &x : words) argv.push_back(x.data());
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

Outcome parse(const tool::cli::Program &p, std::initializer_list<const char *> w) {
    Args a(w);
    return tool::cli::parse(p, a.argc(), a.argv.data());
}

Outcome kestrel(std::initializer_list<const char *> w) {
    return parse(tool::kestrel_program(), w);
}

std::string joined(const std::vector<std::string> &v) {
    std::string out;
    for (const std::string &s : v) out += (out.empty() ? "" : "|") + s;
    return out;
}

// Every option given, as "name=value" (a flag: "name"), in order.
std::string options(const tool::cli::Parsed &p) {
    std::string out;
    for (const auto &[o, v] : p.options)
        out += (out.empty() ? "" : " ") + std::string(o->name) + (o->value ? "=" + v : "");
    return out;
}

TEST(CommandLineTest, FormsTheToolTakes) {
    struct {
        std::initializer_list<const char *> args;
        const char *command, *options;
        // Positionals by name: "NAME=a|b".
        std::vector<std::pair<const char *, const char *>> words;
    } cases[] = {
        {{"--root", "/r", "show", "eth"}, "show", "root=/r", {{"MODULE", "eth"}}},
        {{"--root=/r", "show", "--json", "eth", "--secrets"},
         "show",
         "root=/r json secrets",
         {{"MODULE", "eth"}}},
        {{"show", "--all", "--json"}, "show", "all json", {{"MODULE", ""}}},
        // Flags anywhere after the command, also between the words and repeated.
        {{"get", "eth", "--json", "ETH_MTU", "ETH_IPADDR", "--json"},
         "get",
         "json json",
         {{"MODULE", "eth"}, {"KEY", "ETH_MTU|ETH_IPADDR"}}},
        // "--" ends the options: what follows is a word, however it looks.
        {{"get", "eth", "--", "--json", "-1"}, "get", "", {{"KEY", "--json|-1"}}},
        {{"backup", "-o", "out"}, "backup", "output=out", {}},
        {{"backup", "-oout"}, "backup", "output=out", {}},
        {{"backup", "--output=out", "--at", "3"}, "backup", "output=out at=3", {}},
        {{"backup", "-o", "-"}, "backup", "output=-", {}},
        {{"backup", "--password-file", "-", "--output", "--"}, "backup",
         "password-file=- output=--", {}},
        // A negative number is a word, not an option.
        {{"apply", "vlan", "-1", "--confirm", "60"},
         "apply",
         "confirm=60",
         {{"MODULE", "vlan"}, {"INDEX", "-1"}}},
        {{"apply", "gre"}, "apply", "", {{"MODULE", "gre"}, {"INDEX", ""}}},
        {{"set", "eth", "ETH_MTU=1400", "--apply", "ETH_IPADDR=10.0.0.1", "--confirm=86400"},
         "set",
         "apply confirm=86400",
         {{"ARGS", "eth|ETH_MTU=1400|ETH_IPADDR=10.0.0.1"}}},
        {{"set", "ETH_MTU=-5"}, "set", "", {{"ARGS", "ETH_MTU=-5"}}},
        {{"batch", "-", "--json", "--dry-run"}, "batch", "json dry-run", {{"FILE", "-"}}},
        {{"batch"}, "batch", "", {{"FILE", ""}}},
        {{"restore", "-", "--json", "--migrate", "--password-file", "pw"},
         "restore",
         "json migrate password-file=pw",
         {{"BACKUP", "-"}}},
        {{"check", "-", "--json"}, "check", "json", {{"BACKUP", "-"}}},
        {{"describe", "eth", "ETH_MTU"}, "describe", "", {{"KEY", "eth|ETH_MTU"}}},
        {{"diff", "3", "now", "--json"}, "diff", "json", {{"N", "3|now"}}},
        {{"revert", "2", "--force", "--dry-run"}, "revert", "force dry-run", {{"N", "2"}}},
        {{"confirm", "--rollback"}, "confirm", "rollback", {}},
        {{"profile"}, "profile", "", {{"NAME", ""}}},
        {{"recover"}, "recover", "", {}},
    };
    for (const auto &c : cases) {
        Outcome o = kestrel(c.args);
        std::string where = joined(std::vector<std::string>(c.args.begin(), c.args.end()));
        ASSERT_EQ(o.kind, Outcome::run) << where << ": " << o.text;
        EXPECT_STREQ(o.parsed.command->name, c.command) << where;
        EXPECT_EQ(options(o.parsed), c.options) << where;
        for (const auto &[name, want] : c.words)
            EXPECT_EQ(joined(o.parsed.words(name)), want) << where << ": " << name;
    }
}

TEST(CommandLineTest, LastValueAndPresence) {
    Outcome o = kestrel({"--root", "/r", "rollback", "4", "--apply"});
    ASSERT_EQ(o.kind, Outcome::run) << o.text;
    EXPECT_EQ(o.parsed.value("root"), "/r");
    EXPECT_TRUE(o.parsed.has("apply"));
    EXPECT_FALSE(o.parsed.has("json"));
    EXPECT_EQ(o.parsed.value("confirm"), std::nullopt);
    EXPECT_EQ(o.parsed.word("N"), "4");
    EXPECT_EQ(o.parsed.word("NOSUCH"), std::nullopt);
}

TEST(CommandLineTest, UsageErrorsSayWhy) {
    struct {
        std::initializer_list<const char *> args;
        const char *message;
    } cases[] = {
        {{}, "kestrel: a command is required (see kestrel --help)"},
        {{"shwo", "eth"}, "kestrel: no command shwo; did you mean show? (see kestrel --help)"},
        {{"frobnicate"}, "kestrel: no command frobnicate (see kestrel --help)"},
        {{"--bogus", "show", "eth"}, "kestrel: unknown option --bogus (see kestrel --help)"},
        {{"--root"}, "kestrel: --root needs a value (see kestrel --help)"},
        // The program's options come before the command.
        {{"show", "eth", "--root", "/r"},
         "kestrel: unknown option --root (see kestrel show --help)"},
        {{"show", "eth", "--bogus"}, "kestrel: unknown option --bogus (see kestrel show --help)"},
        // No abbreviations: a later option could make them mean another.
        {{"show", "eth", "--js"}, "kestrel: unknown option --js (see kestrel show --help)"},
        {{"restore", "b", "--dry=1"}, "kestrel: unknown option --dry (see kestrel restore --help)"},
        {{"show", "eth", "--json=1"}, "kestrel: --json takes no value (see kestrel show --help)"},
        {{"backup", "-x"}, "kestrel: unknown option -x (see kestrel backup --help)"},
        {{"backup", "-o"}, "kestrel: --output needs a value (see kestrel backup --help)"},
        {{"backup", "--output"}, "kestrel: --output needs a value (see kestrel backup --help)"},
        {{"backup", "-o", "a", "--output=b"},
         "kestrel: --output given more than once (see kestrel backup --help)"},
        {{"backup", "--at", "-1"}, "kestrel: --at: -1 is not a number (see kestrel backup --help)"},
        {{"backup", "--at", "99999999999"},
         "kestrel: --at: 99999999999 is not from 0 to 4294967295 (see kestrel backup --help)"},
        {{"get", "eth"}, "kestrel: KEY is required (see kestrel get --help)"},
        {{"get"}, "kestrel: MODULE is required (see kestrel get --help)"},
        {{"set"}, "kestrel: ARGS is required (see kestrel set --help)"},
        {{"describe", "a", "b", "c"}, "kestrel: unexpected argument c (see kestrel describe --help)"},
        {{"recover", "now"}, "kestrel: unexpected argument now (see kestrel recover --help)"},
        {{"apply", "eth", "x"}, "kestrel: INDEX: x is not a number (see kestrel apply --help)"},
        {{"apply", "eth", "1", "2"}, "kestrel: unexpected argument 2 (see kestrel apply --help)"},
        {{"rollback", "x"}, "kestrel: N: x is not a number (see kestrel rollback --help)"},
        {{"set", "A=1", "--confirm", "0"},
         "kestrel: --confirm: 0 is not from 1 to 86400 (see kestrel set --help)"},
        {{"set", "A=1", "--confirm", "86401"},
         "kestrel: --confirm: 86401 is not from 1 to 86400 (see kestrel set --help)"},
        {{"set", "A=1", "--confirm", "-5"},
         "kestrel: --confirm: -5 is not a number (see kestrel set --help)"},
        {{"batch", "--confirm", "1e3"},
         "kestrel: --confirm: 1e3 is not a number (see kestrel batch --help)"},
    };
    for (const auto &c : cases) {
        Outcome o = kestrel(c.args);
        std::string where = joined(std::vector<std::string>(c.args.begin(), c.args.end()));
        EXPECT_EQ(o.kind, Outcome::usage) << where;
        EXPECT_EQ(tool::cli::usage_message(tool::kestrel_program(), o),
                  std::string(c.message) + "\n")
            << where;
    }
}

TEST(CommandLineTest, HelpOfTheToolAndOfEachCommand) {
    const tool::cli::Program &p = tool::kestrel_program();
    for (std::initializer_list<const char *> args :
         {std::initializer_list<const char *>{"--help"}, {"-h"}, {"--root", "/r", "--help"},
          {"--help", "show"}}) {
        Outcome o = kestrel(args);
        ASSERT_EQ(o.kind, Outcome::help);
        EXPECT_EQ(o.text.rfind("kestrel: look at and change", 0), 0u) << o.text;
        EXPECT_NE(o.text.find("Usage: kestrel [OPTIONS] COMMAND"), std::string::npos);
        EXPECT_NE(o.text.find("  --root DIR  "), std::string::npos);
        for (const tool::cli::Command &c : p.commands)
            EXPECT_NE(o.text.find("\n  " + std::string(c.name) + " "), std::string::npos)
                << c.name;
    }
    // A command's help: its line, its usage, every option and positional,
    // also when the rest of the line has errors.
    for (const tool::cli::Command &c : p.commands) {
        if (c.pass_through) continue;
        for (const char *h : {"--help", "-h"}) {
            Outcome o = kestrel({c.name, "--bogus", h});
            ASSERT_EQ(o.kind, Outcome::help) << c.name;
            EXPECT_EQ(o.text.rfind(std::string(c.help) + "\nUsage: kestrel " + c.name, 0), 0u)
                << o.text;
            for (const tool::cli::Option &opt : c.options)
                EXPECT_NE(o.text.find("--" + std::string(opt.name) +
                                      (opt.value ? " " + std::string(opt.value) : "") + "  "),
                          std::string::npos)
                    << c.name << " --" << opt.name;
            for (const tool::cli::Positional &pos : c.positionals)
                EXPECT_NE(o.text.find("\n  " + std::string(pos.name) + "  "), std::string::npos)
                    << c.name << " " << pos.name;
        }
    }
    const std::string show = kestrel({"show", "--help"}).text;
    EXPECT_NE(show.find("Usage: kestrel show [OPTIONS] [MODULE]\n"), std::string::npos) << show;
    EXPECT_NE(kestrel({"get", "-h"}).text.find("Usage: kestrel get [OPTIONS] MODULE KEY...\n"),
              std::string::npos);
    EXPECT_NE(kestrel({"backup", "-h"}).text.find("\n  -o,--output FILE  "), std::string::npos);
}

TEST(CommandLineTest, PassThroughCommandTakesEveryWord) {
    // serve hands its words to the page's executable, --help included.
    Outcome o = kestrel({"--root", "/r", "serve", "--port", "8080", "--help", "--", "-x"});
    ASSERT_EQ(o.kind, Outcome::run) << o.text;
    EXPECT_STREQ(o.parsed.command->name, "serve");
    EXPECT_EQ(o.parsed.value("root"), "/r");
    EXPECT_EQ(joined(o.parsed.rest), "--port|8080|--help|--|-x");
}

TEST(CommandLineTest, TablesOfTheirOwn) {
    using namespace tool::cli;
    static constexpr Option opts[] = {
        {"level", 'l', "N", "Level", Check::integer},
        {"verbose", 'v', nullptr, "More"},
    };
    static constexpr Positional words[] = {
        {"FIRST", "first"},
        {"MIDDLE", "any number", 0, 0},
        {"LAST", "last"},
    };
    static constexpr Command commands[] = {{"run", "Run", opts, words}};
    static constexpr Option global[] = {{"verbose", 'v', nullptr, "More"}};
    static constexpr Program p{"prog", "A program", "The end.", global, commands};

    // Words go in order, each positional leaving the later ones their least.
    Outcome o = parse(p, {"-v", "run", "a", "b", "c", "-vl-3", "d"});
    ASSERT_EQ(o.kind, Outcome::run) << o.text;
    EXPECT_EQ(options(o.parsed), "verbose verbose level=-3");
    EXPECT_EQ(joined(o.parsed.words("FIRST")), "a");
    EXPECT_EQ(joined(o.parsed.words("MIDDLE")), "b|c");
    EXPECT_EQ(joined(o.parsed.words("LAST")), "d");

    o = parse(p, {"run", "a", "b"});
    ASSERT_EQ(o.kind, Outcome::run) << o.text;
    EXPECT_EQ(joined(o.parsed.words("MIDDLE")), "");
    EXPECT_EQ(joined(o.parsed.words("LAST")), "b");

    o = parse(p, {"run", "a"});
    EXPECT_EQ(o.kind, Outcome::usage);
    EXPECT_EQ(usage_message(p, o), "prog: LAST is required (see prog run --help)\n");
    o = parse(p, {"run", "a", "b", "--level", "x"});
    EXPECT_EQ(usage_message(p, o), "prog: --level: x is not a number (see prog run --help)\n");
    o = parse(p, {"run", "a", "b", "-q"});
    EXPECT_EQ(usage_message(p, o), "prog: unknown option -q (see prog run --help)\n");
    o = parse(p, {"run", "a", "b", "-l"});
    EXPECT_EQ(usage_message(p, o), "prog: --level needs a value (see prog run --help)\n");
    o = parse(p, {"walk"});
    EXPECT_EQ(usage_message(p, o), "prog: no command walk (see prog --help)\n");

    EXPECT_EQ(help_text(p, &commands[0]),
              "Run\n"
              "Usage: prog run [OPTIONS] FIRST [MIDDLE...] LAST\n"
              "\n"
              "Positionals:\n"
              "  FIRST   first\n"
              "  MIDDLE  any number\n"
              "  LAST    last\n"
              "\n"
              "Options:\n"
              "  -h,--help     Print this help message and exit\n"
              "  -l,--level N  Level\n"
              "  -v,--verbose  More\n"
              "\n"
              "The end.\n");
}

}  // namespace
