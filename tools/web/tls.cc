/*
 * Builds a TLS server context from PEM files, makes a self-signed P-256 pair when either file is
 * absent, and formats a certificate's SHA-256 digest as text. The three entry points share nothing
 * but the files on disk, so a caller relying on a generated pair runs ensure_self_signed before
 * the other two. Failures are thrown as std::runtime_error: those from OpenSSL go through fail,
 * which adds the library's queued reason, and those from system calls add strerror.
 */
#include "tls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace web {

namespace {

// Takes the oldest error in OpenSSL's per-thread queue, usually the root cause, and drops the rest
// so that a later failure does not report a stale one. An empty queue gives 0, hence "unknown
// error".
std::string ssl_error() {
    unsigned long e = ERR_get_error();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return e ? buf : "unknown error";
}

[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error(what + ": " + ssl_error());
}

// The free function is a template argument, so the deleter holds no state. It must return void,
// which BIO_free_all does and BIO_free does not.
template <class T, void (*F)(T *)>
struct Free {
    void operator()(T *p) const { F(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Free<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;

std::string pem_of(const std::function<int(BIO *)> &write) {
    Bio b(BIO_new(BIO_s_mem()));
    if (!b || write(b.get()) != 1) fail("cannot write PEM");
    char *data = nullptr;
    long n = BIO_get_mem_data(b.get(), &data);
    // data points into the BIO's own memory, so the text is copied out before b is destroyed on
    // return.
    return std::string(data, static_cast<size_t>(n));
}

// Writes text to path with mode 0600 through a temporary file renamed in
// place, synced: the file is whole or absent.
void write_private(const std::string &path, const std::string &text) {
    std::string tmp = path + ".tmp";
    // The mode given here counts only when the file is created, and the umask can narrow it; a
    // leftover temporary file keeps its old mode until the fchmod below. O_NOFOLLOW refuses a
    // symbolic link at this name.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + tmp + ": " + strerror(errno));
    size_t off = 0;
    while (off < text.size()) {
        // write may take only part of the text, so the loop goes on from off. A return of 0 sets
        // no errno and is reported as EIO.
        ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            close(fd);
            unlink(tmp.c_str());
            throw std::runtime_error("cannot write " + tmp + ": " + strerror(e));
        }
        off += static_cast<size_t>(n);
    }
    // The order matters: the data is flushed before the rename, so the final name does not come to
    // point at contents still unwritten.
    if (fchmod(fd, 0600) != 0 || fsync(fd) != 0 || close(fd) != 0 ||
        rename(tmp.c_str(), path.c_str()) != 0) {
        // errno is saved first because unlink may change it.
        int e = errno;
        unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + path + ": " + strerror(e));
    }
}

// Makes each leading part of the path in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips
// the empty part before a leading slash. Directories that exist already keep their mode.
void make_dirs(const std::string &dir) {
    for (size_t i = 1; i <= dir.size(); i++) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string d = dir.substr(0, i);
        if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make " + d + ": " + strerror(errno));
    }
}

}  // namespace

// The caller owns the returned context and releases it with SSL_CTX_free.
SSL_CTX *tls_context(const std::string &cert_file, const std::string &key_file) {
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) fail("cannot make a TLS context");
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(
        ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // SSL_write may return after sending part of the data, and a retry may pass the same bytes
    // from another address, as happens when a buffer is reallocated between calls.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1) {
        SSL_CTX_free(ctx);
        fail("cannot use the certificate " + cert_file);
    }
    // The certificate is loaded first so that the key can be checked against it; a key of another
    // pair fails here and not at the first handshake.
    if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        fail("cannot use the key " + key_file);
    }
    return ctx;
}

void ensure_self_signed(const std::string &cert_file, const std::string &key_file,
                        const std::string &host) {
    // If just one file exists both are made anew, since a new key would not match an old
    // certificate.
    if (access(cert_file.c_str(), F_OK) == 0 && access(key_file.c_str(), F_OK) == 0) return;
    make_dirs(cert_file.substr(0, cert_file.rfind('/')));
    make_dirs(key_file.substr(0, key_file.rfind('/')));
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) fail("cannot make a key");
    Cert cert(X509_new());
    if (!cert) fail("cannot make a certificate");
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("no random bytes");
    // Clearing the top bit keeps the DER integer positive within 16 bytes; otherwise a leading
    // zero byte would be added.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // Version 2 stands for X.509 v3, as the field counts from zero; extensions need it. Validity
    // starts an hour ago, so a client whose clock is up to an hour slow still accepts the
    // certificate.
    bool ok = bn && X509_set_version(cert.get(), 2) == 1 &&
              BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) &&
              X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) &&
              X509_set_pubkey(cert.get(), key.get()) == 1;
    BN_free(bn);
    if (!ok) fail("cannot make a certificate");
    // This pointer belongs to cert, so the entries below change the subject in place. Using the
    // same name as issuer is what marks the certificate as self-issued.
    X509_NAME *name = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("kestrel"), -1, -1,
                                   0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(host.c_str()), -1, -1,
                                   0) != 1 ||
        X509_set_issuer_name(cert.get(), name) != 1)
        fail("cannot name the certificate");
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    // host must be an IP address: OpenSSL cannot parse "IP:" followed by a host name, and the loop
    // below then throws.
    const std::pair<int, std::string> exts[] = {
        {NID_subject_alt_name, "IP:" + host},
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature"},
        {NID_ext_key_usage, "serverAuth"},
    };
    for (const auto &[nid, value] : exts) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        if (!ext || X509_add_ext(cert.get(), ext, -1) != 1) {
            X509_EXTENSION_free(ext);
            fail("cannot add " + value + " to the certificate");
        }
        // X509_add_ext stores a copy, so the extension is freed here as well as on failure.
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the names, dates and extensions set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) fail("cannot sign the certificate");
    // Both texts are produced before either file is written, so an encoding failure leaves the
    // disk untouched.
    std::string key_pem = pem_of([&](BIO *b) {
        return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    std::string cert_pem = pem_of([&](BIO *b) { return PEM_write_bio_X509(b, cert.get()); });
    // The key first: a certificate on its own would be of no use.
    write_private(key_file, key_pem);
    OPENSSL_cleanse(key_pem.data(), key_pem.size());
    write_private(cert_file, cert_pem);
}

std::string fingerprint(const std::string &cert_file) {
    FILE *f = fopen(cert_file.c_str(), "re");
    if (!f) throw std::runtime_error("cannot read " + cert_file + ": " + strerror(errno));
    // Reads the first certificate in the file, which in a chain file is the server's own.
    Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    fclose(f);
    if (!cert) fail("cannot read the certificate " + cert_file);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (X509_digest(cert.get(), EVP_sha256(), md, &n) != 1) fail("cannot hash the certificate");
    std::string out;
    // Room for a colon, two hex digits and the terminating zero. The 32 bytes of SHA-256 come out
    // as 95 characters.
    char buf[4];
    for (unsigned i = 0; i < n; i++) {
        snprintf(buf, sizeof buf, "%s%02X", i ? ":" : "", md[i]);
        out += buf;
    }
    return out;
}

}  // namespace web
