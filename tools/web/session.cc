/*
 * Holds sessions, the login token and recent password failures in memory, so a restart forgets
 * them all. Public methods of both classes take their object's mutex, and the helpers ending in
 * _locked rely on it being held. New sessions all come from add_locked(), which first drops
 * expired ones and makes room.
 */
#include "session.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace web {

std::string random_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        // High half first: byte 0xa7 becomes "a7".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must match first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Sessions::Sessions(Clock::duration idle, size_t max_sessions) : idle_(idle), max_(max_sessions) {}

std::string Sessions::issue_login_token() {
    std::lock_guard<std::mutex> lock(mutex_);
    login_token_ = random_token();
    return *login_token_;
}

std::optional<std::string> Sessions::redeem_login_token(std::string_view token) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!login_token_ || !same_secret(*login_token_, token)) return std::nullopt;
    // Cleared under the same lock as the comparison, so two requests at once cannot both use the
    // token. A wrong guess leaves it valid.
    login_token_.reset();
    return add_locked(true);
}

std::string Sessions::open_anonymous() {
    std::lock_guard<std::mutex> lock(mutex_);
    return add_locked(false);
}

std::optional<std::string> Sessions::sign_in(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    // Erased before adding, so a full table need not give up another session.
    sessions_.erase(it);
    return add_locked(true);
}

std::optional<Sessions::View> Sessions::find(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::time_point now = Clock::now();
    // Expiry runs first; otherwise the refresh below would revive a session past its idle limit.
    expire_locked(now);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    it->second.used = now;
    return View{it->second.signed_in, it->second.csrf};
}

void Sessions::close(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) sessions_.erase(it);
}

std::string Sessions::add_locked(bool signed_in) {
    Clock::time_point now = Clock::now();
    expire_locked(now);
    // Full: the least recently used session gives way, anonymous ones first.
    while (sessions_.size() >= max_) {
        // With a signed-in session used at 1 and anonymous ones at 5 and 7, the one at 5 goes.
        auto victim = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            bool older = it->second.used < victim->second.used;
            if ((!it->second.signed_in && victim->second.signed_in) ||
                (it->second.signed_in == victim->second.signed_in && older))
                victim = it;
        }
        sessions_.erase(victim);
    }
    std::string id = random_token();
    sessions_[id] = Session{signed_in, random_token(), now};
    return id;
}

void Sessions::expire_locked(Clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = now - it->second.used > idle_ ? sessions_.erase(it) : std::next(it);
}

bool LoginLimiter::allowed() {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_old_locked(Clock::now());
    unsigned n = 0;
    // With 5 attempts a minute, failures at 0, 10, 20, 30 and 40 s block until just after 60 s,
    // when the first drops out.
    for (auto &[t, c] : failures_) n += c;
    return n < attempts_;
}

void LoginLimiter::failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::time_point now = Clock::now();
    drop_old_locked(now);
    failures_[now]++;
}

void LoginLimiter::drop_old_locked(Clock::time_point now) {
    // The map is ordered by time, so the first recent entry ends the search.
    while (!failures_.empty() && now - failures_.begin()->first > window_)
        failures_.erase(failures_.begin());
}

}  // namespace web
