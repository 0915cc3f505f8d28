/*
 * Gives each test a throwaway directory tree and points the library at it with cfg_root_set(),
 * with helpers to fill and inspect the tree. SetUp() creates the directory, records it in root_
 * and then sets the library's root; TearDown() resets that root before the tree is deleted.
 * Scripts written by stand_in() append each run to runs.log under the root, and runs_under() reads
 * the log back as lines.
 */
#include "support/root.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kestrel/store.h"

namespace kt {

void mkdirs(const std::string &path, mode_t mode) {
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        // Each prefix is created in turn, "/a" and then "/a/b". The result is ignored, so existing
        // directories are kept and a real failure shows only when the path is used.
        if (!cur.empty()) mkdir(cur.c_str(), mode);
        i = j + 1;
    }
}

void write_file(const std::string &path, const std::string &data, mode_t mode) {
    size_t s = path.rfind('/');
    if (s != std::string::npos && s > 0) mkdirs(path.substr(0, s));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(f.good()) << "cannot write " << path;
    f << data;
    f.close();
    // The stream creates files subject to the umask, and an existing file keeps its mode; chmod
    // sets the exact mode in both cases.
    chmod(path.c_str(), mode);
}

std::string read_file(const std::string &path) {
    // A missing file reads as empty text; exists() tells the two apart.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool exists(const std::string &path) {
    struct stat st;
    // lstat looks at the link itself, so a dangling link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

ino_t inode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

namespace {
void remove_tree(const std::string &path) {
    struct stat st;
    // Links are not followed: a link to a directory is unlinked and its target stays.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken away the permissions needed to list and empty the directory.
        chmod(path.c_str(), 0755);
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                remove_tree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}
}  // namespace

void RootTest::SetUp() {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kestrel-XXXXXX";
    // mkdtemp fills in the X characters in place. On failure root_ stays empty, and remove_tree()
    // then finds nothing to delete.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << strerror(errno);
    root_ = tmpl;
    for (const char *d : {"/etc/rc.d/init.d", "/var/run", "/var/data", "/opt", "/tmp",
                          "/usr/share/zoneinfo", "/bin", "/usr/sbin"})
        mkdirs(root_ + d);
    cfg_root_set(root_.c_str());
}

void RootTest::TearDown() {
    cfg_root_set(nullptr);
    if (getenv("KESTREL_KEEP_ROOT") == nullptr) remove_tree(root_);
}

void stand_in(const std::string &root, const std::string &path, int status,
              const std::string &extra) {
    const std::string log = root + "/runs.log";
    std::string text = "#!/bin/sh\n";
    text += "printf '%s' \"" + path + "\" >> '" + log + "'\n";
    text += "for a in \"$@\"; do printf ' %s' \"$a\" >> '" + log + "'; done\n";
    text += "printf '\\n' >> '" + log + "'\n";
    // The extra text comes after the logging, so a script that exits early in it has still logged
    // its run.
    text += extra + "\n";
    text += "exit " + std::to_string(status) + "\n";
    write_file(root + path, text, 0755);
}

std::vector<std::string> runs_under(const std::string &root) {
    return lines_of(read_file(root + "/runs.log"));
}

void RootTest::script(const std::string &path, int status, const std::string &extra) {
    stand_in(root_, path, status, extra);
}

std::vector<std::string> RootTest::runs() const { return runs_under(root_); }

}  // namespace kt
