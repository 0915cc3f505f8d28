/*
 * Keeps the sign-in state of the page in memory. A caller reaches a signed-in session either by
 * redeeming the one-time token or by fetching a form id with its MAC and passing both to sign_in;
 * both paths end in add_locked, which issues a fresh id and CSRF token that find later looks up.
 * Form sessions are checked by recomputing the MAC, so they take no room in the session map.
 * LoginLimiter is separate: callers ask wait before a password attempt and report the outcome
 * afterwards. Each class guards its map with its own mutex, and the _locked helpers expect it to
 * be held.
 */
#include "session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <stdexcept>

namespace web {

std::string random_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    // OPENSSL_cleanse is used since a plain memset of a dying buffer may be optimized away.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads a.size() bytes from both sides, so the lengths must match first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

std::string hex_of(const unsigned char *bytes, size_t n) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

// Seconds of the steady clock: a form session's issue time in its id.
uint64_t seconds_of(Clock::time_point t) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

}  // namespace

Sessions::Sessions(Clock::duration idle, size_t max_sessions) : idle_(idle), max_(max_sessions) {
    if (RAND_bytes(key_, sizeof key_) != 1) throw std::runtime_error("no random bytes");
}

Sessions::~Sessions() { OPENSSL_cleanse(key_, sizeof key_); }

std::string Sessions::issue_login_token() {
    std::lock_guard<std::mutex> lock(mutex_);
    login_token_ = random_token();
    return *login_token_;
}

std::optional<std::string> Sessions::redeem_login_token(std::string_view token) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!login_token_ || !same_secret(*login_token_, token)) return std::nullopt;
    // Spent under the same lock as the comparison, so two simultaneous requests cannot both redeem
    // it. A wrong guess leaves the token usable.
    login_token_.reset();
    return add_locked();
}

std::string Sessions::open_anonymous() {
    char t[17];
    snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(seconds_of(Clock::now())));
    // 16 hex digits of time plus the last 48 of a random token give 64, the length anonymous_valid
    // requires.
    return std::string(t) + random_token().substr(16);
}

std::string Sessions::anonymous_csrf(std::string_view id) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (!HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char *>(id.data()),
              id.size(), mac, &len))
        throw std::runtime_error("cannot compute a MAC");
    return hex_of(mac, len);
}

bool Sessions::anonymous_valid(std::string_view id, std::string_view csrf) const {
    // Must precede stoull, which throws on text that is no number and would accept a sign or
    // leading blanks. Sixteen hex digits always fit in 64 bits.
    if (id.size() != 64 || id.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    uint64_t issued = std::stoull(std::string(id.substr(0, 16)), nullptr, 16);
    uint64_t now = seconds_of(Clock::now());
    uint64_t idle =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(idle_).count());
    // Testing issued > now first keeps the unsigned subtraction from wrapping around.
    if (issued > now || now - issued > idle) return false;
    return same_secret(anonymous_csrf(id), csrf);
}

std::optional<std::string> Sessions::sign_in(std::string_view id, std::string_view csrf) {
    // Needs no lock: the check reads only key_ and idle_, which stay as the constructor set them.
    if (!anonymous_valid(id, csrf)) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    return add_locked();
}

std::optional<Sessions::View> Sessions::find(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::time_point now = Clock::now();
    // Expiry runs before the lookup, so a request arriving too late cannot revive an idle session
    // by refreshing it.
    expire_locked(now);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    it->second.used = now;
    return View{true, it->second.csrf};
}

void Sessions::close(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) sessions_.erase(it);
}

std::string Sessions::add_locked() {
    Clock::time_point now = Clock::now();
    expire_locked(now);
    // Full: the least recently used signed-in session gives way (only a
    // sign-in makes one, so only those who know the secret push one out).
    while (sessions_.size() >= max_) {
        auto victim = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->second.used < victim->second.used) victim = it;
        sessions_.erase(victim);
    }
    std::string id = random_token();
    sessions_[id] = Session{random_token(), now};
    return id;
}

void Sessions::expire_locked(Clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = now - it->second.used > idle_ ? sessions_.erase(it) : std::next(it);
}

Clock::duration LoginLimiter::wait(const std::string &addr, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = by_address_.find(addr);
    // Asking neither counts as an attempt nor creates a record; an unknown address may try at
    // once.
    if (it == by_address_.end() || it->second.next <= now) return Clock::duration::zero();
    return it->second.next - now;
}

void LoginLimiter::failed(const std::string &addr, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Done before the record is taken, because eviction could otherwise erase the entry r refers
    // to.
    forget_locked(now);
    Record &r = by_address_[addr];
    r.failures++;
    r.last = now;
    if (r.failures <= free_) {
        r.next = now;
        return;
    }
    Clock::duration d = first_;
    // With 5 free attempts, 15 s first and 15 min longest, failure 6 waits 15 s, failure 7 30 s
    // and failure 11 480 s; failure 12 reaches 960 s and is cut to 900 s. Stopping once d reaches
    // longest_ also keeps the doubling from overflowing after many failures.
    for (unsigned i = free_ + 1; i < r.failures && d < longest_; i++) d *= 2;
    r.next = now + std::min(d, longest_);
}

void LoginLimiter::succeeded(const std::string &addr) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Dropping the whole record gives the address its free attempts back.
    by_address_.erase(addr);
}

void LoginLimiter::forget_locked(Clock::time_point now) {
    // Quiet for twice the longest wait: the address starts afresh.
    for (auto it = by_address_.begin(); it != by_address_.end();)
        it = now - it->second.last > 2 * longest_ ? by_address_.erase(it) : std::next(it);
    // Still full: the address quiet for longest gives way.
    while (by_address_.size() >= max_) {
        auto oldest = by_address_.begin();
        for (auto it = by_address_.begin(); it != by_address_.end(); ++it)
            if (it->second.last < oldest->second.last) oldest = it;
        by_address_.erase(oldest);
    }
}

}  // namespace web
