// What show presents of a module file: values decoded, labelled, flagged
// and masked.
#include "core/view.h"

#include <gtest/gtest.h>

#include "support/root.h"

namespace {

using ViewTest = kt::RootTest;

const tool::Shown &find(const std::vector<tool::Shown> &shown, const std::string &key) {
    for (const tool::Shown &s : shown)
        if (s.key == key) return s;
    throw std::runtime_error("not shown: " + key);
}

TEST_F(ViewTest, OneLineEscapesControlCharacters) {
    struct {
        const char *in, *want;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a\nb", "a\\nb"},
        {"\r\t", "\\r\\t"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays as it is
        {"back\\slash", "back\\slash"},
    };
    for (const auto &c : cases) EXPECT_EQ(tool::one_line(c.in), c.want) << c.in;
}

TEST_F(ViewTest, SecretsAreMaskedUnlessAskedFor) {
    auto m = tool::find_module("eth");
    ASSERT_TRUE(m);
    module("settings.eth",
           "ETH_MTU=1400\n"
           "ETH2_IEEE8021X_PASSWORD=hunter2\n"
           "ETH_IEEE8021X_PASSWORD=\n"
           "ETH2_IEEE8021X_LOCAL_KEY=aGVsbG8=\n"  // Base64 and secret
           "APP_PASSWORD=app secret\n"            // no key of the table: by its name
           "APP_NAME=visible\n");
    struct {
        const char *key;
        const char *hidden, *shown;  // without and with secrets
        bool known;
    } cases[] = {
        {"ETH_MTU", "1400", "1400", true},
        {"ETH2_IEEE8021X_PASSWORD", "********", "hunter2", true},
        {"ETH_IEEE8021X_PASSWORD", "", "", true},  // nothing to hide
        {"ETH2_IEEE8021X_LOCAL_KEY", "********", "hello", true},
        {"APP_PASSWORD", "********", "app secret", false},
        {"APP_NAME", "visible", "visible", false},
    };
    const auto hidden = tool::shown_values(*m, false), shown = tool::shown_values(*m, true);
    for (const auto &c : cases) {
        const tool::Shown &h = find(hidden, c.key), &s = find(shown, c.key);
        EXPECT_EQ(h.value, c.hidden) << c.key;
        EXPECT_EQ(h.masked, std::string(c.hidden) != c.shown) << c.key;
        EXPECT_EQ(s.value, c.shown) << c.key;
        EXPECT_FALSE(s.masked) << c.key;
        EXPECT_EQ(h.known, c.known) << c.key;
    }
    // Every key of the table, then the two the table does not have.
    EXPECT_EQ(hidden.size(), m->keys.size() + 2);
    EXPECT_EQ(hidden[hidden.size() - 2].key, "APP_PASSWORD");
    EXPECT_EQ(hidden.back().key, "APP_NAME");
}

TEST_F(ViewTest, Base64FieldsLabelsAndFlags) {
    auto m = tool::find_module("eth");
    ASSERT_TRUE(m);
    module("settings.eth",
           "ETH_IEEE8021X_CA_CERT=MIIAAA==\n"      // binary: 4 bytes
           "ETH2_IEEE8021X_CA_CERT=not base64!\n"  // kept, flagged
           "ETH_IEEE8021X_LOCAL_CERT=bGluZQo=\n"   // "line\n"
           "ETH_BRIDGED=1\n"
           "ETH_MEDIA=fast\n");
    const auto shown = tool::shown_values(*m, true);
    const tool::Shown &bin = find(shown, "ETH_IEEE8021X_CA_CERT");
    EXPECT_TRUE(bin.binary);
    EXPECT_EQ(bin.bytes, 4u);
    EXPECT_EQ(bin.value, "binary, 4 bytes");
    const tool::Shown &bad = find(shown, "ETH2_IEEE8021X_CA_CERT");
    EXPECT_TRUE(bad.bad_base64);
    EXPECT_EQ(bad.value, "not base64!");
    EXPECT_EQ(find(shown, "ETH_IEEE8021X_LOCAL_CERT").value, "line\n");
    const tool::Shown &bridged = find(shown, "ETH_BRIDGED");
    EXPECT_TRUE(bridged.listed);
    EXPECT_EQ(bridged.label, std::optional<std::string>("yes"));
    EXPECT_EQ(bridged.kind, "int_zero");
    // A value outside its list: listed without a label, and not flagged a
    // second time by the check that says the same.
    const tool::Shown &media = find(shown, "ETH_MEDIA");
    EXPECT_TRUE(media.listed);
    EXPECT_FALSE(media.label);
    EXPECT_TRUE(media.problems.empty()) << media.problems.front();
    // Unset and outside no list: not listed.
    EXPECT_FALSE(find(shown, "ETH_MTU").listed);
}

TEST_F(ViewTest, RawValuesOfAFileWithoutATable) {
    const cfg_catalogue_entry *e = nullptr;
    for (const cfg_catalogue_entry *c = CFG_CATALOGUE; c->file; c++)
        if (!c->table) e = c;
    if (!e) GTEST_SKIP() << "every module has a table";
    tool::Module m = tool::make_module(*e);
    module(e->file, "A_PSK=shared\nA_NAME=x\n");
    const auto hidden = tool::raw_values(m, false);
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_EQ(hidden[0].key, "A_PSK");
    EXPECT_EQ(hidden[0].value, "********");
    EXPECT_EQ(hidden[1].value, "x");
    EXPECT_EQ(tool::raw_values(m, true)[0].value, "shared");
}

}  // namespace
