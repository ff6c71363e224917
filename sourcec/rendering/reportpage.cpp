#include "reportpage.h"

#include <algorithm>

#include "dates.h"
#include "pages.h"
#include "pagetext.h"
#include "selection.h"

namespace qx {

namespace {

// One table of the most downloaded files, in a section of its own.
std::string Ranking(const std::string& id, const Page& page) {
    std::string out = "<section id=\"" + id + "\">\n<h2>" + HtmlText(PageTitle(page)) + "</h2>\n";
    if (page.rows.empty()) {
        out += "<p>No file was downloaded.</p>\n";
    } else {
        out += HtmlRanking(page, Bars::Scaled, Descriptions::UnderName);
    }
    if (page.period) {
        out += "<p>Downloads within the period: " + std::to_string(page.period->downloads) + ", counted from " +
               IsoText(page.period->counted_from) +
               (page.period->from_oldest ? " (the oldest snapshot: none is older)" : "") + ".</p>\n";
    } else {
        out += "<p>Total downloads: " + std::to_string(page.downloads) + ", database start " +
               HtmlText(ShownDate(page.start_date)) + ".</p>\n";
    }
    return out + "</section>\n";
}

// The downloads between each snapshot and the one before it, per day.
struct Day {
    CivilDate date;
    long days;
    std::int64_t downloads;
    std::int64_t per_day;
};

std::string PerDay(const std::vector<HistoryRow>& history) {
    std::vector<Day> days;
    for (std::size_t i = 1; i < history.size(); i++) {
        const long span = history[i].snap.number - history[i - 1].snap.number;
        const std::int64_t got = history[i].since.value_or(0);
        days.push_back({history[i].snap.day, span, got, span > 0 ? (got + span / 2) / span : got});
    }
    std::string out = "<section id=\"per-day\">\n<h2>Downloads per day</h2>\n";
    if (days.empty())
        return out + "<p>Two snapshots are needed for a count of downloads per day.</p>\n</section>\n";
    std::int64_t largest = 0;
    for (const Day& day : days)
        largest = std::max(largest, day.per_day);
    out += "<div class=\"chart\">\n";
    for (const Day& day : days) {
        out += "<div class=\"col\" title=\"" + IsoText(day.date) + ": " + std::to_string(day.per_day) +
               "\"><div class=\"bar\" style=\"height: " + CssPercent(day.per_day, largest) + "\"></div></div>\n";
    }
    out += "</div>\n"
           "<p class=\"axis\"><span>" + IsoText(days.front().date) + "</span><span>" + IsoText(days.back().date) +
           "</span></p>\n"
           "<table class=\"numbers\">\n"
           "<thead><tr><th>Snapshot</th><th class=\"n\">Days</th><th class=\"n\">Downloads</th>"
           "<th class=\"n\">Per day</th></tr></thead>\n"
           "<tbody>\n";
    for (const Day& day : days) {
        out += "<tr><td>" + IsoText(day.date) + "</td><td class=\"n\">" + std::to_string(day.days) +
               "</td><td class=\"n\">" + std::to_string(day.downloads) + "</td><td class=\"n\">" +
               std::to_string(day.per_day) + "</td></tr>\n";
    }
    return out + "</tbody>\n</table>\n</section>\n";
}

}  // namespace

std::string RenderReport(const ReportData& report) {
    std::string out = HtmlHead("Download report, " + IsoText(report.today)) +
        "body { font-family: sans-serif; margin: 2em; color: #222; }\n"
        "section { margin-top: 2em; }\n"
        "h2 { font-size: 1.2em; }\n"
        "table { border-collapse: collapse; }\n"
        "th, td { border-bottom: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }\n"
        ".n { text-align: right; }\n"
        ".up { color: #1a7f37; }\n"
        ".down { color: #c62828; }\n"
        ".new { color: #8e24aa; }\n"
        ".desc { font-size: 0.85em; color: #555; }\n"
        "td.bars, th.bars { width: 20em; }\n"
        ".ranking .bar { height: 0.9em; background: #1f6fb2; }\n"
        ".chart { display: flex; align-items: flex-end; gap: 2px; height: 10rem; max-width: 40rem;"
        " border-bottom: 1px solid #999; }\n"
        ".chart .col { flex: 1; height: 100%; display: flex; align-items: flex-end; }\n"
        ".chart .bar { width: 100%; background: #d9822b; }\n"
        ".axis { display: flex; justify-content: space-between; max-width: 40rem; margin-top: 0.2em;"
        " font-size: 0.8em; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<h1>Download report</h1>\n";
    if (!report.board.empty())
        out += "<p>From " + HtmlText(report.board) + "</p>\n";
    out += "<p>Made on " + IsoText(report.today) + ".</p>\n";
    out += Ranking("all-time", report.all_time);
    out += Ranking("last-7-days", report.last7);
    out += Ranking("last-30-days", report.last30);
    out += PerDay(report.history);
    return out + "</body>\n</html>\n";
}

}  // namespace qx
