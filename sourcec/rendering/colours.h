// The bulletin in colours, for the board software of every kind: which
// colour each part of the page has is decided here once, and each colour
// form only writes those colours in its own codes, so that no two forms can
// draw the page differently. The codes:
//   ansi     ESC [ 0;36m ...: ANSI escape sequences, for callers' terminals
//   pipe     |00 to |15 the foreground, |16 to |23 the background (Mystic,
//            Renegade)
//   ctrl-a   Ctrl-A and a letter: K R G Y B M C W the foreground, H bright,
//            N normal, 0 to 7 the background (Synchronet)
//   pcboard  @X and two hex digits, background then foreground (PCBoard)
//   wildcat  @, two hex digits, @ (Wildcat)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin.h"
#include "forms.h"
#include "pagerows.h"

namespace qx {

// The eight colours of the PC's text screen, in the order its attribute
// byte numbers them.
enum class Hue : std::uint8_t { Black, Blue, Green, Cyan, Red, Magenta, Brown, White };

struct Colour {
    Hue fg;
    Hue bg;
    bool bright;  // the foreground's bright half: brown is yellow, white is bright white
    bool operator==(const Colour&) const = default;
};

// The screen's own colours, which every line of a coloured page ends with:
// light grey on black.
constexpr Colour kPlainColour{Hue::White, Hue::Black, false};

// Whether format is a form of colour codes: ansi, pipe, ctrl-a, pcboard or
// wildcat.
bool IsColourForm(Format format);

// The code that sets colour, whatever the colours were before it.
// REQUIRES: IsColourForm(codes).
std::string ColourCode(Format codes, Colour colour);
// The code that ends a line: the screen's own colours again.
// REQUIRES: IsColourForm(codes).
std::string PlainCode(Format codes);
// The bytes of the code of this kind that text begins with; 0 when it begins
// with none. An ANSI sequence counts whole, to its final byte.
// REQUIRES: IsColourForm(codes).
std::size_t CodeLength(Format codes, std::string_view text);
// The byte every code of this kind begins with: ESC, '|', Ctrl-A or '@'.
// REQUIRES: IsColourForm(codes).
char CodeLead(Format codes);

// Whether a byte of a value (a name, a date, the board's name) written among
// codes of this kind must be written as '?', since it could begin a code
// that the board reading them expands. Every control byte (ESC, Ctrl-A,
// WWIV's Ctrl-C) in every form; in the forms of the board programs also
// every byte that begins one of the code sets their display files expand:
//   pipe     Mystic, Renegade: '|' (colours |00 to |31, the MCI codes |UN,
//            |CL ...) and '@' (their @-codes)
//   ctrl-a   Synchronet: '@' (its @-codes @SYSOP@, @CLS@ ...) and those it
//            can be set to take: '@' (PCBoard @X1F, Wildcat @1F@), '|'
//            (Renegade |04, Celerity |r)
//   pcboard  PCBoard: '@' (@X1F and the @-macros @USER@, @CLS@, @POS:40@ ...)
//   wildcat  Wildcat: '@' (@1F@ and its @-codes)
// and, since a display file of one board is shown by another as often (and
// Synchronet takes them all), each of them guards '|' and '@' alike, bytes
// that no DOS file name holds or a name rarely does.
// REQUIRES: IsColourForm(codes).
bool GuardsByte(Format codes, char c);

// Which colour a part of the page has: the frame cyan, the title and the
// board's name bright yellow, the headings bright white, the files bright
// green, their descriptions and the totals white.
Colour PartColour(BullLine::Kind kind, bool frame);

// The colour of a file's move: up green, down bright red, new bright
// magenta, the same white.
Colour MoveColour(const Move& move);

// The bulletin in the colour codes of codes, each line ended by PlainCode
// and CR LF. Every form writes the page's bytes as the cp437 form does, a
// control byte as '?'; the forms other than ansi write every byte that
// GuardsByte names as '?' too.
// REQUIRES: IsColourForm(codes); page as for DrawBull.
std::string ColourPage(Format codes, const Page& page);

}  // namespace qx
