// Escapes the input as a JSON string and as HTML, and checks each against a
// model: the JSON output is a valid JSON string in valid UTF-8 with no '<',
// '>' or '&', whose decoding is the input with each longest ill-formed piece
// of UTF-8 made U+FFFD; the HTML output holds no special character but in
// its entities and decodes to the input, NUL made U+FFFD. (The URL
// component's boundaries are the unit tests'.)
#include "cgi/cgi.h"
#include "cgi/output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const std::string replacement = "\xEF\xBF\xBD";

// UTF-8 from the code points up, as RFC 3629 encodes them.
std::string encode(uint32_t code_point) {
    std::string bytes;
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        bytes += static_cast<char>(0xC0 | code_point >> 6);
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        bytes += static_cast<char>(0xE0 | code_point >> 12);
        bytes += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | code_point >> 18);
        bytes += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return bytes;
}

// Which lead bytes start a sequence of which length, and which first two
// bytes can begin one, found by encoding every scalar value: after its first
// two bytes, any continuation bytes complete a sequence.
struct Utf8Tables {
    unsigned char length[256] = {};
    bool pair[256][256] = {};
    Utf8Tables() {
        for (uint32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
            if (code_point >= 0xD800 && code_point <= 0xDFFF) {
                continue;
            }
            const std::string bytes = encode(code_point);
            const unsigned char lead = static_cast<unsigned char>(bytes[0]);
            length[lead] = static_cast<unsigned char>(bytes.size());
            if (bytes.size() > 1) {
                pair[lead][static_cast<unsigned char>(bytes[1])] = true;
            }
        }
    }
};
const Utf8Tables *tables;

// The input with each longest ill-formed piece made U+FFFD.
std::string made_valid(const std::string &input, bool *was_valid) {
    std::string valid;
    *was_valid = true;
    for (size_t i = 0; i < input.size();) {
        const unsigned char lead = static_cast<unsigned char>(input[i]);
        const size_t length = tables->length[lead];
        size_t taken = length == 0 ? 0 : 1;
        if (taken == 1 && i + 1 < input.size() &&
            tables->pair[lead][static_cast<unsigned char>(input[i + 1])]) {
            taken = 2;
            while (taken < length && i + taken < input.size() &&
                   (static_cast<unsigned char>(input[i + taken]) & 0xC0) == 0x80) {
                ++taken;
            }
        }
        if (length != 0 && taken == length) {
            valid.append(input, i, length);
            i += length;
        } else {
            valid += replacement;
            *was_valid = false;
            i += taken == 0 ? 1 : taken;
        }
    }
    return valid;
}

int hex(char digit) {
    const char *digits = "0123456789abcdef0123456789ABCDEF";
    const char *found = digit != '\0' ? strchr(digits, digit) : nullptr;
    return found == nullptr ? -1 : static_cast<int>(found - digits) % 16;
}

// Decodes a JSON string (RFC 8259 section 7) that must span all of `json`,
// with raw bytes of valid UTF-8 and no '<', '>' or '&'; aborts otherwise.
std::string json_decoded(const std::string &json) {
    bool raw_valid = false;
    if (json.size() < 2 || json.front() != '"' || json.back() != '"' ||
        made_valid(json, &raw_valid) != json || !raw_valid) {
        abort();
    }
    std::string decoded;
    for (size_t i = 1; i + 1 < json.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(json[i]);
        if (byte < 0x20 || byte == '"' || byte == '<' || byte == '>' || byte == '&') {
            abort();
        }
        if (byte != '\\') {
            decoded += json[i];
            continue;
        }
        static const char simple_escapes[] = "\"\\/bfnrt";
        static const char simple_bytes[] = "\"\\/\b\f\n\r\t";
        const char escaped = json[++i];
        const char *simple = escaped != '\0' ? strchr(simple_escapes, escaped) : nullptr;
        if (simple != nullptr) {
            decoded += simple_bytes[simple - simple_escapes];
            continue;
        }
        uint32_t code_point = 0;
        for (int digit = 1; digit <= 4; ++digit) {
            const int value =
                escaped == 'u' && i + digit + 1 < json.size() ? hex(json[i + digit]) : -1;
            if (value < 0) {
                abort();
            }
            code_point = code_point * 16 + static_cast<uint32_t>(value);
        }
        if (code_point >= 0xD800 && code_point <= 0xDFFF) {
            abort(); // never written: no surrogate pair is needed
        }
        decoded += encode(code_point);
        i += 4;
    }
    return decoded;
}

// Decodes HTML whose only '&' start the five entities written, and which
// holds no raw '<', '>', '"' or '\''; aborts otherwise.
std::string html_decoded(const std::string &html) {
    static const char *const entities[][2] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
    std::string decoded;
    for (size_t i = 0; i < html.size(); ++i) {
        if (strchr("<>\"'", html[i]) != nullptr && html[i] != '\0') {
            abort();
        }
        if (html[i] != '&') {
            decoded += html[i];
            continue;
        }
        bool known = false;
        for (const auto &entity : entities) {
            if (html.compare(i, strlen(entity[0]), entity[0]) == 0) {
                decoded += entity[1];
                i += strlen(entity[0]) - 1;
                known = true;
                break;
            }
        }
        if (!known) {
            abort();
        }
    }
    return decoded;
}

int captured; // standard output: a memory file, read back after each call

std::string output_of(int (*call)(const char *, size_t), const std::string &input) {
    if (ftruncate(captured, 0) != 0 || lseek(captured, 0, SEEK_SET) != 0) {
        abort();
    }
    if (call(input.data(), input.size()) != 0 || cgi_flush_output() != 0) {
        abort();
    }
    std::string output(static_cast<size_t>(lseek(captured, 0, SEEK_CUR)), '\0');
    if (pread(captured, &output[0], output.size(), 0) != static_cast<ssize_t>(output.size())) {
        abort();
    }
    return output;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static const Utf8Tables built;
    tables = &built;
    captured = memfd_create("escape_fuzzer", 0);
    if (captured < 0 || dup2(captured, STDOUT_FILENO) < 0) {
        abort();
    }
    captured = STDOUT_FILENO;
    return 0;
}

// Input: the bytes to escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    bool valid = false;
    const std::string expected = made_valid(input, &valid);
    if (json_decoded(output_of(cgi_write_json_string, input)) != expected) {
        abort();
    }
    std::string without_nul;
    for (char byte : input) {
        without_nul += byte == '\0' ? replacement : std::string(1, byte);
    }
    if (html_decoded(output_of(cgi_write_html, input)) != without_nul) {
        abort();
    }
    return 0;
}
