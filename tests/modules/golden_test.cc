// Every module of the catalogue, walked: the lines cfg_save writes for a
// record of distinct values (loaded from a file with a distinct value for
// every key), compared with the module's listing in tests/golden/<name>.txt.
// A change of a table (a key renamed, moved, added or dropped, a value
// written in another form) shows as a change of its listing.
//
// After a deliberate change of a table, write the listings anew and review
// the difference:
//   KESTREL_GOLDEN_WRITE=1 build/tests/kestrel_tests --gtest_filter='*GoldenTest*'
//   git diff tests/golden
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel.h"
#include "support/module_checks.h"

namespace {

class GoldenTest : public kt::RootTest,
                   public ::testing::WithParamInterface<const cfg_catalogue_entry *> {};

std::vector<std::string> listings() {
    std::vector<std::string> out;
    if (DIR *d = opendir(KESTREL_GOLDEN_DIR)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string golden_path(const cfg_catalogue_entry &m) {
    return std::string(KESTREL_GOLDEN_DIR) + "/" + m.name + ".txt";
}

TEST_P(GoldenTest, SavedDistinctValuesMatchTheListing) {
    const cfg_catalogue_entry &m = *GetParam();
    const std::string path = kt::module_path(m.file);
    kt::write_file(path, kt::distinct_file(m.table));
    kt::Record r(m.record_size);
    cfg_load(m.file, m.table, r.get());
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(cfg_save(m.file, m.table, r.get()), 1);
    kt::free_record(m.table, r.get());
    const std::string saved = kt::read_file(path);
    ASSERT_FALSE(saved.empty());

    const char *write = getenv("KESTREL_GOLDEN_WRITE");
    if (write && *write == '1') {
        kt::write_file(golden_path(m), saved);
        GTEST_SKIP() << "wrote " << golden_path(m);
    }
    ASSERT_TRUE(kt::exists(golden_path(m)))
        << "no listing for " << m.name << " (see the top of this file)";
    const std::vector<std::string> want = kt::lines_of(kt::read_file(golden_path(m)));
    const std::vector<std::string> got = kt::lines_of(saved);
    // Line by line, so a failure names the first line that differs.
    for (size_t i = 0; i < want.size() && i < got.size(); i++)
        ASSERT_EQ(got[i], want[i]) << m.file << " line " << i + 1;
    EXPECT_EQ(got.size(), want.size()) << m.file;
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

// Every listing belongs to a module with a table (none is left over from
// a module that was removed).
TEST(GoldenListings, EachNamesAModuleWithATable) {
    const std::vector<std::string> files = listings();
    EXPECT_EQ(files.size(), tabled_modules().size());
    for (const std::string &f : files) {
        ASSERT_GT(f.size(), 4u);
        const std::string name = f.substr(0, f.size() - 4);
        const cfg_catalogue_entry *e = cfg_catalogue_find(name.c_str());
        EXPECT_TRUE(e && e->table && f.substr(f.size() - 4) == ".txt") << f;
    }
}

}  // namespace
