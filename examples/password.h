/* Passwords kept as /etc/shadow keeps them: "$5$SALT$HASH", the SHA-256
 * scheme of crypt(3), which `openssl passwd -5` and `mkpasswd -m sha-256`
 * write. Written here, since the C library need not have crypt(3) (Debian's
 * musl has none). */
#ifndef EXAMPLES_PASSWORD_H
#define EXAMPLES_PASSWORD_H

/* Whether `password` hashes, with the salt and rounds of `stored`, to
 * `stored`'s hash; the two hashes compared in constant time. A `stored` of
 * another form never matches. */
int password_matches(const char *password, const char *stored);

#endif
