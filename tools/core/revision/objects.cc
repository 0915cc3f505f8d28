#include "core/revision/objects.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/revision/siphash.h"
#include "core/revision/store.h"
#include "core/files.h"
#include "core/revision/sha256.h"

namespace tool::rev {

std::string hash_of(const std::string &data) {
    // The first 128 bits of the SHA-256, in hex, name an object.
    return sha256_hex(data).substr(0, 32);
}

namespace {

constexpr size_t kKeySize = 16;

// How the store of one root names its objects, taken again whenever its
// key file is not the one seen last (a long-lived process, such as the
// page, outlives stores begun or removed by other processes).
struct Naming {
    std::string dir;  // the store it was taken from
    bool keyed = false;
    bool unsaved = false;  // a key made now, not yet in the store
    unsigned char key[kKeySize] = {};
    struct stat seen{};  // the key file as last taken
    bool seen_file = false;

    void take(const std::string &store) {
        const std::string path = store + "/key";
        std::string text;
        seen_file = look(path, seen);
        if (tool::read_file(path, text)) {
            if (text.size() != kKeySize) {
                explicit_bzero(text.data(), text.size());
                dir.clear();
                throw Failure(path + " is damaged (not a key)");
            }
            memcpy(key, text.data(), kKeySize);
            explicit_bzero(text.data(), text.size());
            keyed = true, unsaved = false;
        } else if (errno != ENOENT) {
            dir.clear();
            throw Failure("cannot read " + path + ": " + strerror(errno ? errno : EIO));
        } else if (!numbers().empty()) {
            keyed = unsaved = false;  // a store begun before keys
        } else if (!(unsaved && dir == store)) {
            make_key(path);
            keyed = unsaved = true;
        }
        dir = store;
    }

    // Whether the key file is as when last taken.
    bool current(const std::string &store) const {
        if (dir != store) return false;
        struct stat st;
        const bool there = look(store + "/key", st);
        if (there != seen_file) return false;
        return !there || (st.st_ino == seen.st_ino && st.st_dev == seen.st_dev &&
                          st.st_size == seen.st_size &&
                          st.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
                          st.st_mtim.tv_nsec == seen.st_mtim.tv_nsec);
    }

    static bool look(const std::string &path, struct stat &st) {
        if (stat(path.c_str(), &st) == 0) return true;
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw Failure("cannot look at " + path + ": " + strerror(errno));
    }

    void make_key(const std::string &path) {
        size_t got = 0;
        while (got < kKeySize) {
            ssize_t n = getrandom(key + got, kKeySize - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw Failure("cannot make " + path + ": " + strerror(n < 0 ? errno : EIO));
            got += static_cast<size_t>(n);
        }
    }
};

Naming &naming_state() {
    static Naming n;
    return n;
}

Naming &naming() {
    Naming &n = naming_state();
    const std::string store = store_dir();
    if (!n.current(store)) n.take(store);
    return n;
}

}  // namespace

std::string object_name(const std::string &data) {
    const Naming &n = naming();
    if (!n.keyed) return hash_of(data);
    unsigned char h[16];
    siphash128(n.key, data.data(), data.size(), h);
    static const char digits[] = "0123456789abcdef";
    std::string out(32, '\0');
    for (size_t i = 0; i < sizeof h; i++) {
        out[2 * i] = digits[h[i] >> 4];
        out[2 * i + 1] = digits[h[i] & 15];
    }
    return out;
}

std::optional<std::string> begin_naming() {
    Naming &n = naming_state();
    n.take(store_dir());
    if (!n.unsaved) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(n.key), kKeySize);
}

namespace {

// One compressing stream for the whole process, reset for each object:
// setting one up (its window and tables) costs more than a settings file's
// compression. An 8 KiB window and 2 K hash chains, since settings files
// are a few KiB (more chains cost more to clear for each object and find
// no more); the fastest level, since settings text compresses well at any
// (the levels above it cost more and save a few per cent).
struct Deflater {
    z_stream z{};
    bool ready = false;
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    z_stream &get() {
        if (!ready) {
            z = z_stream{};
            if (deflateInit2(&z, 1, Z_DEFLATED, 13, 4, Z_DEFAULT_STRATEGY) != Z_OK)
                throw Failure("cannot compress a file for the revision store: out of memory");
            ready = true;
        } else if (deflateReset(&z) != Z_OK) {
            throw Failure("cannot compress a file for the revision store");
        }
        return z;
    }
};

}  // namespace

std::string deflate(const std::string &data) {
    static Deflater d;
    z_stream &z = d.get();
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int r = ::deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    if (r != Z_STREAM_END) throw Failure("cannot compress a file for the revision store");
    return out;
}

std::string inflate(const std::string &packed, const std::string &what) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw Failure("cannot read " + what + ": out of memory");
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    char buf[16384];
    int r;
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        r = ::inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.append(buf, sizeof buf - z.avail_out);
    } while (r != Z_STREAM_END);
    inflateEnd(&z);
    if (r != Z_STREAM_END) throw Failure(what + " is damaged");
    return out;
}

std::string object_path(const std::string &hash) { return objects_dir() + "/" + hash; }

std::string read_object(const std::string &hash) {
    const std::string path = object_path(hash);
    std::string packed;
    if (!tool::read_file(path, packed))
        throw Failure("cannot read " + path + ": " + strerror(errno ? errno : EIO));
    std::string data = inflate(packed, path);
    if (object_name(data) != hash) throw Failure(path + " is damaged (its content has another hash)");
    return data;
}

bool have_object(const std::string &hash) {
    struct stat st;
    if (stat(object_path(hash).c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    throw Failure("cannot look at " + object_path(hash) + ": " + strerror(errno));
}

}  // namespace tool::rev

namespace tool::rev {

size_t stored_size(const std::string &hash) {
    struct stat st;
    if (stat(object_path(hash).c_str(), &st) != 0)
        throw Failure("cannot look at " + object_path(hash) + ": " + strerror(errno));
    return static_cast<size_t>(st.st_size);
}

}  // namespace tool::rev
