// Internal to the toolkit: the one way it maps the memory of a request, so
// that decoding, confined, faults in no page that the kernel could fail to
// give.
#ifndef CGI_MEMORY_BLOCK_H
#define CGI_MEMORY_BLOCK_H

#include <stddef.h>

// Maps `size` bytes, anonymous, readable and writable, with their pages
// already in place, and returns them; or MAP_FAILED when the memory cannot be
// had (nothing is left mapped then). `sharing` is MAP_PRIVATE, or MAP_SHARED
// for memory that a child decodes into and its parent reads. From the size
// of a huge page up it asks for huge pages first. Release it with munmap().
void *cgi_map_block(size_t size, int sharing);

#endif
