/*
 * Turns either kind of ranked table into one Page: each BuildPage gathers its records in rank
 * order, and PageOf copies them with the header's totals.
 */
#include "pagerows.h"

namespace qx {

namespace {

Page PageOf(std::size_t size, const std::vector<FILCTR_REC>& recs, const FILCTR_HED& header,
            std::string_view board) {
    Page page;
    page.size = size;
    page.board = std::string(board);
    // The rank is the row count before the push plus one, so recs must come in page order: the
    // third record gets 3.
    for (const FILCTR_REC& rec : recs)
        page.rows.push_back({page.rows.size() + 1, rec.fil_name, rec.fil_cnt, rec.fil_lastdate});
    page.downloads = header.num_fildls;
    page.cdroms = header.num_cdroms;
    page.start_date = header.start_date;
    return page;
}

}  // namespace

Page BuildPage(const TopTen& top, const FILCTR_HED& header, std::string_view board) {
    std::vector<FILCTR_REC> recs;
    for (int x : ListedEntries(top))
        recs.push_back(top.dbrec[static_cast<std::size_t>(x)]);
    // The size is the table's, not that of recs: 10 entries with 3 listed give size 10 and 3 rows.
    return PageOf(top.dbrec.size(), recs, header, board);
}

Page BuildPage(const TopList& top, const FILCTR_HED& header, std::string_view board) {
    return PageOf(top.size(), top.Rows(), header, board);
}

}  // namespace qx
