// Code page 437, the IBM PC's character set that the board's callers see,
// and UTF-8, what today's terminals, scripts and web pages read. Bytes below
// 0x80 are ASCII; the upper half holds accented letters, Greek letters and
// the line-drawing characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx {

// How the control bytes 0x00 to 0x1F and 0x7F come out.
enum class Controls {
    Keep,    // as the ASCII control characters, for data that escapes them
    Glyphs,  // as the symbols a code page 437 screen shows for them (0x01 a
             // smiling face, 0x7F a house), for text read by people
};

std::string Cp437ToUtf8(std::string_view bytes, Controls controls = Controls::Keep);

// Text read as UTF-8 in code page 437. A character that code page 437 does
// not have keeps its UTF-8 bytes, and a byte that is not part of valid UTF-8
// is taken as it stands; exact, when given, tells whether neither happened.
// The symbols of Glyphs come back as their control bytes.
std::string Utf8ToCp437(std::string_view text, bool* exact = nullptr);
// The same for text that must come out in code page 437 alone (a name read
// from a board's log): a character that code page 437 does not have, and
// each byte that is not part of valid UTF-8, becomes stand_in; exact tells
// whether none did.
std::string Utf8ToCp437Or(std::string_view text, char stand_in, bool* exact = nullptr);

// The bytes 0x00 to 0x1F and 0x7F, which a terminal takes for commands.
bool IsControlByte(char c);

// A path (or any text) as a message may show it on a terminal: each control
// byte, and each C1 control written in UTF-8 (U+0080 to U+009F, the byte
// pairs C2 80 to C2 9F, which a UTF-8 terminal takes for commands too), as
// one '?', as `ls -q` does. Every other byte stands as it is (the letters of
// a name in code page 437 too), so a path without them comes back byte for
// byte.
std::string ShownPath(std::string_view path);

// Appends the UTF-8 form of the code point c.
// REQUIRES: c is at most U+10FFFF and no surrogate.
void AppendUtf8(std::string& out, char32_t c);

// Whether text is valid UTF-8 throughout.
bool IsValidUtf8(std::string_view text);
// The bytes of the valid UTF-8 character that text begins with; 0 when it
// begins with none.
std::size_t Utf8Length(std::string_view text);
// The bytes of the UTF-8 sequence that a byte announces when it begins one:
// 1 for ASCII, 2 to 4 for a lead byte, 0 for any other. Whether the bytes
// that follow make a valid character is Utf8Length's to say.
std::size_t Utf8SequenceLength(char lead);

// The code page 437 letter in upper case, where the code page has one.
char UpperCp437(char c);

}  // namespace qx
