/*
 * Starts and ends the examples' HTML pages. page_start sends the status, an HTML content type and
 * no-store caching. Only when cgi_end_headers returns 1 does it write the head, a small stylesheet
 * and a heading, escaping the title in both places. page_end closes the body with a link to the
 * first page, so callers print their content between the two calls.
 */
#include "examples/page.h"

#include "cgi/cgi.h"

int page_start(int status, const char *title) {
    cgi_status(status);
    cgi_header("Content-Type", "text/html; charset=utf-8");
    cgi_header("Cache-Control", "no-store");
    if (cgi_end_headers() != 1) {
        return 0;
    }
    cgi_print("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<title>");
    cgi_print_html(title);
    cgi_print("</title>\n<style>\n"
              "  body { font-family: sans-serif; max-width: 40em; margin: 2em auto; "
              "padding: 0 1em; line-height: 1.5; }\n"
              "  form { display: grid; grid-template-columns: max-content 1fr; "
              "gap: 0.5em 1em; align-items: center; margin: 1.5em 0; }\n"
              "  button, .wide { grid-column: 2; justify-self: start; }\n"
              "  .error { color: #a00; }\n"
              "  .note { font-size: 0.9em; color: #444; }\n"
              "</style>\n</head>\n<body>\n<h1>");
    cgi_print_html(title);
    cgi_print("</h1>\n");
    return 1;
}

void page_end(void) {
    cgi_print("<p class=\"note\"><a href=\"/\">The first page</a></p>\n</body>\n</html>\n");
}
