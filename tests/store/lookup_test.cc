// Settings files: key lookup, value cutting, strings, profiles, opening.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "kestrel.h"
#include "store/internal.h"
#include "support/root.h"

using LookupTest = kt::RootTest;

namespace {

// Writes small settings files, opens them through the library and compares what lookups, profile
// calls and path building give back. get() copies a value, frees the library's buffer and turns
// null into "<absent>", so a missing key stays distinct from an empty value. lookup() adds a
// write, an open and a close around it. A stream answers from the content it has already read, so
// a test that changes a file must open it again to see the change.
std::string get(FILE *f, const char *key) {
    char *v = cfg_get_str_null(f, key);
    std::string s = v ? v : "<absent>";
    free(v);
    return s;
}

std::string lookup(const std::string &content, const char *key, kt::RootTest *t,
                   const std::string &path) {
    kt::write_file(path, content);
    FILE *f = cfg_open_file(path.c_str(), "r");
    std::string v = get(f, key);
    cfg_close(f);
    (void)t;
    return v;
}

}  // namespace

TEST_F(LookupTest, LookupMatchesWholeKeyIgnoringCaseAtLineStart) {
    std::string path = p("/etc/settings.t");
    EXPECT_EQ(lookup("eth_ipaddr=10.0.0.1\n", "ETH_IPADDR", this, path), "10.0.0.1");
    // Near misses: a longer key, a space before "=", a space before the key, a key inside a longer
    // name, a line without "=" and an empty file.
    for (const char *miss : {"ETH_IPADDR2=x\n", "ETH_IPADDR =x\n", " ETH_IPADDR=x\n",
                             "XETH_IPADDR=x\n", "ETH_IPADD\n", ""})
        EXPECT_EQ(lookup(miss, "ETH_IPADDR", this, path), "<absent>") << miss;
    EXPECT_EQ(lookup("A=1\nA=2\n", "a", this, path), "1");
    // Only a line feed starts a line; a carriage return does not.
    EXPECT_EQ(lookup("X=1\rA=2\n", "A", this, path), "<absent>");
    EXPECT_EQ(lookup("X=1\r\nA=2\r\n", "A", this, path), "2");
    // Case folding is ASCII only.
    EXPECT_EQ(lookup("\xc3\x89=1\n", "\xc3\xa9", this, path), "<absent>");
    // Content after a NUL byte is not seen.
    EXPECT_EQ(lookup(std::string("A=1\0\nB=2\n", 10), "B", this, path), "<absent>");
}

// One opening quote is skipped, then the value ends before the last quote left on the line. So
// a"b"c is cut at its second quote and gives a"b, while "abc has no further quote and keeps all of
// abc. Spaces are kept, a carriage return is not.
TEST_F(LookupTest, ValueCutting) {
    struct {
        const char *after;
        const char *value;
    } cases[] = {
        {"abc", "abc"},  {"\"a b\"", "a b"},  {"\"abc", "abc"},
        {"ab\"c", "ab"}, {"a\"b\"c", "a\"b"}, {"\"\"", ""},
        {"", ""},        {"abc\r", "abc"},    {" abc ", " abc "},
    };
    std::string path = p("/etc/settings.t");
    for (auto &c : cases)
        EXPECT_EQ(lookup(std::string("K=") + c.after + "\nN=1\n", "K", this, path), c.value)
            << c.after;
    EXPECT_EQ(lookup("N=1\nK=abc", "K", this, path), "abc");  // no final line feed
}

// For a missing key or a null stream, cfg_get_str returns an allocated empty string the caller
// must free, and cfg_get_str_null returns null.
TEST_F(LookupTest, StringGettersOnAbsentKeyAndNullStream) {
    char *s = cfg_get_str(nullptr, "K");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    EXPECT_EQ(cfg_get_str_null(nullptr, "K"), nullptr);
    module("settings.t", "A=1\n");
    FILE *f = cfg_open("settings.t", nullptr, "r");
    s = cfg_get_str(f, "B");
    EXPECT_STREQ(s, "");
    free(s);
    EXPECT_EQ(cfg_get_str_null(f, "B"), nullptr);
    cfg_close(f);
    cfg_close(nullptr);
    cfg_put_str(nullptr, "K", "v");
}

