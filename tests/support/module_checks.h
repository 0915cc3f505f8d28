// Checks shared by every module test: a module is described by the keys or
// lines its saved file must have, and the checks below compare the table,
// saved files, records, choice lists, catalogue entries and hooks with
// those descriptions. Module files live in the default profile of the
// library's current root (a kt::RootTest root).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrel.h"
#include "support/modules.h"
#include "support/root.h"

namespace kt {

// ---- Expected keys and lines ------------------------------------------------

// One key of a saved module file: its name, its kind and the byte offset of
// the record element it fills.
struct Want {
    std::string key;
    cfg_type kind;
    size_t offset;
};

// Byte offset of a member of rec (a record object the offsets refer to).
template <class Rec, class M>
size_t at(const Rec &rec, const M &member) {
    return static_cast<size_t>(reinterpret_cast<const char *>(&member) -
                               reinterpret_cast<const char *>(&rec));
}

// The value text that a record loaded from no file saves for a kind.
inline std::string absent_form(cfg_type kind) { return kind == CFG_INT_ZERO ? "0" : ""; }

// The lines of a file saved from nothing, for the wanted keys.
std::vector<std::string> absent_lines(const std::vector<Want> &want);

// The table's walk holds exactly the wanted keys, in order, with the wanted
// kinds and record elements.
void expect_layout(const cfg_entry *table, const std::vector<Want> &want);

// ---- Records ------------------------------------------------------------------

// A record buffer, suitably aligned, filled with a byte pattern and framed
// by guard bytes of the same pattern, so writes outside it show.
class Record {
  public:
    static constexpr unsigned char kFill = 0x5A;
    static constexpr size_t kGuard = 32;
    explicit Record(size_t size, unsigned char fill = kFill);
    void *get() { return bytes(); }
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(words_.data()) + kGuard; }
    template <class T>
    T &as() {
        return *reinterpret_cast<T *>(get());
    }
    size_t size() const { return size_; }
    bool guards_intact() const;
    std::vector<unsigned char> snapshot() const;

  private:
    size_t size_;
    unsigned char fill_;
    std::vector<std::max_align_t> words_;
};

// The element of a key holds the absent value of its kind (an allocated
// empty text, an all-zero address, zero).
void expect_absent(const unsigned char *rec, const std::string &key, cfg_type kind, size_t offset);
// The element of a key holds what the value text of a file line gives.
void expect_value(const unsigned char *rec, const std::string &key, cfg_type kind, size_t offset,
                  const std::string &text);

// ---- Module files -------------------------------------------------------------

// A module and what its saved file must hold. keys may be empty when the
// expected lines are written without the record elements; the element
// checks then take the elements from the table.
struct Module {
    const char *file;
    const cfg_entry *table;
    size_t size;
    size_t line_count;               // lines of a saved file, where stated; else 0
    std::vector<std::string> lines;  // every line of a file saved from nothing
    std::vector<Want> keys = {};     // the keys of those lines with kind and element
};

inline std::ostream &operator<<(std::ostream &os, const Module &m) { return os << m.file; }

// A module described by its expected keys: the lines follow from them.
Module keyed(const char *file, const cfg_entry *table, size_t size, std::vector<Want> keys);

// A module described by its expected keys and the number of record bytes
// that no key fills.
struct KeyedModule {
    const char *file;
    const cfg_entry *table;
    size_t size;
    std::vector<Want> rows;  // every line of a saved file, in order
    size_t keyless_bytes;
    Module module() const { return keyed(file, table, size, rows); }
};

// expect_layout and expect_uncovered for the module.
void expect_keyed_table(const KeyedModule &m);

// Path of a module file of the default profile under the current root.
std::string module_path(const char *file);

// Loading from no file gives the absent value in every element and writes
// nothing outside the record; saving that record writes exactly the
// expected lines, and those lines load back as the absent values.
void expect_saved_from_nothing(const Module &m);

// A file with a distinct value for every key loads each value into its
// element and saves back line for line (no two keys share an element);
// load and save touch no byte outside the record nor any byte of it that no
// key fills, and the save leaves the record as it was.
void expect_round_trip(const Module &m);

// The text of a module file with a distinct value for every key of the
// table, in save order.
std::string distinct_file(const cfg_entry *table);

// ---- Bytes without a key ------------------------------------------------------

struct Span {
    size_t offset, size;
};

inline constexpr size_t kAnyPadding = SIZE_MAX;

