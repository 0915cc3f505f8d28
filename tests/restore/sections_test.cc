// Rebuilding a script from its backup section.
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "restore/restore_fixture.h"

using kt::dir_entries;
using kt::logged;
using kt::stat_of;

class SectionTest : public kt::RestoreTest {};

TEST_F(SectionTest, CompareAndRewrite) {
    const std::string script = p("/etc/rc.d/rc.local");
    struct row {
        const char *file;  // nullptr: no file
        std::string backup;
        int result;
        const char *after;  // nullptr: file absent afterwards
    };
    const row rows[] = {
        // No section: nothing happens, whatever the file.
        {"old\n", "IP_UP=x\n", 0, "old\n"},
        {nullptr, "OTHER=1\n", 0, nullptr},
        // Equal lines, the last one with or without its line feed.
        {"a\nb\n", "STARTUP=a\nX=1\nSTARTUP=b\n", 0, "a\nb\n"},
        {"a\nb", "STARTUP=a\nSTARTUP=b\r\n", 0, "a\nb"},
        // The text after the first "=" is taken as it is; lower-case key.
        {"echo a=b\n", "startup=echo a=b\n", 0, "echo a=b\n"},
        {"x\n", "StartUp=echo \"a b\" = c\n", 1, "echo \"a b\" = c\n"},
        // One line more in the file, even an empty one, differs.
        {"a\n\n", "STARTUP=a\n", 1, "a\n"},
        {"a\nb\n", "STARTUP=a\n", 1, "a\n"},
        {"a\n", "STARTUP=a\nSTARTUP=\n", 1, "a\n\n"},
        // CR LF in the file always differs.
        {"a\r\n", "STARTUP=a\r\n", 1, "a\n"},
        // A missing file is created; an empty value is an empty line.
        {nullptr, "STARTUP=\n", 1, "\n"},
        // NUL in a backup line ends it; no final line feed.
        {"old\n", std::string("STARTUP=ab\0cd\nSTARTUP=z", 23), 1, "ab\nz\n"},
    };
    for (const row &r : rows) {
        unlink(script.c_str());
        if (r.file) kt::write_file(script, r.file, 0750);
        std::string bk = backup(r.backup);
        ino_t before = kt::inode_of(script);
        EXPECT_EQ(section_restore("rc.d/rc.local", nullptr, bk.c_str(), "STARTUP"), r.result)
            << r.backup;
        if (r.after) {
            EXPECT_EQ(kt::read_file(script), r.after) << r.backup;
            if (r.file) {
                EXPECT_EQ(kt::mode_of(script), 0750u) << r.backup;
                if (r.result == 0) {
                    EXPECT_EQ(kt::inode_of(script), before) << r.backup;
                }
            } else {
                EXPECT_EQ(kt::mode_of(script), 0640u) << r.backup;
            }
        } else {
            EXPECT_FALSE(kt::exists(script)) << r.backup;
        }
    }
}

TEST_F(SectionTest, HostileSizes) {
    std::string big(100 * 1024, 's');
    std::string bk_text;
    for (int i = 0; i < 10000; i++) bk_text += "IP_UP=line " + std::to_string(i) + "\n";
    bk_text += "IP_UP=" + big + "\n";
    std::string bk = backup(bk_text);
    kt::mkdirs(p("/etc/scripts"));
    EXPECT_EQ(section_restore("scripts/ip-up.local", nullptr, bk.c_str(), "IP_UP"), 1);
    std::vector<std::string> lines = kt::lines_of(kt::read_file(p("/etc/scripts/ip-up.local")));
    ASSERT_EQ(lines.size(), 10001u);
    EXPECT_EQ(lines[9999], "line 9999");
    EXPECT_EQ(lines[10000], big);
    EXPECT_EQ(section_restore("scripts/ip-up.local", nullptr, bk.c_str(), "IP_UP"), 0);
}

TEST_F(SectionTest, UnwritableCountsAndKeepsNothingHalfDone) {
    // The profile directory lacks scripts/: the open fails, the result is 1.
    std::string bk = backup("IPSEC_UP=echo up\n");
    EXPECT_EQ(section_restore("scripts/ipsec1-up.local", nullptr, bk.c_str(), "IPSEC_UP"), 1);
    EXPECT_FALSE(kt::exists(p("/etc/scripts/ipsec1-up.local")));
    // Absent backup: 0.
    EXPECT_EQ(section_restore("rc.d/rc.local", nullptr, p("/none").c_str(), "STARTUP"), 0);
}
