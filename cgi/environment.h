// Internal to the toolkit: the one place it reads the environment that the
// web server set for the program. Every variable, the old calls' and the form
// calls', is read through here.
#ifndef CGI_ENVIRONMENT_H
#define CGI_ENVIRONMENT_H

#include <stddef.h>

// The value of the variable `name`, or null when it is unset.
const char *cgi_environment_value(const char *name);

// Looks up the `count` variables `names` in one pass over the environment:
// values[i] becomes the value of names[i], or null when it is unset. Finds
// what getenv() finds, at a fraction of its cost for a dozen names.
void cgi_environment_values(const char *const *names, const char **values, size_t count);

// The value of the variable that carries the request header `name` ("HTTP_",
// then the name with its letters in capitals and '-' as '_'), or null when
// the server set none or `name` is no HTTP token. Needs no buffer, so a name
// of any length is looked up whole.
const char *cgi_environment_header(const char *name);

#endif
