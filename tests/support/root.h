// Test fixture: each test gets its own temporary root with the library's
// fixed paths below it, plus helpers for files, stand-in scripts and logs.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace kt {

// Creates every missing directory of path (like mkdir -p).
void mkdirs(const std::string &path, mode_t mode = 0755);
void write_file(const std::string &path, const std::string &data, mode_t mode = 0644);
std::string read_file(const std::string &path);
bool exists(const std::string &path);
std::vector<std::string> lines_of(const std::string &text);
mode_t mode_of(const std::string &path);
ino_t inode_of(const std::string &path);

// A stand-in program at <root><path>: a shell script that appends its name
// and arguments, one line per run, to <root>/runs.log and exits with
// status. Extra shell text runs before the exit.
void stand_in(const std::string &root, const std::string &path, int status,
              const std::string &extra = "");
// Lines that the stand-ins under root logged.
std::vector<std::string> runs_under(const std::string &root);

class RootTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Absolute path of a fixed path under the root: p("/etc/settings").
    std::string p(const std::string &fixed) const { return root_ + fixed; }
    const std::string &root() const { return root_; }

    // Writes a module file of the default profile ("/etc/<name>").
    void module(const std::string &name, const std::string &text) {
        write_file(p("/etc/" + name), text);
    }
    std::string module_text(const std::string &name) const { return read_file(p("/etc/" + name)); }

    // A stand-in program at <root><path>: a shell script that appends its
    // name and arguments, one line per run, to the log and exits with
    // status. Extra shell text runs before the exit.
    void script(const std::string &path, int status, const std::string &extra = "");
    // The stand-in /etc/rc.d/init.d/<name>.
    void service(const std::string &name, int status = 0, const std::string &extra = "") {
        script("/etc/rc.d/init.d/" + name, status, extra);
    }
    // Lines logged by the stand-ins, each "<path> <args...>" with the path
    // relative to the root.
    std::vector<std::string> runs() const;
    std::string log_path() const { return root_ + "/runs.log"; }

    // A stand-in network interface.
    void iface(const std::string &name) { mkdirs(p("/sys/class/net/" + name)); }

  private:
    std::string root_;
};

}  // namespace kt
