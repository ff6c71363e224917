// The page of qxdb's top in each of its forms. cp437 is the bulletin the
// bulletin maker writes, byte for byte; utf8 is the same page for today's
// terminals, with line feeds; ansi is the cp437 page coloured for callers'
// ANSI terminals, and pipe, ctrl-a, pcboard and wildcat are the same page in
// the colour codes of board software (colours.h); html is a complete page
// for the web (no script, nothing fetched from elsewhere); markdown is a
// table; json is list's document.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pagerows.h"
#include "tables.h"

namespace qx {

// The forms RenderPage draws: the page forms and json.
bool IsPageFormat(Format format);

// The page in the form asked for: each form draws the same rows, totals and
// board's name; the three text forms from the bulletin's lines as drawn.
// REQUIRES: IsPageFormat(format); page as for DrawBull.
std::string RenderPage(Format format, const Page& page);

// For the forms that show the page's parts, the report page among them: a
// code page 437 text as UTF-8 with html's five characters escaped and its
// spaces as spaces; the attribute of an element whose text keeps its
// spaces as they are, a name's first and those in a row; a move
// with an arrow, "▲ 3", "▼ 2", "=" or "new"; and its class for html's
// colours: "up", "down", "same" or "new".
std::string HtmlText(std::string_view cp437);
extern const char kKeepSpaces[];
// The start of an html page up to its style sheet's opening tag, with the
// title given (escaped already).
std::string HtmlHead(const std::string& title);
std::string ArrowMove(const Move& move);
const char* MoveClass(const Move& move);

// Whether an html ranking ends with a column of bars, each scaled to the
// first row's count (the largest), in a table of class "ranking", which the
// bars' style hangs on.
enum class Bars { None, Scaled };
// What a ranking draws in a row's bar cell after its bar (the report page's
// trend of the file); nothing when empty.
using UnderBar = std::function<std::string(const PageRow&)>;
// Where a described page's html ranking shows each file's description: in
// a column of its own after the last download, or under the file's name,
// each in class "desc", its lines apart.
enum class Descriptions { Column, UnderName };
// The html table of a page's rows, the same for top's page and the report
// page's rankings: rank, the move when the page has movement, file name,
// count, last download, the descriptions where asked when the page is
// described, and the bars when asked for.
std::string HtmlRanking(const Page& page, Bars bars, Descriptions descriptions, const UnderBar& under_bar = {});
// The same, put at the end of out.
void AppendHtmlRanking(std::string& out, const Page& page, Bars bars, Descriptions descriptions,
                       const UnderBar& under_bar = {});
// A share of the largest value as a CSS length in percent, "37.5%": the
// length of a bar.
std::string CssPercent(std::int64_t value, std::int64_t largest);

}  // namespace qx
