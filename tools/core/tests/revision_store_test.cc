// The revision store's own files as text: the header that listing reads,
// and the live marks every change reads; both read back exactly, including
// the JSON form of older stores, and a damaged one is named.
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/revision/live.h"
#include "core/revision/store.h"
#include "support/root.h"

namespace {

using tool::rev::State;

class RevisionStoreTest : public kt::RootTest {};

// A file that exists, with uid 0 and gid 7: two different numbers, so that the owner and the group
// can be told apart.
State state(const char *hash, size_t stored, mode_t mode) {
    return {true, hash, stored, mode, 0, 7};
}

TEST_F(RevisionStoreTest, HeaderReadsBackAsWritten) {
    tool::rev::Header h;
    h.number = 12;
    h.time = 1798600000;
    // Tabs separate the fields of a header line and line feeds end it, so a tab here, and the line
    // feed, backslash and trailing tab in the command below, come back intact only if the writer
    // escapes them and the reader undoes it.
    h.who = "web 10.0.0.2 session a\tb";
    h.kind = "batch";
    h.command = "batch -\nwith a \\ and a tab\t";  // whatever the command held
    h.files.push_back({"/etc/settings.eth",
                       state("0123456789abcdef0123456789abcdef", 890, 0644),
                       state("fedcba9876543210fedcba9876543210", 900, 0600),
                       {"ETH_MTU", "ETH_GATEWAY"},
                       2});
    // A default State means there is no file on that side: this one was created by the change, and
    // the next one, with its after left empty, was removed. The blank in the next path must not
    // split it.
    h.files.push_back({"/etc/settings.new", {}, state("00", 1, 0640), {}, 0});
    h.files.push_back({"/var/data/authorized_keys/x y", state("11", 5, 0600), {}, {}, 0});

    const tool::rev::Header r = tool::rev::header_from(tool::rev::header_text(h), "header");
    EXPECT_EQ(r.number, h.number);
    EXPECT_EQ(r.time, h.time);
    EXPECT_EQ(r.who, h.who);
    EXPECT_EQ(r.kind, h.kind);
    EXPECT_EQ(r.command, h.command);
    ASSERT_EQ(r.files.size(), h.files.size());
    for (size_t i = 0; i < h.files.size(); i++) {
        EXPECT_EQ(r.files[i].path, h.files[i].path);
        EXPECT_TRUE(r.files[i].before == h.files[i].before) << i;
        // The stored size is compared by itself, so this check does not hinge on what the == of
        // State covers.
        EXPECT_EQ(r.files[i].before.stored, h.files[i].before.stored) << i;
        EXPECT_TRUE(r.files[i].after == h.files[i].after) << i;
        EXPECT_EQ(r.files[i].keys, h.files[i].keys) << i;
        EXPECT_EQ(r.files[i].key_count, h.files[i].key_count) << i;
    }
}

TEST_F(RevisionStoreTest, HeaderOfAnOlderStoreAndDamagedHeaders) {
    // The JSON form has null for a file that was not there, which must read as exists being false,
    // and gives the mode in decimal: 420 is 6*64 + 4*8 + 4, the 0644 expected below.
    const tool::rev::Header old = tool::rev::header_from(
        R"({"command":"set eth ETH_MTU=1400","files":[{"after":{"gid":0,"hash":"aa","mode":420,)"
        R"("stored":9,"uid":0},"before":null,"key_count":1,"keys":["ETH_MTU"],)"
        R"("path":"/etc/settings.eth"}],"kind":"set","number":3,"time":5,"who":"root"})",
        "old");
    EXPECT_EQ(old.number, 3u);
    EXPECT_EQ(old.command, "set eth ETH_MTU=1400");
    ASSERT_EQ(old.files.size(), 1u);
    EXPECT_FALSE(old.files[0].before.exists);
    EXPECT_EQ(old.files[0].after.mode, 0644u);

    tool::rev::Header h;
    h.number = 1;
    h.kind = "set";
    const std::string good = tool::rev::header_text(h);
    // In turn: the last byte missing, the text cut at "kind", a before line with no file it could
    // belong to, a file line with a word as its last field, a line of an unknown name, and JSON
    // that is never closed.
    for (const std::string &bad :
         {good.substr(0, good.size() - 1), good.substr(0, good.find("kind")), good + "before\t-\n",
          good + "file\t/etc/x\tmany\n", good + "colour\tblue\n", std::string("{")})
        EXPECT_THROW(tool::rev::header_from(bad, "the header"), tool::Failure) << bad;
}

TEST_F(RevisionStoreTest, LiveMarksReadBackAsWritten) {
    // read_live() takes no path and looks under the library's root, so that root has to be the one
    // p() writes to below.
    cfg_root_set(root().c_str());
    tool::rev::LiveMarks l;
    l.modules["eth"].revision = 4;
    l.modules["eth"].files["/etc/settings.eth"] = state("ab", 30, 0644);
    // A file recorded as absent is still an entry: the at() on it further down throws if writing
    // or reading drops it.
    l.modules["wifi_ap"].files["/etc/settings.wifi_ap"] = State{};
    // One module may stand under several marks, as eth does under 0 and 4.
    l.marks[0] = {"eth", "wifi_ap"};
    l.marks[4] = {"eth"};
    kt::write_file(p("/var/data/kestrel/revisions/live"), tool::rev::live_text(l), 0600);

    const tool::rev::LiveMarks r = tool::rev::read_live();
    EXPECT_TRUE(r.found);
    ASSERT_EQ(r.modules.size(), 2u);
    EXPECT_EQ(r.modules.at("eth").revision, 4u);
    EXPECT_TRUE(r.modules.at("eth").files.at("/etc/settings.eth") ==
                l.modules["eth"].files["/etc/settings.eth"]);
    EXPECT_FALSE(r.modules.at("wifi_ap").files.at("/etc/settings.wifi_ap").exists);
    EXPECT_EQ(r.marks, l.marks);

    // The JSON of older stores, and a damaged file.
    kt::write_file(
        p("/var/data/kestrel/revisions/live"),
        R"({"marks":{"2":["eth"]},"modules":{"eth":{"files":{"/etc/settings.eth":null},"revision":2}}})",
        0600);
    // JSON object keys are strings, so "2" has to become the number 2 to be found here.
    EXPECT_EQ(tool::rev::read_live().marks.at(2), std::vector<std::string>{"eth"});
    kt::write_file(p("/var/data/kestrel/revisions/live"), "kestrel-live 1\n  - /etc/x\n", 0600);
    // A first line in the expected form is not enough: damage below it must throw instead of
    // giving back empty marks, which a caller could take for a store that has none.
    EXPECT_THROW(tool::rev::read_live(), tool::Failure);
}

}  // namespace
