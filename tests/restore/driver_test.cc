// The whole restore: result values, the order of the steps, the profile
// switch, application settings, encrypted backups and hostile input.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

#include "restore/driver_fixture.h"
#include "support/emulator.h"

TEST_F(DriverTest, MissingBackupGivesMinusOneAndChangesNothing) {
    configuration();
    auto before = tree();
    EXPECT_EQ(complete_restore(p("/absent").c_str(), nullptr, 1), -1);
    EXPECT_EQ(complete_restore(nullptr, "pw", 1), -1);
    // A backup that exists but cannot be read is no empty backup.
    kt::mkdirs(p("/backup.dir"));
    EXPECT_EQ(complete_restore(p("/backup.dir").c_str(), nullptr, 1), CFG_RESTORE_FAILED);
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(runs().empty());
}

TEST_F(DriverTest, EqualBackupGivesZeroAndRewritesNothing) {
    configuration();
    std::string bk = backup(equal_backup());
    auto before = tree();
    EXPECT_EQ(complete_restore(bk.c_str(), nullptr, 1), 0);
    EXPECT_EQ(changed(before, tree()), std::vector<std::string>{});
    // Empty backup, and one of unknown keys only, change nothing either.
    EXPECT_EQ(complete_restore(backup("").c_str(), nullptr, 1), 0);
    EXPECT_EQ(complete_restore(backup("NOBODY_HAS=1\nno line\n").c_str(), "pw", 1), 0);
    EXPECT_EQ(changed(before, tree()), std::vector<std::string>{});
}

TEST_F(DriverTest, ResultIsTheOrOfTheSteps) {
    configuration();
    // Two keys of one module (2) and one script (1): 3.
    std::string bk = backup("ETH_IPADDR=10.0.0.9\nETH_DESC=wan\nIP_UP=echo other\n");
    EXPECT_EQ(complete_restore(bk.c_str(), nullptr, 0), 3);
    EXPECT_EQ(module_text("settings.eth"), "ETH_IPADDR=10.0.0.9\nETH_DESC=wan\n");
    EXPECT_EQ(kt::read_file(p("/etc/scripts/ip-up.local")), "echo other\n");
    EXPECT_EQ(kt::mode_of(p("/etc/scripts/ip-up.local")), 0755u);
    // Authorized keys alone: 1.
    EXPECT_EQ(complete_restore(backup("PUBKEY=root:ssh-rsa K\n").c_str(), nullptr, 0), 1);
    EXPECT_EQ(kt::read_file(p("/var/data/authorized_keys/root")), "ssh-rsa K\n");
}

TEST_F(DriverTest, MalformedTwoFactorLineGivesMinusOneAfterEverythingElse) {
    configuration();
    std::string bk = backup(
        "ETH_IPADDR=10.0.0.7\nSTARTUP=echo new\nPASSWD=root:x:0:0:root:/root:/bin/ash\n"
        "SHADOW=root:*:2::::::\nTFA=web:root:N1\nTFA=web:root\nTFA=web:other:x\n"
        "PUBKEY=root:key\n");
    EXPECT_EQ(complete_restore(bk.c_str(), nullptr, 1), -1);
    EXPECT_EQ(module_text("settings.eth"), "ETH_IPADDR=10.0.0.7\nETH_DESC=\"lan port\"\n");
    EXPECT_EQ(kt::read_file(p("/etc/rc.d/rc.local")), "echo new\n");
    EXPECT_EQ(kt::read_file(p("/etc/passwd")), "root:x:0:0:root:/root:/bin/ash\n");
    EXPECT_EQ(kt::read_file(p("/var/data/tfa/web/root")), "N1\n");
    EXPECT_FALSE(kt::exists(p("/var/data/tfa/web/other")));
    EXPECT_EQ(kt::read_file(p("/var/data/authorized_keys/root")), "key\n");
    // The daemon account was missing from the restored database.
    std::vector<std::string> r = runs();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[2], "/usr/sbin/deluser daemon");
}

TEST_F(DriverTest, ProfileFromTheBackupDecidesWhereEverythingIsMerged) {
    configuration();
    kt::write_file(p("/etc/settings"), "PROFILE=\n");
    kt::write_file(p("/etc/alt1/settings.eth"), "ETH_IPADDR=1.1.1.1\n");
    kt::write_file(p("/etc/alt1/rc.d/rc.local"), "alt\n");
    auto before = tree();
    std::string bk = backup("PROFILE=alt1\nETH_IPADDR=10.0.0.5\nSTARTUP=echo alt1\n");
    EXPECT_EQ(complete_restore(bk.c_str(), nullptr, 1), 1);
    EXPECT_EQ(kt::read_file(p("/etc/settings")), "PROFILE=alt1\n");
    EXPECT_EQ(kt::read_file(p("/etc/alt1/settings.eth")), "ETH_IPADDR=10.0.0.5\n");
    EXPECT_EQ(kt::read_file(p("/etc/alt1/rc.d/rc.local")), "echo alt1\n");
    std::vector<std::string> want = {p("/etc/alt1/rc.d/rc.local"), p("/etc/alt1/settings.eth"),
                                     p("/etc/settings")};
    EXPECT_EQ(changed(before, tree()), want);

    // A profile that is not one of the four is not taken from a backup.
    before = tree();
    bk = backup("PROFILE=../../var/data\nETH_IPADDR=10.0.0.6\n");
    EXPECT_EQ(complete_restore(bk.c_str(), nullptr, 1), 1);
    EXPECT_EQ(kt::read_file(p("/etc/settings")), "PROFILE=alt1\n");
    EXPECT_EQ(changed(before, tree()), std::vector<std::string>{p("/etc/alt1/settings.eth")});
}

