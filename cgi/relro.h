// Internal to the toolkit: a program's own start-up hardening, for the
// programs linked against musl.
#ifndef CGI_RELRO_H
#define CGI_RELRO_H

// Makes the program's RELRO region (relocated pointers: .init_array,
// .fini_array, .data.rel.ro, .got) read-only, as a dynamic loader would.
// musl's static start-up leaves it writable, and with it the pointers that
// exit() calls through; glibc's protects it itself, so a build for glibc
// compiles this to nothing rather than make the same call twice. Does nothing
// when the program has no such region; a failure leaves the region as it was.
// cgi_confine() calls it, so that every program on the toolkit is protected
// before it decodes anything; a program may call it earlier (the handler
// does, first thing), and then later calls do nothing.
void cgi_protect_relro(void);

#endif
