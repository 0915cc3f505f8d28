/*
 * The cipher of encrypted backups, for programs that write them (the kestrel
 * tool's backup): the format of "openssl enc -aes-256-cbc -md sha256 -salt"
 * before its Base64, the form complete_restore() decrypts. libcrypto is
 * loaded when the first text is ciphered, not when the process starts.
 * Results and ownership follow common.h.
 */
#ifndef KESTREL_CIPHER_H
#define KESTREL_CIPHER_H

#include "kestrel/common.h"

KESTREL_BEGIN_DECL

/* Encrypts plain (len bytes) with password and a fresh random salt: 0 with
 * *out newly allocated ("Salted__", the 8 bytes of salt, the cipher text;
 * *out_len bytes); ELIBACC when libcrypto cannot be loaded
 * (cfg_cipher_library_error() says why); EIO when no random salt could be
 * had or the cipher refused; ENOMEM. *out is NULL on a failure. */
KESTREL_API int cfg_cipher_encrypt(const char *plain, size_t len, const char *password, char **out,
                                   size_t *out_len);

/* Why libcrypto could not be loaded, as one line naming the library; ""
 * when it loads. Newly allocated (NULL with errno ENOMEM). */
KESTREL_API char *cfg_cipher_library_error(void);

KESTREL_END_DECL

#endif