TEST_F(DriverTest, WithoutProfileFileNoneIsCreated) {
    configuration();
    kt::write_file(p("/etc/alt1/settings.eth"), "ETH_IPADDR=1.1.1.1\n");
    std::string bk = backup("PROFILE=alt1\nETH_IPADDR=10.0.0.5\n");
    EXPECT_EQ(complete_restore(bk.c_str(), nullptr, 1), 1);
    EXPECT_FALSE(kt::exists(p("/etc/settings")));
    EXPECT_EQ(module_text("settings.eth"), "ETH_IPADDR=10.0.0.5\nETH_DESC=\"lan port\"\n");
    EXPECT_EQ(kt::read_file(p("/etc/alt1/settings.eth")), "ETH_IPADDR=1.1.1.1\n");
}

TEST_F(DriverTest, ApplicationsAreMergedWithoutMigration) {
    module("settings.statrt", "STATRT_ROUTE1_IFACE=eth0\n");
    kt::write_file(p("/opt/app1/etc/settings"), "STATRT_ROUTE1_IFACE=eth0\nAPP_X=1\n");
    kt::write_file(p("/opt/.hidden/etc/settings"), "APP_X=1\n");
    kt::write_file(p("/opt/real/etc/settings"), "APP_Y=1\n");
    ASSERT_EQ(symlink(p("/opt/real").c_str(), p("/opt/link").c_str()), 0);
    kt::write_file(p("/opt/plainfile"), "APP_X=1\n");
    kt::mkdirs(p("/opt/empty"));
    std::string bk = backup("STATRT_ROUTE1_IFACE=wifi\nAPP_X=2\nAPP_Y=2\n");
    EXPECT_EQ(complete_restore(bk.c_str(), nullptr, 1), 1 | 2 | 1);
    EXPECT_EQ(module_text("settings.statrt"), "STATRT_ROUTE1_IFACE=wifi1\n");
    EXPECT_EQ(kt::read_file(p("/opt/app1/etc/settings")), "STATRT_ROUTE1_IFACE=wifi\nAPP_X=2\n");
    EXPECT_EQ(kt::read_file(p("/opt/.hidden/etc/settings")), "APP_X=1\n");
    EXPECT_EQ(kt::read_file(p("/opt/plainfile")), "APP_X=1\n");
    // Merged as its own directory "real", not again through the link.
    EXPECT_EQ(kt::read_file(p("/opt/real/etc/settings")), "APP_Y=2\n");
}

TEST_F(DriverTest, LinkedApplicationIsPassedOver) {
    kt::write_file(p("/elsewhere/etc/settings"), "APP_Y=1\n");
    ASSERT_EQ(symlink(p("/elsewhere").c_str(), p("/opt/link").c_str()), 0);
    EXPECT_EQ(complete_restore(backup("APP_Y=2\n").c_str(), nullptr, 0), 0);
    EXPECT_EQ(kt::read_file(p("/elsewhere/etc/settings")), "APP_Y=1\n");
}

TEST_F(DriverTest, AllModuleFilesAreMerged) {
    const char *files[] = {
        "settings.autoup",  "settings.backrt", "settings.dyndns",  "settings.eth",
        "settings.ftp",     "settings.fw",     "settings.fw6",     "settings.fw_site",
        "settings.gre",     "settings.http",   "settings.ipsec",   "settings.wireguard",
        "settings.l2tp",    "settings.nat",    "settings.nat6",    "settings.ntp",
        "settings.openvpn", "settings.pam",    "settings.port",    "settings.ppp",
        "settings.pppoe",   "settings.pptp",   "settings.sim",     "settings.sms",
        "settings.smtp",    "settings.snmp",   "settings.ssh",     "settings.statrt",
        "settings.statrt6", "settings.syslog", "settings.telnet",  "settings.userware",
        "settings.vlan",    "settings.vrrp",   "settings.wifi_ap", "settings.wifi_sta",
        "settings.module"};
    std::string bk_text;
    for (int i = 0; i < 37; i++) {
        // Each file holds a key of its own.
        module(files[i], "K" + std::to_string(i) + "=old\n");
        bk_text += "K" + std::to_string(i) + "=new\n";
    }
    module("settings.unlisted", "K99=old\n");
    bk_text += "K99=new\n";
    EXPECT_EQ(complete_restore(backup(bk_text).c_str(), nullptr, 0), 1);
    for (int i = 0; i < 37; i++)
        EXPECT_EQ(module_text(files[i]), "K" + std::to_string(i) + "=new\n") << files[i];
    EXPECT_EQ(module_text("settings.unlisted"), "K99=old\n");
}

