// Values as users give and see them: switches, choices by value or label,
// labels of stored values, secrets by name and stored Base64.
#include "core/value.h"

#include <gtest/gtest.h>

namespace {

const tool::Key &key(const char *module, const char *name) {
    static std::vector<tool::Module> modules;
    auto m = tool::find_module(module);
    if (!m) throw std::runtime_error(std::string("no module ") + module);
    modules.push_back(std::move(*m));
    const tool::Key *k = modules.back().find(name);
    if (!k) throw std::runtime_error(std::string("no key ") + name);
    return *k;
}

TEST(ValueTest, SwitchWordsInAnyCase) {
    struct {
        const char *given;
        std::optional<std::string> want;
    } cases[] = {{"on", "1"},           {"ON", "1"},          {"Yes", "1"},
                 {"true", "1"},         {"off", "0"},         {"No", "0"},
                 {"FALSE", "0"},        {"1", std::nullopt},  {"", std::nullopt},
                 {"onn", std::nullopt}, {" on", std::nullopt}};
    for (const auto &c : cases) EXPECT_EQ(tool::switch_value(c.given), c.want) << c.given;
}

TEST(ValueTest, WhichKeysAreSwitches) {
    // A list of 0 "no" and 1 "yes", and a key that means on or off.
    EXPECT_TRUE(tool::is_switch(key("eth", "ETH_BRIDGED")));
    EXPECT_TRUE(tool::is_switch(key("eth", "ETH_DHCP_POOL_ENABLED")));
    // A list of words (stored as text), and a plain number.
    EXPECT_FALSE(tool::is_switch(key("eth", "ETH_BOOTPROTO")));
    EXPECT_FALSE(tool::is_switch(key("eth", "ETH_MTU")));
}

TEST(ValueTest, StoredFormOfWhatIsGiven) {
    struct {
        const char *key, *given;
        std::optional<std::string> want;
        const char *why;
    } cases[] = {
        // A switch: its words, or the stored values themselves.
        {"ETH_BRIDGED", "on", "1", ""},
        {"ETH_BRIDGED", "No", "0", ""},
        {"ETH_BRIDGED", "1", "1", ""},
        // ... or a label of its list.
        {"ETH_BRIDGED", "yes", "1", ""},
        {"ETH_BRIDGED", "maybe", std::nullopt, "not one of its choices: 0 (no), 1 (yes)"},
        {"ETH_BRIDGED", "2", std::nullopt, "not one of its choices: 0 (no), 1 (yes)"},
        // A list of texts, by value or label; the empty value is one.
        {"ETH_MEDIA", "10BaseT-FD", "10BaseT-FD", ""},
        {"ETH_MEDIA", "100 Mbps Full Duplex", "100BaseTx-FD", ""},
        {"ETH_MEDIA", "", "", ""},
        {"ETH_MEDIA", "auto-negotiation", "", ""},
        {"ETH_BOOTPROTO", "enabled", "dhcp", ""},
        // Text lists take no switch words.
        {"ETH_BOOTPROTO", "on", std::nullopt,
         "not one of its choices: static (disabled), dhcp (enabled)"},
        // Without a list the value is taken as it is: checking it is the
        // library's part.
        {"ETH_MTU", "1400", "1400", ""},
        {"ETH_MTU", "lots", "lots", ""},
        {"ETH_DHCP_POOL_ENABLED", "TRUE", "1", ""},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_EQ(tool::stored_form(key("eth", c.key), c.given, why), c.want)
            << c.key << "=" << c.given;
        EXPECT_EQ(why, c.why) << c.key << "=" << c.given;
    }
    std::string why;
    EXPECT_FALSE(tool::stored_form(key("eth", "ETH_MEDIA"), "fast", why));
    EXPECT_EQ(why.rfind("not one of its choices: \"\" (auto-negotiation), 100BaseTx-FD (", 0), 0u)
        << why;
}

TEST(ValueTest, LabelOfAStoredValue) {
    struct {
        const char *key, *stored;
        std::optional<std::string> want;
    } cases[] = {
        {"ETH_BRIDGED", "1", "yes"},
        {"ETH_BRIDGED", "0", "no"},
        {"ETH_BRIDGED", "", "no"},  // an unset number is 0
        {"ETH_BRIDGED", "2", std::nullopt},
        {"ETH_BRIDGED", "x", std::nullopt},
        {"ETH_MEDIA", "", "auto-negotiation"},
        {"ETH_MEDIA", "10BaseT-FD", "10 Mbps Full Duplex"},
        {"ETH_MEDIA", "10baset-fd", std::nullopt},
        {"ETH_MTU", "1500", std::nullopt},  // no list
    };
    for (const auto &c : cases)
        EXPECT_EQ(tool::label_of(key("eth", c.key), c.stored), c.want) << c.key << "=" << c.stored;
}

TEST(ValueTest, SecretByTheWordsOfItsName) {
    struct {
        const char *key;
        bool secret;
    } cases[] = {
        {"PPP_PASSWORD", true},       {"ppp_password", true},
        {"APP1_PASS", true},          {"WIFI_WPAPSK1", true},
        {"IPSEC_PSK_3", true},        {"SNMP_COMMUNITY", true},
        {"SIM_PIN2", true},           {"X_PASSPHRASE", true},
        {"WEPKEY_4", true},           {"OPENVPN_PRIVKEY", true},
        {"APP_SECRET", true},         {"PASSWD", true},
        {"ETH2_LOCAL_KEY", true},     {"IPSEC_KEY_LIFE", false},
        {"KEY_TYPE", false},          {"PASSAGE", false},
        {"SPINNER", false},           {"ETH_MTU", false},
        {"COMMUNITY_NAME_LEN", true}, {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(tool::secret_by_name(c.key), c.secret) << c.key;
}

TEST(ValueTest, SecretByTheCatalogueFirst) {
    EXPECT_TRUE(tool::is_secret_key("settings.eth", "ETH2_IEEE8021X_PASSWORD"));
    EXPECT_TRUE(tool::is_secret_key("settings.eth", "ETH2_IEEE8021X_LOCAL_KEY"));
    EXPECT_FALSE(tool::is_secret_key("settings.eth", "ETH_MTU"));
    // Keys of no table, and files of no module, by their names.
    EXPECT_TRUE(tool::is_secret_key("settings.eth", "APP_PASSWORD"));
    EXPECT_TRUE(tool::is_secret_key("settings.nothing", "X_PSK"));
    EXPECT_FALSE(tool::is_secret_key("settings.nothing", "X_NAME"));
}

TEST(ValueTest, StoredBase64OfAText) {
    struct {
        const char *text;
        std::optional<std::string> want;
    } cases[] = {
        {"aGVsbG8=", "hello"},
        {"", ""},
        {"bGluZTEKbGluZTIK", "line1\nline2\n"},
        {"aGVs bG8=", std::nullopt},  // blanks: not one stored line
        {"aGVsbG8=\n", std::nullopt},
        {"AAE=", std::nullopt},  // a NUL byte: no text
        {"!!!!", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(tool::base64_decode(c.text), c.want) << c.text;
}

TEST(ValueTest, KindNames) {
    EXPECT_STREQ(tool::kind_name(CFG_STR), "str");
    EXPECT_STREQ(tool::kind_name(CFG_INT_ZERO), "int_zero");
    EXPECT_STREQ(tool::kind_name(CFG_NET6), "net6");
}

}  // namespace
