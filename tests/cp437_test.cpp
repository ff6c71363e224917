#include "cp437.h"

#include <gtest/gtest.h>

using namespace qx;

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

TEST(Cp437, WhatTheCodePageLacksStaysAsItStands) {
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"€.ZIP", "€.ZIP"},                      // valid UTF-8, not in the code page
        {"\xC3(.ZIP", "\xC3(.ZIP"},             // a broken sequence
        {"\xE9t\xE9", "\xE9t\xE9"},             // Latin-1 bytes
        {"\xC0\xAF", "\xC0\xAF"},               // an overlong '/'
        {"\xED\xA0\x80", "\xED\xA0\x80"},       // a surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // past U+10FFFF
        {"é\xFF", "\x82\xFF"},
    };
    for (const Case& c : cases) {
        bool exact = true;
        EXPECT_EQ(Utf8ToCp437(c.text, &exact), c.bytes);
        EXPECT_FALSE(exact) << c.text;
    }
    EXPECT_FALSE(IsValidUtf8("\xC3("));
    EXPECT_TRUE(IsValidUtf8("€ and é"));
}

TEST(Cp437, UpperCase) {
    const std::pair<char, char> pairs[] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {'\x87', '\x80'}, {'\x81', '\x9A'},
        {'\x82', '\x90'}, {'\x84', '\x8E'}, {'\xA4', '\xA5'}, {'\xE5', '\xE4'}, {'\x83', '\x83'},
    };
    for (const auto& [lower, upper] : pairs)
        EXPECT_EQ(UpperCp437(lower), upper) << static_cast<int>(static_cast<unsigned char>(lower));
}
