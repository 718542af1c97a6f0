/* login: the log-in page of a router's web interface.
 *
 * GET shows the form. A POST with the right user and password starts a
 * session and answers 303 to /cgi-bin/settings with its cookie; a wrong one
 * answers 403 with the form again, and saves nothing. A POST with the field
 * "logout" ends the session and clears the cookie.
 *
 * The request (body and cookie) is decoded by a confined child; this
 * process checks what it hands back, then does the work that needs the
 * system: the password's hash, the random token, the session's file. */
#include "cgi/cgi.h"
#include "examples/page.h"
#include "examples/state.h"

#include <string.h>

/* The form, with the user name as sent; after a wrong try, a message
 * naming it. */
static void show_form(int status, const char *user, int wrong) {
    if (!page_start(status, "Log in")) {
        return;
    }
    if (wrong) {
        cgi_print("<p class=\"error\">No account \u201c");
        cgi_print_html(user);
        cgi_print("\u201d with that password.</p>\n");
    }
    cgi_print("<form method=\"post\">\n<label for=\"user\">User</label>\n"
              "<input id=\"user\" name=\"user\" autocomplete=\"username\" value=\"");
    cgi_print_html(user);
    cgi_print("\">\n<label for=\"password\">Password</label>\n"
              "<input id=\"password\" name=\"password\" type=\"password\" "
              "autocomplete=\"current-password\">\n"
              "<button type=\"submit\">Log in</button>\n</form>\n"
              "<p class=\"note\">A demo: its one account is <code>admin</code>, "
              "password <code>admin</code>.</p>\n");
    page_end();
}

/* The session cookie: HttpOnly, SameSite=Strict, and Secure over https. */
static void set_session_cookie(const char *token, long long max_age) {
    struct cgi_cookie_attributes attributes = CGI_COOKIE_SESSION;
    attributes.max_age = max_age;
    attributes.secure = cgi_http.https;
    cgi_set_cookie("session", token, &attributes);
}

static void log_in(void) {
    const char *user = cgi_field_value("user");
    const char *password = cgi_field_value("password");
    user = user != NULL ? user : "";
    if (!account_matches(user, password != NULL ? password : "")) {
        show_form(403, user, 1);
        return;
    }
    char token[SESSION_TOKEN_LENGTH + 1];
    if (session_start(token) != 0) {
        cgi_refuse(500, NULL);
    }
    cgi_redirect(303, "/cgi-bin/settings");
    set_session_cookie(token, -1);
    cgi_end_headers();
}

static void log_out(void) {
    session_end(cgi_cookie("session"));
    cgi_redirect(303, "/cgi-bin/login");
    set_session_cookie("", 0);
    cgi_end_headers();
}

int main(void) {
    struct cgi_limits limits = cgi_default_limits();
    limits.bodies = CGI_BODY_URLENCODED;
    limits.body_bytes = 8192;
    limits.fields = 8;
    limits.field_bytes = 1024;
    cgi_prepare_form(&limits);
    cgi_decode_form_in_child(NULL, 0);

    if (strcmp(cgi_http.request_method, "POST") != 0) {
        show_form(200, "", 0);
    } else if (cgi_find_field("logout", CGI_FROM_BODY, 1) != NULL) {
        log_out();
    } else {
        log_in();
    }
    cgi_exit(0);
}
