// Drives the multipart parser through a handler that records what it is
// handed and checks the handler's contract on the way, for the unit tests
// and the fuzz target alike.
#ifndef TESTS_UNIT_MULTIPART_RECORD_H
#define TESTS_UNIT_MULTIPART_RECORD_H

#include <optional>
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

struct RecordedPart {
    std::string name;
    std::optional<std::string> filename;
    std::string media_type;
    std::string content; // every piece handed over, joined
    bool ended = false;  // part_ends was called

    bool operator==(const RecordedPart &other) const {
        return name == other.name && filename == other.filename && media_type == other.media_type &&
               content == other.content && ended == other.ended;
    }
};

struct RecordedParse {
    std::vector<RecordedPart> parts;
    int status = 0;       // the first status a feed returned, else the finish's
    std::string broken;   // how the parser broke the handler's contract, or ""
    size_t most_held = 0; // the most bytes of a part's content held back after a feed
};

// When the recording handler answers with 413 instead of 0.
struct HandlerRefusal {
    size_t part = 0;                 // at the part_begins of this part, from 1; 0: never
    bool at_its_end = false;         // at that part's part_ends instead
    size_t content_bytes = SIZE_MAX; // at a part_data past this many bytes of one part
};

// Parses `body` fed in pieces of the sizes in `pieces`, taken in turn and
// again from the first (a size past the end takes the rest; none, or only
// zeros, feeds it whole), each copied into a buffer of its own exact size so
// that a read past it is caught. After a status it feeds the rest again and
// finishes, and checks that the status stays and nothing more is called.
// `content_at` gives, for each byte of the body, whether it is a part's
// content (when it is not empty): most_held is measured by it.
RecordedParse parse_multipart(const std::string &body, const std::string &boundary,
                              const std::vector<size_t> &pieces, HandlerRefusal refusal = {},
                              const std::vector<bool> &content_at = {});

#endif
