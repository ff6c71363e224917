// The words every form of the page writes the same way: its title, its
// period and a row's move.
#pragma once

#include <string>

#include "forms.h"
#include "pagerows.h"

namespace qx {

// The title every form gives the page: "N Most Wanted Downloads", and
// ", last 7 days" or the like with a period, its dates in ISO 8601 or, with
// stored, as the database stores them (the bulletin's forms).
std::string PageTitle(const Page& page);
std::string PageTitle(const Page& page, bool stored);
// A period in words: "today", "last N days", "this week", "this month",
// "since DATE".
std::string PeriodLabel(const PeriodSpec& spec, bool stored = false);
// A row's move as the code page 437 page writes it: "+3", "-2", "=", "new".
std::string PlainMove(const Move& move);

}  // namespace qx
