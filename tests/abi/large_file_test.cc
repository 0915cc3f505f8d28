// Large-file support: on 32-bit targets the library and the tests must be
// built with 64-bit file offsets, or files beyond 2 GiB cannot be opened or
// tested, and (under the emulator on ext4) directories list as empty.
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "heron.h"
#include "kestrel/store.h"
#include "support/root.h"

static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "tests built without _FILE_OFFSET_BITS=64");

namespace {

class LargeFile : public kt::RootTest {};

// A sparse file of 5 GiB whose first line is "A=1".
std::string sparse_file(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return std::string("open: ") + strerror(errno);
    std::string err;
    if (write(fd, "A=1\n", 4) != 4) err = std::string("write: ") + strerror(errno);
    if (err.empty() && ftruncate(fd, off_t{5} << 30) != 0)
        err = std::string("ftruncate: ") + strerror(errno);
    close(fd);
    return err;
}

TEST_F(LargeFile, FileBeyond4GiBIsSeenAndOpened) {
    std::string path = p("/big");
    std::string err = sparse_file(path);
    if (!err.empty()) GTEST_SKIP() << "filesystem has no room for a sparse 5 GiB file: " << err;

    EXPECT_EQ(file_exists(path.c_str()), 1);
    char *line = file_gets(path.c_str());
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "A=1");
    free(line);

    FILE *f = cfg_open_file(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << strerror(errno);
    EXPECT_EQ(fseeko(f, 0, SEEK_END), 0);
    EXPECT_EQ(ftello(f), off_t{5} << 30);
    cfg_close(f);
}

TEST_F(LargeFile, DirectoryListsEveryEntry) {
    // Enough entries that the listing needs several getdents calls.
    std::set<std::string> made;
    for (int i = 0; i < 300; i++) {
        std::string name = "entry-" + std::to_string(i);
        kt::write_file(p("/list/" + name), "");
        made.insert(name);
    }
    std::set<std::string> seen;
    DIR *d = opendir(p("/list").c_str());
    ASSERT_NE(d, nullptr);
    errno = 0;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) seen.insert(e->d_name);
    EXPECT_EQ(errno, 0) << strerror(errno);
    closedir(d);
    EXPECT_EQ(seen, made);
}

}  // namespace
