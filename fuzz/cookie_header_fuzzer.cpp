// Parses arbitrary bytes as a Cookie header and checks every stored cookie,
// its pointers and lengths, against a plain model, the count the block is
// sized by, and cgi_cookie() on every name.
#include "model.h"

#include "cgi/cgi.h"
#include "cgi/cookie_header.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An environment variable cannot hold a NUL byte.
    std::string header;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            header += static_cast<char>(data[i]);
        }
    }
    const ModelPairs expected = model_cookies(header);
    const size_t capacity = cookie_header_count(header.data(), header.size());
    std::string buffer = header;
    std::vector<struct cgi_cookie> cookies(capacity);
    const size_t count = cookie_header_parse(&buffer[0], header.size(), cookies.data(), capacity);
    if (capacity != expected.size() || count != capacity) {
        abort();
    }
    const char *start = buffer.data();
    for (size_t i = 0; i < count; ++i) {
        const struct cgi_cookie &cookie = cookies[i];
        for (const auto &text : {std::make_pair(cookie.name, cookie.name_length),
                                 std::make_pair(cookie.value, cookie.value_length)}) {
            if (text.first < start ||
                static_cast<size_t>(text.first - start) + text.second > buffer.size() ||
                text.first[text.second] != '\0' || strlen(text.first) != text.second) {
                abort();
            }
        }
        if (expected[i].first != cookie.name || expected[i].second != cookie.value) {
            abort();
        }
    }
    // The first cookie of each name is the one found, by its exact name.
    cgi_http.cookies = cookies.data();
    cgi_http.cookie_count = count;
    for (const auto &pair : expected) {
        for (const auto &first : expected) {
            if (first.first == pair.first) {
                const char *found = cgi_cookie(pair.first.c_str());
                if (found == nullptr || first.second != found) {
                    abort();
                }
                break;
            }
        }
    }
    cgi_http.cookie_count = 0;
    return 0;
}
