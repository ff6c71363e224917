/*
 * Builds the errors that stop an import, and trims and quotes the field text that goes into them.
 * A stream's fault becomes either a failure to read, which carries the stream's status and no
 * line, or an error tied to the line where the stream stood.
 */
#include "importrows.h"

#include <utility>

namespace qx {

ImportError RowError(std::size_t line, std::string reason) {
    ImportError error;
    error.line = line;
    error.reason = std::move(reason);
    return error;
}

ImportError ReadFailure(Status why) {
    ImportError error;
    error.what = ImportError::What::Read;
    error.why = std::move(why);
    return error;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Tests for empty again, since a text of nothing but blanks is used up by the first loop.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string QuotedText(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Bytes that are not UTF-8 get a kind of their own and an empty reason; the UTF-16 faults are
// ordinary row errors.
ImportError StreamError(const TextStream& text, std::size_t line) {
    switch (text.fault()) {
    case TextStream::Fault::NotUtf8: {
        ImportError error = RowError(line, "");
        error.what = ImportError::What::NotUtf8;
        return error;
    }
    case TextStream::Fault::NotUtf16:
        return RowError(line, "not valid UTF-16");
    case TextStream::Fault::NoMark:
        return RowError(line, "zero bytes, as in UTF-16 without its byte order mark; give --encoding utf-16");
    default:
        return ReadFailure(text.status());
    }
}

}  // namespace qx
