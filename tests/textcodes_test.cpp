// The encodings of import files decoded a block at a time: whatever the
// blocks are, the same UTF-8, the same byte found bad, the same character
// cut off by the end of the text.
#include "textcodes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// What a decoder asked for `asked` makes of bytes given n at a time, each
// block after the bytes the one before cut off: the text, then "|bad" at a
// byte that is not of the encoding, or "|cut" when the text ends inside a
// character.
std::string Decoded(std::optional<Encoding> asked, std::string_view bytes, std::size_t n, Encoding& found) {
    TextDecoder decoder(asked);
    std::size_t at = decoder.TakeMark(bytes.substr(0, 3));
    found = decoder.encoding();
    std::string text, block;
    while (!decoder.bad()) {
        block.erase(0, block.size() - decoder.cut());
        if (at == bytes.size())
            return text + (block.empty() ? "" : "|cut");
        const std::size_t take = std::min(n, bytes.size() - at);
        block.append(bytes.substr(at, take));
        at += take;
        text += decoder.Decode(block);
    }
    return text + "|bad";
}

}  // namespace

TEST(TextCodes, EveryEncodingInBlocksOfAnySize) {
    const std::string clef_le("\x34\xD8\x1E\xDD", 4), clef_be("\xD8\x34\xDD\x1E", 4);  // U+1D11E
    const struct {
        std::optional<Encoding> asked;
        std::string bytes;
        Encoding encoding;
        std::string text;
    } cases[] = {
        // UTF-8, its mark passed over, characters of two, three and four bytes.
        {std::nullopt, "\xEF\xBB\xBF" "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E.", Encoding::Utf8,
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E."},
        {std::nullopt, "plain", Encoding::Utf8, "plain"},
        {std::nullopt, "", Encoding::Utf8, ""},
        {std::nullopt, "A\xC3(B", Encoding::Utf8, "A|bad"},
        {std::nullopt, "AB\xC0\xAF", Encoding::Utf8, "AB|bad"},  // an overlong '/'
        {std::nullopt, "ABC\xE2\x82", Encoding::Utf8, "ABC|cut"},
        // UTF-8 asked for: a UTF-16 mark is no UTF-8.
        {Encoding::Utf8, "\xFF\xFE" "A", Encoding::Utf8, "|bad"},
        // UTF-16 in both byte orders after their marks, little-endian without one.
        {std::nullopt, std::string("\xFF\xFE" "A\0\xE9\0", 6) + clef_le, Encoding::Utf16,
         "A\xC3\xA9\xF0\x9D\x84\x9E"},
        {std::nullopt, std::string("\xFE\xFF\0A\0\xE9", 6) + clef_be, Encoding::Utf16, "A\xC3\xA9\xF0\x9D\x84\x9E"},
        {Encoding::Utf16, std::string("A\0B\0", 4), Encoding::Utf16, "AB"},
        {std::nullopt, std::string("\xFF\xFE" "A\0\0\xDC" "B\0", 8), Encoding::Utf16, "A|bad"},  // a low surrogate alone
        {std::nullopt, std::string("\xFF\xFE" "A\0\0\xD8" "B\0", 8), Encoding::Utf16, "A|bad"},  // a high one without its pair
        {std::nullopt, std::string("\xFF\xFE" "A\0\0\xD8", 6), Encoding::Utf16, "A|cut"},
        {std::nullopt, std::string("\xFF\xFE" "A\0B", 5), Encoding::Utf16, "A|cut"},
        // Windows-1252: its own characters at 0x80 to 0x9F, Latin-1 above;
        // a UTF-8 mark is text of its own.
        {Encoding::Cp1252, "\x80\x83\x9F\xA0\xE9" "A", Encoding::Cp1252,
         "\xE2\x82\xAC\xC6\x92\xC5\xB8\xC2\xA0\xC3\xA9" "A"},
        {Encoding::Cp1252, "\xEF\xBB\xBF", Encoding::Cp1252, "\xC3\xAF\xC2\xBB\xC2\xBF"},
    };
    for (const auto& c : cases) {
        for (std::size_t n : {1, 2, 3, 5, 64}) {
            Encoding found = Encoding::Cp1252;
            EXPECT_EQ(Decoded(c.asked, c.bytes, n, found), c.text) << c.bytes << " in blocks of " << n;
            EXPECT_EQ(found, c.encoding) << c.bytes;
        }
    }
}
