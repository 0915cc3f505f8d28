// The public key walk and what stands on it: the release of whole records,
// the text of a save and the load that says whether it worked.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel.h"
#include "modules/table.h"
#include "support/modules.h"
#include "support/root.h"

namespace {

class WalkTest : public kt::RootTest {};

struct walked {
    std::string name;
    size_t offset, size;
    int instance;
    unsigned number;
};

std::vector<walked> walk_all(const cfg_entry *table) {
    std::vector<walked> out;
    cfg_walk w;
    cfg_key k;
    cfg_walk_init(&w, table);
    while (cfg_walk_next(&w, &k)) {
        EXPECT_EQ(k.size, cfg_element_size(k.row->type));
        out.push_back({k.name, k.offset, k.size, k.instance, k.number});
    }
    EXPECT_EQ(cfg_walk_next(&w, &k), 0) << "a finished walk stays finished";
    return out;
}

// A file with a distinct value for every key of the table.
std::string full_text(const cfg_entry *table) {
    std::string text;
    unsigned n = 0;
    for (const kt::Key &k : kt::expand(table))
        if (k.size) text += k.key + "=" + kt::distinct_value(k.type, n++) + "\n";
    return text;
}

bool all_zero(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

struct grp {
    uint32_t on[3];
    char *name[3];
    unsigned char *ip6[3];
    cfg_ip6net net6[3];
    uint32_t tail;
};

const cfg_entry GRP_TABLE[] = {
    KST_ROW(grp, on, "G%s_ON", CFG_INT_ZERO, 1, 0),
    {"G%s_SKIPPED", 0, static_cast<cfg_type>(9), 0, 0},
    KST_ROW(grp, name, "G%s_NAME", CFG_STR, 0, 0),
    KST_ROW(grp, ip6, "G%s_IP6", CFG_IP6, 0, 0),
    KST_ROW(grp, net6, "G%s_NET6", CFG_NET6, 0, 3),
    KST_ROW(grp, tail, "G_TAIL", CFG_INT, 0, 0),
    KST_END,
};

}  // namespace

// Over every table of the catalogue, the walk yields exactly the keys and
// elements of the independent expansion (skipped kinds left out), with
// instance -1 and number 0 outside groups.
TEST_F(WalkTest, CatalogueTablesMatchTheIndependentExpansion) {
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++) {
        if (!c->table) continue;
        SCOPED_TRACE(c->file);
        std::vector<walked> got = walk_all(c->table);
        std::vector<kt::Key> want;
        for (const kt::Key &k : kt::expand(c->table))
            if (k.size) want.push_back(k);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].name, want[i].key);
            EXPECT_EQ(got[i].offset, want[i].offset) << want[i].key;
            EXPECT_EQ(got[i].size, want[i].size) << want[i].key;
            EXPECT_LE(got[i].offset + got[i].size, c->record_size) << want[i].key;
        }
    }
}

TEST_F(WalkTest, InstancesNumbersAndSkippedRows) {
    std::vector<walked> got = walk_all(GRP_TABLE);
    ASSERT_EQ(got.size(), 13u);
    const char *names[] = {"G_ON",    "G_NAME", "G_IP6",   "G_NET6", "G2_ON",   "G2_NAME", "G2_IP6",
                           "G2_NET6", "G3_ON",  "G3_NAME", "G3_IP6", "G3_NET6", "G_TAIL"};
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].name, names[i]);
        EXPECT_EQ(got[i].instance, i < 12 ? static_cast<int>(i / 4) : -1) << names[i];
        EXPECT_EQ(got[i].number, i < 12 ? i / 4 + 1 : 0u) << names[i];
    }
    EXPECT_EQ(got[5].offset, offsetof(grp, name) + sizeof(char *));
    EXPECT_EQ(got[11].offset, offsetof(grp, net6) + 2 * sizeof(cfg_ip6net));
    EXPECT_EQ(got[11].size, sizeof(cfg_ip6net));
    // An empty table and a null one yield nothing.
    const cfg_entry empty[] = {KST_END};
    EXPECT_TRUE(walk_all(empty).empty());
    EXPECT_TRUE(walk_all(nullptr).empty());
}

// Every module's record, loaded from a file with every key set, is released
// whole: the record ends zeroed and (under the leak checker) nothing stays
// allocated. The Ethernet record also after its own _free hook, and with the
// texts its _pre_save hook allocated.
TEST_F(WalkTest, RecordFreeReleasesEveryModuleRecord) {
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++) {
        if (!c->table) continue;
        SCOPED_TRACE(c->file);
        module(c->file, full_text(c->table));
        std::vector<unsigned char> rec(c->record_size, 0);
        cfg_load(c->file, c->table, rec.data());
        EXPECT_FALSE(all_zero(rec.data(), rec.size()));
        cfg_record_free(c->table, rec.data(), rec.size());
        EXPECT_TRUE(all_zero(rec.data(), rec.size()));
        cfg_record_free(c->table, rec.data(), rec.size());  // zeroed: nothing to release
    }

    module("settings.eth", full_text(CFG_ETH_TABLE));
    cfg_eth eth;
    cfg_load("settings.eth", CFG_ETH_TABLE, &eth);
    // The hook's previous texts stay the caller's.
    char *old[] = {eth.ieee8021x_ca_cert[0], eth.ieee8021x_local_cert[0],
                   eth.ieee8021x_local_key[0], eth.ieee8021x_password[0]};
    cfg_eth_pre_save(&eth, 0);
    ASSERT_NE(eth.ieee8021x_password[0], old[3]);
    cfg_eth_free(&eth);
    EXPECT_EQ(eth.dhcp_stat_mac[1][5], nullptr);
    cfg_record_free(CFG_ETH_TABLE, &eth, sizeof eth);
    EXPECT_TRUE(all_zero(&eth, sizeof eth));
    for (char *s : old) free(s);
}