TEST_F(DriverTest, ScriptSectionsMapToTheirFiles) {
    const std::pair<const char *, const char *> rows[] = {
        {"STARTUP", "rc.d/rc.local"},
        {"IP_UP", "scripts/ip-up.local"},
        {"IP_DOWN", "scripts/ip-down.local"},
        {"IP6_UP", "scripts/ip6-up.local"},
        {"IP6_DOWN", "scripts/ip6-down.local"},
        {"IPSEC_UP", "scripts/ipsec1-up.local"},
        {"IPSEC_DOWN", "scripts/ipsec1-down.local"},
        {"IPSEC2_UP", "scripts/ipsec2-up.local"},
        {"IPSEC2_DOWN", "scripts/ipsec2-down.local"},
        {"IPSEC3_UP", "scripts/ipsec3-up.local"},
        {"IPSEC3_DOWN", "scripts/ipsec3-down.local"},
        {"IPSEC4_UP", "scripts/ipsec4-up.local"},
        {"IPSEC4_DOWN", "scripts/ipsec4-down.local"},
        {"OPENVPN_UP", "scripts/openvpn1-up.local"},
        {"OPENVPN_DOWN", "scripts/openvpn1-down.local"},
        {"OPENVPN2_UP", "scripts/openvpn2-up.local"},
        {"OPENVPN2_DOWN", "scripts/openvpn2-down.local"},
        {"OPENVPN3_UP", "scripts/openvpn3-up.local"},
        {"OPENVPN3_DOWN", "scripts/openvpn3-down.local"},
        {"OPENVPN4_UP", "scripts/openvpn4-up.local"},
        {"OPENVPN4_DOWN", "scripts/openvpn4-down.local"},
    };
    kt::mkdirs(p("/etc/scripts"));
    std::string bk_text;
    for (auto [key, file] : rows) bk_text += std::string(key) + "=echo " + key + "\n";
    EXPECT_EQ(complete_restore(backup(bk_text).c_str(), nullptr, 0), 1);
    for (auto [key, file] : rows)
        EXPECT_EQ(kt::read_file(p(std::string("/etc/") + file)), std::string("echo ") + key + "\n")
            << key;
}

TEST_F(DriverTest, EncryptedBackupRestoresLikeItsPlainText) {
    if (!have_openssl()) GTEST_SKIP() << "no openssl tool for the fixture";
    configuration();
    const std::string plain =
        "ETH_IPADDR=10.0.0.3\nSTARTUP=echo enc\nSHADOW=root:$6$x:1::::::\n"
        "PASSWD=root:x:0:0:root:/root:/bin/sh\nTFA=web:root:E1\nPUBKEY=root:k e y\n"
        "NOBODY_HOLDS=plain-marker-7431\n";
    // While the restore runs its account tools, the stand-in grep looks for
    // the decrypted text in every file under the root.
    script("/bin/grep", 1,
           "/bin/grep -rl plain-marker-7''431 '" + root() + "' | sed 's/^/found /' >> '" +
               log_path() + "'; /bin/grep \"$@\"; exit $?");
    std::string enc = encrypt(plain, "s3cret pass");
    ASSERT_EQ(enc.rfind("U2FsdGVkX1", 0), 0u);
    std::string bk = backup(enc, "/enc.txt");
    int r = complete_restore(bk.c_str(), "s3cret pass", 1);
    EXPECT_GT(r, 0);
    EXPECT_EQ(module_text("settings.eth"), "ETH_IPADDR=10.0.0.3\nETH_DESC=\"lan port\"\n");
    EXPECT_EQ(kt::read_file(p("/etc/rc.d/rc.local")), "echo enc\n");
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "root:$6$x:1::::::\n");
    EXPECT_EQ(kt::read_file(p("/var/data/tfa/web/root")), "E1\n");
    EXPECT_EQ(kt::read_file(p("/var/data/authorized_keys/root")), "k e y\n");
    // The decrypted text was in no named file while the tools ran (they
    // did run: twice), and the password reached none of them.
    size_t greps = 0;
    for (const std::string &l : runs()) {
        EXPECT_EQ(l.rfind("found ", 0), std::string::npos) << l;
        EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
        if (l.rfind("/bin/grep", 0) == 0) greps++;
    }
    EXPECT_EQ(greps, 2u);
    EXPECT_TRUE(tmp_files().empty());
    EXPECT_EQ(kt::read_file(bk), enc);  // the caller's file stays

    // The same plain text restored as it is gives the same files.
    const char *files[] = {
        "/etc/settings.eth", "/etc/rc.d/rc.local",     "/etc/passwd",
        "/etc/shadow",       "/var/data/tfa/web/root", "/var/data/authorized_keys/root"};
    std::vector<std::string> from_enc;
    for (const char *f : files) from_enc.push_back(kt::read_file(p(f)));
    configuration();
    unlink(p("/var/data/authorized_keys/root").c_str());
    EXPECT_EQ(complete_restore(backup(plain, "/plain.txt").c_str(), nullptr, 1), r);
    std::vector<std::string> from_plain;
    for (const char *f : files) from_plain.push_back(kt::read_file(p(f)));
    EXPECT_EQ(from_plain, from_enc);
}

