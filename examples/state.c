/*
 * Keeps the examples' state as files under one folder, taken from CGI_EXAMPLES_STATE when it is an
 * absolute path and from the build-time default otherwise. state_save writes a mkstemp temporary
 * in full, fsyncs it, renames it over the target, then fsyncs the folder. Each session is a file
 * under sessions/ named by 64 hex digits from getrandom. session_valid checks the token's form
 * before touching the disk, deletes a file older than SESSION_SECONDS and touches a live one, so
 * the hour counts from its last use. Account checks hash against one fixed SHA-256 crypt entry.
 */
#define _GNU_SOURCE
#include "examples/state.h"

#include "examples/password.h"

#include "cgi/cgi.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef CGI_EXAMPLES_STATE_DIR
#define CGI_EXAMPLES_STATE_DIR "/var/lib/cgi-handler/examples"
#endif

/* The demo account: user "admin", password "admin". Only its hash is kept,
 * as /etc/shadow keeps one: crypt(3)'s SHA-256 scheme with a salt. A demo:
 * change it (`openssl passwd -5`) before the interface faces anyone. */
static const char demo_user[] = "admin";
static const char demo_hash[] = "$5$Kq3vTn8pXw2Lm5Rz$enfigNTaZWL7wS6jc0xWWTvcyehscOmJCaEDi2wDlpC";

const char *state_folder(void) {
    const char *configured = cgi_variable("CGI_EXAMPLES_STATE");
    /* Only a value starting with a slash is used, so an empty or relative value falls back to the
       default. */
    return configured != NULL && configured[0] == '/' ? configured : CGI_EXAMPLES_STATE_DIR;
}

/* FOLDER/NAME into `path`; -1 when it does not fit. */
static int state_path(char path[PATH_MAX], const char *name) {
    const int length = snprintf(path, PATH_MAX, "%s/%s", state_folder(), name);
    /* snprintf returns the length it needed, so a result of PATH_MAX or more means the path was
       cut short. */
    return length > 0 && length < PATH_MAX ? 0 : -1;
}

static int write_all(int file, const char *bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = write(file, bytes, length);
        /* An interrupted write is retried, while a zero-byte write counts as failure so the loop
           cannot spin. */
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return -1;
        }
        bytes += written;
        length -= (size_t)written;
    }
    return 0;
}

/* Syncs the folder that holds `path`, so that a rename in it outlives a
 * power cut. */
static int sync_folder_of(const char *path) {
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (slash == NULL) {
        return -1;
    }
    *slash = '\0';
    /* For a path such as "/settings", cutting at the last slash leaves "", which stands for the
       root folder. */
    const int directory = open(folder[0] != '\0' ? folder : "/", O_RDONLY | O_DIRECTORY);
    if (directory < 0) {
        return -1;
    }
    const int synced = fsync(directory);
    close(directory);
    return synced;
}

int state_save(const char *name, const char *bytes, size_t length) {
    char path[PATH_MAX], temporary[PATH_MAX];
    if (state_path(path, name) != 0 ||
        snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >= (int)sizeof temporary) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int file = mkstemp(temporary);
    if (file < 0) {
        return -1;
    }
    if (write_all(file, bytes, length) != 0 || fsync(file) != 0) {
        /* errno is kept across close and unlink, which may change it, so the caller sees the first
           failure. */
        const int error = errno;
        close(file);
        unlink(temporary);
        errno = error;
        return -1;
    }
    if (close(file) != 0 || rename(temporary, path) != 0) {
        const int error = errno;
        unlink(temporary);
        errno = error;
        return -1;
    }
    return sync_folder_of(path);
}

int account_matches(const char *user, const char *password) {
    /* Hashed whatever the user, so that a wrong user takes as long as a
     * wrong password. */
    const int password_right = password_matches(password, demo_hash);
    return password_right && strcmp(user, demo_user) == 0;
}

static int is_token(const char *token) {
    if (token == NULL || strlen(token) != SESSION_TOKEN_LENGTH) {
        return 0;
    }
    /* Only lower-case hex passes, so a token can hold no slash or dot to leave the sessions
       folder. */
    return strspn(token, "0123456789abcdef") == SESSION_TOKEN_LENGTH;
}

static int session_path(char path[PATH_MAX], const char *token) {
    char name[sizeof "sessions/" + SESSION_TOKEN_LENGTH];
    snprintf(name, sizeof name, "sessions/%s", token);
    return state_path(path, name);
}

int session_start(char token[SESSION_TOKEN_LENGTH + 1]) {
    unsigned char random[SESSION_TOKEN_LENGTH / 2];
    size_t got = 0;
    while (got < sizeof random) {
        const ssize_t more = getrandom(random + got, sizeof random - got, 0);
        if (more < 0 && errno == EINTR) {
            continue;
        }
        if (more <= 0) {
            return -1;
        }
        got += (size_t)more;
    }
    for (size_t i = 0; i < sizeof random; ++i) {
        /* Each byte takes two digits plus a NUL, hence the size 3; for byte 31 that NUL lands at
           token[64]. */
        snprintf(token + 2 * i, 3, "%02x", random[i]);
    }
    char folder[PATH_MAX];
    /* EEXIST only means an earlier session already made the folder. */
    if (state_path(folder, "sessions") != 0 || (mkdir(folder, 0700) != 0 && errno != EEXIST)) {
        return -1;
    }
    char name[sizeof "sessions/" + SESSION_TOKEN_LENGTH];
    snprintf(name, sizeof name, "sessions/%s", token);
    return state_save(name, demo_user, sizeof demo_user - 1);
}

int session_valid(const char *token) {
    char path[PATH_MAX];
    struct stat file;
    if (!is_token(token) || session_path(path, token) != 0 || stat(path, &file) != 0 ||
        !S_ISREG(file.st_mode)) {
        return 0;
    }
    const time_t now = time(NULL);
    /* A future modification time counts as expired too; a file touched exactly 3600 seconds ago
       has also expired. */
    if (file.st_mtime > now || now - file.st_mtime >= SESSION_SECONDS) {
        unlink(path); /* expired: nobody may use it again */
        return 0;
    }
    utimensat(AT_FDCWD, path, NULL, 0); /* renewed: it lasts from its last use */
    return 1;
}

void session_end(const char *token) {
    char path[PATH_MAX];
    if (is_token(token) && session_path(path, token) == 0) {
        unlink(path);
    }
}