// The writer adds quotes around a value with a space but escapes nothing, so some values do not
// come back whole. "hi" now survives because the reader strips just the added outer pair; ab"c is
// written bare and cut to ab, and "q" loses its own quotes.
TEST_F(LookupTest, PutStrQuotingRoundTrip) {
    struct {
        const char *value;
        const char *line;
        const char *back;
    } cases[] = {
        {"a b", "K=\"a b\"", "a b"}, {"\"hi\" now", "K=\"\"hi\" now\"", "\"hi\" now"},
        {"ab\"c", "K=ab\"c", "ab"},  {"a\tb", "K=a\tb", "a\tb"},
        {"\"q\"", "K=\"q\"", "q"},
    };
    for (auto &c : cases) {
        FILE *w = cfg_open("settings.t", nullptr, "w");
        ASSERT_NE(w, nullptr);
        cfg_put_str(w, "K", c.value);
        cfg_close(w);
        EXPECT_EQ(module_text("settings.t"), std::string(c.line) + "\n");
        FILE *r = cfg_open("settings.t", nullptr, "r");
        EXPECT_EQ(get(r, "K"), c.back);
        cfg_close(r);
    }
}

TEST_F(LookupTest, StreamKeepsItsSnapshotUntilClosed) {
    module("settings.t", "A=old\n");
    FILE *r = cfg_open("settings.t", nullptr, "r");
    // This lookup must come before the rewrite: the content has then been read, and the next
    // lookup has to answer from it.
    EXPECT_EQ(get(r, "A"), "old");
    module("settings.t", "A=new\n");
    EXPECT_EQ(get(r, "A"), "old");
    cfg_close(r);
    r = cfg_open("settings.t", nullptr, "r");
    EXPECT_EQ(get(r, "A"), "new");
    // content_free drops the snapshot; the next lookup reads the stream on.
    content_free(r);
    // A second call finds no snapshot left to drop and must do no harm, nor may the close after
    // it.
    content_free(r);
    cfg_close(r);
}

TEST_F(LookupTest, LookupOnWriteStreamFindsNothing) {
    FILE *w = cfg_open("settings.t", nullptr, "w");
    ASSERT_NE(w, nullptr);
    cfg_put_str(w, "A", "1");
    EXPECT_EQ(get(w, "A"), "<absent>");
    cfg_close(w);
}

// These rules are stricter than key lookup: PROFILE= must be in capitals at the very start of the
// file. White space after it is skipped, even line feeds, and the name ends at the next white
// space or after 15 characters, so the 17 letters a to q are cut after o.
TEST_F(LookupTest, ProfileFileRules) {
    struct {
        const char *file;
        const char *profile;
    } cases[] = {
        {"PROFILE=alt1\n", "alt1"},
        {"PROFILE=abcdefghijklmnopq\n", "abcdefghijklmno"},
        {"profile=alt1\n", ""},
        {"PROFILE=alt1 x\n", "alt1"},
        {" PROFILE=alt1\n", ""},
        {"PROFILE= alt2", "alt2"},
        {"", ""},
        {"PROFILE=\n", ""},
        {"PROFILE=\n\t\r\valt3\nPROFILE=x\n", "alt3"},
        {"PROFIL", ""},
    };
    for (auto &c : cases) {
        kt::write_file(p("/etc/settings"), c.file);
        EXPECT_STREQ(profile_get(), c.profile) << c.file;
    }
    unlink(p("/etc/settings").c_str());
    EXPECT_STREQ(profile_get(), "");
}

TEST_F(LookupTest, ProfileSetReplacesFile) {
    kt::write_file(p("/etc/settings"), "PROFILE=old\nJUNK=1\n");
    profile_set("alt2");
    EXPECT_EQ(kt::read_file(p("/etc/settings")), "PROFILE=alt2\n");
    EXPECT_STREQ(profile_get(), "alt2");
    // With the file gone, the next call has to create it, so the mode checked below is that of a
    // new file under mask 022.
    unlink(p("/etc/settings").c_str());
    mode_t old = umask(022);
    profile_set("alt3");
    umask(old);
    EXPECT_EQ(kt::mode_of(p("/etc/settings")), 0644u);
    // A missing /etc is silent.
    cfg_root_set((root() + "/nowhere").c_str());
    profile_set("alt1");
    EXPECT_FALSE(kt::exists(root() + "/nowhere/etc/settings"));
}

