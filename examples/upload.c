/* upload: the firmware upload of a router's web interface, behind the
 * log-in of /cgi-bin/login.
 *
 * GET shows a form with one file field, "firmware". A POST of an image of
 * up to 16 MiB saves it atomically as firmware.bin in the state folder and
 * answers 200 with its size and SHA-256, in JSON:
 *
 *     {"saved":"firmware.bin","filename":"image.bin","size":1048576,
 *      "sha256":"..."}
 *
 * The body is decoded by a confined child, which streams the image into an
 * unnamed file this process opened; the file gets its name only once the
 * whole image is in and checked, so a refused or broken upload leaves
 * nothing behind. */
#define _GNU_SOURCE
#include "cgi/cgi.h"
#include "examples/page.h"
#include "examples/sha256.h"
#include "examples/state.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FIRMWARE_MAX = 16 << 20 };

static void show_form(int status, const char *error) {
    if (!page_start(status, "Firmware upload")) {
        return;
    }
    if (error != NULL) {
        cgi_print("<p class=\"error\">");
        cgi_print_html(error);
        cgi_print("</p>\n");
    }
    cgi_print("<form method=\"post\" enctype=\"multipart/form-data\">\n"
              "<label for=\"firmware\">Image (16 MiB at most)</label>\n"
              "<input id=\"firmware\" name=\"firmware\" type=\"file\">\n"
              "<button type=\"submit\">Upload</button>\n</form>\n"
              "<p><a href=\"/cgi-bin/settings\">Settings</a></p>\n");
    page_end();
}

/* The SHA-256 of the image's bytes, read back from its file. */
static int digest(int file, const struct cgi_upload *image, char hex[65]) {
    static char buffer[65536];
    struct sha256 hash;
    sha256_start(&hash);
    for (unsigned long long done = 0; done < image->size;) {
        const unsigned long long left = image->size - done;
        const ssize_t got = pread(file, buffer, left < sizeof buffer ? left : sizeof buffer,
                                  (off_t)(image->offset + done));
        if (got <= 0) {
            return -1;
        }
        sha256_feed(&hash, buffer, (size_t)got);
        done += (unsigned long long)got;
    }
    sha256_finish(&hash, hex);
    return 0;
}

/* Gives the unnamed file its name: linked under a name of its own beside
 * firmware.bin, then renamed over it, the folder synced. */
static int save(int file) {
    char descriptor[64], temporary[PATH_MAX], path[PATH_MAX];
    snprintf(descriptor, sizeof descriptor, "/proc/self/fd/%d", file);
    if (snprintf(path, sizeof path, "%s/firmware.bin", state_folder()) >= (int)sizeof path ||
        snprintf(temporary, sizeof temporary, "%s.%ld", path, (long)getpid()) >=
            (int)sizeof temporary) {
        return -1;
    }
    unlink(temporary); /* left by a process of this number that died here */
    if (fsync(file) != 0 ||
        linkat(AT_FDCWD, descriptor, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0) {
        return -1;
    }
    if (rename(temporary, path) != 0) {
        unlink(temporary);
        return -1;
    }
    const int folder = open(state_folder(), O_RDONLY | O_DIRECTORY);
    const int synced = folder >= 0 && fsync(folder) == 0;
    if (folder >= 0) {
        close(folder);
    }
    return synced ? 0 : -1;
}

static void take_upload(int file) {
    const struct cgi_field *firmware = cgi_find_field("firmware", CGI_FROM_BODY, 1);
    if (firmware == NULL || firmware->upload == NULL || firmware->upload->size == 0) {
        show_form(422, "Choose a firmware image.");
        return;
    }
    const struct cgi_upload *image = firmware->upload;
    struct stat written;
    /* Only the image in the file: another file part would be saved with it. */
    if (fstat(file, &written) != 0 || image->offset != 0 ||
        (unsigned long long)written.st_size != image->size) {
        show_form(422, "Send the image alone.");
        return;
    }
    char hex[65];
    if (digest(file, image, hex) != 0 || save(file) != 0) {
        cgi_refuse(500, NULL);
    }
    cgi_header("Content-Type", "application/json");
    if (cgi_end_headers() == 1) {
        cgi_print("{\"saved\":\"firmware.bin\",\"filename\":");
        cgi_write_json_string(image->filename, image->filename_length);
        cgi_printf(",\"size\":%llu,\"sha256\":\"%s\"}\n", image->size, hex);
    }
}

int main(void) {
    struct cgi_limits limits = cgi_default_limits();
    limits.bodies = CGI_BODY_MULTIPART;
    limits.file_bytes = FIRMWARE_MAX;
    limits.body_bytes = FIRMWARE_MAX + 65536; /* room for the parts' framing */
    limits.fields = 4;
    limits.field_bytes = 1024;
    /* Unnamed until saved: a refused upload leaves no file behind. */
    limits.upload_fd = open(state_folder(), O_TMPFILE | O_RDWR, 0600);
    cgi_prepare_form(&limits);
    if (limits.upload_fd < 0) {
        cgi_refuse(500, NULL);
    }
    cgi_decode_form_in_child(NULL, 0);

    if (!session_valid(cgi_cookie("session"))) {
        cgi_redirect(303, "/cgi-bin/login");
        cgi_end_headers();
    } else if (strcmp(cgi_http.request_method, "POST") != 0) {
        show_form(200, NULL);
    } else {
        take_upload(limits.upload_fd);
    }
    cgi_exit(0);
}