TEST_F(WalkTest, RecordFreeOfGroupsAndNullArguments) {
    module("settings.grp", "G2_NAME=two\nG3_IP6=2001:db8::3\nG_NET6=2001:db8::/48\n");
    grp g;
    memset(&g, 0x5A, sizeof g);
    cfg_load("settings.grp", GRP_TABLE, &g);
    EXPECT_STREQ(g.name[1], "two");
    cfg_record_free(GRP_TABLE, &g, sizeof g);
    EXPECT_TRUE(all_zero(&g, sizeof g));
    cfg_record_free(nullptr, &g, sizeof g);
    cfg_record_free(GRP_TABLE, nullptr, sizeof g);
}

// The text of a save is what cfg_save writes; the record is unchanged (its
// IPv6 networks unmasked) where cfg_save masks them after writing.
TEST_F(WalkTest, SaveTextIsTheSavedFileWithoutTouchingTheRecord) {
    module("settings.grp", "G_NAME=\"a b\"\nG2_NET6=2001:db8:1:2::5/64\nG_TAIL=7\n");
    grp g{};
    cfg_load("settings.grp", GRP_TABLE, &g);
    unsigned char addr[16];
    memcpy(addr, g.net6[1].addr, 16);
    char *text = cfg_save_text(GRP_TABLE, &g);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(ip6_addr_equal(g.net6[1].addr, addr));
    EXPECT_NE(strstr(text, "G2_NET6=2001:db8:1:2::/64\n"), nullptr) << text;
    ASSERT_EQ(cfg_save("settings.grp", GRP_TABLE, &g), 1);
    EXPECT_EQ(module_text("settings.grp"), text);
    EXPECT_FALSE(ip6_addr_equal(g.net6[1].addr, addr));  // cfg_save masks
    free(text);
    const cfg_entry empty[] = {KST_END};
    text = cfg_save_text(empty, &g);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);
    EXPECT_EQ(cfg_save_text(nullptr, &g), nullptr);
    cfg_record_free(GRP_TABLE, &g, sizeof g);
}

// The checked load: found, no file, and failures that leave the record as
// it was, where plain cfg_load fills in the defaults without a word.
TEST_F(WalkTest, CheckedLoadTellsFileMissingAndFailure) {
    grp g;
    module("settings.grp", "G3_ON=5\nG_NAME=x\n");
    EXPECT_EQ(cfg_load_checked("settings.grp", GRP_TABLE, &g), CFG_LOAD_OK);
    EXPECT_EQ(g.on[2], 5u);
    EXPECT_STREQ(g.name[0], "x");
    cfg_record_free(GRP_TABLE, &g, sizeof g);

    memset(&g, 0x5A, sizeof g);
    EXPECT_EQ(cfg_load_checked("settings.none", GRP_TABLE, &g), CFG_LOAD_NO_FILE);
    EXPECT_STREQ(g.name[2], "");
    EXPECT_EQ(g.net6[0].prefix, 0u);
    EXPECT_EQ(g.tail, 0u);
    cfg_record_free(GRP_TABLE, &g, sizeof g);

    // Failures: a directory (the read fails with EISDIR), a path too long
    // for a module file, a profile directory that is a file, an unreadable
    // file (for a process that may not read it).
    kt::mkdirs(p("/etc/settings.dir"));
    kt::write_file(p("/etc/notdir"), "");
    kt::write_file(p("/etc/settings.secret"), "G_TAIL=1\n", 0600);
    const std::string longname(200, 'n');
    struct {
        const char *name;
        int error;
    } cases[] = {
        {"settings.dir", EISDIR},
        {longname.c_str(), ENAMETOOLONG},
        {"notdir/settings.grp", ENOTDIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        grp copy;
        memset(&g, 0x5A, sizeof g);
        memcpy(&copy, &g, sizeof g);
        errno = 0;
        EXPECT_EQ(cfg_load_checked(c.name, GRP_TABLE, &g), CFG_LOAD_FAILED);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(memcmp(&g, &copy, sizeof g), 0) << "the record was changed";
        // The plain load of the same file: every field gets its default.
        cfg_load(c.name, GRP_TABLE, &g);
        EXPECT_STREQ(g.name[0], "");
        EXPECT_EQ(g.tail, 0u);
        cfg_record_free(GRP_TABLE, &g, sizeof g);
    }
    errno = ENOENT;
    EXPECT_EQ(cfg_load_checked(nullptr, GRP_TABLE, &g), CFG_LOAD_FAILED);
    EXPECT_EQ(errno, EINVAL);

    ASSERT_EQ(chmod(root().c_str(), 0755), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        grp copy;
        memset(&g, 0x5A, sizeof g);
        memcpy(&copy, &g, sizeof g);
        int r = cfg_load_checked("settings.secret", GRP_TABLE, &g);
        _exit(r == CFG_LOAD_FAILED && errno == EACCES && memcmp(&g, &copy, sizeof g) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
