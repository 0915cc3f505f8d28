#include "core/revision/objects.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/revision/store.h"
#include "core/files.h"
#include "core/revision/sha256.h"

namespace tool::rev {

std::string hash_of(const std::string &data) {
    // The first 128 bits of the SHA-256, in hex, name an object.
    return sha256_hex(data).substr(0, 32);
}

std::string deflate(const std::string &data) {
    // An 8 KiB window and small tables: settings files are a few KiB, and
    // setting up the default 32 KiB window costs more than compressing them;
    // the fastest level: settings text compresses well at any.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 13, 6, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Failure("cannot compress a file for the revision store: out of memory");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int r = ::deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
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
    if (hash_of(data) != hash) throw Failure(path + " is damaged (its content has another hash)");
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
