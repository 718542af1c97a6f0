// Internal to the toolkit: standard output made ready for a confined
// process.
#ifndef CGI_OUTPUT_H
#define CGI_OUTPUT_H

// Gives standard output a fully buffered stdio buffer of the toolkit's own,
// once per process, before anything is written. Unbuffered by a caller's
// choice or left to the C library, the first write would allocate a buffer
// and probe the descriptor (fstat, ioctl): system calls that a confined
// process may not make. Later calls do nothing.
void cgi_prepare_output(void);

#endif
