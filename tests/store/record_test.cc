// Descriptor walk: whole-record load and save, and the safe replacement of
// the module file.
#include <arpa/inet.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "kestrel.h"
#include "modules/table.h"
#include "store/internal.h"
#include "support/modules.h"
#include "support/root.h"

using RecordTest = kt::RootTest;

namespace {

// A tunnel-like record: ten arrays of four, all in one group.
struct tun {
    uint32_t enabled[4];
    char *desc[4];
    uint32_t remote[4];
    cfg_ipnet net[4];
    unsigned char *ip6[4];
    cfg_ip6net net6[4];
    // Has no row in TUN_TABLE on purpose, to show that a load leaves fields without a row alone.
    uint32_t keyless[4];
};

// The 1 on the first row opens the group and the 4 on the last row closes it, so the six rows
// repeat for instances 1 to 4. With %s the first instance has no number: TUN_DESC, then TUN2_DESC
// up to TUN4_DESC.
const cfg_entry TUN_TABLE[] = {
    KST_ROW(tun, enabled, "TUN%s_ENABLED", CFG_INT_ZERO, 1, 0),
    KST_ROW(tun, desc, "TUN%s_DESC", CFG_STR, 0, 0),
    KST_ROW(tun, remote, "TUN%s_REMOTE", CFG_IP, 0, 0),
    KST_ROW(tun, net, "TUN%s_NET", CFG_NET, 0, 0),
    KST_ROW(tun, ip6, "TUN%s_IP6", CFG_IP6, 0, 0),
    KST_ROW(tun, net6, "TUN%s_NET6", CFG_NET6, 0, 4),
    KST_END,
};

// Plain rows around a %u group, like a firewall table.
struct mixed {
    uint32_t pre;
    uint32_t rule_on[3];
    char *rule_name[3];
    uint32_t post;
};

// M_PRE and M_POST stand outside the group; the rows between them repeat for 1 to 3, and %u
// numbers the first instance too. The row of kind 8 sits inside the group to show that a skipped
// row does not end it.
const cfg_entry MIXED_TABLE[] = {
    KST_ROW(mixed, pre, "M_PRE", CFG_INT_ZERO, 0, 0),
    KST_ROW(mixed, rule_on, "M_RULE%u_ON", CFG_INT, 1, 0),
    {"M_RULE%u_SKIPPED", 0, static_cast<cfg_type>(8), 0, 0},
    KST_ROW(mixed, rule_name, "M_RULE%u_NAME", CFG_STR, 0, 3),
    KST_ROW(mixed, post, "M_POST", CFG_INT, 0, 0),
    KST_END,
};

// The instance is the outer loop: all six keys of one tunnel come before the next tunnel, 24 in
// total. That is the order in which a save must write them.
std::vector<std::string> expected_tun_keys() {
    std::vector<std::string> keys;
    for (const char *n : {"", "2", "3", "4"})
        for (const char *k : {"ENABLED", "DESC", "REMOTE", "NET", "IP6", "NET6"})
            keys.push_back(std::string("TUN") + n + "_" + k);
    return keys;
}

}  // namespace

TEST_F(RecordTest, SaveFromNothingWritesEveryKeyInWalkOrder) {
    tun t;
    // A pattern other than zero, so that a field the load sets to 0 differs from a field it never
    // touched.
    memset(&t, 0xA5, sizeof t);
    cfg_load("settings.tun", TUN_TABLE, &t);  // no file
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(t.desc[i], "");
        EXPECT_EQ(t.enabled[i], 0u);
        EXPECT_EQ(t.net[i].prefix, 0u);
        EXPECT_EQ(t.net6[i].prefix, 0u);
        // Without a file the address is still allocated, so callers may read it without a null
        // check.
        ASSERT_NE(t.ip6[i], nullptr);
        EXPECT_EQ(t.keyless[i], 0xA5A5A5A5u);  // no row: untouched
    }
    ASSERT_EQ(cfg_save("settings.tun", TUN_TABLE, &t), 1);
    std::string text = module_text("settings.tun");
    EXPECT_EQ(kt::keys_of(text), expected_tun_keys());
    auto lines = kt::lines_of(text);
    // Six keys per instance, so indexes 0 to 5 are the first tunnel, in table order.
    EXPECT_EQ(lines[0], "TUN_ENABLED=0");
    EXPECT_EQ(lines[1], "TUN_DESC=");
    EXPECT_EQ(lines[5], "TUN_NET6=");
    kt::free_record(TUN_TABLE, &t);
}

