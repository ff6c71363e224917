/*
 * Builds short English phrases from a page's values: the title appends the words PeriodLabel gives
 * for its period, and a move is worded separately.
 */
#include "pagetext.h"

#include "dates.h"

namespace qx {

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
        // One day is a case of its own, so 1 gives "today" and 7 gives "last 7 days".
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
        // The sign comes from the kind, so places is expected to be positive: 3 gives "+3" here
        // and "-3" for Down.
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
