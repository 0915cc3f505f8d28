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
// login token or the password was given; before that it only carries the
// CSRF token of the login form. Thread-safe.
class Sessions {
  public:
    explicit Sessions(Clock::duration idle = std::chrono::minutes(30), size_t max_sessions = 16);

    // Makes a new one-time login token (the previous one stops working).
    std::string issue_login_token();
    // Trades the login token for a new signed-in session: its id, or
    // nullopt when the token is wrong or was used already.
    std::optional<std::string> redeem_login_token(std::string_view token);

    // A new session that is not signed in yet (the password form's).
    std::string open_anonymous();
    // Replaces the session id by a new, signed-in one (no fixation of an id
    // handed out before the password was given). nullopt when unknown.
    std::optional<std::string> sign_in(std::string_view id);

    struct View {
        bool signed_in;
        std::string csrf;
    };
    // The live session of the id (refreshing its idle time), or nullopt.
    std::optional<View> find(std::string_view id);
    void close(std::string_view id);

  private:
    struct Session {
        bool signed_in;
        std::string csrf;
        Clock::time_point used;
    };
    std::string add_locked(bool signed_in);
    void expire_locked(Clock::time_point now);

    std::mutex mutex_;
    Clock::duration idle_;
    size_t max_;
    std::map<std::string, Session, std::less<>> sessions_;
    std::optional<std::string> login_token_;
};

// Allows at most `attempts` failed logins within `window`, counted for the
// whole server (an attacker may come from many addresses). Thread-safe.
class LoginLimiter {
  public:
    LoginLimiter(unsigned attempts, Clock::duration window)
        : attempts_(attempts), window_(window) {}
    bool allowed();
    void failed();

  private:
    std::mutex mutex_;
    unsigned attempts_;
    Clock::duration window_;
    std::map<Clock::time_point, unsigned> failures_;
    void drop_old_locked(Clock::time_point now);
};

}  // namespace web