TEST_F(DriverTest, EncryptedBackupInOtherLineForms) {
    if (!have_openssl()) GTEST_SKIP() << "no openssl tool for the fixture";
    module("settings.eth", "ETH_IPADDR=10.0.0.1\n");
    std::string plain;
    for (int i = 0; i < 200; i++) plain += "PAD" + std::to_string(i) + "=xxxxxxxxxxxxxxxx\n";
    plain += "ETH_IPADDR=10.0.0.4\n";
    std::string one_line = encrypt(plain, "pw", {"-A"});
    ASSERT_GT(one_line.size(), 100u);
    ASSERT_GE(one_line.find('\n'), one_line.size() - 1);
    std::string crlf;
    for (char c : encrypt(plain, "pw")) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    for (const std::string &form : {one_line, crlf}) {
        module("settings.eth", "ETH_IPADDR=10.0.0.1\n");
        EXPECT_EQ(complete_restore(backup(form).c_str(), "pw", 0), 1);
        EXPECT_EQ(module_text("settings.eth"), "ETH_IPADDR=10.0.0.4\n");
        EXPECT_TRUE(tmp_files().empty());
    }
}

TEST_F(DriverTest, UndecryptableBackupsGiveMinusTwoAndChangeNothing) {
    if (!have_openssl()) GTEST_SKIP() << "no openssl tool for the fixture";
    configuration();
    std::string plain = "ETH_IPADDR=10.0.0.3\nSTARTUP=x\nPUBKEY=root:k\n";
    for (int i = 0; i < 20; i++) plain += "PAD" + std::to_string(i) + "=0123456789abcdef\n";
    // A wrong password passes the padding check by chance now and then: take
    // an encryption that the tool itself refuses to open with either one.
    std::string enc;
    for (int attempt = 0; attempt < 20; attempt++) {
        enc = encrypt(plain, "right");
        if (!tool_decrypts(enc, "wrong") && !tool_decrypts(enc, "Right")) break;
    }
    std::string truncated = enc.substr(0, enc.size() - 30) + "\n";
    std::string bad_char = enc;
    bad_char[20] = '!';
    std::string no_magic = "U2FsdGVkX1" + std::string(40, 'A') + "\n";
    const std::pair<std::string, const char *> cases[] = {
        {enc, nullptr},
        {enc, ""},
        {enc, "wrong"},
        {enc, "Right"},
        {truncated, "right"},
        {bad_char, "right"},
        {no_magic, "right"},
        {"U2FsdGVkX1\n", "right"},
        {"U2FsdGVkX19fX19fX19fXw==\nETH_IPADDR=10.0.0.9\n", "right"},
    };
    auto before = tree();
    for (const auto &[text, password] : cases) {
        std::string bk = backup(text, "/bad.txt");
        EXPECT_EQ(complete_restore(bk.c_str(), password, 1), -2)
            << (password ? password : "(null)") << " " << text.substr(0, 30);
        EXPECT_EQ(kt::read_file(bk), text);
        unlink(bk.c_str());
        EXPECT_EQ(changed(before, tree()), std::vector<std::string>{});
        EXPECT_TRUE(runs().empty());
    }
    // A backup beginning otherwise counts as plain, whatever the password.
    std::string bk = backup("u2FsdGVkX1 lower case\nETH_IPADDR=10.0.0.8\n");
    EXPECT_EQ(complete_restore(bk.c_str(), "any", 0), 1);
    EXPECT_TRUE(kt::exists(bk));
}

TEST_F(DriverTest, HostileBackupTouchesOnlyTheNamedFiles) {
    configuration();
    kt::write_file(p("/etc/outside"), "precious\n", 0600);
    ASSERT_EQ(symlink(p("/etc/outside").c_str(), p("/var/data/tfa/web/evil").c_str()), 0);
    kt::mkdirs(p("/var/data/authorized_keys"));
    ASSERT_EQ(symlink(p("/etc/outside").c_str(), p("/var/data/authorized_keys/zed").c_str()), 0);
    std::string big(100 * 1024, 'B');
    std::string text = "ETH_IPADDR=" + big + "\n";
    for (int i = 0; i < 10000; i++)
        text += "NOISE" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    text += "STARTUP=" + big + "\r\n";
    text += std::string("IP_UP=a\0b\n", 10);
    text += "PROFILE=../outside\n";
    text += "PUBKEY=root:" + big + "\nPUBKEY=zed:pwned\nPUBKEY=after:x\n";
    text += "TFA=web:evil:pwned\n";
    text += "TFA=../../etc:outside:pwned\n";
    text += std::string("ETH_DESC=nul\0inside\n", 20);
    text += "PASSWD=no final line feed";
    auto before = tree();
    std::string bk = backup(text);
    EXPECT_EQ(complete_restore(bk.c_str(), nullptr, 1), -1);
    EXPECT_EQ(kt::read_file(p("/etc/outside")), "precious\n");
    std::vector<std::string> want = {p("/etc/rc.d/rc.local"), p("/etc/scripts/ip-up.local"),
                                     p("/etc/settings.eth"), p("/var/data/authorized_keys/root")};
    EXPECT_EQ(changed(before, tree()), want);
    EXPECT_EQ(kt::read_file(p("/etc/scripts/ip-up.local")), "a\n");
    EXPECT_EQ(kt::read_file(p("/etc/rc.d/rc.local")), big + "\n");
    EXPECT_TRUE(tmp_files().empty());
}

