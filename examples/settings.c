/* settings: the settings page of a router's web interface, behind the
 * log-in of /cgi-bin/login.
 *
 * GET shows the settings in a form. A POST whose values all pass the checks
 * saves them atomically and answers 303 to this page; one that does not
 * answers 422 with the form, each value as it was sent and each error
 * beside its field, and changes nothing.
 *
 *   hostname  1 to 63 letters, digits and hyphens
 *   mtu       576 to 9000
 *   channel   1 to 13
 *   services  any of ssh, upnp and ipv6 (checkboxes)
 *
 * The request is decoded by a confined child; this process checks the
 * session and the values, and saves. */
#include "cgi/cgi.h"
#include "examples/page.h"
#include "examples/state.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { SERVICES = 3, SETTINGS_FILE_MAX = 512 };
static const char *const service_names[SERVICES] = {"ssh", "upnp", "ipv6"};

/* The form's values, as sent or as saved, and what is wrong with each. */
struct form {
    const char *hostname, *mtu, *channel; /* the texts; a NUL sent inside shows */
    size_t hostname_length, mtu_length, channel_length;
    int services[SERVICES];
    const char *hostname_error, *mtu_error, *channel_error, *services_error;
};

/* The saved settings, "name=value" lines, or the defaults where the file is
 * missing. `text` holds the texts `form` points to. */
static void load_settings(struct form *form, char text[SETTINGS_FILE_MAX]) {
    static const char defaults[] = "hostname=router\nmtu=1500\nchannel=6\nservices=ssh\n";
    char path[512];
    snprintf(path, sizeof path, "%s/settings", state_folder());
    const int file = open(path, O_RDONLY);
    ssize_t got = file >= 0 ? read(file, text, SETTINGS_FILE_MAX - 1) : -1;
    if (file >= 0) {
        close(file);
    }
    if (got <= 0) {
        got = (ssize_t)(sizeof defaults - 1);
        memcpy(text, defaults, sizeof defaults);
    }
    text[got] = '\0';
    memset(form, 0, sizeof *form);
    for (char *line = strtok(text, "\n"); line != NULL; line = strtok(NULL, "\n")) {
        char *value = strchr(line, '=');
        if (value == NULL) {
            continue;
        }
        *value++ = '\0';
        if (strcmp(line, "hostname") == 0) {
            form->hostname = value, form->hostname_length = strlen(value);
        } else if (strcmp(line, "mtu") == 0) {
            form->mtu = value, form->mtu_length = strlen(value);
        } else if (strcmp(line, "channel") == 0) {
            form->channel = value, form->channel_length = strlen(value);
        } else if (strcmp(line, "services") == 0) {
            for (int i = 0; i < SERVICES; ++i) {
                form->services[i] = strstr(value, service_names[i]) != NULL;
            }
        }
    }
}

/* A number of digits alone within [low, high], else the error to show. */
static const char *check_number(const char *text, size_t length, long low, long high) {
    if (text == NULL || length == 0) {
        return "Required.";
    }
    if (length > 5 || strspn(text, "0123456789") != length) {
        return "Digits only.";
    }
    const long number = strtol(text, NULL, 10);
    return number < low || number > high ? "Out of range." : NULL;
}

/* Reads the posted form into `form` and checks it; returns whether all of
 * it passed. */
static int read_posted(struct form *form) {
    memset(form, 0, sizeof *form);
    const struct cgi_field *hostname = cgi_find_field("hostname", CGI_FROM_BODY, 1);
    const struct cgi_field *mtu = cgi_find_field("mtu", CGI_FROM_BODY, 1);
    const struct cgi_field *channel = cgi_find_field("channel", CGI_FROM_BODY, 1);
    if (hostname != NULL) {
        form->hostname = hostname->value, form->hostname_length = hostname->value_length;
    }
    if (mtu != NULL) {
        form->mtu = mtu->value, form->mtu_length = mtu->value_length;
    }
    if (channel != NULL) {
        form->channel = channel->value, form->channel_length = channel->value_length;
    }
    const char *name_characters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
    if (form->hostname_length < 1 || form->hostname_length > 63 ||
        strspn(form->hostname, name_characters) != form->hostname_length) {
        form->hostname_error = "1 to 63 letters, digits and hyphens.";
    }
    form->mtu_error = check_number(form->mtu, form->mtu_length, 576, 9000);
    form->channel_error = check_number(form->channel, form->channel_length, 1, 13);
    const struct cgi_field *service;
    for (int occurrence = 1; (service = cgi_find_field("services", CGI_FROM_BODY, occurrence));
         ++occurrence) {
        int known = 0;
        for (int i = 0; i < SERVICES; ++i) {
            if (service->value_length == strlen(service_names[i]) &&
                memcmp(service->value, service_names[i], service->value_length) == 0) {
                form->services[i] = known = 1;
            }
        }
        if (!known) {
            form->services_error = "Only ssh, upnp and ipv6.";
        }
    }
    return !form->hostname_error && !form->mtu_error && !form->channel_error &&
           !form->services_error;
}

