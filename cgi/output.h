// Internal to the toolkit: standard output made ready for a confined
// process, and written out by write(2).
//
// The response goes through stdio, so that a program may mix printf() with
// the toolkit's calls. But stdio's own writes do not all survive the
// confinement: musl writes a stream out with writev, which strict mode
// kills. So the toolkit gives standard output a buffer of its own and writes
// what stdio holds there itself, with write(2): when its calls would fill
// the buffer, and at the end (cgi_exit). Left to itself, stdio never writes
// as long as what the program adds with printf() between two of the
// toolkit's calls fits in half the buffer.
#ifndef CGI_OUTPUT_H
#define CGI_OUTPUT_H

#include <stdarg.h>
#include <stddef.h>

enum { CGI_OUTPUT_BUFFER_SIZE = 65536 };

// Gives standard output a fully buffered stdio buffer of the toolkit's own,
// once per process, after writing out by stdio whatever it held. Unbuffered
// by a caller's choice or left to the C library, the first write would
// allocate a buffer and probe the descriptor (fstat, ioctl): system calls
// that a confined process may not make. Later calls do nothing. The calls
// below that go through stdio make it first.
void cgi_prepare_output(void);

// Writes `length` bytes to standard output by write(2), past stdio: in one
// write in the ordinary case, more only when the kernel takes part of them.
// Returns false when a write failed.
bool cgi_write_all(const char *bytes, size_t length);

// The same to any descriptor (an upload's file): write(2) alone, allowed
// once confined. A write that takes nothing fails too.
bool cgi_write_all_to(int descriptor, const char *bytes, size_t length);

// Writes what stdio holds for standard output with write(2), and empties
// its buffer. Returns 0, or -1 when a write failed, now or before (what
// failed is dropped, and every later flush fails too).
int cgi_flush_output(void);

// Writes `length` bytes to standard output after what stdio holds: through
// its buffer, written out first when they would not fit, or straight by
// write(2) when they are more than it holds; and writes the buffer out once
// it is more than half full. Returns 0, or -1 when a write failed.
int cgi_write_output(const char *bytes, size_t length);

// Formats like vprintf() onto standard output, under the same rules. A
// text longer than the whole buffer is refused (-1), and nothing is written.
int cgi_format_output(const char *format, va_list arguments);

#endif
