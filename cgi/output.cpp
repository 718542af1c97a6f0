#include "cgi/output.h"

#include <errno.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <unistd.h>

// One record, so that its small fields come before the buffer: in a musl
// program, which links it after the C library (cmake/musl.cmake), they
// share a page with the C library's own data, and the buffer, which the
// handler never writes to, costs it nothing.
static struct {
    bool prepared;
    bool failed;       // a write failed: the response is lost
    const char *start; // where stdio keeps what it holds, in `buffer`
    size_t size;       // how much it keeps there
    char buffer[CGI_OUTPUT_BUFFER_SIZE];
} output;

void cgi_prepare_output(void) {
    if (output.prepared) {
        return;
    }
    output.prepared = true;
    fflush(stdout);
    setvbuf(stdout, output.buffer, _IOFBF, sizeof output.buffer);
    // A C library may keep room for ungetc at the start of a buffer it is
    // given (musl keeps 8 bytes) and puts what is written after it, from
    // the start of the rest, which __fbufsize() measures.
    output.size = __fbufsize(stdout);
    if (output.size == 0 || output.size > sizeof output.buffer) {
        output.size = sizeof output.buffer; // not expected: stdio's own flush serves
        output.start = nullptr;
        return;
    }
    output.start = output.buffer + (sizeof output.buffer - output.size);
}

bool cgi_write_all(const char *bytes, size_t length) {
    return cgi_write_all_to(STDOUT_FILENO, bytes, length);
}

bool cgi_write_all_to(int descriptor, const char *bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = write(descriptor, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

int cgi_flush_output(void) {
    cgi_prepare_output();
    const size_t pending = __fpending(stdout);
    if (pending > 0 && output.start == nullptr) {
        output.failed |= fflush(stdout) != 0;
    } else if (pending > 0) {
        output.failed |= !cgi_write_all(output.start, pending);
        __fpurge(stdout);
    }
    return output.failed ? -1 : 0;
}

// The room left in the buffer.
static size_t room(void) {
    cgi_prepare_output();
    return output.size - __fpending(stdout);
}

// What every write ends with: the buffer written out once more than half
// full, so that a printf() of up to half of it may follow.
static int written(void) {
    if (__fpending(stdout) > output.size / 2) {
        return cgi_flush_output();
    }
    return output.failed ? -1 : 0;
}

int cgi_write_output(const char *bytes, size_t length) {
    if (length == 0) {
        return output.failed ? -1 : 0; // bytes may be null then
    }
    if (length > room() && cgi_flush_output() != 0) {
        return -1;
    }
    if (length > output.size) {
        output.failed |= !cgi_write_all(bytes, length);
        return output.failed ? -1 : 0;
    }
    if (fwrite(bytes, 1, length, stdout) != length) {
        output.failed = true;
        return -1;
    }
    return written();
}

int cgi_format_output(const char *format, va_list arguments) {
    // Measured first, so that stdio never has to write it out itself.
    va_list measured;
    va_copy(measured, arguments);
    const int length = vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    if (length < 0 || static_cast<size_t>(length) > room()) {
        if (length < 0 || static_cast<size_t>(length) > output.size || cgi_flush_output() != 0) {
            return -1;
        }
    }
    if (vfprintf(stdout, format, arguments) != length) {
        output.failed = true;
        return -1;
    }
    return written();
}