static int save_settings(const struct form *form) {
    char text[SETTINGS_FILE_MAX];
    int length =
        snprintf(text, sizeof text, "hostname=%s\nmtu=%s\nchannel=%s\nservices=", form->hostname,
                 form->mtu, form->channel);
    for (int i = 0; i < SERVICES && length > 0 && length < (int)sizeof text; ++i) {
        if (form->services[i]) {
            length +=
                snprintf(text + length, sizeof text - (size_t)length, "%s,", service_names[i]);
        }
    }
    if (length <= 0 || length >= (int)sizeof text - 1) {
        return -1;
    }
    text[length++] = '\n';
    return state_save("settings", text, (size_t)length);
}

static void print_error(const char *error) {
    if (error != NULL) {
        cgi_print("<span class=\"error wide\">");
        cgi_print_html(error);
        cgi_print("</span>\n");
    }
}

static void print_input(const char *name, const char *label, const char *value, size_t length,
                        const char *error) {
    cgi_printf("<label for=\"%s\">%s</label>\n<input id=\"%s\" name=\"%s\" value=\"", name, label,
               name, name);
    cgi_write_html(value != NULL ? value : "", value != NULL ? length : 0);
    cgi_print("\">\n");
    print_error(error);
}

static void show_form(int status, const struct form *form) {
    if (!page_start(status, "Settings")) {
        return;
    }
    if (status != 200) {
        cgi_print("<p class=\"error\">Nothing was saved: see below.</p>\n");
    }
    cgi_print("<form method=\"post\">\n");
    print_input("hostname", "Host name", form->hostname, form->hostname_length,
                form->hostname_error);
    print_input("mtu", "MTU", form->mtu, form->mtu_length, form->mtu_error);
    print_input("channel", "Wi-Fi channel", form->channel, form->channel_length,
                form->channel_error);
    cgi_print("<span>Services</span>\n<span>\n");
    for (int i = 0; i < SERVICES; ++i) {
        cgi_printf("<label><input type=\"checkbox\" name=\"services\" value=\"%s\"%s> %s</label>\n",
                   service_names[i], form->services[i] ? " checked" : "", service_names[i]);
    }
    cgi_print("</span>\n");
    print_error(form->services_error);
    cgi_print("<button type=\"submit\">Save</button>\n</form>\n"
              "<p><a href=\"/cgi-bin/upload\">Upload a firmware image</a></p>\n"
              "<form method=\"post\" action=\"/cgi-bin/login\">\n"
              "<input type=\"hidden\" name=\"logout\" value=\"1\">\n"
              "<button type=\"submit\">Log out</button>\n</form>\n");
    page_end();
}

int main(void) {
    struct cgi_limits limits = cgi_default_limits();
    limits.bodies = CGI_BODY_URLENCODED;
    limits.body_bytes = 16384;
    limits.fields = 16;
    limits.field_bytes = 4096;
    limits.nul_allowed = 1; /* a NUL sent is shown back, escaped, as wrong */
    cgi_prepare_form(&limits);
    cgi_decode_form_in_child(NULL, 0);

    if (!session_valid(cgi_cookie("session"))) {
        cgi_redirect(303, "/cgi-bin/login");
        cgi_end_headers();
        cgi_exit(0);
    }
    struct form form;
    if (strcmp(cgi_http.request_method, "POST") != 0) {
        char saved[SETTINGS_FILE_MAX];
        load_settings(&form, saved);
        show_form(200, &form);
    } else if (!read_posted(&form)) {
        show_form(422, &form);
    } else if (save_settings(&form) != 0) {
        cgi_refuse(500, NULL);
    } else {
        if (cgi_redirect(303, cgi_http.script_name) != 0) {
            cgi_redirect(303, "/cgi-bin/settings"); /* a script name no Location may hold */
        }
        cgi_end_headers();
    }
    cgi_exit(0);
}
