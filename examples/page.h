/* The examples' pages: one look, and every text in them escaped. */
#ifndef EXAMPLES_PAGE_H
#define EXAMPLES_PAGE_H

/* Answers with `status` and an HTML page titled `title`, never cached:
 * writes the header block, then, unless the request is a HEAD, the page's
 * start up to its main content. Returns whether the page's body is to
 * follow (0 for HEAD). */
int page_start(int status, const char *title);

/* Writes the end of the page. */
void page_end(void);

#endif
