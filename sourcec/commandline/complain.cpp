/*
 * Single characters and whole strings both pass through overflow, which forwards or escapes one
 * byte at a time into the wrapped buffer.
 */
#include "complain.h"

#include <cstdio>

#include "dbrules.h"

namespace qx {

std::ostream& Complain(std::ostream& err) {
    return err << "qxdb: ";
}

EscapingBuf::int_type EscapingBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    if (byte == '\n' || !IsControlByte(byte))
        return to_->sputc(byte);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(byte)));
    // Byte 0x1b becomes four characters; a partial write fails the whole byte.
    return to_->sputn(escaped, 4) == 4 ? c : traits_type::eof();
}

// The result counts source bytes taken, not the longer escaped output.
std::streamsize EscapingBuf::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; i++) {
        if (traits_type::eq_int_type(overflow(traits_type::to_int_type(s[i])), traits_type::eof()))
            return i;
    }
    return n;
}

// Nothing is held here, so only the target is flushed.
int EscapingBuf::sync() {
    return to_->pubsync();
}

}  // namespace qx