TEST_F(LookupTest, OpenComposesProfilePath) {
    kt::write_file(p("/etc/alt1/settings.eth"), "WHERE=alt1\n");
    kt::write_file(p("/etc/settings.eth"), "WHERE=default\n");
    auto where = [&](const char *name, const char *profile) {
        FILE *f = cfg_open(name, profile, "r");
        std::string w = f ? get(f, "WHERE") : "<no file>";
        cfg_close(f);
        return w;
    };
    // A null profile means the one named in /etc/settings, "" forces the default files, and a
    // named profile wins over both. There is no falling back: alt2 has no such file, so the open
    // fails although a default one exists. A full path ignores the profile.
    EXPECT_EQ(where("settings.eth", nullptr), "default");
    kt::write_file(p("/etc/settings"), "PROFILE=alt1\n");
    EXPECT_EQ(where("settings.eth", nullptr), "alt1");
    EXPECT_EQ(where("settings.eth", ""), "default");
    EXPECT_EQ(where("settings.eth", "alt2"), "<no file>");
    EXPECT_EQ(where(p("/etc/settings.eth").c_str(), "alt1"), "default");
    // Sub-directories of the profile directory.
    kt::write_file(p("/etc/alt1/scripts/ip-up.local"), "WHERE=script\n");
    EXPECT_EQ(where("scripts/ip-up.local", nullptr), "script");
    // A composed path longer than 127 characters is refused, not truncated.
    std::string longname(121, 'x');  // "/etc///" + 121 = 128
    // The file is really created, so the failed open comes from the length limit and not from a
    // missing file.
    kt::write_file(p("/etc/" + longname), "WHERE=long\n");
    EXPECT_EQ(where(longname.c_str(), ""), "<no file>");
}

TEST_F(LookupTest, CreatedFilesGet0640WhateverTheMask) {
    mode_t old = umask(0);
    FILE *f = cfg_open("settings.new", nullptr, "w");
    ASSERT_NE(f, nullptr);
    // umask returns the previous mask, so 0 here shows that the open left the process's mask as it
    // was.
    EXPECT_EQ(umask(0), 0u);
    cfg_close(f);
    f = cfg_open_file(p("/etc/other").c_str(), "w");
    cfg_close(f);
    umask(old);
    EXPECT_EQ(kt::mode_of(p("/etc/settings.new")), 0640u);
    EXPECT_EQ(kt::mode_of(p("/etc/other")), 0640u);
    // An existing file keeps its permissions.
    chmod(p("/etc/other").c_str(), 0600);
    cfg_close(cfg_open_file(p("/etc/other").c_str(), "w"));
    EXPECT_EQ(kt::mode_of(p("/etc/other")), 0600u);
}

TEST_F(LookupTest, RootDefaultsToNoPrefix) {
    cfg_root_set(nullptr);
    EXPECT_STREQ(cfg_root_get(), "");
    EXPECT_EQ(kst::sys_path("/etc/settings"), "/etc/settings");
    cfg_root_set("");
    EXPECT_EQ(kst::sys_path("/tmp"), "/tmp");
    cfg_root_set("/r/");
    EXPECT_EQ(kst::sys_path("/bin/cp"), "/r/bin/cp");
    std::string path;
    ASSERT_TRUE(kst::module_path("settings.eth", "alt1", path));
    // The double slash is part of the expected text; the kernel reads it as one.
    EXPECT_EQ(path, "/r/etc//alt1/settings.eth");
}

using ContentDeathTest = kt::RootTest;

// A size that cannot be allocated fails the assertion named after the
// buffer, in every build type.
TEST_F(ContentDeathTest, UnallocatableContentAborts) {
    std::string path = p("/etc/huge");
    kt::write_file(path, "");
    // Sets a length of 4 TiB without writing data, so the file takes up almost no disk space.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(1) << 42), 0);
    // The child is forked: the test runs no threads, and a re-executed child
    // would set up (and leave behind) a root of its own; a user-mode
    // emulator could not re-execute the binary without binfmt_misc anyway.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The block runs in a forked child, and "data_ptr" must appear in what the child prints to
    // stderr as it dies.
    EXPECT_DEATH(
        {
            FILE *f = cfg_open_file(path.c_str(), "r");
            content_load(f);
        },
        "data_ptr");
}
