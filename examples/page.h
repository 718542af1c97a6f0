/* The examples' pages: one look, and every text in them escaped. */
#ifndef EXAMPLES_PAGE_H
#define EXAMPLES_PAGE_H

/* Writes the start of an HTML page titled `title`, up to its main content.
 * Call it once the header block has ended with a body to follow. */
void page_start(const char *title);

/* Writes the end of the page. */
void page_end(void);

#endif
