#include "cp437.h"

#include <cassert>
#include <cstdint>

namespace qx {

namespace {

// The Unicode character of each byte 0x80 to 0xFF.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The symbols of the control bytes 0x00 to 0x1F on a code page 437 screen.
constexpr char16_t kGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kHouse = 0x2302;  // 0x7F

// The byte of code point c, or -1 when code page 437 has none. The symbols
// of the control bytes (not the space of 0x00) count as theirs.
int ByteOf(char32_t c) {
    if (c < 0x80)
        return static_cast<int>(c);
    for (int i = 0; i < 128; i++) {
        if (kHigh[i] == c)
            return 0x80 + i;
    }
    for (int i = 1; i < 32; i++) {
        if (kGlyphs[i] == c)
            return i;
    }
    return c == kHouse ? 0x7F : -1;
}

// Decodes the UTF-8 sequence at text[at]: its code point and length, or a
// length of 0 when it is not valid UTF-8 (overlong forms, surrogates and
// code points past U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t len = Utf8SequenceLength(text[at]);
    if (len <= 1) {
        c = lead;
        return len;
    }
    if (text.size() - at < len)
        return 0;
    // The lead byte's bits below its length mark, then six from each byte
    // after it.
    c = lead & (0x7F >> len);
    for (std::size_t i = 1; i < len; i++) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (next & 0x3F);
    }
    // The least code point that needs len bytes: a smaller one is overlong.
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    assert(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Cp437ToUtf8(std::string_view bytes, Controls controls) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80)
            AppendUtf8(out, kHigh[b - 0x80]);
        else if (controls == Controls::Glyphs && b < 0x20)
            AppendUtf8(out, kGlyphs[b]);
        else if (controls == Controls::Glyphs && b == 0x7F)
            AppendUtf8(out, kHouse);
        else
            out += ch;
    }
    return out;
}

namespace {

// Text read as UTF-8 in code page 437; what the code page lacks, and a byte
// of no valid UTF-8, as it stands or (given one) as stand_in.
std::string ToCp437(std::string_view text, const char* stand_in, bool* exact) {
    std::string out;
    out.reserve(text.size());
    bool all = true;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c;
        const std::size_t len = DecodeUtf8(text, at, c);
        if (len == 0) {
            out += stand_in ? *stand_in : text[at];
            at++;
            all = false;
            continue;
        }
        const int byte = ByteOf(c);
        if (byte < 0) {
            if (stand_in)
                out += *stand_in;
            else
                out.append(text.substr(at, len));
            all = false;
        } else {
            out += static_cast<char>(byte);
        }
        at += len;
    }
    if (exact)
        *exact = all;
    return out;
}

}  // namespace

std::string Utf8ToCp437(std::string_view text, bool* exact) {
    return ToCp437(text, nullptr, exact);
}

std::string Utf8ToCp437Or(std::string_view text, char stand_in, bool* exact) {
    return ToCp437(text, &stand_in, exact);
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t c;
        const std::size_t len = DecodeUtf8(text, at, c);
        if (len == 0)
            return false;
        at += len;
    }
    return true;
}

std::size_t Utf8Length(std::string_view text) {
    char32_t c;
    return text.empty() ? 0 : DecodeUtf8(text, 0, c);
}

std::size_t Utf8SequenceLength(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 0;
}

bool IsControlByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

std::string ShownPath(std::string_view path) {
    std::string shown;
    shown.reserve(path.size());
    for (std::size_t at = 0; at < path.size(); at++) {
        const auto next = at + 1 < path.size() ? static_cast<unsigned char>(path[at + 1]) : 0;
        if (path[at] == '\xC2' && next >= 0x80 && next <= 0x9F) {
            shown += '?';
            at++;
        } else {
            shown += IsControlByte(path[at]) ? '?' : path[at];
        }
    }
    return shown;
}

char UpperCp437(char c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    // The letters of the upper half that have a capital in the code page.
    static constexpr struct {
        unsigned char lower, upper;
    } kPairs[] = {
        {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x91, 0x92},
        {0x94, 0x99}, {0xA4, 0xA5}, {0xE5, 0xE4}, {0xED, 0xE8},
    };
    for (const auto& pair : kPairs) {
        if (static_cast<unsigned char>(c) == pair.lower)
            return static_cast<char>(pair.upper);
    }
    return c;
}

}  // namespace qx
