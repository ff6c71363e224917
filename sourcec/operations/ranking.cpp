#include "ranking.h"

#include <limits>

#include "toptable.h"

namespace qx {

namespace {

// A count the table refused once is refused ever after, as its smallest
// entry only grows: the many counts at or below the highest refused one
// are passed over by one compare each.
template <class Table, class Enters, class Add>
bool Scan(DbReader& reader, Table& top, const std::function<bool(const FILCTR_REC&)>& keep, Enters enters,
          Add add) {
    int refused = std::numeric_limits<int>::min();
    std::size_t count = 0;
    while (const char* recs = reader.NextRecords(count)) {
        const char* const end = recs + count * kRecSize;
        for (const char* rec = recs; rec != end; rec += kRecSize) {
            const std::int16_t cnt = DecodeRecCount(rec);
            if (cnt <= refused)
                continue;
            if (!enters(top, cnt)) {
                refused = cnt;
                continue;
            }
            const FILCTR_REC whole = DecodeRec(rec);
            if (!keep || keep(whole))
                add(top, whole);
        }
    }
    return !reader.failed();
}

}  // namespace

bool ScanTopTen(DbReader& reader, TopTen& top, const std::function<bool(const FILCTR_REC&)>& keep) {
    return Scan(reader, top, keep, [](const TopTen& t, std::int16_t cnt) { return WouldEnter(t, cnt); },
                [](TopTen& t, const FILCTR_REC& rec) { AddToTable(t, rec); });
}

bool ScanTopList(DbReader& reader, TopList& top, const std::function<bool(const FILCTR_REC&)>& keep) {
    return Scan(reader, top, keep, [](const TopList& t, std::int16_t cnt) { return t.WouldEnter(cnt); },
                [](TopList& t, const FILCTR_REC& rec) { t.Add(rec); });
}

}  // namespace qx
