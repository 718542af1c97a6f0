// Internal to the toolkit: the whole responses with which it refuses a
// request, and their sending.
#ifndef CGI_REFUSAL_H
#define CGI_REFUSAL_H

#include <stddef.h>

// The exit status of a refusal with `status`: CGI_STATUS_REFUSED for 4xx,
// CGI_STATUS_CHILD_FAILED for 5xx.
int refusal_exit_status(int status);

// Writes into `out` the whole CGI response that refuses a request with
// `status`: "Status: NNN Reason", "Content-Type: text/plain", for 405
// "Allow: " and `allow`, each line ended by CRLF, an empty line, then,
// unless `head`, the body "NNN Reason\n". The reason is RFC 9110's, or
// "Unknown". Returns its length, or 0 when `status` is not 400 to 599, or
// is 405 and `allow` is no list of methods, or the response does not fit
// `size` bytes.
size_t refusal_format(char *out, size_t size, int status, const char *allow, bool head);

// Reads and drops the `unread` bytes of body still announced, at most
// `drain_limit` of them, in the deadline's draining phase (whose answer is
// set before): the refusal's first step, which the split mode's child takes
// alone, leaving the answer to its parent.
void refusal_drain(unsigned long long unread, unsigned long long drain_limit);

// Refuses the request and ends the process with `exit_status` by the exit
// system call: reads and drops the `unread` bytes of body still announced,
// at most `drain_limit` of them and within the deadline, then writes the
// response whole. A 405 whose `allow` is no list of methods is answered
// with 500. Makes no system call but read, write and exit, so it serves
// confined as well.
[[noreturn]] void refusal_send(int status, const char *allow, bool head, unsigned long long unread,
                               unsigned long long drain_limit, int exit_status);

#endif
