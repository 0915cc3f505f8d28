// The page's TLS: a server context from a certificate and key in PEM
// files, and a self-signed pair for a router that was given none.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace web {

// A TLS 1.2+ server context with the certificate (chain) and key of the
// files. Throws std::runtime_error naming the file and the reason.
SSL_CTX *tls_context(const std::string &cert_file, const std::string &key_file);

// Makes a self-signed certificate for host (an address: the subject's name
// and an IP address of its alternative names) with a new P-256 key, valid
// ten years, into the two files (mode 0600, written whole or not at all),
// unless both exist already. Throws std::runtime_error with the reason.
void ensure_self_signed(const std::string &cert_file, const std::string &key_file,
                        const std::string &host);

// The SHA-256 fingerprint of the certificate file, as "AB:CD:...", for
// the operator to compare with what the browser shows.
std::string fingerprint(const std::string &cert_file);

}  // namespace web
