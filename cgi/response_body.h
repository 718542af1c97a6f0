// Internal to the toolkit: the rule that decides whether the response's body
// calls write (they write through cgi/output.h).
#ifndef CGI_RESPONSE_BODY_H
#define CGI_RESPONSE_BODY_H

// Whether the body calls write now: 1 when they do; 0 for HEAD, when they
// write nothing and report success; -1 when the header block is open (a
// header line written, the block not yet ended), where a body byte would
// land among the headers.
int cgi_body_allowed(void);

#endif
