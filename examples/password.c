#include "examples/password.h"

#include "examples/sha256.h"

#include <stdlib.h>
#include <string.h>

enum {
    SALT_MAX = 16,         /* longer salts are cut to this, as crypt(3) does */
    ROUNDS_DEFAULT = 5000, /* without "rounds=N$" */
    ROUNDS_MIN = 1000,     /* what crypt(3) clamps a given count to */
    ROUNDS_MAX = 999999999,
    HASH_CHARACTERS = 43 /* 32 bytes in crypt's base-64 */
};

/* `length` bytes taken from `digest` over and over. */
static void feed_repeated(struct sha256 *hash, const unsigned char digest[32], size_t length) {
    for (; length > 32; length -= 32) {
        sha256_feed(hash, digest, 32);
    }
    sha256_feed(hash, digest, length);
}

/* The SHA-256 crypt of `password` with `salt` and `rounds`, as its 43
 * characters, after the scheme's own steps (U. Drepper, "Unix crypt using
 * SHA-256 and SHA-512"). */
static void hash_password(const char *password, const char *salt, size_t salt_length,
                          unsigned long rounds, char out[HASH_CHARACTERS + 1]) {
    const size_t length = strlen(password);
    struct sha256 hash;
    unsigned char alternate[32], intermediate[32], p_bytes[32], s_bytes[32];

    sha256_start(&hash);
    sha256_feed(&hash, password, length);
    sha256_feed(&hash, salt, salt_length);
    sha256_feed(&hash, password, length);
    sha256_finish_bytes(&hash, alternate);

    sha256_start(&hash);
    sha256_feed(&hash, password, length);
    sha256_feed(&hash, salt, salt_length);
    feed_repeated(&hash, alternate, length);
    for (size_t bits = length; bits > 0; bits >>= 1) {
        if (bits & 1) {
            sha256_feed(&hash, alternate, 32);
        } else {
            sha256_feed(&hash, password, length);
        }
    }
    sha256_finish_bytes(&hash, intermediate);

    sha256_start(&hash);
    for (size_t i = 0; i < length; ++i) {
        sha256_feed(&hash, password, length);
    }
    sha256_finish_bytes(&hash, p_bytes);
    sha256_start(&hash);
    for (size_t i = 0; i < 16u + intermediate[0]; ++i) {
        sha256_feed(&hash, salt, salt_length);
    }
    sha256_finish_bytes(&hash, s_bytes);

    for (unsigned long round = 0; round < rounds; ++round) {
        sha256_start(&hash);
        if (round & 1) {
            feed_repeated(&hash, p_bytes, length);
        } else {
            sha256_feed(&hash, intermediate, 32);
        }
        if (round % 3 != 0) {
            feed_repeated(&hash, s_bytes, salt_length);
        }
        if (round % 7 != 0) {
            feed_repeated(&hash, p_bytes, length);
        }
        if (round & 1) {
            sha256_feed(&hash, intermediate, 32);
        } else {
            feed_repeated(&hash, p_bytes, length);
        }
        sha256_finish_bytes(&hash, intermediate);
    }

    /* crypt's base 64, over the bytes in the scheme's order, three at a time. */
    static const char digits[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static const unsigned char order[11][3] = {{0, 10, 20}, {21, 1, 11}, {12, 22, 2}, {3, 13, 23},
                                               {24, 4, 14}, {15, 25, 5}, {6, 16, 26}, {27, 7, 17},
                                               {18, 28, 8}, {9, 19, 29}, {32, 31, 30}};
    const unsigned char *c = intermediate;
    size_t at = 0;
    for (int group = 0; group < 11; ++group) {
        const unsigned first = order[group][0] == 32 ? 0 : c[order[group][0]];
        unsigned long word = (unsigned long)first << 16 | (unsigned long)c[order[group][1]] << 8 |
                             c[order[group][2]];
        for (int n = group == 10 ? 3 : 4; n > 0; --n, word >>= 6) {
            out[at++] = digits[word & 0x3f];
        }
    }
    out[at] = '\0';
}

int password_matches(const char *password, const char *stored) {
    if (strncmp(stored, "$5$", 3) != 0) {
        return 0;
    }
    const char *salt = stored + 3;
    unsigned long rounds = ROUNDS_DEFAULT;
    if (strncmp(salt, "rounds=", 7) == 0) {
        char *end;
        rounds = strtoul(salt + 7, &end, 10);
        if (end == salt + 7 || *end != '$') {
            return 0;
        }
        rounds = rounds < ROUNDS_MIN ? ROUNDS_MIN : rounds > ROUNDS_MAX ? ROUNDS_MAX : rounds;
        salt = end + 1;
    }
    const char *dollar = strchr(salt, '$');
    if (dollar == NULL || strlen(dollar + 1) != HASH_CHARACTERS) {
        return 0;
    }
    size_t salt_length = (size_t)(dollar - salt);
    salt_length = salt_length > SALT_MAX ? SALT_MAX : salt_length;
    char hashed[HASH_CHARACTERS + 1];
    hash_password(password, salt, salt_length, rounds, hashed);
    /* Every byte compared whatever the first difference, so that the time
     * taken tells nothing of how much of the hash matched. */
    unsigned char difference = 0;
    for (int i = 0; i < HASH_CHARACTERS; ++i) {
        difference |= (unsigned char)(hashed[i] ^ dollar[1 + i]);
    }
    return difference == 0;
}
