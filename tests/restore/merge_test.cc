// Merging a backup into one settings file: the pair rules, the rewrite and
// the profile file.
#include <cstdlib>
#include <cstring>

#include "restore/restore_fixture.h"

using kt::value_of;

// Exercises config_restore on small settings files: each test writes a file and a backup, merges
// them, and checks the returned count together with the exact text left behind. The count is the
// number of pairs whose value changed, and at 0 the file stays as it was. Once one pair changes,
// the file is written again in a normal form, so lines that did not change can still look
// different afterwards.
class MergeTest : public kt::RestoreTest {};

TEST_F(MergeTest, EqualValuesKeepsFileUntouched) {
    const std::string text = "# comment\nETH_IPADDR=10.0.0.1\nETH_NAME=\"a b\"\n\n";
    module("settings.eth", text);
    // Taken before the merge, because a file replaced by an identical copy would pass the text
    // comparison and show only as a new inode.
    ino_t ino = kt::inode_of(p("/etc/settings.eth"));
    std::string bk = backup("ETH_IPADDR=10.0.0.1\nETH_NAME=\"a b\"\nOTHER=1\n");
    // OTHER is not in the file, so it is neither added nor counted.
    EXPECT_EQ(config_restore("settings.eth", nullptr, bk.c_str(), 1), 0u);
    EXPECT_EQ(module_text("settings.eth"), text);
    EXPECT_EQ(kt::inode_of(p("/etc/settings.eth")), ino);
}

TEST_F(MergeTest, RewritesChangedFileWithoutOtherLines) {
    // The comment and the line without an equals sign disappear in the rewrite, while
    // ETH_ONLY_HERE stays although the backup lacks it.
    module("settings.eth",
           "ETH_IPADDR=10.0.0.1\n# comment\nETH_DESC=\"old one\"\nETH_ONLY_HERE=7\n"
           "ETH_MASK=24\nETH_MASK=25\nno equals sign\n");
    // An unusual mode is set here so that the check at the end can tell a kept mode from a default
    // one.
    chmod(p("/etc/settings.eth").c_str(), 0600);
    std::string bk =
        backup("ETH_IPADDR=10.0.0.2\r\neth_desc=\"new one\"\nETH_MASK=24\nETH_NEW=1\n");
    // ETH_IPADDR and ETH_DESC change; the second ETH_MASK line takes the
    // backup's value too and counts.
    EXPECT_EQ(config_restore("settings.eth", "", bk.c_str(), 0), 3u);
    EXPECT_EQ(module_text("settings.eth"),
              "ETH_IPADDR=10.0.0.2\nETH_DESC=\"new one\"\nETH_ONLY_HERE=7\n"
              "ETH_MASK=24\nETH_MASK=24\n");
    EXPECT_EQ(kt::mode_of(p("/etc/settings.eth")), 0600u);
}

TEST_F(MergeTest, ComparesExactlyAndReadsFileLinesLikeTheMerge) {
    // A value differing only in case changes; a line cut at its last quote
    // and its CR; a leading quote dropped.
    module("settings.x", "X_A=abc\nX_B=\"q\"tail\nX_C=v\r\n");
    std::string bk = backup("X_A=ABC\nX_B=q\nX_C=v\n");
    // Only X_A counts: "q"tail reads as q and v with a CR reads as v, both equal to the backup.
    // Their lines are still cleaned up, because X_A forces the rewrite.
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 0), 1u);
    EXPECT_EQ(module_text("settings.x"), "X_A=ABC\nX_B=q\nX_C=v\n");
}

TEST_F(MergeTest, RewriteGivesEveryLineItsWrittenForm) {
    // Lines already in the form a settings line is written in come out as
    // they were, every other one is rewritten, when one value changes.
    std::string text =
        "A=plain\n# note\nB=\"with space\"\nC=\"nospace\"\nD=has space\n"
        "E=\"x y\"tail\nF=v\r\nG=a\"b\n";
    // The length of 9 is given explicitly, since a plain literal would end at the NUL. The line
    // reads as H=x and the junk after the NUL is dropped.
    text += std::string("H=x\0junk\n", 9);
    text += "\nI=\"\nJ=\"a b\" \nK_ONLY=\"q r\"\nL=1\nCH=old\nZ=last";
    module("settings.x", text);
    std::string bk = backup(
        "A=plain\nB=\"with space\"\nC=nospace\nD=has space\nE=x y\nF=v\nG=a\n"
        "H=x\nI=\nJ=a b\nL=1\nCH=new\nZ=last\n");
    // Only CH differs. Quotes are written just where the value has a space, so C loses them, D
    // gains them, and K_ONLY keeps them without being in the backup.
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 0), 1u);
    EXPECT_EQ(module_text("settings.x"),
              "A=plain\nB=\"with space\"\nC=nospace\nD=\"has space\"\nE=\"x y\"\nF=v\nG=a\nH=x\n"
              "I=\nJ=\"a b\"\nK_ONLY=\"q r\"\nL=1\nCH=new\nZ=last\n");
}

