#include "reportpage.h"

#include <algorithm>
#include <cstdio>

#include "dates.h"
#include "pages.h"
#include "pagetext.h"
#include "selection.h"

namespace qx {

namespace {

// The style sheet: the reader's light or dark colours, the rankings side by
// side where the window is wide enough and one under the other where it is
// not, and cells that never wrap, so that no column is cut on a phone.
constexpr const char* kStyle =
    ":root { color-scheme: light dark; --text: #222; --back: #fff; --rule: #ccc; --axis: #999;"
    " --bar: #1f6fb2; --column: #d9822b; --trend: #6d4fb3; --up: #1a7f37; --down: #c62828; --new: #8e24aa; }\n"
    "@media (prefers-color-scheme: dark) {\n"
    ":root { --text: #e4e4e4; --back: #15171c; --rule: #3b404b; --axis: #80868f;"
    " --bar: #5aa9e6; --column: #f0a04b; --trend: #b79cf2; --up: #57c56f; --down: #ff7b72; --new: #d68ff0; }\n"
    "}\n"
    "body { font-family: sans-serif; margin: 0 auto; padding: 1rem; max-width: 100rem; color: var(--text);"
    " background: var(--back); overflow-wrap: anywhere; }\n"
    "main { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(36rem, 100%), 1fr)); gap: 0 2rem; }\n"
    "section { margin-top: 2em; min-width: 0; }\n"
    "h2 { font-size: 1.2em; }\n"
    "table { border-collapse: collapse; }\n"
    ".ranking { width: 100%; }\n"
    "th, td { border-bottom: 1px solid var(--rule); padding: 0.2em 0.6em; text-align: left; }\n"
    "th { overflow-wrap: normal; }\n"
    "td { white-space: nowrap; }\n"
    ".n { text-align: right; }\n"
    ".up { color: var(--up); }\n"
    ".down { color: var(--down); }\n"
    ".new { color: var(--new); }\n"
    ".desc { font-size: 0.85em; opacity: 0.8; white-space: normal; }\n"
    "td.bars, th.bars { width: 100%; min-width: 3em; }\n"
    ".ranking .bar { height: 0.9em; background: var(--bar); }\n"
    ".trend { display: block; width: 100%; height: 1.1em; margin-top: 2px; border-bottom: 1px solid var(--rule); }\n"
    ".trend path { fill: var(--trend); }\n"
    ".chart { display: flex; align-items: flex-end; height: 10rem; border-bottom: 1px solid var(--axis); }\n"
    ".chart .col { flex-basis: 0; min-width: 0; height: 100%; display: flex; align-items: flex-end; }\n"
    ".chart .bar { width: 80%; margin: 0 auto; background: var(--column); }\n"
    ".axis { position: relative; height: 1.6em; font-size: 0.8em; }\n"
    ".axis { margin: 0; }\n"
    ".axis span { position: absolute; top: 0.3em; white-space: nowrap; transform: translateX(-50%); }\n"
    ".axis span::before { content: \"\"; position: absolute; left: 50%; top: -0.3em; height: 0.25em;"
    " border-left: 1px solid var(--axis); }\n"
    ".axis span.start { transform: none; }\n"
    ".axis span.start::before { left: 0; }\n"
    ".axis span.end { transform: translateX(-100%); }\n"
    ".axis span.end::before { left: auto; right: 0; }\n"
    "@media (max-width: 40rem) {\n"
    "body { padding: 0.5rem; font-size: 0.85rem; }\n"
    "th, td { padding: 0.15em 0.25em; }\n"
    ".axis .minor { display: none; }\n"
    "}\n";

// What a trend or the chart stands on: the snapshots' days, from the first.
struct TimeLine {
    long first = 0;  // the day of the first snapshot
    long span = 0;   // the days from it to the last
};

TimeLine TimeLineOf(const std::vector<HistoryRow>& history) {
    if (history.size() < 2)
        return {};
    return {history.front().snap.number, history.back().snap.number - history.front().snap.number};
}

// The downloads between each snapshot and the one before it, per day.
struct Day {
    CivilDate date;
    long days;
    std::int64_t downloads;
    std::int64_t per_day;
};

std::int64_t DailyRate(std::int64_t downloads, long days) {
    return days > 0 ? (downloads + days / 2) / days : downloads;
}

// A share as a percentage with one decimal, for a CSS length or a place.
std::string Percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
    return text;
}

// A file's trend: its downloads per day between the snapshots, as the
// chart draws the board's, in a small area of its own colour; the figures
// between each two snapshots stand in its title.
std::string Trend(const FileTrend* trend, const std::vector<HistoryRow>& history) {
    const TimeLine line = TimeLineOf(history);
    if (trend == nullptr || line.span <= 0)
        return "";
    std::vector<std::int64_t> rates;
    std::string title = "Downloads between the snapshots:";
    for (std::size_t i = 0; i < trend->downloads.size(); i++) {
        const long days = history[i + 1].snap.number - history[i].snap.number;
        rates.push_back(DailyRate(trend->downloads[i], days));
        title += (i == 0 ? " " : ", ") + IsoText(history[i + 1].snap.day) + ": " + std::to_string(trend->downloads[i]);
    }
    const std::int64_t largest = std::max<std::int64_t>(1, *std::max_element(rates.begin(), rates.end()));
    // Each span between two snapshots a step, as high as its downloads per
    // day make it against the file's busiest; the days run left to right.
    std::string path = "M0 100";
    for (std::size_t i = 0; i < rates.size(); i++) {
        const long height = static_cast<long>((rates[i] * 100 + largest / 2) / largest);
        path += " V" + std::to_string(100 - height) + " H" +
                std::to_string(history[i + 1].snap.number - line.first);
    }
    path += " V100 Z";
    return "<svg class=\"trend\" viewBox=\"0 0 " + std::to_string(line.span) +
           " 100\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"trend\"><title>" + title +
           "</title><path d=\"" + path + "\"/></svg>";
}

// One table of the most downloaded files, in a section of its own.
std::string Ranking(const std::string& id, const Page& page, const ReportData& report) {
    std::string out = "<section id=\"" + id + "\">\n<h2>" + HtmlText(PageTitle(page)) + "</h2>\n";
    if (page.rows.empty()) {
        out += "<p>No file was downloaded.</p>\n";
    } else {
        AppendHtmlRanking(out, page, Bars::Scaled, Descriptions::UnderName,
                          [&](const PageRow& row) { return Trend(FindTrend(report, row.name), report.history); });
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

// The days the chart's axis is labelled at: at most eight, at a regular
// step, the smallest of a day, two days, a week (Mondays), two weeks,
// a month (the firsts), three months, half a year, a year and then whole
// decades, that the chart's days leave no more than eight of.
std::vector<long> AxisDays(const TimeLine& line) {
    const long last = line.first + line.span;
    auto every = [&](long start, long step) {
        std::vector<long> days;
        for (long day = start; day <= last; day += step) {
            if (day >= line.first)
                days.push_back(day);
        }
        return days;
    };
    auto months = [&](int step) {
        std::vector<long> days;
        const CivilDate from = DateOfDay(line.first);
        long month = (from.year * 12L + (from.month - 1) + step - 1) / step * step;
        for (;; month += step) {
            const long day = DayNumber({static_cast<int>(month / 12), static_cast<int>(month % 12) + 1, 1});
            if (day > last)
                break;
            if (day >= line.first)
                days.push_back(day);
        }
        return days;
    };
    constexpr std::size_t kMost = 8;
    for (long step : {1L, 2L}) {
        if (std::vector<long> days = every(line.first, step); days.size() <= kMost)
            return days;
    }
    const long monday = WeekStart(line.first);
    for (long step : {7L, 14L}) {
        if (std::vector<long> days = every(monday, step); days.size() <= kMost)
            return days;
    }
    for (int step : {1, 3, 6, 12, 24, 60, 120, 240, 600, 1200}) {
        if (std::vector<long> days = months(step); days.size() <= kMost)
            return days;
    }
    return {};
}

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A label of the axis, short enough for a phone: "Jan 4", with the year
// where the steps are months, "Jan 2027", or years, "2027".
std::string AxisLabel(const CivilDate& date, bool by_month) {
    const std::string month = kMonthNames[date.month - 1];
    if (!by_month)
        return month + " " + std::to_string(date.day);
    return date.month == 1 ? std::to_string(date.year) : month + " " + std::to_string(date.year);
}

// The axis under the chart: each label's place is its day's along the
// chart's days; on a phone only every other one shows.
std::string Axis(const TimeLine& line) {
    const std::vector<long> days = AxisDays(line);
    const bool by_month = days.size() >= 2 && days[1] - days[0] > 14;
    std::string out = "<p class=\"axis\">";
    for (std::size_t i = 0; i < days.size(); i++) {
        const double share = static_cast<double>(days[i] - line.first) / static_cast<double>(line.span);
        // The labels near an end stand inside the chart rather than across
        // its edge.
        std::string kind = share < 0.1 ? "start" : share > 0.9 ? "end" : "";
        if (i % 2 == 1)
            kind += kind.empty() ? "minor" : " minor";
        out += "<span" + (kind.empty() ? "" : " class=\"" + kind + "\"") + " title=\"" +
               IsoText(DateOfDay(days[i])) + "\" style=\"left: " + Percent(share) + "\">" +
               AxisLabel(DateOfDay(days[i]), by_month) + "</span>";
    }
    return out + "</p>\n";
}

std::string PerDay(const std::vector<HistoryRow>& history) {
    std::vector<Day> days;
    for (std::size_t i = 1; i < history.size(); i++) {
        const long span = history[i].snap.number - history[i - 1].snap.number;
        const std::int64_t got = history[i].since.value_or(0);
        days.push_back({history[i].snap.day, span, got, DailyRate(got, span)});
    }
    std::string out = "<section id=\"per-day\">\n<h2>Downloads per day</h2>\n";
    if (days.empty())
        return out + "<p>Two snapshots are needed for a count of downloads per day.</p>\n</section>\n";
    std::int64_t largest = 0;
    for (const Day& day : days)
        largest = std::max(largest, day.per_day);
    // Each column is as wide as the days it stands for, so that the days
    // run evenly along the chart and its axis.
    out += "<div class=\"chart\">\n";
    for (const Day& day : days) {
        out += "<div class=\"col\" title=\"" + IsoText(day.date) + ": " + std::to_string(day.per_day) +
               "\" style=\"flex-grow: " + std::to_string(std::max(day.days, 1L)) +
               "\"><div class=\"bar\" style=\"height: " + CssPercent(day.per_day, largest) + "\"></div></div>\n";
    }
    out += "</div>\n" + Axis(TimeLineOf(history)) +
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
    std::string out = HtmlHead("Download report, " + IsoText(report.today)) + kStyle +
                      "</style>\n"
                      "</head>\n"
                      "<body>\n"
                      "<h1>Download report</h1>\n";
    if (!report.board.empty())
        out += "<p" + std::string(kKeepSpaces) + ">From " + HtmlText(report.board) + "</p>\n";
    out += "<p>Made on " + IsoText(report.today) + ".</p>\n";
    out += "<main>\n";
    out += Ranking("all-time", report.all_time, report);
    out += Ranking("last-7-days", report.last7, report);
    out += Ranking("last-30-days", report.last30, report);
    out += PerDay(report.history);
    return out + "</main>\n</body>\n</html>\n";
}

}  // namespace qx
