#include "pages.h"

#include <sstream>
#include <vector>

#include "bulletin.h"
#include "dates.h"
#include "cp437.h"
#include "selection.h"

namespace qx {

namespace {

constexpr std::size_t kLine = 65;    // a line of the bulletin: 63 characters, CR LF
constexpr std::size_t kMargin = 5;   // the spaces before its frame
constexpr std::size_t kColumns = 58;

// The entries the page lists, in its order.
std::vector<const FILCTR_REC*> Listed(const TopTable& dbrec, const TopOrder& order) {
    std::vector<const FILCTR_REC*> listed;
    for (int x : order) {
        if (dbrec[x].fil_name[0] == '\0')
            break;
        listed.push_back(&dbrec[x]);
    }
    return listed;
}

std::string Title(const TopTable& dbrec) {
    return std::to_string(dbrec.size()) + " Most Wanted Downloads";
}

// The bulletin line by line, each without its CR LF. Every line is 63
// bytes, so a name holding a CR or LF byte cannot split one.
std::vector<std::string_view> BulletinLines(std::string_view page) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at + kLine <= page.size(); at += kLine)
        lines.push_back(page.substr(at, kLine - 2));
    return lines;
}

std::string Utf8Page(std::string_view page) {
    std::string out;
    for (std::string_view line : BulletinLines(page))
        out += Cp437ToUtf8(line, Controls::Glyphs) + "\n";
    return out;
}

// The bulletin in colours: the frame cyan, the title and board bright
// yellow, the headings bright white, the files bright green, the totals
// white. A rule line is the only kind with a rule in its second column;
// the table's inner rules sit in columns 16 and 24 between the second rule
// and the fourth.
std::string AnsiPage(std::string_view page) {
    constexpr const char* kFrame = "\x1b[0;36m";
    constexpr const char* kTitle = "\x1b[1;33m";
    constexpr const char* kHeads = "\x1b[1;37m";
    constexpr const char* kFiles = "\x1b[1;32m";
    constexpr const char* kTotals = "\x1b[0;37m";
    constexpr const char* kReset = "\x1b[0m";
    std::string out;
    int rules = 0;
    for (std::string_view line : BulletinLines(page)) {
        const std::string_view work = line.substr(kMargin, kColumns);
        out += line.substr(0, kMargin);
        if (work[1] == '\xC4') {  // a rule
            rules++;
            out += std::string(kFrame) + std::string(work) + kReset + "\r\n";
            continue;
        }
        const bool table = rules == 2 || rules == 3;
        const char* text = rules <= 1 ? kTitle : rules == 2 ? kHeads : rules == 3 ? kFiles : kTotals;
        const char* now = nullptr;
        for (std::size_t col = 0; col < work.size(); col++) {
            const bool frame = col == 0 || col + 1 == work.size() || (table && (col == 16 || col == 24));
            const char* want = frame ? kFrame : text;
            if (want != now)
                out += want;
            now = want;
            out += work[col];
        }
        out += std::string(kReset) + "\r\n";
    }
    return out;
}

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
        if (std::string_view("\\`*_[]<&|~").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The totals line of html and markdown.
std::string Totals(const FILCTR_HED& header) {
    std::string text = "Total downloads: " + std::to_string(header.num_fildls);
    if (header.num_cdroms > 0)
        text += ", CD-ROM transfers: " + std::to_string(header.num_cdroms);
    return text + ", database start: ";
}

std::string HtmlPage(const TopTable& dbrec, const TopOrder& order, const FILCTR_HED& header,
                     std::string_view board) {
    const std::string title = HtmlText(Title(dbrec));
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
    if (!board.empty())
        out += "<p>From " + HtmlText(board) + "</p>\n";
    out += "<table>\n"
           "<thead><tr><th class=\"n\">Rank</th><th>File name</th><th class=\"n\">Count</th>"
           "<th>Last download</th></tr></thead>\n"
           "<tbody>\n";
    int rank = 0;
    for (const FILCTR_REC* rec : Listed(dbrec, order)) {
        out += "<tr><td class=\"n\">" + std::to_string(++rank) + "</td><td>" +
               HtmlText(ShownName(rec->fil_name)) + "</td><td class=\"n\">" +
               std::to_string(rec->fil_cnt) + "</td><td>" + HtmlText(ShownDate(rec->fil_lastdate)) +
               "</td></tr>\n";
    }
    out += "</tbody>\n"
           "</table>\n"
           "<p>" + Totals(header) + HtmlText(ShownDate(header.start_date)) + "</p>\n"
           "</body>\n"
           "</html>\n";
    return out;
}

std::string MarkdownPage(const TopTable& dbrec, const TopOrder& order, const FILCTR_HED& header,
                         std::string_view board) {
    std::string out = "# " + Title(dbrec) + "\n\n";
    if (!board.empty())
        out += "From " + MarkdownText(board) + "\n\n";
    out += "| Rank | File name | Count | Last download |\n"
           "|-----:|-----------|------:|---------------|\n";
    int rank = 0;
    for (const FILCTR_REC* rec : Listed(dbrec, order)) {
        out += "| " + std::to_string(++rank) + " | " + MarkdownText(ShownName(rec->fil_name)) + " | " +
               std::to_string(rec->fil_cnt) + " | " + MarkdownText(ShownDate(rec->fil_lastdate)) +
               " |\n";
    }
    return out + "\n" + Totals(header) + MarkdownText(ShownDate(header.start_date)) + "\n";
}

std::string JsonPage(const TopTable& dbrec, const TopOrder& order) {
    const std::vector<const FILCTR_REC*> listed = Listed(dbrec, order);
    std::ostringstream out;
    RowWriter rows(out, Format::Json, Shape::Files, listed.size());
    int rank = 0;
    for (const FILCTR_REC* rec : listed) {
        rows.Row({NumberCell(++rank), TextCell(ShownName(rec->fil_name)), NumberCell(rec->fil_cnt),
                  TextCell(ShownDate(rec->fil_lastdate))});
    }
    rows.Finish();
    return out.str();
}

}  // namespace

std::string MakePage(Format format, const TopTable& dbrec, const TopOrder& order,
                     const FILCTR_HED& header, std::string_view board) {
    switch (format) {
    case Format::Utf8:
        return Utf8Page(CreateBull(dbrec, header, order, board));
    case Format::Ansi:
        return AnsiPage(CreateBull(dbrec, header, order, board));
    case Format::Html:
        return HtmlPage(dbrec, order, header, board);
    case Format::Markdown:
        return MarkdownPage(dbrec, order, header, board);
    case Format::Json:
        return JsonPage(dbrec, order);
    default:
        return CreateBull(dbrec, header, order, board);
    }
}

}  // namespace qx