TEST_F(RecordTest, LoadFillsElementOfItsInstance) {
    // Mixes lower-case keys, a quoted value and keys out of table order; each must still reach the
    // element of its own instance.
    module("settings.tun",
           "tun2_enabled=1\nTUN4_DESC=\"far end\"\nTUN3_NET=10.1.2.3/8\n"
           "TUN_NET6=2001:db8::5/64\n");
    tun t{};
    cfg_load("settings.tun", TUN_TABLE, &t);
    EXPECT_EQ(t.enabled[0], 0u);
    EXPECT_EQ(t.enabled[1], 1u);
    EXPECT_STREQ(t.desc[3], "far end");
    EXPECT_EQ(t.net[2].addr, 0x0A010203u);
    EXPECT_EQ(t.net[2].prefix, 8u);
    EXPECT_EQ(t.net6[0].prefix, 64u);
    ASSERT_EQ(cfg_save("settings.tun", TUN_TABLE, &t), 1);
    // Networks come back masked; the record's IPv6 network is masked too.
    auto lines = kt::lines_of(module_text("settings.tun"));
    EXPECT_EQ(lines[3], "TUN_NET=");
    EXPECT_EQ(lines[5], "TUN_NET6=2001:db8::/64");
    // Index 15 is two whole instances of six keys plus position 3, so it is TUN3_NET. Prefix 8
    // keeps only the first octet.
    EXPECT_EQ(lines[15], "TUN3_NET=10.0.0.0/8");
    unsigned char want[16];
    inet_pton(AF_INET6, "2001:db8::", want);
    EXPECT_TRUE(ip6_addr_equal(t.net6[0].addr, want));
    kt::free_record(TUN_TABLE, &t);
}

TEST_F(RecordTest, DistinctValuesRoundTripLineForLine) {
    for (const cfg_entry *table : {TUN_TABLE, MIXED_TABLE}) {
        std::string text;
        unsigned n = 0;
        // Each key gets a value built from a running number, so two fields that were swapped or
        // sharing storage would show in the saved text. Keys with size 0 get no line.
        for (const kt::Key &k : kt::expand(table))
            if (k.size) text += k.key + "=" + kt::distinct_value(k.type, n++) + "\n";
        module("settings.rt", text);
        // Raw storage shared by both record types. It has to be at least as large as the bigger
        // one and aligned for its pointers.
        alignas(8) unsigned char rec[512] = {};
        cfg_load("settings.rt", table, rec);
        ASSERT_EQ(cfg_save("settings.rt", table, rec), 1);
        EXPECT_EQ(module_text("settings.rt"), text);
        kt::free_record(table, rec);
    }
}

TEST_F(RecordTest, SkippedKindWritesNothingButGroupStillRepeats) {
    mixed m{};
    cfg_load("settings.mixed", MIXED_TABLE, &m);
    ASSERT_EQ(cfg_save("settings.mixed", MIXED_TABLE, &m), 1);
    EXPECT_EQ(kt::keys_of(module_text("settings.mixed")),
              (std::vector<std::string>{"M_PRE", "M_RULE1_ON", "M_RULE1_NAME", "M_RULE2_ON",
                                        "M_RULE2_NAME", "M_RULE3_ON", "M_RULE3_NAME", "M_POST"}));
    kt::free_record(MIXED_TABLE, &m);
}

TEST_F(RecordTest, MalformedGroupsAreHandledOnce) {
    struct two {
        uint32_t a[2];
        uint32_t b[2];
    };
    // The group is opened at 1 and never closed, so both rows run once, as instance 1.
    const cfg_entry no_closer[] = {
        KST_ROW(two, a, "A%u", CFG_INT_ZERO, 1, 0),
        KST_ROW(two, b, "B%u", CFG_INT_ZERO, 0, 0),
        KST_END,
    };
    // The group opens at 2 and closes at 1. It still runs once, for the opening number, and does
    // not count on past the two elements of each array.
    const cfg_entry backwards[] = {
        KST_ROW(two, a, "A%u", CFG_INT_ZERO, 2, 0),
        KST_ROW(two, b, "B%u", CFG_INT_ZERO, 0, 1),
        KST_END,
    };
    // A table with nothing but the end row is valid: the save succeeds and leaves an empty file.
    const cfg_entry empty[] = {KST_END};
    two t{};
    ASSERT_EQ(cfg_save("settings.g", no_closer, &t), 1);
    EXPECT_EQ(module_text("settings.g"), "A1=0\nB1=0\n");
    ASSERT_EQ(cfg_save("settings.g", backwards, &t), 1);
    EXPECT_EQ(module_text("settings.g"), "A2=0\nB2=0\n");
    ASSERT_EQ(cfg_save("settings.g", empty, &t), 1);
    EXPECT_EQ(module_text("settings.g"), "");
}

