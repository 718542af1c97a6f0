// upload: the bench's upload program on Go's net/http/cgi, beside
// bench/upload_size.c. It parses the multipart body with
// r.ParseMultipartForm(32 << 20), the size net/http's own FormFile uses,
// and answers the size of the file part "file" in JSON: {"size":16777216}.
package main

import (
	"fmt"
	"net/http"
	"net/http/cgi"
	"os"
)

func answer(w http.ResponseWriter, r *http.Request) {
	if err := r.ParseMultipartForm(32 << 20); err != nil {
		http.Error(w, err.Error(), http.StatusBadRequest)
		return
	}
	defer r.MultipartForm.RemoveAll()
	_, header, err := r.FormFile("file")
	if err != nil {
		http.Error(w, err.Error(), http.StatusUnprocessableEntity)
		return
	}
	w.Header().Set("Content-Type", "application/json")
	fmt.Fprintf(w, "{\"size\":%d}\n", header.Size)
}

func main() {
	if err := cgi.Serve(http.HandlerFunc(answer)); err != nil {
		os.Exit(1)
	}
}
