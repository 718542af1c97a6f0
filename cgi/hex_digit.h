// Internal to the toolkit: the value of a hex digit, for the decoders of
// percent-escapes.
#ifndef CGI_HEX_DIGIT_H
#define CGI_HEX_DIGIT_H

// The value of the hex digit `byte`, or -1 when it is none: the digits of
// the POSIX locale, whatever locale the caller has set.
inline int cgi_hex_digit_value(unsigned char byte) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

#endif
