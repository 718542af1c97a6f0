// Plain, unbounded models of what the toolkit computes, written straight from
// its rules with std::string, for the fuzz targets to compare against.
#ifndef FUZZ_MODEL_H
#define FUZZ_MODEL_H

#include "multipart_record.h"

#include <string>
#include <utility>
#include <vector>

using ModelPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs a query string decodes to, in query order.
ModelPairs model_decode(const std::string &query);

// ASCII-only case-insensitive equality of whole texts.
bool model_names_match(const std::string &left, const std::string &right);

// The full percent-encoding of the first 1022 bytes of `text` (up to its first
// NUL), uncut, and the trace written meanwhile.
void model_url_encode(const std::string &text, std::string *encoding, std::string *trace);

// The fields an urlencoded text decodes to under the form calls' rules, and
// in *status the refusal (400 or 413) that the first field breaking a rule
// gives, or 0: the text split on '&', empty sequences skipped, the name up
// to the first '=', '+' and "%XX" decoded; a name or value holding a NUL
// within its first field_bytes + 1 bytes is 400, one longer than field_bytes
// 413, a field past `capacity` 413. The fields before a refusal are kept.
ModelPairs model_urlencoded(const std::string &text, size_t field_bytes, size_t capacity,
                            bool nul_in_values, int *status);

// The cookies of a Cookie header: split on ';', spaces and tabs dropped
// around the pair, its name and its value, pairs without '=' or with an
// empty name skipped.
ModelPairs model_cookies(const std::string &header);

// Checks that every stored node has a name and value of 1 to 1022 bytes
// with no NUL inside, and that the list equals `expected`. Aborts otherwise.
void check_param_list(const ModelPairs &expected);

// The boundary of a Content-Type value, or false when there is none or it
// breaks the rules (cgi/multipart.h).
bool model_multipart_boundary(const std::string &content_type, std::string *boundary);

// The parts of a whole multipart body, read with its boundary by the rules
// of cgi/multipart.h: every part whose delimiter came, and the part whose
// content the body's end or a broken delimiter line cut, unfinished, with
// the bytes up to there (the parser may hold back a delimiter's worth of
// them). The status is 0 or 400; no handler refuses anything here.
RecordedParse model_multipart(const std::string &body, const std::string &boundary);

#endif
