// Every module of the catalogue, walked: what cfg_save writes for a record
// loaded from no file and for one loaded from a file with a distinct value
// for every key, compared with the module's listing in
// tests/golden/<name>.txt (tests/support/golden.h). A change of a table (a
// key renamed, moved, added or dropped, a value or an absent value written
// in another form) shows as a change of its listing.
//
// After a deliberate change of a table, write the listings anew and review
// the difference:
//   KESTREL_GOLDEN_WRITE=1 build/tests/kestrel_tests --gtest_filter='*GoldenTest*'
//   git diff tests/golden
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/golden.h"
#include "support/root.h"

namespace {

class GoldenTest : public kt::RootTest,
                   public ::testing::WithParamInterface<const cfg_catalogue_entry *> {};

TEST_P(GoldenTest, SavedLinesMatchTheListing) {
    const cfg_catalogue_entry &m = *GetParam();
    const std::string path = kt::golden_path(m.name);
    const std::string listing = kt::listing_of(m);
    const char *write = getenv("KESTREL_GOLDEN_WRITE");
    if (write && *write == '1') {
        kt::write_file(path, listing);
        GTEST_SKIP() << "wrote " << path;
    }
    ASSERT_TRUE(kt::exists(path)) << "no listing for " << m.name << " (see the top of this file)";
    const std::vector<std::string> want = kt::lines_of(kt::read_file(path));
    const std::vector<std::string> got = kt::lines_of(listing);
    // Line by line, so a failure names the first line that differs.
    for (size_t i = 0; i < want.size() && i < got.size(); i++)
        ASSERT_EQ(got[i], want[i]) << m.file << ": line " << i + 1 << " of " << path;
    EXPECT_EQ(got.size(), want.size()) << m.file;
    // Both parts hold a line for every key.
    EXPECT_EQ(kt::golden_lines(m.name, kt::kFromNothing).size(),
              kt::golden_lines(m.name, kt::kDistinct).size());
    EXPECT_FALSE(kt::golden_lines(m.name, kt::kDistinct).empty());
}

std::vector<const cfg_catalogue_entry *> tabled_modules() {
    std::vector<const cfg_catalogue_entry *> out;
    for (const cfg_catalogue_entry *e = CFG_CATALOGUE; e->file; e++)
        if (e->table) out.push_back(e);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, GoldenTest, ::testing::ValuesIn(tabled_modules()),
                         [](const ::testing::TestParamInfo<const cfg_catalogue_entry *> &info) {
                             return std::string(info.param->name);
                         });

// Every listing belongs to a module with a table: none is left over from a
// module that was removed.
TEST(GoldenListings, EachNamesAModuleWithATable) {
    std::vector<std::string> files;
    if (DIR *d = opendir(KESTREL_GOLDEN_DIR)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files.size(), tabled_modules().size());
    for (const std::string &f : files) {
        ASSERT_GT(f.size(), 4u) << f;
        const std::string name = f.substr(0, f.size() - 4);
        const cfg_catalogue_entry *e = cfg_catalogue_find(name.c_str());
        EXPECT_TRUE(e && e->table && f.substr(f.size() - 4) == ".txt") << f;
    }
}

}  // namespace
