/*
 * Turns one Page into the finished text of the format asked for. RenderPage picks the form: the
 * utf8, html, markdown and json builders are here, while the coloured forms go to ColourPage and
 * the plain bulletin to CreateBull. The builders only read the Page and return a new string, so
 * they share no state and can be called in any order. Stored text is code page 437 and is
 * converted before it is escaped.
 */
#include "pages.h"

#include <cassert>
#include <sstream>

#include "bulletin.h"
#include "colours.h"
#include "dates.h"
#include "cp437.h"
#include "selection.h"

namespace qx {

namespace {

std::string Utf8Page(const Page& page) {
    std::string out;
    for (const BullLine& line : DrawBull(page)) {
        // Takes exactly kBullWidth bytes, so the line's length comes from that constant and not
        // from a terminator in workstr.
        out.append(kBullMargin, ' ');
        out += Cp437ToUtf8(std::string_view(line.workstr.data(), kBullWidth), Controls::Glyphs) + "\n";
    }
    return out;
}

// Escapes byte by byte after the conversion. That cannot split a character, since every byte of a
// multibyte UTF-8 sequence is 0x80 or above and the escaped ones are all ASCII. A name A&B comes
// out as A&amp;B.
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

std::string MarkdownText(std::string_view cp437) {
    std::string out;
    for (char c : Cp437ToUtf8(cp437, Controls::Glyphs)) {
        // An unescaped | in a name would end its table cell early; A_B|C becomes A\_B\|C.
        if (std::string_view("\\`*_[]<&|~").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The totals line of html and markdown.
std::string Totals(const Page& page) {
    // Ends just before the date, which each caller appends through its own escaping. With 120
    // downloads and no CD-ROM transfers it gives "Total downloads: 120, database start: ".
    std::string text = "Total downloads: " + std::to_string(page.downloads);
    if (page.cdroms > 0)
        text += ", CD-ROM transfers: " + std::to_string(page.cdroms);
    return text + ", database start: ";
}

std::string HtmlPage(const Page& page) {
    // Already escaped here, as it goes into both the title element and the heading.
    const std::string title = HtmlText(PageTitle(page));
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" + title + "</title>\n"
        "<style>\n"
        "body { font-family: sans-serif; margin: 2em; }\n"
        "table { border-collapse: collapse; }\n"
        "th, td { border: 1px solid #999; padding: 0.25em 0.75em; text-align: left; }\n"
        ".n { text-align: right; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<h1>" + title + "</h1>\n";
    if (!page.board.empty())
        out += "<p>From " + HtmlText(page.board) + "</p>\n";
    out += "<table>\n"
           "<thead><tr><th class=\"n\">Rank</th><th>File name</th><th class=\"n\">Count</th>"
           "<th>Last download</th></tr></thead>\n"
           "<tbody>\n";
    for (const PageRow& row : page.rows) {
        // Rank and count are digits and at most a minus sign, so only the name and date need
        // escaping.
        out += "<tr><td class=\"n\">" + std::to_string(row.rank) + "</td><td>" +
               HtmlText(ShownName(row.name)) + "</td><td class=\"n\">" + std::to_string(row.count) +
               "</td><td>" + HtmlText(ShownDate(row.date)) + "</td></tr>\n";
    }
    out += "</tbody>\n"
           "</table>\n"
           "<p>" + Totals(page) + HtmlText(ShownDate(page.start_date)) + "</p>\n"
           "</body>\n"
           "</html>\n";
    return out;
}

std::string MarkdownPage(const Page& page) {
    std::string out = "# " + PageTitle(page) + "\n\n";
    if (!page.board.empty())
        out += "From " + MarkdownText(page.board) + "\n\n";
    out += "| Rank | File name | Count | Last download |\n"
           "|-----:|-----------|------:|---------------|\n";
    for (const PageRow& row : page.rows) {
        out += "| " + std::to_string(row.rank) + " | " + MarkdownText(ShownName(row.name)) + " | " +
               std::to_string(row.count) + " | " + MarkdownText(ShownDate(row.date)) + " |\n";
    }
    // The blank line ends the table; without it the totals would be read as one more row.
    return out + "\n" + Totals(page) + MarkdownText(ShownDate(page.start_date)) + "\n";
}

std::string JsonPage(const Page& page) {
    std::ostringstream out;
    RowWriter rows(out, Format::Json, Shape::Files, page.rows.size());
    for (const PageRow& row : page.rows) {
        rows.Row({NumberCell(static_cast<std::int64_t>(row.rank)), TextCell(ShownName(row.name)),
                  NumberCell(row.count), TextCell(ShownDate(row.date))});
    }
    // Must come before the text is taken from the stream.
    rows.Finish();
    return out.str();
}

}  // namespace

std::string RenderPage(Format format, const Page& page) {
    // Relies on the order of Format's values: the page formats start at Cp437, and Json is the one
    // exception accepted from before it.
    assert(format == Format::Json || format >= Format::Cp437);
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