// ---- Reports, dry runs and honest failures ------------------------------------------

namespace {

struct reported {
    std::string path;
    int outcome;
    int error;
    std::optional<std::string> data;
    bool operator==(const reported &o) const {
        return path == o.path && outcome == o.outcome && error == o.error && data == o.data;
    }
};
std::ostream &operator<<(std::ostream &os, const reported &r) {
    return os << r.path << " " << r.outcome << " " << r.error << (r.data ? " with data" : "");
}

void collect(void *ctx, const char *path, int outcome, int error, const char *data, size_t len) {
    static_cast<std::vector<reported> *>(ctx)->push_back(
        {path, outcome, error,
         data ? std::optional<std::string>(std::string(data, len)) : std::nullopt});
}

}  // namespace

TEST_F(DriverTest, DryRunReportsExactlyWhatTheRunDoes) {
    configuration();
    ASSERT_EQ(system(("rm -rf '" + p("/etc/scripts") + "'").c_str()), 0);
    kt::write_file(p("/var/data/authorized_keys/stale"), "old\n");
    const std::string bk = backup(
        "ETH_IPADDR=10.0.0.2\nIP_UP=echo up\nSTARTUP=#!/bin/sh\nSTARTUP=echo start\n"
        "TFA=fresh:root:T1\nPUBKEY=root:k1\nPASSWD=root:x:0:0:root:/root:/bin/sh\n"
        "SHADOW=root:*:1::::::\n");
    const auto before = tree();
    std::vector<reported> dry, real;
    const int want =
        complete_restore_report(bk.c_str(), nullptr, 1, CFG_RESTORE_DRY_RUN, collect, &dry);
    EXPECT_EQ(changed(before, tree()), std::vector<std::string>{});
    EXPECT_FALSE(kt::exists(p("/var/data/tfa/fresh")));  // no directory made either
    EXPECT_FALSE(kt::exists(p("/var/data/kestrel")));
    EXPECT_TRUE(runs().empty());  // no account tool

    const std::vector<reported> expected = {
        {p("/etc///settings.eth"), CFG_RESTORE_FILE_CHANGED, 0,
         "ETH_IPADDR=10.0.0.2\nETH_DESC=\"lan port\"\n"},
        {p("/etc///scripts/ip-up.local"), CFG_RESTORE_FILE_SKIPPED, ENOENT, std::nullopt},
        {p("/etc///passwd"), CFG_RESTORE_FILE_CHANGED, 0, "root:x:0:0:root:/root:/bin/sh\n"},
        {p("/etc///shadow"), CFG_RESTORE_FILE_CHANGED, 0, "root:*:1::::::\n"},
        {p("/var/data/tfa/fresh/root"), CFG_RESTORE_FILE_CHANGED, 0, "T1\n"},
        {p("/var/data/authorized_keys/root"), CFG_RESTORE_FILE_CHANGED, 0, "k1\n"},
        {p("/var/data/authorized_keys/stale"), CFG_RESTORE_FILE_CHANGED, 0, std::nullopt},
    };
    EXPECT_EQ(dry, expected);
    EXPECT_EQ(want, 1 | 1);

    EXPECT_EQ(complete_restore_report(bk.c_str(), nullptr, 1, 0, collect, &real), want);
    EXPECT_EQ(real, dry);
    for (const reported &r : real) {
        if (r.data) {
            EXPECT_EQ(kt::read_file(r.path), *r.data) << r.path;
        }
    }
    EXPECT_FALSE(kt::exists(p("/var/data/authorized_keys/stale")));
    EXPECT_FALSE(kt::exists(p("/etc/scripts/ip-up.local")));
    EXPECT_EQ(kt::mode_of(p("/var/data/tfa/fresh")), 0755u);
    EXPECT_EQ(runs().size(), 4u);  // the account repair ran on the restored database
}

TEST_F(DriverTest, FileThatCannotBeWrittenFailsTheWholeRestore) {
    configuration();
    module("settings.eth",
           "ETH_IPADDR=10.0.0.1\nETH_DESC=x\nETH_NOTE=" + std::string(12000, 'n') + "\n");
    const std::string bk = backup("ETH_DESC=" + std::string(6000, 'd') +
                                  "\nSTARTUP=echo new\nPUBKEY=root:k\nTFA=web:root:N\n");
    const auto before = tree();
    std::vector<reported> got;
    // Files may not grow beyond 16 KiB: the module file's new text cannot
    // be written; nothing of the rest may land either.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 16384;
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int r = complete_restore_report(bk.c_str(), nullptr, 1, 0, collect, &got);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(r, CFG_RESTORE_WRITE_FAILED);
    EXPECT_EQ(changed(before, tree()), std::vector<std::string>{});
    EXPECT_EQ(got, (std::vector<reported>{
                       {p("/etc///settings.eth"), CFG_RESTORE_FILE_FAILED, EFBIG, std::nullopt}}));
    EXPECT_TRUE(runs().empty());
}

