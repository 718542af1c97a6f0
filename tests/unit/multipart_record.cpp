/*
 * Runs the multipart parser over a body through a handler whose three callbacks append what they
 * are handed to a RecordedParse and note the first rule of the handler's contract that a call
 * breaks. All callbacks share one Recorder through the handler's context pointer; its
 * HandlerRefusal decides when a callback answers 413. parse_multipart feeds the body in pieces,
 * each copied into a heap buffer of its exact size. It tracks how much content has been fed but
 * not yet handed to part_data. After a nonzero status it feeds again and finishes, to confirm that
 * the status sticks and that the recorded parts do not change.
 */
#include "multipart_record.h"

#include "cgi/multipart.h"

#include <cstring>
#include <memory>

namespace {

struct Recorder {
    RecordedParse parse;
    HandlerRefusal refusal;
    bool refused = false; // a handler call answered with a status
    size_t handed = 0;    // content bytes handed over, all parts together
};

// Keeps only the first rule broken, so later symptoms do not hide its cause.
void breaks(Recorder &recorder, const char *what) {
    if (recorder.parse.broken.empty()) {
        recorder.parse.broken = what;
    }
}

// A part is open from its part_begins until its part_ends.
bool part_open(const Recorder &recorder) {
    return !recorder.parse.parts.empty() && !recorder.parse.parts.back().ended;
}

// Checks that a text has its length and a NUL after it.
bool holds(const char *text, size_t length) {
    return text != nullptr && text[length] == '\0';
}

// Remembers a refusal so that any later callback is flagged as a break.
int answer(Recorder &recorder, bool refuse) {
    recorder.refused = refuse;
    return refuse ? 413 : 0;
}

int part_begins(void *context, const struct multipart_part *part) {
    Recorder &recorder = *static_cast<Recorder *>(context);
    if (recorder.refused || part_open(recorder)) {
        breaks(recorder, "part_begins after a refusal or inside a part");
    }
    if (!holds(part->name, part->name_length) || part->name_length == 0 ||
        !holds(part->media_type, part->media_type_length) ||
        (part->filename != nullptr && !holds(part->filename, part->filename_length))) {
        breaks(recorder, "a part's text is null, empty where it may not be, or not NUL-terminated");
    }
    RecordedPart recorded;
    // Copies only texts that are present, yet records the part regardless, so the count of parts
    // still gives each part's number for refusal.part.
    if (part->name != nullptr && part->media_type != nullptr) {
        recorded.name.assign(part->name, part->name_length);
        recorded.media_type.assign(part->media_type, part->media_type_length);
    }
    if (part->filename != nullptr) {
        recorded.filename.emplace(part->filename, part->filename_length);
    }
    recorder.parse.parts.push_back(recorded);
    // The size after the push is this part's number, counted from 1; the refusal comes here only
    // when it is not meant for the part's end.
    return answer(recorder, recorder.parse.parts.size() == recorder.refusal.part &&
                                !recorder.refusal.at_its_end);
}

int part_data(void *context, const char *bytes, size_t length) {
    Recorder &recorder = *static_cast<Recorder *>(context);
    // A part_data of zero bytes counts as a break as well.
    if (recorder.refused || !part_open(recorder) || length == 0) {
        breaks(recorder, "part_data after a refusal, outside a part or empty");
        return 0;
    }
    std::string &content = recorder.parse.parts.back().content;
    content.append(bytes, length);
    recorder.handed += length;
    // Refuses once one part's content passes content_bytes. The default SIZE_MAX is never passed.
    return answer(recorder, content.size() > recorder.refusal.content_bytes);
}

int part_ends(void *context) {
    Recorder &recorder = *static_cast<Recorder *>(context);
    if (recorder.refused || !part_open(recorder)) {
        breaks(recorder, "part_ends after a refusal or outside a part");
        return 0;
    }
    recorder.parse.parts.back().ended = true;
    return answer(recorder, recorder.parse.parts.size() == recorder.refusal.part &&
                                recorder.refusal.at_its_end);
}

// Feeds bytes from a buffer of their exact size.
int feed_exactly(multipart_parser *parser, const std::string &body, size_t start, size_t length) {
    std::unique_ptr<char[]> piece(new char[length]);
    memcpy(piece.get(), body.data() + start, length);
    return multipart_feed(parser, piece.get(), length);
}

} // namespace

RecordedParse parse_multipart(const std::string &body, const std::string &boundary,
                              const std::vector<size_t> &pieces, HandlerRefusal refusal,
                              const std::vector<bool> &content_at) {
    Recorder recorder;
    recorder.refusal = refusal;
    const struct multipart_handler handler = {&recorder, part_begins, part_data, part_ends};
    // The parser is as large as its header buffer: on the heap, as a caller
    // would keep it in static storage, not on a fuzzer's stack.
    std::unique_ptr<multipart_parser> parser(new multipart_parser);
    multipart_start(parser.get(), boundary.data(), boundary.size(), &handler);

    bool any_piece = false;
    for (size_t size : pieces) {
        any_piece = any_piece || size > 0;
    }
    size_t fed = 0;
    size_t content_fed = 0;
    int status = 0;
    for (size_t turn = 0; fed < body.size() && status == 0; ++turn) {
        // With no nonzero size, the body goes in one feed, which also avoids looping on
        // zero-length feeds. Otherwise the sizes cycle by turn.
        const size_t wanted = any_piece ? pieces[turn % pieces.size()] : body.size();
        // A size past the bytes left takes the rest.
        const size_t length = wanted < body.size() - fed ? wanted : body.size() - fed;
        status = feed_exactly(parser.get(), body, fed, length);
        // A content_at shorter than the body counts only the bytes it covers.
        for (size_t i = fed; i < fed + length && i < content_at.size(); ++i) {
            content_fed += content_at[i] ? 1 : 0;
        }
        fed += length;
        // Held back means content fed minus content handed, measured only after a feed that
        // succeeded.
        if (status == 0 && content_fed - recorder.handed > recorder.parse.most_held) {
            recorder.parse.most_held = content_fed - recorder.handed;
        }
    }
    // A snapshot to compare against after the extra feeds and the finish.
    const std::vector<RecordedPart> before = recorder.parse.parts;
    // Both the rest of the body and the whole body fed again must return the same status.
    if (status != 0 && (feed_exactly(parser.get(), body, fed, body.size() - fed) != status ||
                        feed_exactly(parser.get(), body, 0, body.size()) != status)) {
        breaks(recorder, "a feed after a status returned another");
    }
    const int finished = multipart_finish(parser.get());
    if (status != 0 && finished != status) {
        breaks(recorder, "the finish after a status returned another");
    }
    if (!(recorder.parse.parts == before)) {
        breaks(recorder, "the handler was called after a status");
    }
    // The first feed status that is nonzero, otherwise the finish's.
    recorder.parse.status = status != 0 ? status : finished;
    return recorder.parse;
}
