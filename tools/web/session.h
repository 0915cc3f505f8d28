// Sessions of the page: the one-time login token, session cookies with
// their CSRF tokens, and the limit on failed password attempts.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// 32 random bytes from the system's generator as 64 hex digits. Throws
// std::runtime_error when the generator fails.
std::string random_token();

// Compares two secrets in time that depends only on their lengths.
bool same_secret(std::string_view a, std::string_view b);

using Clock = std::chrono::steady_clock;

// Session ids map to their CSRF token. A session is "signed in" once the
// login token or the password was given. The password form's session is
// kept nowhere: its id carries its time, its CSRF token is a MAC of the id
// under a key of this process, so no number of forms fetched can push out
// another one (or a signed-in session). Thread-safe.
class Sessions {
  public:
    explicit Sessions(Clock::duration idle = std::chrono::minutes(30), size_t max_sessions = 16);
    ~Sessions();

    // Makes a new one-time login token (the previous one stops working).
    std::string issue_login_token();
    // Trades the login token for a new signed-in session: its id, or
    // nullopt when the token is wrong or was used already.
    std::optional<std::string> redeem_login_token(std::string_view token);

    // The password form's session id, and the CSRF token that goes with it.
    std::string open_anonymous();
    std::string anonymous_csrf(std::string_view id) const;
    // True for a form session id of this process, not older than the idle
    // time, with its own CSRF token.
    bool anonymous_valid(std::string_view id, std::string_view csrf) const;
    // A new signed-in session for the form's id (a new id: no fixation of
    // one handed out before the password was given). nullopt when the form
    // is not valid.
    std::optional<std::string> sign_in(std::string_view id, std::string_view csrf);

    struct View {
        bool signed_in;
        std::string csrf;
    };
    // The live signed-in session of the id (refreshing its idle time), or
    // nullopt.
    std::optional<View> find(std::string_view id);
    void close(std::string_view id);

  private:
    struct Session {
        std::string csrf;
        Clock::time_point used;
    };
    std::string add_locked();
    void expire_locked(Clock::time_point now);

    std::mutex mutex_;
    Clock::duration idle_;
    size_t max_;
    unsigned char key_[32];  // for the form sessions' MACs
    std::map<std::string, Session, std::less<>> sessions_;
    std::optional<std::string> login_token_;
};

// Failed password sign-ins, counted per client address: the first few
// are free, then each next attempt from that address waits twice as long
// as the one before (up to a longest wait). An address that stays quiet
// long enough is forgotten; the right password from one address is never
// held up by failures from another. Thread-safe; times are given.
class LoginLimiter {
  public:
    LoginLimiter(unsigned free_attempts = 3, Clock::duration first = std::chrono::seconds(1),
                 Clock::duration longest = std::chrono::minutes(5), size_t max_addresses = 1024)
        : free_(free_attempts), first_(first), longest_(longest), max_(max_addresses) {}
    // Zero when addr may try now, else how long it has to wait still.
    Clock::duration wait(const std::string &addr, Clock::time_point now);
    void failed(const std::string &addr, Clock::time_point now);
    void succeeded(const std::string &addr);

  private:
    struct Record {
        unsigned failures = 0;
        Clock::time_point next, last;
    };
    void forget_locked(Clock::time_point now);
    std::mutex mutex_;
    unsigned free_;
    Clock::duration first_, longest_;
    size_t max_;
    std::map<std::string, Record> by_address_;
};

}  // namespace web