// Every described element lies inside the record. The listed keyless spans
// are filled by no key; the bytes that no key fills number keyless_bytes
// plus padding (any alignment padding where padding is kAnyPadding: none on
// the 32-bit board), and where the keyless bytes are all listed, every other
// such byte is alignment padding.
void expect_uncovered(const cfg_entry *table, size_t size, size_t keyless_bytes,
                      size_t padding = kAnyPadding);
void expect_uncovered(const cfg_entry *table, size_t size, const std::vector<Span> &keyless);

// expect_uncovered, and the bytes that no key fills keep what the caller put
// there across a load and a save of a file that sets every key, and the
// save writes no trace of them.
void expect_keyless(const Module &m, size_t keyless_bytes, size_t padding = kAnyPadding);
void expect_keyless(const Module &m, const std::vector<Span> &keyless);

// ---- One line of a file -------------------------------------------------------

// A file holding one line sets only the element the record names for it;
// every other element keeps its absent value, and a save writes every line,
// that one at its place as saved_line.
struct LineCase {
    const char *file;
    const cfg_entry *table;
    size_t size;
    std::string line;                   // the file's one line
    size_t target;                      // offset of the element the line fills
    size_t saved_index;                 // 0-based line number of the key in a saved file
    std::function<void(void *)> check;  // the element's loaded value
    std::string saved_line = "";        // the line as saved back; empty: as loaded
};

inline std::ostream &operator<<(std::ostream &os, const LineCase &c) { return os << c.line; }

// A test name made of the letters and digits of text (gtest allows no other).
inline std::string test_name(std::string_view text) {
    std::string n;
    for (char c : text) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}
// Parameterised cases are named after their module file or their line's key.
struct CaseName {
    std::string operator()(const ::testing::TestParamInfo<Module> &i) const {
        return test_name(i.param.file);
    }
    std::string operator()(const ::testing::TestParamInfo<LineCase> &i) const {
        std::string_view l = i.param.line;
        return test_name(l.substr(0, l.find('=')));
    }
};

void expect_one_line(const LineCase &c);

// ---- Index groups --------------------------------------------------------------

// A module whose whole table is one index group of "<PREFIX>%s_<SUFFIX>"
// rows over members 1 to kMembers (member 1 has no number), each row an
// array of one element per member.
struct Group {
    static constexpr unsigned kMembers = 4;
    struct Row {
        const char *suffix;  // key without "<PREFIX>%s_"
        cfg_type kind;
        size_t offset;  // offsetof the record member
    };
    struct Serve {
        const char *suffix;
        const cfg_choice *list;
        int numeric;
    };
    const char *file;    // "settings.gre"
    const char *prefix;  // "GRE"
    const cfg_entry *table;
    size_t record_size;
    size_t saved_lines;                // lines of a saved file
    std::vector<Row> rows;             // in file order
    std::vector<size_t> record_order;  // row indexes in field order
    const char *const *ids;
    std::vector<Serve> serves;  // in file order
};

// Row indexes 0..n-1 in order.
std::vector<size_t> identity(size_t n);
// The group's keys for all members, in save order, and its file checks.
Module group_module(const Group &g);

// The table's rows are the group's: patterns, kinds, members and group
// marks; the record's fields lie in the expected order, one array right
// after the other, and every byte of the record belongs to a key.
void expect_group_table(const Group &g);
// A file holding one line (a number or address value) sets only element
// member (1-based) of row; saved back under the upper-case key.
void expect_group_line(const Group &g, const std::string &line, size_t row, unsigned member,
                       uint32_t value);
// The catalogue entry of the group module, its member labels and serves.
void expect_group_catalogue(const Group &g);

// ---- Choice lists ---------------------------------------------------------------

// One expected row of a choice list: a label and either a number or a
// text, or a value text that a numeric list holds in decimal.
struct Choice {
    Choice(const char *l, uintptr_t n, const char *s)
        : label(l), num(n), text(s), by_number(true) {}
    Choice(const char *l, const char *t) : label(l), text(t) {}
    const char *label;
    uintptr_t num = 0;
    const char *text = nullptr;
    bool by_number = false;
};
inline Choice N(const char *label, uintptr_t v) { return {label, v, nullptr}; }
inline Choice S(const char *label, const char *v) { return {label, v}; }

struct ChoiceList {
    const char *name;
    const cfg_choice *list;
    bool numeric;
    std::vector<Choice> rows;
};

// The list holds exactly the rows, in order, then an end row.
void expect_list(const ChoiceList &l);

// ---- Catalogue --------------------------------------------------------------------

const cfg_catalogue_entry *catalogue_entry(const char *file);
ptrdiff_t catalogue_index(const char *file);

