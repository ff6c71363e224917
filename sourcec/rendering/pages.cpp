#include "pages.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <sstream>

#include "bulletin.h"
#include "colours.h"
#include "cp437.h"
#include "dates.h"
#include "pagetext.h"
#include "selection.h"

namespace qx {

namespace {

std::string Utf8Page(const Page& page) {
    std::string out;
    for (const BullLine& line : DrawBull(page, MoveMarks::Arrows)) {
        out.append(kBullMargin, ' ');
        out += Cp437ToUtf8(std::string_view(line.workstr.data(), kBullWidth), Controls::Glyphs) + "\n";
    }
    return out;
}

}  // namespace

// A text of the page as HTML writes it: the markup characters as
// entities, every other character, a space too, as itself, so that the
// text of an element is the text. Where a text's spaces must show as they
// are (a name's first, or two in a row), its element says so in its style
// (kKeepSpaces), never the text: a no-break space would be another
// character, and code page 437 has one of its own (0xFF).
const char kKeepSpaces[] = " style=\"white-space: pre\"";

std::string HtmlText(std::string_view cp437) {
    std::string out;
    for (char c : Cp437ToUtf8(cp437, Controls::Glyphs)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string HtmlHead(const std::string& title) {
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + title + "</title>\n"
           "<style>\n";
}

namespace {

// A text of the page as every Markdown reads it literally (CommonMark, GFM,
// Python-Markdown, and pandoc's own reader with its smart typography):
// what some of them take as HTML or as markup of their own as entities,
// which all of them show as the character: & < > (HTML), ~ ^ $ (pandoc's
// subscripts, superscripts and mathematics), @ (its citations), : (GFM's
// emoji), " and ' (smart quotes); a run of dashes or dots (smart dashes and
// ellipses) and the rest of the markup behind the backslash they all know;
// and a space that one of them would drop or fold (the text's first or
// last, or one of two or more in a row) as the entity of a space.
std::string MarkdownText(std::string_view cp437) {
    const std::string utf8 = Cp437ToUtf8(cp437, Controls::Glyphs);
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); i++) {
        const char c = utf8[i];
        const char before = i > 0 ? utf8[i - 1] : '\0', after = i + 1 < utf8.size() ? utf8[i + 1] : '\0';
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '~':
            out += "&#126;";
            break;
        case '^':
            out += "&#94;";
            break;
        case '$':
            out += "&#36;";
            break;
        case '@':
            out += "&#64;";
            break;
        case ':':
            out += "&#58;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case ' ':
            out += i == 0 || i + 1 == utf8.size() || before == ' ' || after == ' ' ? "&#32;" : " ";
            break;
        case '-':
        case '.':
            if (before == c || after == c)
                out += '\\';
            out += c;
            break;
        default:
            if (std::string_view("\\`*_[]|").find(c) != std::string_view::npos)
                out += '\\';
            out += c;
        }
    }
    return out;
}

// A description's lines as one text, sep between them.
std::string Joined(const std::vector<std::string>& lines, std::string_view sep) {
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : std::string(sep)) + line;
    return out;
}

// The totals line of html and markdown, up to the date it ends with: the
// database's start, or with a period the day it is counted from.
std::string Totals(const Page& page) {
    if (page.period) {
        std::string text = "Downloads within the period: " + std::to_string(page.period->downloads);
        if (page.period->cdroms > 0)
            text += ", CD-ROM transfers: " + std::to_string(page.period->cdroms);
        return text + ", counted from: ";
    }
    std::string text = "Total downloads: " + std::to_string(page.downloads);
    if (page.cdroms > 0)
        text += ", CD-ROM transfers: " + std::to_string(page.cdroms);
    return text + ", database start: ";
}

std::string TotalsDate(const Page& page) {
    return page.period ? IsoText(page.period->counted_from) : ShownDate(page.start_date);
}

}  // namespace

std::string ArrowMove(const Move& move) {
    switch (move.kind) {
    case Move::Kind::Up:
        return "\u25B2 " + std::to_string(move.places);
    case Move::Kind::Down:
        return "\u25BC " + std::to_string(move.places);
    default:
        return PlainMove(move);
    }
}

const char* MoveClass(const Move& move) {
    switch (move.kind) {
    case Move::Kind::Up:
        return "up";
    case Move::Kind::Down:
        return "down";
    case Move::Kind::New:
        return "new";
    case Move::Kind::Same:
        break;
    }
    return "same";
}

