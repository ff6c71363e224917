#include "pagerows.h"

#include "dates.h"

namespace qx {

Page BuildPage(const TopTen& top, const FILCTR_HED& header, std::string_view board) {
    Page page;
    page.size = top.dbrec.size();
    page.board = std::string(board);
    for (int x : SortByCount(top.dbrec)) {
        // The entries from dbcnt on were never filled: the zero bytes the
        // table started with, not a record.
        if (x >= top.dbcnt)
            break;
        const FILCTR_REC& rec = top.dbrec[x];
        page.rows.push_back({page.rows.size() + 1, rec.fil_name, rec.fil_cnt, rec.fil_lastdate});
    }
    page.downloads = header.num_fildls;
    page.cdroms = header.num_cdroms;
    page.start_date = header.start_date;
    return page;
}

std::string PageTitle(const Page& page) {
    return PageTitle(page, false);
}

std::string PageTitle(const Page& page, bool stored) {
    std::string title = std::to_string(page.size) + " Most Wanted Downloads";
    if (page.period)
        title += ", " + PeriodLabel(page.period->spec, stored);
    return title;
}

std::string PeriodLabel(const PeriodSpec& spec, bool stored) {
    switch (spec.kind) {
    case PeriodSpec::Kind::Days:
        return spec.days == 1 ? "today" : "last " + std::to_string(spec.days) + " days";
    case PeriodSpec::Kind::Week:
        return "this week";
    case PeriodSpec::Kind::Month:
        return "this month";
    case PeriodSpec::Kind::Since: {
        const DateText text = MakeDateText(spec.since);
        return "since " + (stored ? std::string(text.data(), text.size()) : IsoText(spec.since));
    }
    }
    return "";
}

std::string PlainMove(const Move& move) {
    switch (move.kind) {
    case Move::Kind::Up:
        return "+" + std::to_string(move.places);
    case Move::Kind::Down:
        return "-" + std::to_string(move.places);
    case Move::Kind::Same:
        return "=";
    case Move::Kind::New:
        break;
    }
    return "new";
}

}  // namespace qx
