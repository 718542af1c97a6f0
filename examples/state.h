/* What the examples keep between requests: the demo account, the sessions
 * and the settings, as files of one folder, each saved atomically. */
#ifndef EXAMPLES_STATE_H
#define EXAMPLES_STATE_H

#include <stddef.h>

enum {
    SESSION_TOKEN_LENGTH = 64, /* 32 random bytes in lower-case hex */
    SESSION_SECONDS = 3600     /* a session unused this long has expired */
};

/* The folder: set at configure time (CGI_EXAMPLES_STATE_DIR), unless the web
 * server's configuration names another in the variable CGI_EXAMPLES_STATE,
 * as `make serve` and the tests do for their scratch folders. */
const char *state_folder(void);

/* Writes `length` bytes as the file `name` of the folder (a name such as
 * "settings" or "sessions/TOKEN") so that a reader sees the old file or the
 * new one whole, never a part: a temporary file beside it, written, synced,
 * then renamed over it, and the folder synced. Returns 0, or -1 with errno
 * set, leaving no file behind. */
int state_save(const char *name, const char *bytes, size_t length);

/* Whether `password` is the demo account's for `user`, compared in constant
 * time against a salted hash as /etc/shadow keeps it. */
int account_matches(const char *user, const char *password);

/* Starts a session: a token of getrandom(2)'s bytes, saved as a file of the
 * folder. Returns 0 with the token in `token`, or -1. */
int session_start(char token[SESSION_TOKEN_LENGTH + 1]);

/* Whether `token` (from the client: untrusted) names a session that has not
 * expired. Only a token of exactly SESSION_TOKEN_LENGTH hex digits is ever
 * looked for as a file. Using a session renews it. */
int session_valid(const char *token);

/* Ends the session `token`, when it names one. */
void session_end(const char *token);

#endif