// The module's catalogue entry names its table, record size and labels.
void expect_catalogue_entry(const char *file, const cfg_entry *table, size_t record_size,
                            const char *const *ids, unsigned id_count);

// A served pattern and its list; numeric -1: the kind of the list in the
// lists given to expect_serves.
struct Serve {
    std::string pattern;
    const cfg_choice *list;
    int numeric = -1;
};

enum class Order { kAsListed, kAny };

// The entry's serves are exactly the wanted ones (in order, or in any order),
// each pattern a row of the table whose kind fits the list's kind, each list
// one of lists where those are given, and an end entry follows.
void expect_serves(const char *file, const std::vector<Serve> &want, Order order = Order::kAsListed,
                   const std::vector<ChoiceList> *lists = nullptr);

inline void expect_catalogue(const char *file, const cfg_entry *table, size_t record_size,
                             const char *const *ids, unsigned id_count,
                             const std::vector<Serve> &want, Order order = Order::kAsListed,
                             const std::vector<ChoiceList> *lists = nullptr) {
    SCOPED_TRACE(file);
    expect_catalogue_entry(file, table, record_size, ids, id_count);
    expect_serves(file, want, order, lists);
}

// A module without instance labels, its table and its serves in order.
struct CatalogueCase {
    const char *file;
    const cfg_entry *table;
    size_t record_size;
    std::vector<Serve> serves;
};

inline void expect_catalogue(const CatalogueCase &c) {
    expect_catalogue(c.file, c.table, c.record_size, nullptr, 0, c.serves);
}

inline void expect_catalogue(const KeyedModule &m, const char *const *ids, unsigned id_count,
                             const std::vector<Serve> &want) {
    expect_catalogue(m.file, m.table, m.size, ids, id_count, want);
}

// Catalogue positions of the files are strictly increasing.
void expect_catalogue_order(const std::vector<const char *> &files);

// ---- Hooks ------------------------------------------------------------------------

// A hook run against stand-in scripts (name under /etc/rc.d/init.d, exit
// status) that log each run; the logged runs and the result must match.
struct HookCase {
    const char *what;
    std::function<int()> call;
    std::vector<std::pair<std::string, int>> scripts;
    std::vector<std::string> runs;
    int result;
};

// Runs each case on fresh stand-ins and an empty log.
void expect_hook_cases(const std::vector<HookCase> &cases);

// The hook's result follows the real wait status of its one script (a
// name under /etc/rc.d/init.d): 1 for status 0; 0 for a non-zero exit, a
// death by SIGTERM or SIGKILL and a missing script. Each call runs exactly
// the expected run (path and arguments) once, never a neighbour: stand-ins
// for the script's stem and its numbers 1 to 9 exist too.
void expect_hook_statuses(const std::function<int()> &call, const std::string &script,
                          const std::string &run);

// A hook that takes the index of the instance, the script that index
// selects and the script's fixed argument.
struct IndexHook {
    const char *hook;
    int (*fn)(int);
    int index;
    const char *script;  // name under /etc/rc.d/init.d
    const char *arg;
};

// expect_hook_statuses for the hook called with the case's index.
void expect_index_hook(const IndexHook &c);

// A hook without arguments, its script and the one logged run.
struct ScriptHook {
    const char *name;
    int (*hook)(void);
    const char *script;  // service script name under /etc/rc.d/init.d
    std::string run;     // the logged run: path and arguments
};

inline std::ostream &operator<<(std::ostream &os, const ScriptHook &c) { return os << c.name; }

inline void expect_script_hook(const ScriptHook &c) {
    expect_hook_statuses(c.hook, c.script, c.run);
}

// What a hook did when run in a child process: its result (the child's
// exit status), what the child's system log copied to stderr, and any
// extra lines the child wrote there.
struct Logged {
    int result = -1;
    std::vector<std::string> lines;
};

// Runs fn in a forked child whose system log goes to stderr only
// (LOG_PERROR) and admits only LOG_ERR, so each captured message proves its
// priority. The messages come back without the "kt: " ident.
Logged run_logged(const std::function<int()> &fn);

// Reads fd (the read end of a child's pipe) to its end into text, closes
// it and waits for child. Returns the child's exit status, or -1 when it
// did not exit normally or never started (child not above 0).
int collect_child(pid_t child, int fd, std::string &text);

// A root test with a parameter.
template <class P>
class ParamRootTest : public RootTest, public ::testing::WithParamInterface<P> {};

}  // namespace kt
