// The restore driver's fixture: a small configuration of every kind of
// file a restore writes, snapshots of the tree, and the old and new trees
// of the fault sweeps with the checks they make after each point.
#pragma once

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "restore/restore_fixture.h"

extern char **environ;

namespace kt {

// Every file below dir (links as "-> target"), keyed by path.
inline void snapshot(const std::string &dir, std::map<std::string, std::string> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            out[path] = "<dir>";
            snapshot(path, out);
        } else if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            ssize_t n = readlink(path.c_str(), buf, sizeof buf);
            out[path] = "-> " + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            out[path] = kt::read_file(path) + "|mode " + std::to_string(st.st_mode & 07777) +
                        "|ino " + std::to_string(st.st_ino);
        }
    }
    closedir(d);
}

inline std::vector<std::string> changed(const std::map<std::string, std::string> &a,
                                        const std::map<std::string, std::string> &b) {
    std::vector<std::string> out;
    for (const auto &[k, v] : b) {
        auto it = a.find(k);
        if (it == a.end() || it->second != v) out.push_back(k);
    }
    for (const auto &[k, v] : a)
        if (!b.count(k)) out.push_back(k + " (removed)");
    return out;
}

inline int run(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace kt

using kt::changed;
using kt::RestoreTest;
using kt::run;
using kt::snapshot;

class DriverTest : public RestoreTest {
  protected:
    void SetUp() override {
        RestoreTest::SetUp();
        // Account tools that log their calls; grep really searches.
        script("/bin/grep", 1, "/bin/grep \"$@\"; exit $?");
        script("/usr/sbin/adduser", 0);
        script("/usr/sbin/deluser", 0);
    }

    // A small configuration of the default profile and the backup that
    // equals it.
    void configuration() {
        module("settings.eth", "ETH_IPADDR=10.0.0.1\nETH_DESC=\"lan port\"\n");
        module("settings.ppp", "PPP_APN=internet\nPPP_DEFAULT_SIM=1\n");
        module("settings.statrt", "STATRT_ROUTE1_IFACE=wifi1\n");
        module("settings.module", "MODULE_X=1\n");
        kt::write_file(p("/etc/rc.d/rc.local"), "#!/bin/sh\necho start\n", 0755);
        kt::mkdirs(p("/etc/scripts"));
        kt::write_file(p("/etc/scripts/ip-up.local"), "echo up\n", 0755);
        kt::write_file(p("/etc/passwd"), kPasswd);
        kt::write_file(p("/etc/shadow"), kShadow, 0600);
        kt::write_file(p("/opt/app1/etc/settings"), "APP1_ON=1\n");
        kt::write_file(p("/var/data/tfa/web/root"), "S1\nS2\n", 0600);
    }
    static std::string equal_backup() {
        return "ETH_IPADDR=10.0.0.1\nETH_DESC=\"lan port\"\nPPP_APN=internet\n"
               "PPP_DEFAULT_SIM=1\nSTATRT_ROUTE1_IFACE=wifi1\nMODULE_X=1\nAPP1_ON=1\n"
               "STARTUP=#!/bin/sh\nSTARTUP=echo start\nIP_UP=echo up\n"
               "PASSWD=root:x:0:0:root:/root:/bin/sh\n"
               "PASSWD=daemon:x:999:999:daemon:/var/empty:/bin/false\n"
               "SHADOW=root:*:1::::::\nSHADOW=daemon:*:1::::::\n"
               "TFA=web:root:S1\nTFA=web:root:S2\n";
    }
    static constexpr const char *kPasswd =
        "root:x:0:0:root:/root:/bin/sh\ndaemon:x:999:999:daemon:/var/empty:/bin/false\n";
    static constexpr const char *kShadow = "root:*:1::::::\ndaemon:*:1::::::\n";

    // The fixed directories (the backups themselves lie beside them), less
    // the library's lock and journal directories.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> m;
        for (const char *d : {"/etc", "/var", "/opt", "/tmp", "/elsewhere"}) snapshot(p(d), m);
        for (const char *d : {"/var/lock", "/var/data/kestrel"})
            for (auto it = m.begin(); it != m.end();)
                it = it->first.rfind(p(d), 0) == 0 ? m.erase(it) : std::next(it);
        return m;
    }
    std::vector<std::string> tmp_files() const {
        std::map<std::string, std::string> m;
        snapshot(p("/tmp"), m);
        std::vector<std::string> out;
        for (auto &[k, v] : m) out.push_back(k);
        return out;
    }

    // Encrypts text as the firmware's backup tool does; the password comes
    // from a file so it is not on the command line.
    std::string encrypt(const std::string &text, const std::string &password,
                        const std::vector<std::string> &extra = {}) {
        kt::write_file(p("/plain.in"), text);
        kt::write_file(p("/pw.in"), password + "\n", 0600);
        std::vector<std::string> args = {"/usr/bin/openssl",
                                         "enc",
                                         "-aes-256-cbc",
                                         "-md",
                                         "sha256",
                                         "-salt",
                                         "-base64",
                                         "-in",
                                         p("/plain.in"),
                                         "-out",
                                         p("/enc.out"),
                                         "-pass",
                                         "file:" + p("/pw.in")};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(run(args), 0);
        unlink(p("/plain.in").c_str());
        unlink(p("/pw.in").c_str());
        std::string out = kt::read_file(p("/enc.out"));
        unlink(p("/enc.out").c_str());
        return out;
    }
    bool tool_decrypts(const std::string &enc, const std::string &password) {
        kt::write_file(p("/enc.in"), enc);
        kt::write_file(p("/pw.in"), password + "\n", 0600);
        int st = run({"/usr/bin/openssl", "enc", "-d", "-aes-256-cbc", "-md", "sha256", "-base64",
                      "-in", p("/enc.in"), "-out", p("/dec.out"), "-pass", "file:" + p("/pw.in")});
        for (const char *f : {"/enc.in", "/pw.in", "/dec.out"}) unlink(p(f).c_str());
        return st == 0;
    }
    bool have_openssl() const { return access("/usr/bin/openssl", X_OK) == 0; }
};