TEST_F(DriverTest, SecretWhoseOwnerCannotBeKnownIsNotWritten) {
    configuration();
    // The account database exists but cannot be read.
    unlink(p("/etc/passwd").c_str());
    kt::mkdirs(p("/etc/passwd"));
    const std::string bk = backup("ETH_IPADDR=10.0.0.4\nTFA=web:root:NEW\nPUBKEY=root:k\n");
    std::vector<reported> got;
    EXPECT_EQ(complete_restore_report(bk.c_str(), nullptr, 1, 0, collect, &got),
              CFG_RESTORE_FAILED);
    EXPECT_EQ(kt::read_file(p("/var/data/tfa/web/root")), "S1\nS2\n");
    EXPECT_EQ(module_text("settings.eth"), "ETH_IPADDR=10.0.0.4\nETH_DESC=\"lan port\"\n");
    EXPECT_EQ(kt::read_file(p("/var/data/authorized_keys/root")), "k\n");
    EXPECT_NE(std::find(got.begin(), got.end(),
                        reported{p("/var/data/tfa/web/root"), CFG_RESTORE_FILE_FAILED, EISDIR,
                                 std::nullopt}),
              got.end());
    EXPECT_NE(std::find(logs().begin(), logs().end(),
                        kt::logged{LOG_ERR, "TFA: cannot restore user/group"}),
              logs().end());
}

TEST_F(DriverTest, RecoveryRemovesOnlyWhatKilledWritersLeft) {
    configuration();
    kt::write_file(p("/var/data/authorized_keys/gone"), "old\n");
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead), me = std::to_string(getpid());
    const std::string journal = p("/var/data/kestrel/journal");
    kt::mkdirs(journal);
    // A set that was committed: its staged file and a removal still to do.
    kt::write_file(p("/etc/.kst-" + d + "-commit01.0"), "ETH_IPADDR=7.7.7.7\n");
    kt::write_file(journal + "/" + d + "-commit01.journal",
                   "kestrel-file-set 1\npid\t" + d + "\nR\t" + p("/etc/.kst-" + d + "-commit01.0") +
                       "\t" + p("/etc/settings.eth") + "\nD\t" +
                       p("/var/data/authorized_keys/gone") + "\n");
    // A set that never committed, staging in a directory of its own.
    kt::write_file(p("/elsewhere/.kst-" + d + "-pending1.0"), "staged\n");
    kt::write_file(journal + "/" + d + "-pending1.pending", "dir\t" + p("/elsewhere") + "\n");
    const std::vector<std::string> doomed = {
        p("/etc/.kst-" + d + "-AbCd1234"), p("/etc/alt1/.kst-" + d + "-AbCd1234"),
        p("/etc/rc.d/.kst-" + d + "-x"), p("/opt/app1/etc/.kst-" + d + "-y"),
        p("/var/data/tfa/web/.kst-" + d + "-z.3"), p("/var/data/authorized_keys/.kst-" + d + "-w"),
        // Names of earlier versions, which carried no process.
        p("/etc/.settings.eth.Ab12Cd"), p("/etc/.settings.Ab12Cd"),
        p("/tmp/kestrel-restore-Ab12Cd"), p("/var/data/tfa/web/.kst-Ab12Cd")};
    const std::vector<std::string> kept = {
        p("/etc/.kst-" + me + "-running"),  // its writer still runs
        p("/etc/.kst-abc"),
        p("/etc/.settings-notes"),
        p("/etc/.settings.eth.bak"),
        p("/elsewhere/.kst-" + d + "-other"),  // not a directory the library writes
        p("/tmp/kestrel-restore-notes")};
    for (const std::string &f : doomed) kt::write_file(f, "x\n");
    for (const std::string &f : kept) kt::write_file(f, "x\n");
    kt::mkdirs(p("/etc/.kst-" + d + "-adir"));

    int n = cfg_recover();
    EXPECT_EQ(n, 2 + 1 + 1 + 1 + static_cast<int>(doomed.size()));
    EXPECT_EQ(module_text("settings.eth"), "ETH_IPADDR=7.7.7.7\n");
    EXPECT_FALSE(kt::exists(p("/var/data/authorized_keys/gone")));
    EXPECT_FALSE(kt::exists(p("/elsewhere/.kst-" + d + "-pending1.0")));
    EXPECT_EQ(kt::dir_entries(journal), std::vector<std::string>{});
    for (const std::string &f : doomed) EXPECT_FALSE(kt::exists(f)) << f;
    for (const std::string &f : kept) EXPECT_TRUE(kt::exists(f)) << f;
    EXPECT_TRUE(kt::exists(p("/etc/.kst-" + d + "-adir")));
    EXPECT_EQ(cfg_recover(), 0);  // nothing more to do
}

// ---- Faults and kills: the configuration lands whole or not at all ----------------

// strace following forks, so the lines carry the process id. Errors are
// injected with the process stopped only at the traced calls (faster);
// signals are not delivered that way, so kills take the plain tracer.
constexpr const char *kStrace = "/usr/bin/strace -qq -f --seccomp-bpf ";
constexpr const char *kStraceKill = "/usr/bin/strace -qq -f ";

