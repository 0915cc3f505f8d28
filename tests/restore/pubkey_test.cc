// SSH authorized keys.
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "restore/restore_fixture.h"

using kt::dir_entries;
using kt::logged;
using kt::stat_of;

// Checks how pubkey_restore turns PUBKEY=user:key lines into one file per user under
// /var/data/authorized_keys. The return value is 1 when the store was changed and 0 when it was
// not. Each test prepares the store, runs the restore on a backup and inspects names, contents and
// modes, with links examined by lstat so that they are not followed.
class PubkeyTest : public kt::RestoreTest {
  protected:
    std::string store(const std::string &rel = "") const {
        // No slash is added for an empty name: a trailing one would make lstat follow a store that
        // is itself a link.
        return p("/var/data/authorized_keys") + (rel.empty() ? "" : "/" + rel);
    }
};

TEST_F(PubkeyTest, StoreIsRebuiltFromTheBlocks) {
    kt::write_file(store("stale"), "gone\n");
    kt::write_file(store("a"), "old a\n", 0600);
    kt::mkdirs(store("subdir"));
    kt::write_file(p("/etc/kept"), "kept\n");
    ASSERT_EQ(symlink(p("/etc/kept").c_str(), store("link").c_str()), 0);
    // Adjacent lines of one user form a block, and a later block for that user replaces the
    // earlier one, so a ends with only the CCC key. Colons before the user name are skipped, which
    // makes ::b the user b, and the lower-case pubkey line is ignored.
    std::string bk = backup(
        "PUBKEY=a:ssh-rsa AAA first\n"
        "PUBKEY=a:ssh-ed25519 BBB:with:colons\r\n"
        "PUBKEY=::b:key b\n"
        "OTHER=1\n"
        "PUBKEY=a:ssh-rsa CCC second\n"
        "pubkey=c:ignored\n");
    EXPECT_EQ(pubkey_restore(bk.c_str()), 1);
    EXPECT_EQ(kt::read_file(store("a")), "ssh-rsa CCC second\n");
    EXPECT_EQ(kt::read_file(store("b")), "key b\n");
    // The file a began with mode 0600, so this shows that the mode is set and not inherited.
    EXPECT_EQ(kt::mode_of(store("a")), 0644u);
    EXPECT_EQ(kt::mode_of(store("b")), 0644u);
    // Only the regular file stale is removed; the directory and the link survive the clearing.
    EXPECT_EQ(dir_entries(store()), (std::vector<std::string>{"a", "b", "link", "subdir"}));
    EXPECT_TRUE(S_ISLNK(stat_of(store("link")).st_mode));
    EXPECT_EQ(kt::read_file(p("/etc/kept")), "kept\n");
}

TEST_F(PubkeyTest, KeyTextWithColonsIsWrittenWhole) {
    // The first colon after the user name ends it, and later ones belong to the key.
    std::string bk = backup("PUBKEY=u:from=\"10.0.0.1\" ssh-rsa A:B:C c@d\n");
    EXPECT_EQ(pubkey_restore(bk.c_str()), 1);
    EXPECT_EQ(kt::read_file(store("u")), "from=\"10.0.0.1\" ssh-rsa A:B:C c@d\n");
}

TEST_F(PubkeyTest, NoBlocksLeaveTheStoreAlone) {
    kt::write_file(store("a"), "old a\n");
    // Without any PUBKEY line the store is not even cleared, so existing keys stay valid.
    EXPECT_EQ(pubkey_restore(backup("OTHER=1\n").c_str()), 0);
    EXPECT_EQ(pubkey_restore(p("/absent").c_str()), 0);
    EXPECT_EQ(kt::read_file(store("a")), "old a\n");
}

TEST_F(PubkeyTest, MissingStoreIsCreated) {
    std::string bk = backup("PUBKEY=a:k\n");
    EXPECT_EQ(pubkey_restore(bk.c_str()), 1);
    EXPECT_EQ(kt::mode_of(store()), 0755u);
    EXPECT_EQ(kt::read_file(store("a")), "k\n");
}

TEST_F(PubkeyTest, MalformedLineStopsWithWhatWasDone) {
    const std::string long_user(4096, 'u');
    const char *bad[] = {"PUBKEY=b", "PUBKEY=b:", "PUBKEY=", "PUBKEY=..:k", "PUBKEY=x/y:k"};
    for (const char *line : bad) {
        std::string bk = backup(std::string("PUBKEY=a:k1\n") + line + "\nPUBKEY=c:k3\n");
        // The restore stops at the malformed second line: a is complete with its final mode, and c
        // is not reached.
        EXPECT_EQ(pubkey_restore(bk.c_str()), 1) << line;
        EXPECT_EQ(kt::read_file(store("a")), "k1\n") << line;
        EXPECT_EQ(kt::mode_of(store("a")), 0644u) << line;
        EXPECT_EQ(dir_entries(store()), (std::vector<std::string>{"a"})) << line;
    }
    // Only a malformed line, in a store with nothing to remove: 0.
    ASSERT_EQ(system(("rm -rf '" + store() + "'").c_str()), 0);
    EXPECT_EQ(pubkey_restore(backup("PUBKEY=" + long_user + ":k\n").c_str()), 0);
    // One character shorter, 4095, and refused just the same.
    EXPECT_EQ(pubkey_restore(backup("PUBKEY=" + long_user.substr(1) + ":k\n").c_str()), 0);
    EXPECT_TRUE(dir_entries(store()).empty());
}

TEST_F(PubkeyTest, PlantedLinksAreRefused) {
    kt::write_file(p("/etc/shadow"), "root:secret\n", 0600);
    // A link in the user's place is not a regular file: it stays, and the
    // restore stops there.
    kt::mkdirs(store());
    ASSERT_EQ(symlink(p("/etc/shadow").c_str(), store("root").c_str()), 0);
    std::string bk = backup("PUBKEY=root:pwned\nPUBKEY=b:k\n");
    EXPECT_EQ(pubkey_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "root:secret\n");
    // A chmod through the link would have changed the target's mode even with its content intact.
    EXPECT_EQ(kt::mode_of(p("/etc/shadow")), 0600u);
    EXPECT_FALSE(kt::exists(store("b")));

    // The store itself as a link to another directory.
    ASSERT_EQ(system(("rm -rf '" + store() + "'").c_str()), 0);
    ASSERT_EQ(symlink(p("/etc").c_str(), store().c_str()), 0);
    bk = backup("PUBKEY=shadow:pwned\n");
    // Were the linked store followed, shadow would be a regular file inside it and would be
    // cleared or overwritten.
    EXPECT_EQ(pubkey_restore(bk.c_str()), 0);
    EXPECT_EQ(kt::read_file(p("/etc/shadow")), "root:secret\n");
    EXPECT_TRUE(S_ISLNK(stat_of(store()).st_mode));
}
