/* form_post: the bench's form program, a settings form's answer as a
 * program on the toolkit would write it. It takes a POST of an urlencoded
 * body and answers a short HTML page that shows its five fields escaped.
 *
 * Built twice: as it is, it confines itself and decodes in the one process;
 * with FORM_POST_SPLIT defined, it decodes in a confined child
 * (cgi_decode_form_in_child) and answers from the unconfined parent, as a
 * program that must save does. */
#include "cgi/cgi.h"

/* The bench's largest form has 1,000 fields in 64 KiB. */
enum { MOST_FIELDS = 1000 };

static const char *const shown[] = {"user", "hostname", "mtu", "channel", "comment"};

int main(void) {
    struct cgi_limits limits = cgi_default_limits();
    limits.methods = "POST";
    limits.bodies = CGI_BODY_URLENCODED;
    limits.fields = MOST_FIELDS;
    cgi_prepare_form(&limits);
#ifdef FORM_POST_SPLIT
    cgi_decode_form_in_child(NULL, 0);
#else
    cgi_confine(NULL, 0);
    cgi_decode_form();
#endif

    cgi_header("Content-Type", "text/html; charset=utf-8");
    if (cgi_end_headers() == 1) {
        cgi_print("<!DOCTYPE html>\n<title>Saved</title>\n<dl>\n");
        for (unsigned i = 0; i < sizeof shown / sizeof shown[0]; ++i) {
            cgi_printf("<dt>%s<dd>", shown[i]);
            cgi_print_html(cgi_field_value(shown[i]));
            cgi_print("\n");
        }
        cgi_print("</dl>\n");
    }
    cgi_exit(0);
}