class FaultSweep : public SweepTest {
  protected:
    void SetUp() override {
        SweepTest::SetUp();
        if (kt::emulator()) GTEST_SKIP() << "strace cannot follow the emulated process";
        if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
        if (!have_openssl()) GTEST_SKIP() << "no openssl tool for the fixture";
    }

    std::string command(const std::string &backup) const {
        return std::string(KESTREL_RESTORE_RUN) + " '" + root() + "' '" + backup +
               "' 'pw of the sweep'";
    }
    // In a sanitizer build the leak checker would stop the world through
    // ptrace, which a traced process cannot: it is off in the child (the
    // in-process tests still check for leaks).
    static constexpr const char *kEnv = "ASAN_OPTIONS=detect_leaks=0 ";
    // How many calls of the kind the process makes before its main() (the
    // loader's), so that the sweep counts from the restore's own first one.
    int calls_before_main(const std::string &backup, const std::string &call) {
        const std::string trace = p("/trace.out");
        std::string cmd = std::string(kEnv) + kStrace + "-o '" + trace + "' -e trace=" + call +
                          ",getppid " + command(backup) + " > /dev/null 2>&1";
        (void)system(cmd.c_str());
        int n = 0;
        for (const std::string &l : kt::lines_of(kt::read_file(trace))) {
            if (l.find(" getppid(") != std::string::npos) break;
            n++;
        }
        unlink(trace.c_str());
        return n;
    }
    // Runs the restore in its own process, under strace with the injection
    // (call, then ":error=EIO" or ":signal=KILL") at the n-th call of the
    // restore itself. Returns the result's sign (a failure's value), or
    // nullopt when the restore did not return; injected: whether strace did
    // inject.
    std::optional<int> run_faulty(const std::string &backup, const std::string &call,
                                  const std::string &action, int n, bool &injected,
                                  bool onward = false) {
        const std::string trace = p("/trace.out");
        std::string cmd = kEnv;
        if (!call.empty()) {
            cmd += std::string(action.rfind(":signal", 0) == 0 ? kStraceKill : kStrace) + "-o '" +
                   trace + "' -e trace=" + call + ",getppid -e inject=" + call + action +
                   ":when=" + std::to_string(n + offset_) + (onward ? "+ " : " ");
        }
        cmd += command(backup) + " > /dev/null 2>&1";
        int status = system(cmd.c_str());
        // Only the restore's own process counts (the account tools it runs
        // are traced too): it is the one that made the getppid() call.
        injected = false;
        std::string main_pid;
        for (const std::string &l : kt::lines_of(kt::read_file(trace))) {
            std::string pid = l.substr(0, l.find(' '));
            if (main_pid.empty() && l.find(" getppid(") != std::string::npos) main_pid = pid;
            if (pid == main_pid && (l.find("INJECTED") != std::string::npos ||
                                    l.find("killed by SIGKILL") != std::string::npos))
                injected = true;
        }
        unlink(trace.c_str());
        // strace exits as its child did; a killed child shows as 128 + 9.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code >= 11 && code <= 13) return 10 - code;
        if (code == 20 || code == 21) return code - 20;
        return std::nullopt;
    }
    // Counts from the restore's own first call of the kind (the counting
    // run restores too: the tree is made old again afterwards).
    void count_from(const std::string &backup, const std::string &call) {
        offset_ = calls_before_main(backup, call);
        old_tree();
    }
    int offset_ = 0;
};

// The sweeps run in shards of a few system calls each, so that ctest can
// spread them over the cores; each shard makes the checks of the whole on
// its own points.
struct SweepShard {
    const char *name;
    std::vector<const char *> calls;
    int old_failures = 11;  // at least this many failures must end with the old tree
};
std::string shard_name(const ::testing::TestParamInfo<SweepShard> &info) { return info.param.name; }
class FaultSweepEio : public FaultSweep, public ::testing::WithParamInterface<SweepShard> {};
class FaultSweepKill : public FaultSweep, public ::testing::WithParamInterface<SweepShard> {};

// Every single failing call (EIO) of the calls that read the backup or write
// the new files: the restore either reports success and the tree is wholly
// new, or it reports a failure and the tree is wholly old (a step past the
// commit point that fails once is tried again). Nothing else is left.
TEST_P(FaultSweepEio, EveryInjectedFaultLeavesTheOldOrTheNewTree) {
    old_tree();
    const std::string bk = backup(encrypt(new_backup(), "pw of the sweep"), "/sweep.enc");
    const auto before = state();
    bool injected = false;
    ASSERT_GT(run_faulty(bk, "", "", 0, injected).value_or(-9), 0);
    const auto after = state();
    ASSERT_NE(before, after);
    ASSERT_EQ(kt::read_file(p("/var/data/authorized_keys/gone")), "");  // removed

    int old_with_failure = 0;
    for (const char *call : GetParam().calls) {
        count_from(bk, call);
        for (int n = 1;; n++) {
            old_tree();
            const std::string point = std::string(call) + " #" + std::to_string(n);
            std::optional<int> r = run_faulty(bk, call, ":error=EIO", n, injected);
            if (!injected) break;  // the restore makes fewer such calls
            ASSERT_TRUE(r.has_value()) << point;
            EXPECT_FALSE(journal_left()) << point;
            if (*r > 0) {
                EXPECT_EQ(state(), after) << point << ": success with the new tree";
            } else {
                EXPECT_TRUE(*r == CFG_RESTORE_FAILED || *r == CFG_RESTORE_WRITE_FAILED)
                    << point << " gave " << *r;
                EXPECT_EQ(state(), before) << point << ": a failure leaves the old tree";
                old_with_failure++;
            }
            cfg_root_set(root().c_str());
            EXPECT_GE(cfg_recover(), 0) << point;
            const auto now = state();
            EXPECT_TRUE(now == before || now == after) << point << ": a mix of old and new";
            EXPECT_EQ(kt::debris(root()), std::vector<std::string>{}) << point;
            EXPECT_FALSE(journal_left()) << point;
            if (HasFailure()) return;
        }
    }
    EXPECT_GE(old_with_failure, GetParam().old_failures);
}

