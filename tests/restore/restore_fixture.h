// Shared fixture of the restore tests: a fresh root, a backup writer, and
// the restore's log messages captured through its log seam.
#pragma once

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
    static void record(int priority, const char *message) {
        log_.push_back({priority, message});
    }
    static inline std::vector<logged> log_;
};

}  // namespace kt