std::string CssPercent(std::int64_t value, std::int64_t largest) {
    const double share = largest > 0 && value > 0 ? 100.0 * static_cast<double>(value) / static_cast<double>(largest)
                                                  : 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", share);
    return text;
}

namespace {

// A description's lines in html, each escaped, a line break between them.
std::string HtmlLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : "<br>") + HtmlText(line);
    return out;
}

}  // namespace

std::string HtmlRanking(const Page& page, Bars bars, Descriptions descriptions, const UnderBar& under_bar) {
    std::string out;
    AppendHtmlRanking(out, page, bars, descriptions, under_bar);
    return out;
}

void AppendHtmlRanking(std::string& out, const Page& page, Bars bars, Descriptions descriptions,
                       const UnderBar& under_bar) {
    const bool scaled = bars == Bars::Scaled;
    const bool column = page.described && descriptions == Descriptions::Column;
    const bool under = page.described && descriptions == Descriptions::UnderName;
    // Room for the usual row at once, so that a long page is not moved, and
    // held twice, as it grows.
    out.reserve(out.size() + 256 + 128 * page.rows.size());
    out += scaled ? "<table class=\"ranking\">\n" : "<table>\n";
    out += "<thead><tr><th class=\"n\">Rank</th>";
    if (page.movement)
        out += "<th>Move</th>";
    out += "<th>File name</th><th class=\"n\">Count</th><th>Last download</th>";
    if (column)
        out += "<th>Description</th>";
    if (scaled)
        out += "<th class=\"bars\">Downloads</th>";
    out += "</tr></thead>\n"
           "<tbody>\n";
    const std::int64_t largest = page.rows.empty() ? 0 : std::max<std::int64_t>(page.rows.front().count, 0);
    for (const PageRow& row : page.rows) {
        out += "<tr><td class=\"n\">" + std::to_string(row.rank) + "</td>";
        if (page.movement)
            out += "<td class=\"" + std::string(MoveClass(*row.move)) + "\">" + ArrowMove(*row.move) + "</td>";
        out += "<td" + std::string(kKeepSpaces) + ">" + HtmlText(ShownName(row.name));
        if (under && !row.description.empty())
            out += "<br><span class=\"desc\">" + HtmlLines(row.description) + "</span>";
        out += "</td><td class=\"n\">" + std::to_string(row.count) + "</td><td>" + HtmlText(ShownDate(row.date)) +
               "</td>";
        if (column)
            out += "<td class=\"desc\">" + HtmlLines(row.description) + "</td>";
        if (scaled)
            out += "<td class=\"bars\"><div class=\"bar\" style=\"width: " + CssPercent(row.count, largest) +
                   "\"></div>" + (under_bar ? under_bar(row) : "") + "</td>";
        out += "</tr>\n";
    }
    out += "</tbody>\n"
           "</table>\n";
}

