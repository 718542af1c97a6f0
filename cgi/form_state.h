// Internal to the toolkit: the form request of the process, as
// cgi_prepare_form() leaves it, and the steps that the decoding calls share:
// cgi_decode_form() here, and the split mode, which decodes in a child into
// a block of its own and then publishes or refuses the same way.
#ifndef CGI_FORM_STATE_H
#define CGI_FORM_STATE_H

#include "cgi/cgi.h"
#include "cgi/form_block.h"
#include "cgi/form_decode.h"

struct form_request {
    bool prepared;
    bool decode_started; // from then on the block's body_received counts the body read
    struct cgi_limits limits;
    struct form_inputs inputs;
    struct form_sizes sizes;   // what the block was planned from
    struct form_layout layout; // the block the decoding writes
    // Body bytes announced; those not yet read are what a refusal drains. A
    // number past any size counts as the largest.
    unsigned long long announced;
};

// The one form request of the process.
extern struct form_request cgi_form;

// Lays out a block of form_block_size(&cgi_form.sizes) bytes at `memory`
// into `layout`, and copies the query string and the Cookie header into it:
// a block ready for form_decode(). The split mode places its shared block
// with it before it forks.
void form_place_block(struct form_layout *layout, char *memory);

// Points cgi_http's fields and cookies at what the decoding stored in
// cgi_form.layout's block. The split mode calls it once it has checked that
// block.
void form_publish(void);

// What is left of the announced body: cgi_form.announced, less the block's
// body_received once the decoding has started (a count past it leaves 0).
unsigned long long form_unread_body(void);

// Refuses the request with `status`: drains what is left of the announced
// body (form_unread_body()), writes the whole response and ends the
// process (cgi/refusal.h).
[[noreturn]] void form_refuse(int status, const char *allow, int exit_status);

#endif
