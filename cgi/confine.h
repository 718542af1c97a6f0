// Internal to the toolkit: cgi_confine(), with descriptors of the toolkit's
// own kept open besides the program's.
#ifndef CGI_CONFINE_H
#define CGI_CONFINE_H

#include <stddef.h>

// cgi_confine(keep, keep_count), keeping the `own_count` descriptors of
// `own` open too: the split mode's child keeps the pipe its parent watches
// and the upload file without asking the program to name them.
int confine_keeping(const int *keep, size_t keep_count, const int *own, size_t own_count);

#endif