namespace {

std::string HtmlPage(const Page& page) {
    const std::string title = HtmlText(PageTitle(page));
    std::string out = HtmlHead(title) +
        "body { font-family: sans-serif; margin: 2em; }\n"
        "table { border-collapse: collapse; }\n"
        "th, td { border: 1px solid #999; padding: 0.25em 0.75em; text-align: left; }\n"
        ".n { text-align: right; }\n"
        ".up { color: #1a7f37; }\n"
        ".down { color: #c62828; }\n"
        ".new { color: #8e24aa; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<h1>" + title + "</h1>\n";
    if (!page.board.empty())
        out += "<p" + std::string(kKeepSpaces) + ">From " + HtmlText(page.board) + "</p>\n";
    AppendHtmlRanking(out, page, Bars::None, Descriptions::Column);
    out += "<p>" + Totals(page) + HtmlText(TotalsDate(page)) + "</p>\n"
           "</body>\n"
           "</html>\n";
    return out;
}

std::string MarkdownPage(const Page& page) {
    std::string out = "# " + PageTitle(page) + "\n\n";
    if (!page.board.empty())
        out += "From " + MarkdownText(page.board) + "\n\n";
    out += page.movement ? "| Rank | Move | File name | Count | Last download |"
                         : "| Rank | File name | Count | Last download |";
    out += page.described ? " Description |\n" : "\n";
    out += page.movement ? "|-----:|------|-----------|------:|---------------|"
                         : "|-----:|-----------|------:|---------------|";
    out += page.described ? "-------------|\n" : "\n";
    for (const PageRow& row : page.rows) {
        out += "| " + std::to_string(row.rank) + " | ";
        if (page.movement)
            out += ArrowMove(*row.move) + " | ";
        out += MarkdownText(ShownName(row.name)) + " | " + std::to_string(row.count) + " | " +
               MarkdownText(ShownDate(row.date)) + " |";
        // A cell holds one line: the description's lines run on in it.
        if (page.described)
            out += " " + MarkdownText(Joined(row.description, " ")) + " |";
        out += "\n";
    }
    return out + "\n" + Totals(page) + MarkdownText(TotalsDate(page)) + "\n";
}

// The period the page counts, as a member of its json document before the
// files; none without one.
std::string JsonPeriod(const Page& page) {
    if (!page.period)
        return "";
    const PagePeriod& p = *page.period;
    return "\"period\": {\"label\": " + JsonString(PeriodLabel(p.spec)) +
           ", \"first_day\": " + JsonString(IsoText(p.first)) +
           ", \"counted_from\": " + JsonString(IsoText(p.counted_from)) +
           ", \"from_oldest\": " + (p.from_oldest ? "true" : "false") +
           ", \"downloads\": " + std::to_string(p.downloads) + ", \"cdrom\": " + std::to_string(p.cdroms) + "}, ";
}

// The json rows' shape: list's files, with their moves, with their
// descriptions.
Shape JsonShape(const Page& page) {
    if (page.described)
        return page.movement ? Shape::DescribedMoves : Shape::DescribedFiles;
    return page.movement ? Shape::Moves : Shape::Files;
}

// What the page says beside its rows, as members of its json document
// before the files: the board's name (null for none), the title, the
// header's totals and start date, and the period.
std::string JsonLead(const Page& page) {
    const std::string board = page.board.empty() ? "null" : JsonString(Cp437ToUtf8(page.board));
    return "\"board\": " + board + ", \"title\": " + JsonString(Cp437ToUtf8(PageTitle(page))) +
           ", \"downloads\": " + std::to_string(page.downloads) + ", \"cdrom\": " + std::to_string(page.cdroms) +
           ", \"start_date\": " + JsonString(Cp437ToUtf8(ShownDate(page.start_date))) + ", " + JsonPeriod(page);
}

// list's document of the page's rows, with what the page says beside them;
// with a period, movement or descriptions it says more: the period, each
// file's move, each file's description, its lines apart (null for none).
std::string JsonPage(const Page& page) {
    std::ostringstream out;
    RowWriter rows(out, Format::Json, JsonShape(page), page.rows.size(), JsonLead(page));
    for (const PageRow& row : page.rows) {
        std::vector<Cell> cells = {NumberCell(static_cast<std::int64_t>(row.rank)), TextCell(ShownName(row.name)),
                                   NumberCell(row.count), TextCell(ShownDate(row.date))};
        if (page.movement) {
            const Move& move = *row.move;
            cells.push_back(TextCell(MoveClass(move)));
            cells.push_back(NumberCell(static_cast<std::int64_t>(move.places)));
            cells.push_back(move.before ? NumberCell(static_cast<std::int64_t>(move.before)) : NullCell());
        }
        if (page.described)
            cells.push_back(row.description.empty() ? NullCell() : TextCell(Joined(row.description, "\n")));
        rows.Row(cells);
    }
    rows.Finish();
    return out.str();
}

}  // namespace

bool IsPageFormat(Format format) {
    switch (format) {
    case Format::Json:
    case Format::Cp437:
    case Format::Utf8:
    case Format::Ansi:
    case Format::Html:
    case Format::Markdown:
    case Format::Pipe:
    case Format::CtrlA:
    case Format::PcBoard:
    case Format::Wildcat:
        return true;
    case Format::Text:
    case Format::Csv:
    case Format::Tsv:
        break;
    }
    return false;
}

std::string RenderPage(Format format, const Page& page) {
    assert(IsPageFormat(format));
    switch (format) {
    case Format::Utf8:
        return Utf8Page(page);
    case Format::Ansi:
    case Format::Pipe:
    case Format::CtrlA:
    case Format::PcBoard:
    case Format::Wildcat:
        return ColourPage(format, page);
    case Format::Html:
        return HtmlPage(page);
    case Format::Markdown:
        return MarkdownPage(page);
    case Format::Json:
        return JsonPage(page);
    default:
        return CreateBull(page);
    }
}

}  // namespace qx
