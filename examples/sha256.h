/* SHA-256 (FIPS 180-4), fed in pieces: the upload example's digest of an
 * image, read back from its file in a fixed buffer. */
#ifndef EXAMPLES_SHA256_H
#define EXAMPLES_SHA256_H

#include <stddef.h>
#include <stdint.h>

struct sha256 {
    uint32_t state[8];
    uint64_t length; /* bytes fed so far */
    unsigned char block[64];
    size_t held; /* bytes of `block` filled */
};

void sha256_start(struct sha256 *hash);
void sha256_feed(struct sha256 *hash, const void *bytes, size_t length);
/* The digest, as 32 bytes, or in lower-case hex, 64 characters and a NUL. */
void sha256_finish_bytes(struct sha256 *hash, unsigned char digest[32]);
void sha256_finish(struct sha256 *hash, char hex[65]);

#endif
