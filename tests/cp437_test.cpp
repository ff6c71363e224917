#include "cp437.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// Every byte of the code page as a screen shows it, sixteen to a row: the
// symbols of the control bytes (0x00 shows as a blank), ASCII, the house of
// 0x7F and the upper half. 0xE1 is the sharp s U+00DF, 0xE6 the micro sign
// U+00B5, 0xED the phi U+03C6, 0xF9 the bullet operator U+2219, 0xFA the
// middle dot U+00B7 and 0xFF the no-break space U+00A0.
const char* const kScreen[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 00
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  // 10
    " !\"#$%&'()*+,-./",  // 20
    "0123456789:;<=>?",  // 30
    "@ABCDEFGHIJKLMNO",  // 40
    "PQRSTUVWXYZ[\\]^_",  // 50
    "`abcdefghijklmno",  // 60
    "pqrstuvwxyz{|}~⌂",  // 70
    "ÇüéâäàåçêëèïîìÄÅ",  // 80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 90
    "áíóúñÑªº¿⌐¬½¼¡«»",  // A0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // B0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // C0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // D0
    "αßΓπΣσµτΦΘΩδ∞φε∩",  // E0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // F0
};

// The table cut into one UTF-8 character per byte.
std::vector<std::string> ScreenCharacters() {
    std::vector<std::string> chars;
    for (const char* row : kScreen) {
        for (const char* p = row; *p != '\0'; p++) {
            if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
                chars.emplace_back();
            chars.back() += *p;
        }
    }
    return chars;
}

bool IsControl(int b) {
    return b < 0x20 || b == 0x7F;
}

}  // namespace

TEST(Cp437, UpperHalfAndControls) {
    struct Case {
        const char* bytes;
        const char* keep;    // Controls::Keep
        const char* glyphs;  // Controls::Glyphs
    } cases[] = {
        {"CHESS.ZIP", "CHESS.ZIP", "CHESS.ZIP"},
        {"caf\x82.zip", "café.zip", "café.zip"},
        {"\x80\x9A\xA5\xE1\xE4\xFD", "ÇÜÑßΣ²", "ÇÜÑßΣ²"},
        {"\xB3\xC4\xDA\xBF\xC0\xD9", "│─┌┐└┘", "│─┌┐└┘"},
        {"\x9E\xA9\xEC\xF7\xFE\xFF", "₧⌐∞≈■\u00A0", "₧⌐∞≈■\u00A0"},
        {"A\x01" "B\x1F\x7F", "A\x01" "B\x1F\x7F", "A☺B▼⌂"},
        {"\t\r\n", "\t\r\n", "○♪◙"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437ToUtf8(c.bytes), c.keep) << c.keep;
        EXPECT_EQ(Cp437ToUtf8(c.bytes, Controls::Glyphs), c.glyphs) << c.keep;
        bool exact = false;
        EXPECT_EQ(Utf8ToCp437(c.glyphs, &exact), c.bytes) << c.glyphs;
        EXPECT_TRUE(exact) << c.glyphs;
    }
    // A zero byte shows as a blank, as on the screen.
    EXPECT_EQ(Cp437ToUtf8(std::string("A\0B", 3), Controls::Glyphs), "A B");
}

TEST(Cp437, EveryByteComesBack) {
    std::string all;
    for (int b = 0; b < 256; b++)
        all += static_cast<char>(b);
    const std::string utf8 = Cp437ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    bool exact = false;
    EXPECT_EQ(Utf8ToCp437(utf8, &exact), all);
    EXPECT_TRUE(exact);
}

