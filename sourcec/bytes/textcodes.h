// The encodings of text that comes from elsewhere (a spreadsheet's export, a
// file edited by hand): UTF-8, UTF-16 in either byte order, Windows-1252,
// and the byte order marks that tell them. Each is decoded into UTF-8, the
// text the kit reads and takes into code page 437 (cp437.h), a block at a
// time, so that a file of any size is decoded as it is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

enum class Encoding { Utf8, Utf16, Cp1252 };

// What a byte order mark says: UTF-8 for EF BB BF, UTF-16 for FF FE
// (little-endian) and FE FF (big-endian).
struct ByteOrderMark {
    Encoding encoding;
    bool big_endian;
    std::size_t size;  // its bytes
};

// The byte order mark that text begins with, if it begins with one.
std::optional<ByteOrderMark> ByteOrderMarkOf(std::string_view text);

// UTF-16's surrogates: a high one and a low one after it stand for one code
// point past U+FFFF; either alone stands for nothing.
bool IsHighSurrogate(char32_t unit);
bool IsLowSurrogate(char32_t unit);
// REQUIRES: IsHighSurrogate(high) and IsLowSurrogate(low).
char32_t JoinSurrogates(char32_t high, char32_t low);

// A text's bytes into UTF-8, a block at a time: each block is given with
// the bytes that the one before cut off (cut()) in front of it.
class TextDecoder {
public:
    // An encoding that is asked for is the text's, whatever mark it has.
    explicit TextDecoder(std::optional<Encoding> asked = std::nullopt) : asked_(asked) {}

    // Takes the encoding from the byte order mark that head begins with,
    // unless one was asked for, else UTF-8; the mark's length when it is
    // the encoding's, which the text passes over, else 0.
    // REQUIRES: head holds the text's first three bytes, or the whole of a
    // shorter text, and comes before any Decode.
    std::size_t TakeMark(std::string_view head);

    // The UTF-8 text of bytes: bytes itself when they are UTF-8, else text
    // of the decoder's own, which lasts until the next call. It stops at the
    // first byte that is not of the encoding (bad()), or before a character
    // that the block cuts off (its cut() bytes, which the next block is to
    // begin with; a text that ends with them ends in the middle of one).
    std::string_view Decode(std::string_view bytes);

    Encoding encoding() const { return encoding_; }
    std::size_t cut() const { return cut_; }
    bool bad() const { return bad_; }

private:
    std::string_view CheckUtf8(std::string_view bytes);
    std::string_view DecodeUtf16(std::string_view bytes);
    std::string_view DecodeCp1252(std::string_view bytes);

    std::optional<Encoding> asked_;
    Encoding encoding_ = Encoding::Utf8;
    bool big_endian_ = false;  // UTF-16's byte order
    std::string text_;         // a block decoded
    std::size_t cut_ = 0;
    bool bad_ = false;
};

}  // namespace qx
