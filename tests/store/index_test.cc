// The indexed lookup against a plain scan written from the file format's
// rules, over generated contents and keys.
#include <cstdlib>
#include <cstring>
#include <random>

#include "kestrel.h"
#include "store/internal.h"
#include "support/root.h"

using IndexTest = kt::RootTest;

namespace {

// The lookup rules, spelled out directly: a line starts at the content's
// start or after a line feed; the key matches ignoring ASCII case when an
// "=" follows it; the first such line wins; the content ends at its first
// NUL; an opening quote is skipped; the value ends at LF, CR or the end, or
// before the last quote of that stretch.
bool oracle(const std::string &content_in, const std::string &key, std::string &value) {
    std::string content = content_in.substr(0, content_in.find('\0'));
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    size_t pos = 0;
    while (true) {
        bool match = content.size() - pos > key.size() && content[pos + key.size()] == '=';
        for (size_t i = 0; match && i < key.size(); i++)
            match = lower(content[pos + i]) == lower(key[i]);
        if (match) {
            size_t s = pos + key.size() + 1;
            if (s < content.size() && content[s] == '"') s++;
            size_t e = s;
            while (e < content.size() && content[e] != '\n' && content[e] != '\r') e++;
            size_t q = content.rfind('"', e == 0 ? 0 : e - 1);
            if (e > s && q != std::string::npos && q >= s) e = q;
            value = content.substr(s, e - s);
            return true;
        }
        size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) return false;
        pos = nl + 1;
    }
}

std::string random_content(std::mt19937 &rng) {
    static const char *pieces[] = {"A", "a", "AB", "ab",   "A_B", "b",   "KEY", "key2",
                                   "=", "=", "=",  "\"",   "\r",  "\n",  "\n",  "\n",
                                   " ", "x", "1",  "\r\n", "==",  "\"\""};
    std::string s;
    std::uniform_int_distribution<int> len(0, 400), pick(0, sizeof pieces / sizeof *pieces - 1),
        rare(0, 200);
    int n = len(rng);
    for (int i = 0; i < n; i++) {
        if (rare(rng) == 0)
            s += '\0';
        else if (rare(rng) == 1)
            s += std::string(5000, 'L');
        else
            s += pieces[pick(rng)];
    }
    return s;
}

}  // namespace

TEST_F(IndexTest, IndexedLookupEqualsTheScan) {
    static const char *keys[] = {"A", "a",   "AB",   "ab",  "A_B", "B",   "KEY", "KEY2", "key",
                                 "",  "A=B", "A\nB", "A\r", "x",   "ABC", "=",   "\""};
    std::mt19937 rng(12345);
    std::string path = p("/etc/settings.idx");
    int indexed = 0;
    for (int trial = 0; trial < 3000; trial++) {
        std::string content = random_content(rng);
        kt::write_file(path, content);
        FILE *f = cfg_open_file(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        for (const char *key : keys) {
            std::string want;
            bool found = oracle(content, key, want);
            const char *v = nullptr;
            size_t n = 0;
            int got = cfg_find(f, key, &v, &n);
            ASSERT_EQ(got, found ? 1 : 0) << "trial " << trial << " key [" << key << "]";
            if (found) {
                ASSERT_EQ(std::string(v, n), want) << "trial " << trial << " key " << key;
            }
        }
        indexed += kst::content_indexed(f);
        cfg_close(f);
    }
    // Most contents are large enough to be indexed; small ones are scanned.
    EXPECT_GT(indexed, 1500);
    EXPECT_LT(indexed, 3000);
}

// Many keys: the index answers every one of them, first line winning.
TEST_F(IndexTest, IndexAnswersLargeFilesWithDuplicates) {
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "K" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    for (int i = 0; i < 5000; i += 7) text += "k" + std::to_string(i) + "=late\n";
    module("settings.big", text);
    FILE *f = cfg_open("settings.big", nullptr, "r");
    for (int i = 0; i < 5000; i++) {
        std::string key = "K" + std::to_string(i), want = "v" + std::to_string(i);
        char *v = cfg_get_str(f, key.c_str());
        ASSERT_EQ(want, v);
        free(v);
    }
    EXPECT_EQ(cfg_get_str_null(f, "K5000"), nullptr);
    cfg_close(f);
}

// A key too long for the index's slots: the content is answered by the
// scan, every key alike, the long one too.
TEST_F(IndexTest, KeyTooLongForTheIndexIsFoundByTheScan) {
    const std::string huge(70000, 'H');
    std::string text;
    for (int i = 0; i < 50; i++) text += "K" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    text += huge + "=far\n";
    module("settings.huge", text);
    FILE *f = cfg_open("settings.huge", nullptr, "r");
    char *v = cfg_get_str(f, "k49");
    EXPECT_STREQ(v, "v49");
    free(v);
    v = cfg_get_str(f, huge.c_str());
    EXPECT_STREQ(v, "far");
    free(v);
    EXPECT_FALSE(kst::content_indexed(f));
    cfg_close(f);
}
