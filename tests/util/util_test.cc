// The helper layer: number parsers, Base64 and the atomic replacement with
// its options.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/root.h"
#include "util/base64.h"
#include "util/file.h"
#include "util/number.h"
#include "util/text.h"

// Only the replacement test uses the temporary root; the other two work purely in memory.
class UtilTest : public kt::RootTest {};

TEST_F(UtilTest, StrictAndLenientNumbers) {
    // A value field counts only where its ok flag is true, so the zeros in rejected rows are mere
    // fillers.
    struct row {
        const char *text;
        bool strict_ok;
        uint32_t strict;
        bool lenient_ok;
        uint32_t lenient;
    };
    const row rows[] = {
        {"0", true, 0, true, 0},
        {"4294967295", true, 4294967295u, true, 4294967295u},
        {"4294967296", false, 0, true, 4294967295u},  // the lenient one saturates
        {"99999999999999999999", false, 0, true, 4294967295u},
        {"-1", false, 0, true, 4294967295u},  // negated modulo 2^32
        {" 12", false, 0, true, 12},
        {"+7", false, 0, true, 7},
        {"12x", false, 0, true, 12},
        {"", false, 0, false, 0},
        {"x", false, 0, false, 0},
    };
    // Each text runs through both parsers: "12x" must fail the strict one, which wants a number
    // and nothing else, while the lenient one stops at the x and yields 12.
    for (const row &r : rows) {
        uint32_t v = 0;
        EXPECT_EQ(kst::parse_u32(r.text, v), r.strict_ok) << r.text;
        if (r.strict_ok) {
            EXPECT_EQ(v, r.strict) << r.text;
        }
        const char *p = r.text;
        // Cleared again so that a value left by the strict parser cannot make the lenient check
        // pass.
        v = 0;
        EXPECT_EQ(kst::scan_u32(p, r.text + strlen(r.text), v), r.lenient_ok) << r.text;
        if (r.lenient_ok) {
            EXPECT_EQ(v, r.lenient) << r.text;
        }
    }
}

TEST_F(UtilTest, Base64RoundTripAndRejects) {
    std::string all;
    // All 256 byte values put zero bytes and bytes above 127 through the codec. As 256 is 85 * 3 +
    // 1, the text also ends in a one-byte group.
    for (int i = 0; i < 256; i++) all += static_cast<char>(i);
    std::string out;
    // Lengths 0, 1 and 2 cover no output, two padding characters and one.
    for (const std::string &s : {std::string(), std::string("a"), std::string("ab"), all}) {
        std::string enc = kst::base64_encode(s);
        EXPECT_EQ(enc.find('\n'), std::string::npos);
        ASSERT_TRUE(kst::base64_decode(enc, out)) << enc;
        EXPECT_EQ(out, s);
    }
    EXPECT_EQ(kst::base64_encode("kestrel"), "a2VzdHJlbA==");
    ASSERT_TRUE(kst::base64_decode("a2Vz\ndHJl\nbA==\n", out));  // in lines
    EXPECT_EQ(out, "kestrel");
    // One character outside the alphabet fails the whole decode, and out must come back empty
    // instead of keeping the earlier "kestrel" or a partial result.
    EXPECT_FALSE(kst::base64_decode("a2V*dHJlbA==", out));
    EXPECT_EQ(out, "");
}

TEST_F(UtilTest, AtomicReplaceOptions) {
    const std::string f = p("/etc/file"), other = p("/etc/other"), link = p("/etc/link");
    kt::write_file(f, "old\n", 0640);
    kt::write_file(other, "other\n", 0600);
    ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);

    // Equal content: nothing written (same file).
    ino_t ino = kt::inode_of(f);
    EXPECT_EQ(kst::atomic_replace(f, "old\n"), 0);
    // Writing a new file and renaming it would have changed the inode.
    EXPECT_EQ(kt::inode_of(f), ino);
    // Kept mode by default, a given one otherwise.
    EXPECT_EQ(kst::atomic_replace(f, "new\n"), 0);
    EXPECT_EQ(kt::read_file(f), "new\n");
    EXPECT_EQ(kt::mode_of(f), 0640u);
    kst::replace_options o;
    o.mode = 0600;
    // With keep_mode left on, the file's present 0640 would win over the mode given here.
    o.keep_mode = false;
    EXPECT_EQ(kst::atomic_replace(f, "newer\n", o), 0);
    EXPECT_EQ(kt::mode_of(f), 0600u);
    // A link is followed (its target replaced, the link stays) or refused.
    EXPECT_EQ(kst::atomic_replace(link, "through\n"), 0);
    EXPECT_EQ(kt::read_file(other), "through\n");
    struct stat st;
    // lstat reports on the link itself; stat would follow it, and the S_ISLNK check could never
    // hold.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    kst::replace_options nofollow;
    nofollow.follow_links = false;
    EXPECT_EQ(kst::atomic_replace(link, "refused\n", nofollow), ELOOP);
    EXPECT_EQ(kt::read_file(other), "through\n");
    // An open directory names the target's place.
    kst::unique_fd dir(open(p("/etc").c_str(), O_RDONLY | O_DIRECTORY));
    kst::replace_options at;
    at.dir_fd = dir.get();
    EXPECT_EQ(kst::atomic_replace(p("/etc/made"), "made\n", at), 0);
    EXPECT_EQ(kt::read_file(p("/etc/made")), "made\n");
    // There was no earlier file to take a mode from, and the options name none, so the default of
    // 0644 applies.
    EXPECT_EQ(kt::mode_of(p("/etc/made")), 0644u);
    // A given owner, and failures that leave everything as it was.
    if (geteuid() == 0) {
        kst::replace_options own;
        own.set_owner = true;
        own.uid = 1234;
        own.gid = 2345;
        EXPECT_EQ(kst::atomic_replace(f, "owned\n", own), 0);
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
    EXPECT_EQ(kst::atomic_replace(p("/nodir/x"), "x\n"), ENOENT);
    EXPECT_EQ(kst::atomic_replace(p("/etc"), "x\n"), EISDIR);
    // The file now holds "newer", or "owned" when run as root. Counting lines gives 1 for both, so
    // the check does not depend on the user.
    EXPECT_EQ(kt::lines_of(kt::read_file(f)).size(), 1u);
    // No temporary file is left anywhere.
    EXPECT_EQ(system(("test -z \"$(ls -A '" + p("/etc") + "' | grep '^\\.kst-')\"").c_str()), 0);
}
