// Typed values: numbers, IPv4 and IPv6 addresses and networks, masks.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "kestrel.h"
#include "support/root.h"

using kt::RootTest;

namespace {

// Both helpers work on the one file settings.v, so a test closes one stream before it asks for the
// next. A stream from with() belongs to the caller.
class ValuesTest : public RootTest {
  protected:
    // Opens a stream on a one-line file "KEY=<value>".
    FILE *with(const std::string &value) {
        module("settings.v", "KEY=" + value + "\n");
        return cfg_open("settings.v", nullptr, "r");
    }
    // What a putter writes.
    std::string written(const std::function<void(FILE *)> &put) {
        FILE *f = cfg_open("settings.v", nullptr, "w");
        put(f);
        // The putter's output may still sit in the stream's buffer, so the file is read back only
        // after the close.
        cfg_close(f);
        return module_text("settings.v");
    }
};

std::string ip6_text(const unsigned char *a) {
    char buf[INET6_ADDRSTRLEN];
    // A failed conversion gives "?", which no expected address equals. The result is copied into
    // the returned string, so nothing refers to buf afterwards.
    return inet_ntop(AF_INET6, a, buf, sizeof buf) ? buf : "?";
}

}  // namespace

// Out-of-range numbers clamp instead of wrapping: 99999999999 gives 4294967295, not its low 32
// bits, 1215752191. Digits count up to the first other character, so "12abc" is 12.
TEST_F(ValuesTest, Numbers) {
    struct {
        const char *value;
        uint32_t u;
    } cases[] = {{"42", 42},
                 {"", 0},
                 {"abc", 0},
                 {"12abc", 12},
                 {"\"7\"", 7},
                 {" 8", 8},
                 {"-1", 4294967295u},
                 {"+5", 5},
                 {"99999999999", 4294967295u},
                 {"4294967295", 4294967295u},
                 {"-99999999999", 4294967295u}};
    for (auto &c : cases) {
        FILE *f = with(c.value);
        EXPECT_EQ(cfg_get_int(f, "KEY"), c.u) << c.value;
        // The signed getter is expected to return the same 32 bits: 4294967295 reads as -1.
        EXPECT_EQ(cfg_get_ints(f, "KEY"), static_cast<int32_t>(c.u)) << c.value;
        cfg_close(f);
    }
    FILE *f = with("-5");
    EXPECT_EQ(cfg_get_ints(f, "KEY"), -5);
    EXPECT_EQ(cfg_get_int(f, "ABSENT"), 0u);
    cfg_close(f);
    EXPECT_EQ(cfg_get_int(nullptr, "KEY"), 0u);
    // The value ends at its line: the next line is not read as digits.
    module("settings.v", "KEY=\n5=x\n");
    f = cfg_open("settings.v", nullptr, "r");
    EXPECT_EQ(cfg_get_int(f, "KEY"), 0u);
    cfg_close(f);
}

// The last argument of the number putters decides only how zero is written: 0 leaves the value
// empty, 1 writes the digit. The bool putter reduces a nonzero value to 1 and does write zero.
TEST_F(ValuesTest, NumberAndBoolPutters) {
    EXPECT_EQ(written([](FILE *f) { cfg_put_int(f, "KEY", 0, 0); }), "KEY=\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_int(f, "KEY", 0, 1); }), "KEY=0\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_int(f, "KEY", 4294967295u, 0); }), "KEY=4294967295\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_ints(f, "KEY", -3, 0); }), "KEY=-3\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_ints(f, "KEY", 0, 0); }), "KEY=\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_bool(f, "KEY", 5); }), "KEY=1\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_bool(f, "KEY", 0); }), "KEY=0\n");
}

TEST_F(ValuesTest, Ipv4AddressesAndNetworks) {
    struct {
        const char *value;
        uint32_t ip;
        uint32_t net;
        uint32_t prefix;
    } cases[] = {
        {"192.168.1.1", 0xC0A80101u, 0xC0A80101u, 32},
        {"1.2.3.256", 0x01020400u, 0x01020400u, 32},
        {"10.0.0", 0, 0, 0},
        {"10.0.0.0/8", 0x0A000000u, 0x0A000000u, 8},
        {"10.1.2.3/8", 0x0A010203u, 0x0A010203u, 8},
        {"10.1.2.3/x", 0x0A010203u, 0x0A010203u, 32},
        {"10.1.2.3/40", 0x0A010203u, 0x0A010203u, 40},
        {"x", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (auto &c : cases) {
        FILE *f = with(c.value);
        EXPECT_EQ(cfg_get_ip(f, "KEY"), c.ip) << c.value;
        // No case expects 99, so a getter that leaves the prefix unwritten fails.
        uint32_t prefix = 99;
        EXPECT_EQ(cfg_get_net(f, "KEY", &prefix), c.net) << c.value;
        EXPECT_EQ(prefix, c.prefix) << c.value;
        cfg_close(f);
    }
    uint32_t prefix = 99;
    EXPECT_EQ(cfg_get_net(nullptr, "KEY", &prefix), 0u);
    EXPECT_EQ(prefix, 0u);
}

// The network putter clears host bits: /24 turns .77 into .0, and /1 keeps only the top bit, 0xC0
// & 0x80 = 128. From 32 up the suffix is dropped. The prefix, not the address, decides whether the
// value is empty, so address 0 with prefix 32 is written as 0.0.0.0.
TEST_F(ValuesTest, Ipv4Putters) {
    EXPECT_EQ(written([](FILE *f) { cfg_put_ip(f, "KEY", 0); }), "KEY=\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_ip(f, "KEY", 0xC0A80101u); }), "KEY=192.168.1.1\n");
    const uint32_t a = 0xC0A8014Du;  // 192.168.1.77
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net(f, "KEY", a, 24); }), "KEY=192.168.1.0/24\n");
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net(f, "KEY", a, 32); }), "KEY=192.168.1.77\n");
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net(f, "KEY", a, 40); }), "KEY=192.168.1.77\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_net(f, "KEY", 0, 32); }), "KEY=0.0.0.0\n");
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net(f, "KEY", a, 0); }), "KEY=\n");
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net(f, "KEY", a, 1); }), "KEY=128.0.0.0/1\n");
}

