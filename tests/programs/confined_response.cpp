// A program on the toolkit, as its users write one, for the confinement
// tests: it keeps descriptor 5, confines itself, writes a whole response
// with the toolkit's calls and printf, and ends with status 3 the way
// QUERY_STRING names: "cgi_exit", "return" from main or "exit()". With
// "head" in it, it answers as to a HEAD request.
#include "cgi/cgi.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main() {
    const char *query = getenv("QUERY_STRING");
    query = query != nullptr ? query : "";
    cgi_http.head = strstr(query, "head") != nullptr;
    const int kept = 5;
    cgi_confine(&kept, 1);

    char bytes[4];
    const ssize_t kept_read = read(kept, bytes, sizeof bytes);
    const bool other_closed = read(10, bytes, 1) < 0 && errno == EBADF;
    const int injected = cgi_header("X-Note", "a\r\nSet-Cookie: admin=1");
    cgi_status(201); // still the first line: the refused header wrote nothing
    cgi_header("Content-Type", "text/plain; charset=utf-8");
    struct cgi_cookie_attributes session = CGI_COOKIE_SESSION;
    cgi_set_cookie("session", "abc123", &session);
    if (cgi_end_headers() == 1) {
        printf("descriptor 5: %zd bytes read; descriptor 10: %s\n", kept_read,
               other_closed ? "closed" : "open");
        printf("a header with CRLF: %d\n", injected);
        cgi_print_html("<b>\"fish\" & 'chips'</b>\n");
        const char path[] = "/a b/\xC3\xA9\xFF</script>";
        cgi_write_json_string(path, sizeof path - 1);
        char encoded[64];
        const long length =
            cgi_encode_url_component(encoded, sizeof encoded, path, sizeof path - 1);
        cgi_printf("\n%s (%ld)\n", encoded, length);
    }
    if (strstr(query, "return") != nullptr) {
        return 3;
    }
    if (strstr(query, "exit()") != nullptr) {
        exit(3);
    }
    cgi_exit(3);
}
