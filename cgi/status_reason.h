// Internal to the toolkit: the reason phrase of an HTTP status.
#ifndef CGI_STATUS_REASON_H
#define CGI_STATUS_REASON_H

// The reason phrase of `code` as RFC 9110 names it ("See Other" for 303), or
// null for a code it does not name.
const char *cgi_status_reason(int code);

#endif
