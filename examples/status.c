/* status: the JSON status endpoint of a router's web interface.
 *
 *     GET /cgi-bin/status/ANY/PATH?fields=uptime,load
 *
 * answers 200 with an object of the method, the path after the program's
 * name, the fields asked for (each as sent) and what the box says of itself,
 * its seconds since boot and its load over the last minute:
 *
 *     {"method":"GET","path":"/ANY/PATH","fields":["uptime","load"],
 *      "uptime":"12345.67","load":"0.08"}
 *
 * HEAD answers the same headers with no body; any other method 405. */
#include "cgi/cgi.h"

#include <stdio.h>
#include <string.h>

/* The first line of a file of /proc, without its line feed, or "" when it
 * cannot be read. Read before the program confines itself: once confined,
 * it could not open a file. */
static void read_first_line(const char *path, char *line, size_t size) {
    line[0] = '\0';
    FILE *file = fopen(path, "r");
    if (file == NULL) {
        return;
    }
    if (fgets(line, (int)size, file) != NULL) {
        line[strcspn(line, "\n")] = '\0';
    }
    fclose(file);
}

static void print_json(const char *text) {
    cgi_write_json_string(text, strlen(text));
}

/* Every "fields" of the query string, each a list joined by commas. */
static void print_fields_asked(void) {
    const char *separator = "";
    cgi_print("[");
    const struct cgi_field *fields;
    for (int occurrence = 1; (fields = cgi_find_field("fields", CGI_FROM_QUERY, occurrence));
         ++occurrence) {
        const char *start = fields->value;
        const char *end = fields->value + fields->value_length;
        while (start < end) {
            const char *comma = memchr(start, ',', (size_t)(end - start));
            const char *stop = comma != NULL ? comma : end;
            cgi_print(separator);
            cgi_write_json_string(start, (size_t)(stop - start));
            separator = ",";
            start = comma != NULL ? comma + 1 : end;
        }
    }
    cgi_print("]");
}

int main(void) {
    struct cgi_limits limits = cgi_default_limits();
    limits.methods = "GET, HEAD";
    cgi_prepare_form(&limits);

    char uptime[64], load[64];
    read_first_line("/proc/uptime", uptime, sizeof uptime);
    uptime[strcspn(uptime, " ")] = '\0'; /* the first number: seconds since boot */
    read_first_line("/proc/loadavg", load, sizeof load);
    load[strcspn(load, " ")] = '\0'; /* the first: the last minute's */

    cgi_confine(NULL, 0);
    cgi_decode_form();

    cgi_header("Content-Type", "application/json");
    cgi_header("Cache-Control", "no-store");
    if (cgi_end_headers() == 1) {
        cgi_print("{\"method\":");
        print_json(cgi_http.request_method);
        cgi_print(",\"path\":");
        print_json(cgi_http.path_info);
        cgi_print(",\"fields\":");
        print_fields_asked();
        cgi_print(",\"uptime\":");
        print_json(uptime);
        cgi_print(",\"load\":");
        print_json(load);
        cgi_print("}\n");
    }
    cgi_exit(0);
}