// Every shard makes more than ten of its failures end with the old tree;
// the syncs, one per file system before the commit point, at least one.
INSTANTIATE_TEST_SUITE_P(
    ByCall, FaultSweepEio,
    ::testing::Values(SweepShard{"read_write", {"read", "write"}}, SweepShard{"openat", {"openat"}},
                      SweepShard{"sync", {"fsync", "fdatasync", "syncfs"}, 1},
                      SweepShard{"names_modes_locks",
                                 {"fchmod", "fchown", "mkdir", "rename", "renameat", "renameat2",
                                  "unlinkat", "flock"}}),
    shard_name);

// When the steps past the commit point keep failing, the journal stays and
// recovery completes the set.
TEST_F(FaultSweep, RenamesFailingPastTheCommitPointLeaveTheSetToRecovery) {
    old_tree();
    const std::string bk = backup(encrypt(new_backup(), "pw of the sweep"), "/sweep.enc");
    bool injected = false;
    ASSERT_GT(run_faulty(bk, "", "", 0, injected).value_or(-9), 0);
    const auto after = state();

    // Every rename after the first (the journal's: the commit point) fails.
    count_from(bk, "renameat");
    old_tree();
    std::optional<int> r = run_faulty(bk, "renameat", ":error=EIO", 2, injected, true);
    ASSERT_TRUE(injected);
    EXPECT_EQ(r, std::optional<int>(CFG_RESTORE_WRITE_FAILED));
    EXPECT_TRUE(journal_left());
    cfg_root_set(root().c_str());
    EXPECT_GT(cfg_recover(), 0);
    EXPECT_EQ(state(), after) << "recovery completes the committed set";
    EXPECT_EQ(kt::debris(root()), std::vector<std::string>{});
    EXPECT_FALSE(journal_left());
}

// A restore killed at any of its writing calls: recovery either finishes it
// (killed after the commit point) or leaves the old tree without debris
// (killed before). The decrypted text is in no file either way.
TEST_P(FaultSweepKill, KilledRestoreIsFinishedOrUndoneByRecovery) {
    old_tree();
    const std::string bk = backup(encrypt(new_backup(), "pw of the sweep"), "/sweep.enc");
    const auto before = state();
    bool injected = false;
    ASSERT_GT(run_faulty(bk, "", "", 0, injected).value_or(-9), 0);
    const auto after = state();

    int ended_old = 0, ended_new = 0;
    for (const char *call : GetParam().calls) {
        count_from(bk, call);
        for (int n = 1;; n++) {
            old_tree();
            const std::string point = std::string(call) + " #" + std::to_string(n);
            std::optional<int> r = run_faulty(bk, call, ":signal=KILL", n, injected);
            if (!injected) break;
            EXPECT_FALSE(r.has_value()) << point << ": not killed";
            // Killed: no file holds the decrypted text, named or staged.
            std::string found;
            std::map<std::string, std::string> m;
            snapshot(root(), m);
            for (const auto &[k, v] : m)
                if (v.find("plain-marker-7431") != std::string::npos) found += k + " ";
            EXPECT_EQ(found, "") << point;

            cfg_root_set(root().c_str());
            EXPECT_GE(cfg_recover(), 0) << point;
            const auto now = state();
            if (now == before)
                ended_old++;
            else if (now == after)
                ended_new++;
            else
                ADD_FAILURE() << point << ": a mix of old and new";
            EXPECT_EQ(kt::debris(root()), std::vector<std::string>{}) << point;
            EXPECT_FALSE(journal_left()) << point;
            EXPECT_EQ(cfg_recover(), 0) << point << ": recovery is idempotent";
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(ended_old, 0);
    EXPECT_GT(ended_new, 0);
}

// Each shard has kills that end with the old tree and kills that end with
// the new one.
INSTANTIATE_TEST_SUITE_P(
    ByCall, FaultSweepKill,
    ::testing::Values(SweepShard{"write_rename", {"write", "rename", "renameat", "renameat2"}},
                      SweepShard{"sync_unlink", {"fsync", "fdatasync", "syncfs", "unlinkat"}}),
    shard_name);
