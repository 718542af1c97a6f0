#include "cgi/output.h"

#include <stdio.h>

// A response larger than this leaves in several writes, each a full buffer.
static char output_buffer[8192];
static bool output_prepared;

void cgi_prepare_output(void) {
    if (output_prepared) {
        return;
    }
    output_prepared = true;
    setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}