TEST(KeyName, Patterns) {
    // With %s both 0 and 1 give no number, and 3 gives "3"; %u below prints the number even when
    // it is 1.
    EXPECT_STREQ(cfg_key_name("GRE%s_ENABLED", 0), "GRE_ENABLED");
    EXPECT_STREQ(cfg_key_name("GRE%s_ENABLED", 1), "GRE_ENABLED");
    EXPECT_STREQ(cfg_key_name("GRE%s_ENABLED", 3), "GRE3_ENABLED");
    EXPECT_STREQ(cfg_key_name("FW_RULE%u_ON", 1), "FW_RULE1_ON");
    EXPECT_STREQ(cfg_key_name("FW_RULE%u_ON", 16), "FW_RULE16_ON");
    EXPECT_STREQ(cfg_key_name("PLAIN", 0), "PLAIN");
    // The buffer holds 63 characters at most; longer keys are cut, not
    // overflowed.
    std::string longp(100, 'K');
    EXPECT_EQ(strlen(cfg_key_name(longp.c_str(), 0)), 63u);
}

// Keys are cut to the 63 characters of the key-name buffer alike when a
// record is saved and when it is loaded, so a saved file loads back.
TEST_F(RecordTest, LongKeysAreCutAlikeOnSaveAndLoad) {
    struct rec {
        uint32_t v;
    };
    // Seven characters longer than the 63 that fit, so the save writes a shortened key and the
    // load has to shorten its own in the same way to find it.
    const std::string pattern(70, 'K');
    const cfg_entry table[] = {
        {pattern.c_str(), offsetof(rec, v), CFG_INT_ZERO, 0, 0},
        KST_END,
    };
    rec r{42};
    ASSERT_EQ(cfg_save("settings.long", table, &r), 1);
    EXPECT_EQ(module_text("settings.long"), std::string(63, 'K') + "=42\n");
    // Cleared first, so that 42 can only come from the file.
    r.v = 0;
    cfg_load("settings.long", table, &r);
    EXPECT_EQ(r.v, 42u);
}

// ---- Replacing the module file --------------------------------------------

