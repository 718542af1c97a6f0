// Internal to the toolkit: the split mode's seam for tests.
//
// The parent's checks are only as good as the blocks they were tried on, and
// a well-behaved child never hands back a malformed one. So a test program
// may define this function: the split mode's child then calls it, confined,
// once its decoding is done, with the layout of the block it shares with its
// parent, to corrupt the block, hang or die, as a child made to misbehave
// would. It is declared weak, so that in every other program it stays
// undefined, its address null, and the child calls nothing: no pointer that
// could be overwritten to redirect the child.
#ifndef CGI_FORM_SPLIT_H
#define CGI_FORM_SPLIT_H

#include "cgi/form_block.h"

__attribute__((weak)) void form_split_child_hook(const struct form_layout *layout);

#endif
