/* upload_size: the bench's upload program. It takes a POST of a
 * multipart/form-data body whose file part "file" holds up to 16 MiB,
 * streams the file into an unnamed temporary file (O_TMPFILE, in TMPDIR or
 * /tmp), which it opened before preparing, and answers the file's size in
 * JSON: {"size":16777216}. It keeps nothing: the file goes with the
 * process. */
#define _GNU_SOURCE
#include "cgi/cgi.h"

#include <fcntl.h>
#include <stdlib.h>

enum { FILE_MAX = 16 << 20, FRAMING_MAX = 64 << 10 };

int main(void) {
    struct cgi_limits limits = cgi_default_limits();
    limits.methods = "POST";
    limits.bodies = CGI_BODY_MULTIPART;
    limits.file_bytes = FILE_MAX;
    limits.body_bytes = FILE_MAX + FRAMING_MAX;
    limits.fields = 4;
    limits.field_bytes = 1024;
    const char *folder = getenv("TMPDIR");
    limits.upload_fd = open(folder != NULL ? folder : "/tmp", O_TMPFILE | O_RDWR, 0600);
    cgi_prepare_form(&limits);
    if (limits.upload_fd < 0) {
        cgi_refuse(500, NULL);
    }
    cgi_confine(&limits.upload_fd, 1);
    cgi_decode_form();

    const struct cgi_field *file = cgi_find_field("file", CGI_FROM_BODY, 1);
    if (file == NULL || file->upload == NULL) {
        cgi_status(422);
        cgi_end_headers();
        cgi_exit(0);
    }
    cgi_header("Content-Type", "application/json");
    if (cgi_end_headers() == 1) {
        cgi_printf("{\"size\":%llu}\n", file->upload->size);
    }
    cgi_exit(0);
}
