/*
 * Splits a Cookie header on ';' into name and value pairs. Counting and parsing walk the text the
 * same way through pair_end() and find_pair(), so the count can size the array the parse fills.
 * Only the parse writes into the text, and it should come after the count, since its '\0' may land
 * on a pair's '='.
 */
#include "cgi/cookie_header.h"

#include "cgi/cgi.h"

#include <string.h>

namespace {

bool is_space(char byte) {
    return byte == ' ' || byte == '\t';
}

// Where one pair's name and value lie in the text, as [start, end).
struct pair_bounds {
    size_t name_start, name_end, value_start, value_end;
};

// The pair of text[from, to), or false when it is skipped.
bool find_pair(const char *text, size_t from, size_t to, pair_bounds &pair) {
    // Trims the pair's outer spaces first, so " a = 1 " keeps "a = 1": from 1 to 6.
    while (from < to && is_space(text[from])) {
        ++from;
    }
    while (to > from && is_space(text[to - 1])) {
        --to;
    }
    // An empty or blank segment, as between ";;", has no '=' and is skipped.
    const void *equals = memchr(text + from, '=', to - from);
    if (equals == nullptr) {
        return false;
    }
    pair.name_start = from;
    pair.name_end = static_cast<size_t>(static_cast<const char *>(equals) - text);
    pair.value_start = pair.name_end + 1;
    pair.value_end = to;
    // Continuing that example, '=' at 3 gives name [1,2) and value [5,6) once the inner spaces are
    // trimmed.
    while (pair.name_end > pair.name_start && is_space(text[pair.name_end - 1])) {
        --pair.name_end;
    }
    while (pair.value_start < pair.value_end && is_space(text[pair.value_start])) {
        ++pair.value_start;
    }
    // A pair such as "=x" has an empty name and is skipped.
    return pair.name_end > pair.name_start;
}

size_t pair_end(const char *text, size_t at, size_t length) {
    const void *separator = memchr(text + at, ';', length - at);
    return separator != nullptr ? static_cast<size_t>(static_cast<const char *>(separator) - text)
                                : length;
}

} // namespace

size_t cookie_header_count(const char *text, size_t length) {
    size_t count = 0;
    pair_bounds pair;
    for (size_t at = 0; at < length;) {
        const size_t end = pair_end(text, at, length);
        count += find_pair(text, at, end, pair) ? 1 : 0;
        // After the last pair `end` is `length`, so `at` passes it and the loop ends.
        at = end + 1;
    }
    return count;
}

size_t cookie_header_parse(char *text, size_t length, struct cgi_cookie *cookies, size_t capacity) {
    size_t count = 0;
    pair_bounds pair;
    // Pairs past `capacity` are left unparsed and untouched.
    for (size_t at = 0; at < length && count < capacity;) {
        const size_t end = pair_end(text, at, length);
        if (find_pair(text, at, end, pair)) {
            // Each '\0' falls on the '=', a space, the ';' or the text's own
            // '\0': bytes of this pair that are read no more.
            text[pair.name_end] = '\0';
            text[pair.value_end] = '\0';
            struct cgi_cookie &cookie = cookies[count];
            cookie.name = text + pair.name_start;
            cookie.name_length = pair.name_end - pair.name_start;
            cookie.value = text + pair.value_start;
            cookie.value_length = pair.value_end - pair.value_start;
            ++count;
        }
        at = end + 1;
    }
    return count;
}