namespace kt {

// What a tree holds: each file's content and mode, each directory and link,
// without inode numbers (a replaced file is a new one).
inline std::map<std::string, std::string> contents(const std::map<std::string, std::string> &t) {
    std::map<std::string, std::string> out;
    for (const auto &[k, v] : t) out[k] = v.substr(0, v.rfind("|ino "));
    return out;
}

inline void remove_tree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *d = opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
            closedir(d);
            for (const std::string &n : names) remove_tree(path + "/" + n);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Files of the library's temporary pattern anywhere under dir.
inline std::vector<std::string> debris(const std::string &dir) {
    std::map<std::string, std::string> m;
    snapshot(dir, m);
    std::vector<std::string> out;
    for (const auto &[k, v] : m)
        if (k.find("/.kst-") != std::string::npos) out.push_back(k);
    return out;
}

}  // namespace kt

// The trees of the fault sweeps: each point starts from the old one, and
// after recovery must end with it or with the one a clean restore of the
// new backup leaves.
class SweepTest : public DriverTest {
  protected:
    // The old configuration: every kind of file the restore writes, and a
    // key file that the backup does not name.
    void old_tree() {
        for (const char *d : {"/etc", "/var", "/opt"}) kt::remove_tree(p(d));
        configuration();
        kt::write_file(p("/var/data/authorized_keys/root"), "old root key\n");
        kt::write_file(p("/var/data/authorized_keys/gone"), "old key of a user no longer there\n");
    }
    // A backup in which every one of those files differs, with a secret in
    // a two-factor directory that is new.
    static std::string new_backup() {
        return "ETH_IPADDR=10.0.0.99\nETH_DESC=\"new lan\"\nPPP_APN=other\nPPP_DEFAULT_SIM=2\n"
               "STATRT_ROUTE1_IFACE=eth0\nMODULE_X=2\nAPP1_ON=0\n"
               "STARTUP=echo new start\nIP_UP=echo new up\n"
               "PASSWD=root:x:0:0:root:/root:/bin/ash\n"
               "PASSWD=daemon:x:999:999:daemon:/var/empty:/bin/false\n"
               "SHADOW=root:*:2::::::\nSHADOW=daemon:*:2::::::\n"
               "TFA=web:root:N1\nTFA=web:admin:N2\nTFA=fresh:root:F1\n"
               "PUBKEY=root:new root key\nPUBKEY=admin:admin key\n"
               "NOBODY_HOLDS=plain-marker-7431\n";
    }
    std::map<std::string, std::string> state() const { return kt::contents(tree()); }

    bool journal_left() const { return !kt::dir_entries(p("/var/data/kestrel/journal")).empty(); }
};