// What the code page lacks keeps its bytes, or, asked for code page 437
// alone, becomes the stand-in: one for each character, and one for each byte
// of no valid UTF-8.
TEST(Cp437, WhatTheCodePageLacksStaysAsItStandsOrIsStoodInFor) {
    struct Case {
        std::string text, bytes, marked;
    } cases[] = {
        {"€.ZIP", "€.ZIP", "?.ZIP"},                 // valid UTF-8, not in the code page
        {"\xC3(.ZIP", "\xC3(.ZIP", "?(.ZIP"},        // a broken sequence
        {"\xE9t\xE9", "\xE9t\xE9", "?t?"},          // Latin-1 bytes
        {"\xC0\xAF", "\xC0\xAF", "??"},              // an overlong '/'
        {"\xED\xA0\x80", "\xED\xA0\x80", "???"},     // a surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "????"},  // past U+10FFFF
        {"é\xFF", "\x82\xFF", "\x82?"},
        {"日本.ZIP", "日本.ZIP", "??.ZIP"},
    };
    for (const Case& c : cases) {
        bool exact = true;
        EXPECT_EQ(Utf8ToCp437(c.text, &exact), c.bytes);
        EXPECT_FALSE(exact) << c.text;
        exact = true;
        EXPECT_EQ(Utf8ToCp437Or(c.text, '?', &exact), c.marked) << c.text;
        EXPECT_FALSE(exact) << c.text;
    }
    bool exact = false;
    EXPECT_EQ(Utf8ToCp437Or("CAFÉ ½.ZIP", '?', &exact), "CAF\x90 \xAB.ZIP");
    EXPECT_TRUE(exact);
    EXPECT_FALSE(IsValidUtf8("\xC3("));
    EXPECT_TRUE(IsValidUtf8("€ and é"));
}

TEST(Cp437, EveryCodePoint) {
    const std::vector<std::string> screen = ScreenCharacters();
    ASSERT_EQ(screen.size(), 256u);
    for (int b = 0; b < 256; b++) {
        const std::string byte(1, static_cast<char>(b));
        // Keep leaves the control bytes as they are.
        const std::string keep = IsControl(b) ? byte : screen[b];
        EXPECT_EQ(Cp437ToUtf8(byte), keep) << "byte " << b;
        EXPECT_EQ(Cp437ToUtf8(byte, Controls::Glyphs), screen[b]) << "byte " << b;
        bool exact = false;
        EXPECT_EQ(Utf8ToCp437(keep, &exact), byte) << "byte " << b;
        EXPECT_TRUE(exact) << "byte " << b;
        // The blank of 0x00 comes back as a space.
        EXPECT_EQ(Utf8ToCp437(screen[b], &exact), b == 0 ? " " : byte) << "byte " << b;
        EXPECT_TRUE(exact) << "byte " << b;
    }
}

TEST(Cp437, UpperCaseOfEveryByte) {
    // Every letter that has its other case in the code page, and that case:
    // a-z, ç ü é ä å æ ö ñ σ φ.
    const std::string lower = "abcdefghijklmnopqrstuvwxyz\x87\x81\x82\x84\x86\x91\x94\xA4\xE5\xED";
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x80\x9A\x90\x8E\x8F\x92\x99\xA5\xE4\xE8";
    ASSERT_EQ(lower.size(), upper.size());
    for (int b = 0; b < 256; b++) {
        const char c = static_cast<char>(b);
        const std::size_t at = lower.find(c);
        EXPECT_EQ(UpperCp437(c), at == std::string::npos ? c : upper[at]) << "byte " << b;
    }
}

// A path in a message: each control byte, and each C1 control in UTF-8, is
// one '?'; every other byte stands, so a path without them is unchanged.
TEST(Cp437, ShownPathWritesEachControlAsAQuestionMark) {
    const struct {
        std::string path, shown;
    } cases[] = {
        {"/srv/bbs/node2", "/srv/bbs/node2"},
        {"/srv/\x1b]0;PWNED\a\x1b[2J/x", "/srv/?]0;PWNED??[2J/x"},
        {std::string("a\0b\tc\rd\x1f" "e\x7f", 10), "a?b?c?d?e?"},
        {"a\xC2\x9B" "2Jb\xC2\x80\xC2\x9F", "a?2Jb??"},            // CSI, PAD and APC in UTF-8
        {"caf\xC3\xA9 \xC2\xA0\xC2\xA9", "caf\xC3\xA9 \xC2\xA0\xC2\xA9"},  // é, a no-break space, ©
        {"\x80\x9B\x9F\xC2", "\x80\x9B\x9F\xC2"},                // code page 437 letters, a lone lead byte
        {"\xC2\xC2\x9B", "\xC2?"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownPath(c.path), c.shown) << c.path;
}
