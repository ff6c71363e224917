// The bulletin's table as rows: what every form of the page shows, decided
// once from the table of the most downloaded files and the header, so that
// no form chooses again which files it lists or reads another form's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "civildate.h"
#include "dbformat.h"
#include "forms.h"
#include "toptable.h"

namespace qx {

// How a row's rank changed since an earlier page (top --movement).
struct Move {
    enum class Kind { Up, Down, Same, New };
    Kind kind = Kind::New;
    std::size_t places = 0;  // up or down by this many
    std::size_t before = 0;  // the rank on the earlier page; 0 for a new row
};

// What a file's description may hold (top --describe): the ten lines of a
// FILE_ID.DIZ, each of no more bytes than the old boards' lines had.
constexpr std::size_t kDescriptionLines = 10;
constexpr std::size_t kDescriptionWidth = 255;

// One listed file, its fields as stored.
struct PageRow {
    std::size_t rank;  // from 1, in the page's order
    FileName name;
    std::int16_t count;  // with a period, the downloads within it
    DateText date;     // of the last download
    std::optional<Move> move{};  // with movement
    // Its description, from its file area: up to kDescriptionLines lines of
    // up to kDescriptionWidth bytes of code page 437, none of them empty.
    // They come from outside the kit, as they stand but for the blanks
    // around them: each form writes their bytes as it writes a name.
    std::vector<std::string> description{};
};

// The period a page counts (top --period).
struct PagePeriod {
    PeriodSpec spec;
    CivilDate first{};          // its first day
    CivilDate counted_from{};   // the first day its snapshot did not count: the day after it
    bool from_oldest = false;   // no snapshot was that old; the oldest one was taken
    std::int64_t downloads = 0; // within the period, from the headers' totals
    std::int64_t cdroms = 0;
};

struct Page {
    std::size_t size = 0;    // the table's entries: the title's "N Most Wanted Downloads"
    std::string board;       // code page 437, empty for none
    std::vector<PageRow> rows;
    std::uint32_t downloads = 0;  // the header's totals
    std::uint32_t cdroms = 0;
    DateText start_date{};
    std::optional<PagePeriod> period{};
    bool movement = false;   // every row has its move
    bool described = false;  // the rows' descriptions were looked for: the forms show where they go
};

// The page of the table top: its entries in SortByCount's order, up to the first
// entry that no record filled. Every record before it is listed, whatever
// its name holds, a name that begins with a zero byte too; a table that is
// not full thus lists its records of count 0 and more, not the negative
// ones, which the exchange sort places after its unfilled entries.
Page BuildPage(const TopTen& top, const FILCTR_HED& header, std::string_view board);
// The page of a list of any length (qxdb's top): its rows in the list's
// order, the title's size the list's.
Page BuildPage(const TopList& top, const FILCTR_HED& header, std::string_view board);

}  // namespace qx
