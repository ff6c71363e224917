#include "pagerows.h"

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

}  // namespace qx
