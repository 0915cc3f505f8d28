// The sign-in failure limit, with the times given.
#include <gtest/gtest.h>

#include "session.h"

namespace {

using std::chrono::seconds;
using web::Clock;

TEST(LoginLimiter, WaitsGrowPerAddressAndOthersAreNotHeldUp) {
    web::LoginLimiter limit(2, seconds(10), seconds(60), 3);
    Clock::time_point t{};
    const std::string a = "192.0.2.7", b = "192.0.2.8";
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(limit.wait(a, t), Clock::duration::zero()) << i;
        limit.failed(a, t);
    }
    EXPECT_EQ(limit.wait(a, t), Clock::duration::zero()) << "the free attempts";
    // Each failure past the free ones doubles the wait, up to the longest.
    seconds want[] = {seconds(10), seconds(20), seconds(40), seconds(60), seconds(60)};
    for (seconds w : want) {
        limit.failed(a, t);
        EXPECT_EQ(limit.wait(a, t), w);
        EXPECT_EQ(limit.wait(b, t), Clock::duration::zero()) << "another address";
        t += w;
        EXPECT_EQ(limit.wait(a, t), Clock::duration::zero());
    }
    // The right password clears the address.
    limit.failed(b, t);
    limit.succeeded(a);
    limit.failed(a, t);
    EXPECT_EQ(limit.wait(a, t), Clock::duration::zero());
    // Quiet long enough, an address is forgotten; a full table lets the
    // quietest go.
    for (int i = 0; i < 5; i++) limit.failed(b, t);
    EXPECT_GT(limit.wait(b, t), Clock::duration::zero());
    t += seconds(121);
    limit.failed("192.0.2.9", t);
    EXPECT_EQ(limit.wait(b, t), Clock::duration::zero());
}

TEST(Sessions, FormSessionsKeepNoStateAndCannotBeForged) {
    web::Sessions s(std::chrono::minutes(30), 2);
    std::string form = s.open_anonymous();
    std::string csrf = s.anonymous_csrf(form);
    // Thousands of forms later the first still signs in.
    for (int i = 0; i < 5000; i++) s.open_anonymous();
    EXPECT_FALSE(s.anonymous_valid(form, std::string(64, '0')));
    std::string forged = form;
    forged[40] = forged[40] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(s.anonymous_valid(forged, csrf));
    EXPECT_FALSE(s.anonymous_valid(form.substr(1), csrf));
    web::Sessions other;
    EXPECT_FALSE(other.anonymous_valid(form, csrf)) << "a form of another server";
    auto id = s.sign_in(form, csrf);
    ASSERT_TRUE(id);
    EXPECT_NE(*id, form);
    EXPECT_TRUE(s.find(*id));
    EXPECT_FALSE(s.find(form)) << "a form session is no session";
}

}  // namespace