// The address getter rejects text with a slash and yields "::", while the network getter splits
// it. A bad prefix falls back to 128, but a bad address gives "::" with prefix 0.
TEST_F(ValuesTest, Ipv6AddressesAndNetworks) {
    struct {
        const char *value;
        const char *ip;
        const char *net;
        uint32_t prefix;
    } cases[] = {
        {"fe80::1", "fe80::1", "fe80::1", 128},
        {"1.2.3.4", "::", "::", 0},
        {"", "::", "::", 0},
        {"2001:db8::5/64", "::", "2001:db8::5", 64},
        {"2001:db8::5", "2001:db8::5", "2001:db8::5", 128},
        {"2001:db8::5/x", "::", "2001:db8::5", 128},
        {"nonsense/64", "::", "::", 0},
    };
    for (auto &c : cases) {
        FILE *f = with(c.value);
        unsigned char *ip = cfg_get_ip6(f, "KEY");
        // Unreadable text still yields an allocated all-zero address, which the test has to free.
        ASSERT_NE(ip, nullptr);
        EXPECT_EQ(ip6_text(ip), c.ip) << c.value;
        uint32_t prefix = 7;
        unsigned char *net = cfg_get_net6(f, "KEY", &prefix);
        ASSERT_NE(net, nullptr);
        EXPECT_EQ(ip6_text(net), c.net) << c.value;
        EXPECT_EQ(prefix, c.prefix) << c.value;
        free(ip);
        free(net);
        cfg_close(f);
    }
    unsigned char *ip = cfg_get_ip6(nullptr, "KEY");
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip6_text(ip), "::");
    free(ip);
}

TEST_F(ValuesTest, Ipv6Putters) {
    unsigned char zero[16] = {0}, a[16];
    inet_pton(AF_INET6, "fe80::1", a);
    EXPECT_EQ(written([&](FILE *f) { cfg_put_ip6(f, "KEY", zero); }), "KEY=\n");
    EXPECT_EQ(written([](FILE *f) { cfg_put_ip6(f, "KEY", nullptr); }), "KEY=\n");
    EXPECT_EQ(written([&](FILE *f) { cfg_put_ip6(f, "KEY", a); }), "KEY=fe80::1\n");

    inet_pton(AF_INET6, "2001:db8::5", a);
    // The /128 and /0 calls must come before the /64 one, which masks the caller's buffer and
    // loses the final 5.
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net6(f, "KEY", a, 128); }), "KEY=2001:db8::5\n");
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net6(f, "KEY", a, 0); }), "KEY=\n");
    EXPECT_EQ(ip6_text(a), "2001:db8::5");
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net6(f, "KEY", a, 64); }), "KEY=2001:db8::/64\n");
    EXPECT_EQ(ip6_text(a), "2001:db8::");  // masked in place
    // With prefix 128 a zero network is written out, whereas cfg_put_ip6 leaves a zero address
    // empty.
    EXPECT_EQ(written([&](FILE *f) { cfg_put_net6(f, "KEY", zero, 128); }), "KEY=::\n");
}

TEST(Ip6Mask, CreateMaskCompare) {
    unsigned char m[16];
    // The lambda captures m by reference, so each count sees the mask built last.
    auto count = [&](unsigned char v) {
        int n = 0;
        for (unsigned char b : m) n += b == v;
        return n;
    };
    ip6_mask_create(0, m);
    EXPECT_EQ(count(0), 16);
    ip6_mask_create(96, m);
    EXPECT_EQ(count(0xFF), 12);
    EXPECT_EQ(m[12], 0);
    // Lengths above 128 fill the whole mask and stop there.
    ip6_mask_create(200, m);
    EXPECT_EQ(count(0xFF), 16);
    // 65 bits are 8 full bytes plus one bit: eight 0xFF, then 0x80, then seven zeros.
    ip6_mask_create(65, m);
    EXPECT_EQ(count(0xFF), 8);
    EXPECT_EQ(m[8], 0x80);
    EXPECT_EQ(count(0), 7);
    EXPECT_EQ(ip6_mask_create(8, nullptr), nullptr);

    unsigned char a[16];
    memset(a, 0xAB, 16);
    // Twelve bits make the mask FF F0 00..., so 0xAB stays, then becomes 0xAB & 0xF0 = 0xA0, then
    // 0. The address is masked in place and returned.
    ip6_mask_create(12, m);
    EXPECT_EQ(ip6_mask_addr(a, m), a);
    EXPECT_EQ(a[0], 0xAB);
    EXPECT_EQ(a[1], 0xA0);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(ip6_mask_addr(nullptr, m), nullptr);
    EXPECT_EQ(ip6_mask_addr(a, nullptr), nullptr);

    unsigned char b[16];
    memcpy(b, a, 16);
    EXPECT_EQ(ip6_addr_equal(a, b), 1);
    // Only the lowest bit of the last byte differs, so a comparison that stops early would call
    // them equal.
    b[15] ^= 1;
    EXPECT_EQ(ip6_addr_equal(a, b), 0);
    EXPECT_EQ(ip6_addr_equal(a, nullptr), 0);
    EXPECT_EQ(ip6_addr_equal(nullptr, nullptr), 0);
}
