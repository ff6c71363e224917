#include "colours.h"

#include <cassert>

#include "cp437.h"

namespace qx {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kCtrlA = '\x01';

int Number(Hue hue) {
    return static_cast<int>(hue);
}

// ANSI and Synchronet number the colours red first: black, red, green,
// yellow, blue, magenta, cyan, white.
int AnsiNumber(Hue hue) {
    static constexpr int kAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[Number(hue)];
}

// The foreground as the PC's attribute byte holds it: 8 and up bright.
int Foreground(Colour colour) {
    return Number(colour.fg) + (colour.bright ? 8 : 0);
}

// The PC's attribute byte in two hex digits, background then foreground.
std::string Attribute(Colour colour) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[Number(colour.bg)], kHex[Foreground(colour)]};
}

std::string TwoDigits(int n) {
    return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHex(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// An ANSI sequence: ESC [, parameter bytes, intermediate bytes and a final
// byte; or ESC and one byte. One cut short at the end of text, or by a
// byte that no sequence holds, ends there.
std::size_t AnsiLength(std::string_view text) {
    if (text.size() < 2)
        return text.size();
    if (text[1] != '[')
        return 2;
    std::size_t at = 2;
    while (at < text.size() && text[at] >= 0x30 && text[at] <= 0x3F)
        at++;
    while (at < text.size() && text[at] >= 0x20 && text[at] <= 0x2F)
        at++;
    if (at < text.size() && text[at] >= 0x40 && text[at] <= 0x7E)
        at++;
    return at;
}

}  // namespace

bool IsColourForm(Format format) {
    switch (format) {
    case Format::Ansi:
    case Format::Pipe:
    case Format::CtrlA:
    case Format::PcBoard:
    case Format::Wildcat:
        return true;
    default:
        return false;
    }
}

std::string ColourCode(Format codes, Colour colour) {
    assert(IsColourForm(codes));
    switch (codes) {
    case Format::Pipe:
        return "|" + TwoDigits(Foreground(colour)) + "|" + TwoDigits(16 + Number(colour.bg));
    case Format::CtrlA: {
        // N first: only "normal" takes brightness and the background away.
        std::string code = {kCtrlA, 'N'};
        if (colour.bright)
            code += {kCtrlA, 'H'};
        code += {kCtrlA, "KRGYBMCW"[AnsiNumber(colour.fg)]};
        if (colour.bg != Hue::Black)
            code += {kCtrlA, static_cast<char>('0' + AnsiNumber(colour.bg))};
        return code;
    }
    case Format::PcBoard:
        return "@X" + Attribute(colour);
    case Format::Wildcat:
        return "@" + Attribute(colour) + "@";
    default: {
        // 0 first, as a reset: the background and brightness of before go.
        std::string code = std::string(1, kEsc) + (colour.bright ? "[1;" : "[0;") +
                           std::to_string(30 + AnsiNumber(colour.fg));
        if (colour.bg != Hue::Black)
            code += ";" + std::to_string(40 + AnsiNumber(colour.bg));
        return code + "m";
    }
    }
}

std::string PlainCode(Format codes) {
    assert(IsColourForm(codes));
    switch (codes) {
    case Format::Ansi:
        return std::string(1, kEsc) + "[0m";
    case Format::CtrlA:
        return {kCtrlA, 'N'};
    default:
        return ColourCode(codes, kPlainColour);
    }
}

std::size_t CodeLength(Format codes, std::string_view text) {
    assert(IsColourForm(codes));
    if (text.empty() || text[0] != CodeLead(codes))
        return 0;
    switch (codes) {
    case Format::Ansi:
        return AnsiLength(text);
    case Format::Pipe:
        return text.size() >= 3 && IsDigit(text[1]) && IsDigit(text[2]) ? 3 : 0;
    case Format::CtrlA:
        return text.size() >= 2 ? 2 : 1;
    case Format::PcBoard:
        return text.size() >= 4 && text[1] == 'X' && IsHex(text[2]) && IsHex(text[3]) ? 4 : 0;
    case Format::Wildcat:
        return text.size() >= 4 && IsHex(text[1]) && IsHex(text[2]) && text[3] == '@' ? 4 : 0;
    default:
        return 0;
    }
}

char CodeLead(Format codes) {
    assert(IsColourForm(codes));
    switch (codes) {
    case Format::Ansi:
        return kEsc;
    case Format::Pipe:
        return '|';
    case Format::CtrlA:
        return kCtrlA;
    default:
        return '@';
    }
}

bool GuardsByte(Format codes, char c) {
    assert(IsColourForm(codes));
    if (IsControlByte(c))
        return true;
    return codes != Format::Ansi && (c == '|' || c == '@');
}

Colour PartColour(BullLine::Kind kind, bool frame) {
    constexpr Colour kFrame{Hue::Cyan, Hue::Black, false};
    if (frame)
        return kFrame;
    switch (kind) {
    case BullLine::Kind::Title:
        return {Hue::Brown, Hue::Black, true};
    case BullLine::Kind::Heads:
        return {Hue::White, Hue::Black, true};
    case BullLine::Kind::File:
        return {Hue::Green, Hue::Black, true};
    case BullLine::Kind::Description:
        return {Hue::White, Hue::Black, false};
    case BullLine::Kind::Totals:
        return {Hue::White, Hue::Black, false};
    case BullLine::Kind::Rule:
        break;
    }
    return kFrame;  // a rule is frame from end to end
}

Colour MoveColour(const Move& move) {
    switch (move.kind) {
    case Move::Kind::Up:
        return {Hue::Green, Hue::Black, false};
    case Move::Kind::Down:
        return {Hue::Red, Hue::Black, true};
    case Move::Kind::New:
        return {Hue::Magenta, Hue::Black, true};
    case Move::Kind::Same:
        break;
    }
    return {Hue::White, Hue::Black, false};
}

std::string ColourPage(Format codes, const Page& page) {
    assert(IsColourForm(codes));
    // Every form writes the page's bytes as the cp437 page does, a control
    // byte as '?'; the forms of the board programs also guard the bytes that
    // begin the codes their boards expand.
    std::string out;
    for (const BullLine& line : DrawBull(page)) {
        out.append(kBullMargin, ' ');
        bool started = false;
        Colour now = kPlainColour;
        for (std::size_t col = 0; col < kBullWidth; col++) {
            Colour want = PartColour(line.kind, IsFrame(line.kind, col));
            if (line.row >= 0 && page.movement && col >= kMoveColumn && col < kMoveColumn + kMoveWidth)
                want = MoveColour(*page.rows[static_cast<std::size_t>(line.row)].move);
            if (!started || want != now)
                out += ColourCode(codes, want);
            started = true;
            now = want;
            const char c = Cp437Column(line, col);
            out += GuardsByte(codes, c) ? '?' : c;
        }
        out += PlainCode(codes) + "\r\n";
    }
    return out;
}

}  // namespace qx
