// How the revision store names its objects: SipHash-2-4-128 against the
// algorithm's published vectors; a store begun now names by its own random
// key, kept from its first revision on; a store begun before keys (SHA-256
// names, no key) keeps its names: a change records no revision for files
// that did not change, and its new objects are named as the old ones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/revision/commit.h"
#include "core/revision/diff.h"
#include "core/revision/goback.h"
#include "core/revision/objects.h"
#include "core/revision/siphash.h"
#include "core/revision/store.h"
#include "kestrel.h"
#include "support/root.h"

namespace {

namespace rev = tool::rev;

std::string hex(const unsigned char *p, size_t n) {
    std::string out;
    char buf[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

TEST(SipHashTest, MatchesThePublishedVectors) {
    // Key 00 01 .. 0f, message 00 01 .. (n-1): the vectors of the
    // algorithm's authors for the 128-bit output, across the word edges.
    unsigned char key[16], msg[64];
    for (int i = 0; i < 16; i++) key[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 64; i++) msg[i] = static_cast<unsigned char>(i);
    const struct {
        size_t size;
        const char *hash;
    } cases[] = {
        {0, "a3817f04ba25a8e66df67214c7550293"},  {1, "da87c1d86b99af44347659119b22fc45"},
        {7, "a1f1ebbed8dbc153c0b84aa61ff08239"},  {8, "3b62a9ba6258f5610f83e264f31497b4"},
        {15, "5493e99933b0a8117e08ec0f97cfc3d9"}, {16, "6ee2a4ca67b054bbfd3315bf85230577"},
        {63, "5150d1772f50834a503e069a973fbd7c"},
    };
    for (const auto &c : cases) {
        unsigned char out[16];
        rev::siphash128(key, msg, c.size, out);
        EXPECT_EQ(hex(out, 16), c.hash) << c.size << " bytes";
    }
}

class ObjectNamesTest : public kt::RootTest {
  protected:
    // A change of one settings file through the tool's change path.
    unsigned change(const std::string &root, const std::string &text) {
        cfg_root_set(root.c_str());
        rev::Change c(rev::Context{"set", "set x", "tester", 0, false});
        c.write(root + "/etc/settings.x", text);
        return c.commit();
    }
    // The state the newest revision records for /etc/settings.x.
    rev::State recorded() {
        const std::vector<unsigned> n = rev::numbers();
        EXPECT_FALSE(n.empty());
        return rev::read_manifest(n.back()).at("/etc/settings.x");
    }
};

TEST_F(ObjectNamesTest, AStoreNamesItsObjectsByAKeyOfItsOwn) {
    const std::string a = root() + "/a", b = root() + "/b";
    for (const std::string &r : {a, b}) kt::mkdirs(r + "/etc");
    const std::string text = "X_ONE=1\nX_TWO=2\n";

    ASSERT_EQ(change(a, text), 1u);
    const std::string key = a + "/var/data/kestrel/revisions/key";
    ASSERT_TRUE(kt::exists(key));
    EXPECT_EQ(kt::read_file(key).size(), 16u);
    EXPECT_EQ(kt::mode_of(key) & 0777, 0600u);
    const rev::State sa = recorded();
    EXPECT_EQ(sa.hash.size(), 32u);
    EXPECT_NE(sa.hash, rev::hash_of(text));  // not the unkeyed name
    EXPECT_EQ(rev::object_name(text), sa.hash);
    EXPECT_EQ(rev::read_object(sa.hash), text);

    // Another store names the same content otherwise.
    ASSERT_EQ(change(b, text), 1u);
    const rev::State sb = recorded();
    EXPECT_NE(sb.hash, sa.hash);
    EXPECT_NE(kt::read_file(b + "/var/data/kestrel/revisions/key"), kt::read_file(key));

    // The key stays: the next change of the first store names by it again.
    const std::string kept = kt::read_file(key);
    ASSERT_EQ(change(a, text + "X_THREE=3\n"), 2u);
    EXPECT_EQ(kt::read_file(key), kept);
    EXPECT_EQ(rev::read_object(recorded().hash), text + "X_THREE=3\n");
    EXPECT_EQ(rev::read_object(sa.hash), text);

    // A damaged key fails the change; nothing is written.
    kt::write_file(key, "short", 0600);
    EXPECT_THROW(change(a, "X_ONE=9\n"), tool::Failure);
    EXPECT_EQ(kt::read_file(a + "/etc/settings.x"), text + "X_THREE=3\n");
    EXPECT_EQ(rev::numbers().size(), 2u);
}

TEST_F(ObjectNamesTest, AKeyWrittenByAnotherProcessIsTheOneUsed) {
    // This process named a content while the root had no store (a key
    // made, not yet written); another process then began the store with a
    // key of its own, and later another store took its place.
    const std::string text = "X_ONE=1\n";
    const std::string mine = rev::object_name(text);
    const std::string dir = p("/var/data/kestrel/revisions");
    kt::mkdirs(dir, 0700);
    for (unsigned char first : {1, 2}) {
        unsigned char key[16];
        for (int i = 0; i < 16; i++) key[i] = static_cast<unsigned char>(first + i);
        kt::write_file(dir + "/key.new", std::string(reinterpret_cast<char *>(key), 16), 0600);
        ASSERT_EQ(rename((dir + "/key.new").c_str(), (dir + "/key").c_str()), 0);
        unsigned char want[16];
        rev::siphash128(key, text.data(), text.size(), want);
        EXPECT_EQ(rev::object_name(text), hex(want, 16)) << int(first);
        EXPECT_NE(rev::object_name(text), mine);
    }
}

TEST_F(ObjectNamesTest, AStoreBegunWithoutAKeyKeepsItsNames) {
    // The store as a version without keys left it: one revision of the
    // file, its object named by the first 128 bits of its SHA-256.
    const std::string text = "X_ONE=1\nX_TWO=2\n";
    kt::write_file(p("/etc/settings.x"), text, 0640);
    struct stat st;
    ASSERT_EQ(stat(p("/etc/settings.x").c_str(), &st), 0);
    const std::string store = p("/var/data/kestrel/revisions");
    kt::mkdirs(store + "/objects", 0700);
    const std::string old_name = rev::hash_of(text);
    const std::string packed = rev::deflate(text);
    kt::write_file(store + "/objects/" + old_name, packed, 0600);
    rev::Manifest m;
    m["/etc/settings.x"] = rev::State{true, old_name, packed.size(), st.st_mode & 07777,
                                      st.st_uid, st.st_gid};
    kt::write_file(store + "/00000001.m", rev::deflate(rev::manifest_text(m)), 0600);
    rev::Header h;
    h.number = 1, h.time = 1, h.who = "root", h.kind = "set", h.command = "set x";
    h.files.push_back({"/etc/settings.x", {}, m["/etc/settings.x"], {"X_ONE", "X_TWO"}, 2});
    kt::write_file(store + "/00000001.h", rev::header_text(h), 0600);
    // Its index, from before the file's times changed: the file is read and
    // named again.
    rev::Seen seen;
    seen.state = m["/etc/settings.x"];
    seen.size = static_cast<long long>(st.st_size), seen.mtime = 1, seen.ctime = 1;
    seen.ino = static_cast<long long>(st.st_ino);
    kt::write_file(store + "/index", rev::index_text({{"/etc/settings.x", seen}}), 0600);

    // Recover at boot: every file read and named again, none changed, so
    // no revision (the names match) and no key.
    {
        rev::Change c(rev::Context{"recover", "recover", "root", 0, false});
        c.mark_always();
        c.commit();
    }
    EXPECT_EQ(rev::numbers(), std::vector<unsigned>{1});
    EXPECT_FALSE(kt::exists(store + "/key"));

    // A change: its object is named as the store names them.
    ASSERT_EQ(change(root(), text + "X_THREE=3\n"), 2u);
    EXPECT_FALSE(kt::exists(store + "/key"));
    const rev::State now = recorded();
    EXPECT_EQ(now.hash, rev::hash_of(text + "X_THREE=3\n"));
    EXPECT_EQ(rev::read_object(now.hash), text + "X_THREE=3\n");
    EXPECT_EQ(rev::read_object(old_name), text);

    // Between the revisions exactly the key the change added.
    const std::vector<rev::FileDiff> d = rev::diff_between(1, 2);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].path, "/etc/settings.x");
    ASSERT_EQ(d[0].keys.size(), 1u);
    EXPECT_EQ(d[0].keys[0].key, "X_THREE");
    EXPECT_FALSE(d[0].keys[0].before.has_value());
    EXPECT_EQ(d[0].keys[0].after, "3");
    // And revision 1 against the files now: that same key.
    const std::vector<rev::FileDiff> n = rev::diff_between(1, std::nullopt);
    ASSERT_EQ(n.size(), 1u);
    ASSERT_EQ(n[0].keys.size(), 1u);
    EXPECT_EQ(n[0].keys[0].key, "X_THREE");
}

}  // namespace