TEST_F(RecordTest, SaveKeepsModeAndIdentityAndFollowsLinks) {
    mixed m{};
    m.pre = 1;
    // New file: 0640.
    ASSERT_EQ(cfg_save("settings.m", MIXED_TABLE, &m), 1);
    EXPECT_EQ(kt::mode_of(p("/etc/settings.m")), 0640u);
    // Existing file keeps its mode; unchanged content is not rewritten.
    chmod(p("/etc/settings.m").c_str(), 0600);
    // A replaced file gets another inode, so an equal number after the next save shows that the
    // unchanged file was left in place.
    ino_t ino = kt::inode_of(p("/etc/settings.m"));
    ASSERT_EQ(cfg_save("settings.m", MIXED_TABLE, &m), 1);
    EXPECT_EQ(kt::inode_of(p("/etc/settings.m")), ino);
    m.post = 9;
    ASSERT_EQ(cfg_save("settings.m", MIXED_TABLE, &m), 1);
    EXPECT_EQ(kt::mode_of(p("/etc/settings.m")), 0600u);
    EXPECT_NE(module_text("settings.m").find("M_POST=9\n"), std::string::npos);
    // A module file that is a symbolic link stays one; its target changes.
    kt::write_file(p("/var/data/real.m"), "OLD=1\n");
    // The target is relative to /etc inside the test root, so a save has to resolve it from the
    // link's own directory.
    ASSERT_EQ(symlink("../var/data/real.m", p("/etc/settings.l").c_str()), 0);
    ASSERT_EQ(cfg_save("settings.l", MIXED_TABLE, &m), 1);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not tell whether it had been
    // replaced by a plain file.
    ASSERT_EQ(lstat(p("/etc/settings.l").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Both files were saved from the same record, so settings.m serves as the expected text.
    EXPECT_EQ(kt::read_file(p("/var/data/real.m")), module_text("settings.m"));
    // No temporary file is left behind.
    DIR *d = opendir(p("/etc").c_str());
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) EXPECT_NE(strncmp(e->d_name, ".settings", 9), 0) << e->d_name;
    closedir(d);
}

TEST_F(RecordTest, SaveIntoMissingOrReadOnlyDirectoryFails) {
    mixed m{};
    // The first path is relative to the configuration directory and the second is absolute; a
    // missing directory must fail in both forms.
    EXPECT_EQ(cfg_save("nodir/settings.m", MIXED_TABLE, &m), 0);
    EXPECT_EQ(cfg_save(p("/nowhere/settings.m").c_str(), MIXED_TABLE, &m), 0);
    // A failed save leaves the record as it was: its IPv6 networks are not
    // masked.
    tun t{};
    cfg_load("settings.none", TUN_TABLE, &t);
    inet_pton(AF_INET6, "2001:db8::5", t.net6[1].addr);
    // With prefix 64 a mask would turn 2001:db8::5 into 2001:db8::, so the comparison with the
    // copy below would notice it.
    t.net6[1].prefix = 64;
    unsigned char before[16];
    memcpy(before, t.net6[1].addr, 16);
    EXPECT_EQ(cfg_save("nodir/settings.tun", TUN_TABLE, &t), 0);
    EXPECT_TRUE(ip6_addr_equal(t.net6[1].addr, before));
    kt::free_record(TUN_TABLE, &t);
    // Stands after the checks above so that these also run as root; only the part that depends on
    // directory permissions is skipped.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    kt::write_file(p("/etc/ro/settings.m"), "OLD=1\n");
    chmod(p("/etc/ro").c_str(), 0555);
    EXPECT_EQ(cfg_save("ro/settings.m", MIXED_TABLE, &m), 0);
    EXPECT_EQ(kt::read_file(p("/etc/ro/settings.m")), "OLD=1\n");
}

// A module file that cannot be opened for writing (here: read-only, saved by
// an unprivileged process in a directory it may write) is not replaced.
TEST_F(RecordTest, SaveRefusesReadOnlyFile) {
    const uid_t nobody = 65534;
    // The child gives up root, so it needs search permission on the test's top directory to reach
    // the file at all.
    ASSERT_EQ(chmod(root().c_str(), 0755), 0);
    kt::mkdirs(p("/etc/ro"));
    kt::write_file(p("/etc/ro/settings.m"), "OLD=1\n", 0444);
    if (geteuid() == 0) {
        // Handing over the directory as well lets the child create files there. The mode 0444 of
        // the file is then the only thing that can stop the save.
        ASSERT_EQ(chown(p("/etc/ro").c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(p("/etc/ro/settings.m").c_str(), nobody, nobody), 0);
    }
    mixed m{};
    m.pre = 1;
    // Privileges are dropped in a child because the change cannot be undone, and the parent still
    // has to check the file.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is changed first, since after setuid the process no longer has the right to do
        // it. Exit codes 2 and 3 report a failed preparation, and 1 means that the save wrongly
        // succeeded.
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        if (access(p("/etc/ro").c_str(), W_OK) != 0) _exit(3);
        // _exit ends the child at once, so it does not run the rest of the tests or the parent's
        // exit handlers.
        _exit(cfg_save("ro/settings.m", MIXED_TABLE, &m) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(kt::read_file(p("/etc/ro/settings.m")), "OLD=1\n");
}

// A write that fails part-way (here: the file-size limit, which fails like a
// full flash) reports 0 and leaves the old file whole. Swept over limits.
TEST_F(RecordTest, FailedWriteLeavesOldFileWhole) {
    const std::string old = "OLD=1\n";
    mixed m{};
    m.pre = 1;
    m.rule_on[0] = 12345;
    // Three such names alone take more than 90 bytes in the file, so even the largest limit below
    // cuts the write short. They are literals, so this record is not released.
    for (int i = 0; i < 3; i++) m.rule_name[i] = const_cast<char *>("a long rule name");
    for (rlim_t limit : {0, 1, 7, 40, 90}) {
        module("settings.m", old);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // By default the signal would kill the child at the limit. When it is ignored, write()
            // fails with an error instead, which is the path to be tested.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {limit, limit};
            // Set in the child only, so the parent can still write the old file again for the next
            // limit.
            setrlimit(RLIMIT_FSIZE, &rl);
            _exit(cfg_save("settings.m", MIXED_TABLE, &m) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Exit code 0 means that the save returned 0 as it should; a child killed by a signal
        // fails the check too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "limit " << limit;
        EXPECT_EQ(module_text("settings.m"), old) << "limit " << limit;
    }
}
