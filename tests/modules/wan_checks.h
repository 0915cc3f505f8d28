// Checks shared by the WAN and route module tests: module files against
// expected key lists, choice lists against expected rows, and hooks run in
// a child process whose system-log output is captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kestrel.h"
#include "support/modules.h"
#include "support/root.h"

namespace wan {

// One key of a module file as the file format defines it: its name, its
// kind and the byte offset of the record field it fills.
struct Exp {
    std::string key;
    cfg_type kind;
    size_t offset;
};

// The line that a record loaded from no file saves for a key of this kind.
inline std::string absent_line(const Exp &e) {
    return e.key + (e.kind == CFG_INT_ZERO ? "=0" : "=");
}

// The table describes exactly the expected keys, in order, each with its
// kind and field.
inline void expect_table(const cfg_entry *table, const std::vector<Exp> &exp) {
    std::vector<kt::Key> got = kt::expand(table);
    ASSERT_EQ(got.size(), exp.size());
    for (size_t i = 0; i < exp.size(); i++) {
        SCOPED_TRACE("key " + exp[i].key);
        EXPECT_EQ(got[i].key, exp[i].key);
        EXPECT_EQ(got[i].type, exp[i].kind);
        EXPECT_EQ(got[i].offset, exp[i].offset);
    }
}

// Loading from no file and saving gives exactly the expected lines with the
// absent-value forms.
inline void expect_absent_save(const std::string &file, const std::string &path,
                               const cfg_entry *table, size_t size,
                               const std::vector<Exp> &exp) {
    std::vector<unsigned char> rec(size, 0xA5);
    cfg_load(file.c_str(), table, rec.data());
    ASSERT_EQ(cfg_save(file.c_str(), table, rec.data()), 1);
    std::vector<std::string> lines = kt::lines_of(kt::read_file(path));
    ASSERT_EQ(lines.size(), exp.size());
    for (size_t i = 0; i < exp.size(); i++) EXPECT_EQ(lines[i], absent_line(exp[i]));
    kt::free_record(table, rec.data());
}

// A file with a different value for every key loads and saves back line
// for line, so no two keys share a field.
inline void expect_round_trip(const std::string &file, const std::string &path,
                              const cfg_entry *table, size_t size,
                              const std::vector<Exp> &exp) {
    std::string text;
    for (size_t i = 0; i < exp.size(); i++)
        text += exp[i].key + "=" + kt::distinct_value(exp[i].kind, unsigned(i)) + "\n";
    kt::write_file(path, text);
    std::vector<unsigned char> rec(size, 0);
    cfg_load(file.c_str(), table, rec.data());
    kt::write_file(path, "");
    ASSERT_EQ(cfg_save(file.c_str(), table, rec.data()), 1);
    std::vector<std::string> want = kt::lines_of(text);
    std::vector<std::string> got = kt::lines_of(kt::read_file(path));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]);
    kt::free_record(table, rec.data());
}

// One expected choice row: a label and either a number or a text.
struct Row {
    const char *label;
    uintptr_t num;
    const char *str;
};
inline Row n(const char *label, uintptr_t v) { return {label, v, nullptr}; }
inline Row s(const char *label, const char *v) { return {label, 0, v}; }

struct ListCase {
    const char *name;
    const cfg_choice *list;
    bool numeric;
    std::vector<Row> rows;
};

inline void expect_list(const ListCase &c) {
    SCOPED_TRACE(c.name);
    size_t i = 0;
    for (; c.list[i].label; i++) {
        ASSERT_LT(i, c.rows.size()) << "extra row " << c.list[i].label;
        EXPECT_STREQ(c.list[i].label, c.rows[i].label);
        if (c.numeric) {
            EXPECT_EQ(c.list[i].value.num, c.rows[i].num) << c.rows[i].label;
        } else {
            ASSERT_NE(c.list[i].value.str, nullptr) << c.rows[i].label;
            EXPECT_STREQ(c.list[i].value.str, c.rows[i].str);
        }
    }
    EXPECT_EQ(i, c.rows.size());
    EXPECT_EQ(c.list[i].value.num, 0u) << "end row value";
}

// The serve entries of a catalogue module, as pattern -> list.
struct Serve {
    const char *pattern;
    const cfg_choice *list;
    int numeric;
};

inline const cfg_catalogue_entry *catalogue_entry(const char *file) {
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
        if (strcmp(e->file, file) == 0) return e;
    return nullptr;
}

inline void expect_serves(const char *file, const std::vector<Serve> &want) {
    SCOPED_TRACE(file);
    const cfg_catalogue_entry *e = catalogue_entry(file);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->serves, nullptr);
    size_t i = 0;
    for (; e->serves[i].pattern; i++) {
        ASSERT_LT(i, want.size()) << "extra serve " << e->serves[i].pattern;
        EXPECT_STREQ(e->serves[i].pattern, want[i].pattern);
        EXPECT_EQ(e->serves[i].list, want[i].list) << want[i].pattern;
        EXPECT_EQ(e->serves[i].numeric, want[i].numeric) << want[i].pattern;
        // The pattern is a row of the module's table of a fitting kind.
        bool found = false;
        for (const cfg_entry *r = e->table; r->name; r++) {
            if (strcmp(r->name, e->serves[i].pattern) != 0) continue;
            found = true;
            if (e->serves[i].numeric)
                EXPECT_TRUE(r->type == CFG_INT || r->type == CFG_INT_ZERO) << r->name;
            else
                EXPECT_EQ(r->type, CFG_STR) << r->name;
        }
        EXPECT_TRUE(found) << e->serves[i].pattern;
    }
    EXPECT_EQ(i, want.size());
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
inline Logged run_logged(const std::function<int()> &fn) {
    int fds[2];
    Logged out;
    if (pipe(fds) != 0) return out;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        openlog("kt", LOG_PERROR, LOG_USER);
        setlogmask(LOG_MASK(LOG_ERR));
        int r = fn();
        _exit(r & 0xFF);
    }
    close(fds[1]);
    std::string text;
    char buf[512];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(k));
    close(fds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        out.result = WEXITSTATUS(status);
    for (std::string &l : kt::lines_of(text))
        out.lines.push_back(l.rfind("kt: ", 0) == 0 ? l.substr(4) : l);
    return out;
}

}  // namespace wan
