#include "ranking.h"

#include <limits>

#include "toptable.h"

namespace qx {

bool ScanTopTen(DbReader& reader, TopTen& top, const std::function<bool(const FILCTR_REC&)>& keep) {
    // A count the table refused once is refused ever after, as its smallest
    // entry only grows: the many counts at or below the highest refused one
    // are passed over by one compare each.
    int refused = std::numeric_limits<int>::min();
    std::size_t count = 0;
    while (const char* recs = reader.NextRecords(count)) {
        const char* const end = recs + count * kRecSize;
        for (const char* rec = recs; rec != end; rec += kRecSize) {
            const std::int16_t cnt = DecodeRecCount(rec);
            if (cnt <= refused)
                continue;
            if (!WouldEnter(top, cnt)) {
                refused = cnt;
                continue;
            }
            const FILCTR_REC whole = DecodeRec(rec);
            if (!keep || keep(whole))
                AddToTable(top, whole);
        }
    }
    return !reader.failed();
}

}  // namespace qx
