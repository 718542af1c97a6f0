// form: the bench's form program on Go's net/http/cgi, beside
// bench/form_post.c. It parses the form with r.ParseForm() and answers the
// same short HTML page: its five fields, escaped.
package main

import (
	"html"
	"io"
	"net/http"
	"net/http/cgi"
	"os"
)

var shown = []string{"user", "hostname", "mtu", "channel", "comment"}

func answer(w http.ResponseWriter, r *http.Request) {
	if err := r.ParseForm(); err != nil {
		http.Error(w, err.Error(), http.StatusBadRequest)
		return
	}
	w.Header().Set("Content-Type", "text/html; charset=utf-8")
	io.WriteString(w, "<!DOCTYPE html>\n<title>Saved</title>\n<dl>\n")
	for _, name := range shown {
		io.WriteString(w, "<dt>"+name+"<dd>"+html.EscapeString(r.Form.Get(name))+"\n")
	}
	io.WriteString(w, "</dl>\n")
}

func main() {
	if err := cgi.Serve(http.HandlerFunc(answer)); err != nil {
		os.Exit(1)
	}
}
