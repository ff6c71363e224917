// The bulletin's table as rows: what every form of the page shows, decided
// once from the table of the most downloaded files and the header, so that
// no form chooses again which files it lists or reads another form's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"
#include "toptable.h"

namespace qx {

// One listed file, its fields as stored.
struct PageRow {
    std::size_t rank;  // from 1, in the page's order
    FileName name;
    std::int16_t count;
    DateText date;     // of the last download
    // The row's movement against the period before, as shown (code page
    // 437); empty when there is none to tell.
    std::string movement{};
};

struct Page {
    std::size_t size = 0;    // the table's entries: the title's "N Most Wanted Downloads"
    std::string board;       // code page 437, empty for none
    std::vector<PageRow> rows;
    std::uint32_t downloads = 0;  // the header's totals
    std::uint32_t cdroms = 0;
    DateText start_date{};
    // The label of the period the page counts (code page 437); empty for
    // all time.
    std::string period{};
};

// The page of the table top: its entries in SortByCount's order, up to the first
// entry that no record filled. Every record before it is listed, whatever
// its name holds, a name that begins with a zero byte too; a table that is
// not full thus lists its records of count 0 and more, not the negative
// ones, which the exchange sort places after its unfilled entries.
Page BuildPage(const TopTen& top, const FILCTR_HED& header, std::string_view board);

// The title every form gives the page: "N Most Wanted Downloads".
std::string PageTitle(const Page& page);

}  // namespace qx
