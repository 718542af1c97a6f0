#include "cgi/cgi.h"

// Filled by cgi_prepare_form() and the decoding that follows it.
struct cgi_http cgi_http;
