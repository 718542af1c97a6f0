/*
 * Looks up decoded fields and cookies by name in the global cgi_http by linear search, and passes
 * header and variable lookups to the environment functions.
 */
#include "cgi/cgi.h"

#include "cgi/environment.h"

#include <string.h>

// Names hold no '\0' inside (such a request is refused), so strcmp()
// compares them whole.
const struct cgi_field *cgi_find_field(const char *name, int sources, int occurrence) {
    // Occurrences count from 1, so zero or a negative value finds nothing.
    if (name == nullptr || occurrence < 1) {
        return nullptr;
    }
    int matches = 0;
    for (size_t i = 0; i < cgi_http.field_count; ++i) {
        const struct cgi_field &field = cgi_http.fields[i];
        // The sources value is a bit mask. matches grows only on a name match, so occurrence 2
        // returns the second matching field in stored order.
        if ((field.source & sources) != 0 && strcmp(field.name, name) == 0 &&
            ++matches == occurrence) {
            return &field;
        }
    }
    return nullptr;
}

const char *cgi_field_value(const char *name) {
    const struct cgi_field *field = cgi_find_field(name, CGI_FROM_ANY, 1);
    return field != nullptr ? field->value : nullptr;
}

const char *cgi_cookie(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < cgi_http.cookie_count; ++i) {
        // The first cookie with this name wins, and later duplicates are never returned.
        if (strcmp(cgi_http.cookies[i].name, name) == 0) {
            return cgi_http.cookies[i].value;
        }
    }
    return nullptr;
}

const char *cgi_request_header(const char *name) {
    return cgi_environment_header(name);
}

const char *cgi_variable(const char *name) {
    // A null or empty name gives null without consulting the environment.
    return name != nullptr && name[0] != '\0' ? cgi_environment_value(name) : nullptr;
}