TEST_F(MergeTest, AbsentOrEmptyFilesAndBackups) {
    std::string bk = backup("X_A=1\n");
    // A settings file that does not exist is not created, even though the backup has a value to
    // give.
    EXPECT_EQ(config_restore("settings.none", nullptr, bk.c_str(), 1), 0u);
    EXPECT_FALSE(kt::exists(p("/etc/settings.none")));
    module("settings.x", "# only a comment\n");
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 1), 0u);
    module("settings.y", "X_A=0\n");
    // A backup that cannot be opened counts as no changes and leaves the file alone.
    EXPECT_EQ(config_restore("settings.y", nullptr, p("/nope").c_str(), 1), 0u);
    EXPECT_EQ(module_text("settings.y"), "X_A=0\n");
    // An absolute path is merged as it is.
    kt::write_file(p("/opt/app/etc/settings"), "X_A=0\n");
    EXPECT_EQ(config_restore(p("/opt/app/etc/settings").c_str(), "alt1", bk.c_str(), 0), 1u);
    EXPECT_EQ(kt::read_file(p("/opt/app/etc/settings")), "X_A=1\n");
}

TEST_F(MergeTest, KeepsPairsBeyondTheLimitAsTheyWere) {
    std::string text, bk_text;
    for (int i = 0; i < 10000; i++) {
        text += "K" + std::to_string(i) + "=old\n";
        bk_text += "K" + std::to_string(i) + "=new\n";
        // This extra line follows K1500, so it lands at index 1501. Its quotes, double space and
        // CR show whether lines past the limit are copied raw.
        if (i == 1500) text += "K1500B=\"raw  line\"\r\n";
    }
    text += "TAIL=no final line feed";
    module("settings.big", text);
    std::string bk = backup(bk_text + "TAIL=x\n");
    // The first 1000 pairs of the file, K0 to K999, are merged; K1000 and everything after it keep
    // their old text although the backup has new values.
    EXPECT_EQ(config_restore("settings.big", nullptr, bk.c_str(), 0), 1000u);
    std::vector<std::string> lines = kt::lines_of(module_text("settings.big"));
    // 10000 numbered keys plus K1500B and TAIL.
    ASSERT_EQ(lines.size(), 10002u);
    EXPECT_EQ(lines[0], "K0=new");
    EXPECT_EQ(lines[999], "K999=new");
    EXPECT_EQ(lines[1000], "K1000=old");
    EXPECT_EQ(lines[1501], "K1500B=\"raw  line\"\r");
    EXPECT_EQ(lines[10001], "TAIL=no final line feed");
}

TEST_F(MergeTest, SurvivesHostileBackups) {
    module("settings.x", "X_A=1\nX_B=2\nX_C=3\n");
    std::string big(100 * 1024, 'v');
    std::string bk_text = "X_A=" + big + "\nnoise";
    bk_text += std::string("\0\n", 2);  // NUL: the lookup sees nothing after it
    bk_text += "X_B=9\n";
    std::string bk = backup(bk_text);
    // X_A takes the whole 100 KiB value. X_B=9 stands after the NUL and is not found, so X_B keeps
    // 2 and the count is 1.
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 1), 1u);
    EXPECT_EQ(module_text("settings.x"), "X_A=" + big + "\nX_B=2\nX_C=3\n");

    // No final line feed in the backup; a backup that is a directory.
    bk = backup("X_C=4");
    EXPECT_EQ(config_restore("settings.x", nullptr, bk.c_str(), 1), 1u);
    EXPECT_EQ(value_of(module_text("settings.x"), "X_C"), "4");
    EXPECT_EQ(config_restore("settings.x", nullptr, p("/opt").c_str(), 1), 0u);
}

TEST_F(MergeTest, ProfileFileAcceptsOnlyKnownProfiles) {
    // The file is set back to alt2 on each pass, so every accepted name, the empty one included,
    // counts as one change.
    for (const char *good : {"alt1", "alt3", ""}) {
        kt::write_file(p("/etc/settings"), "PROFILE=alt2\n");
        std::string bk = backup(std::string("PROFILE=") + good + "\n");
        EXPECT_EQ(config_restore("settings", "", bk.c_str(), 1), 1u) << good;
        EXPECT_EQ(kt::read_file(p("/etc/settings")), std::string("PROFILE=") + good + "\n");
    }
    for (const char *bad : {"../../tmp", "alt4", "ALT1", "alt1/../x", "a b"}) {
        kt::write_file(p("/etc/settings"), "PROFILE=alt2\n");
        std::string bk = backup(std::string("PROFILE=") + bad + "\n");
        EXPECT_EQ(config_restore("settings", "", bk.c_str(), 1), 0u) << bad;
        // Naming the same file by its absolute path must not get round the check on the profile
        // name.
        EXPECT_EQ(config_restore(p("/etc/settings").c_str(), nullptr, bk.c_str(), 1), 0u);
        EXPECT_EQ(kt::read_file(p("/etc/settings")), "PROFILE=alt2\n");
    }
}
