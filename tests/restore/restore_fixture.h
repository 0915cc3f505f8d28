// Shared fixture of the restore tests: a fresh root, a backup writer, and
// the restore's log messages captured through its log seam.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel.h"
#include "restore/restore.h"
#include "support/root.h"

namespace kt {

struct logged {
    int priority;
    std::string message;
    bool operator==(const logged &o) const {
        return priority == o.priority && message == o.message;
    }
};

inline std::ostream &operator<<(std::ostream &os, const logged &l) {
    return os << "<" << l.priority << "> " << l.message;
}

// The value of key in a settings text, "<absent>" when it holds none.
inline std::string value_of(const std::string &text, const std::string &key) {
    for (const std::string &l : lines_of(text))
        if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
    return "<absent>";
}

// The names in a directory, sorted.
inline std::vector<std::string> dir_entries(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline struct stat stat_of(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

class RestoreTest : public RootTest {
  protected:
    void SetUp() override {
        RootTest::SetUp();
        log_.clear();
        kst::set_log_hook(&record);
        kst::sim_migration_reset();
    }
    void TearDown() override {
        kst::set_log_hook(nullptr);
        RootTest::TearDown();
    }

    // Writes the backup file (outside the fixed paths) and returns its path.
    std::string backup(const std::string &text, const std::string &name = "/backup.txt") {
        write_file(p(name), text);
        return p(name);
    }
    static const std::vector<logged> &logs() { return log_; }

  private:
    static void record(int priority, const char *message) { log_.push_back({priority, message}); }
    static inline std::vector<logged> log_;
};

}  // namespace kt
