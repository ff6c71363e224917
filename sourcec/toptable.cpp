/*
 * Keeps the highest-counted records in a fixed table as they are added one by one, then ranks its
 * slots by count without moving the records.
 */
#include "toptable.h"

#include <utility>

namespace qx {

int FindLeast(const TopTable& dbrec) {
    int least = 0;
    for (int x = 1; x < static_cast<int>(kTopSize); x++) {
        if (dbrec[x].fil_cnt < dbrec[least].fil_cnt)
            least = x;
    }
    return least;
}

bool WouldEnter(const TopTen& top, std::int16_t cnt) {
    // An equal count stays out, so the earlier record keeps its slot.
    return top.dbcnt < static_cast<int>(kTopSize) || top.dbrec[top.least].fil_cnt < cnt;
}

void AddToTable(TopTen& top, const FILCTR_REC& dbrhold) {
    if (top.dbcnt < static_cast<int>(kTopSize)) {
        top.dbrec[top.dbcnt++] = dbrhold;
        // Until the table is full, WouldEnter never reads least.
        if (top.dbcnt == static_cast<int>(kTopSize))
            top.least = FindLeast(top.dbrec);
        return;
    }
    if (WouldEnter(top, dbrhold.fil_cnt)) {
        top.dbrec[top.least] = dbrhold;
        top.least = FindLeast(top.dbrec);
    }
}

TopOrder SortByCount(const TopTable& dbrec) {
    TopOrder order;
    for (int x = 0; x < static_cast<int>(kTopSize); x++)
        order[x] = x;
    for (std::size_t i = 0; i + 1 < kTopSize; i++) {
        for (std::size_t j = i + 1; j < kTopSize; j++) {
            // Ties can change order: counts 5, 5, 9 in slots 0 to 2 come out as 2, 1, 0.
            if (dbrec[order[i]].fil_cnt < dbrec[order[j]].fil_cnt)
                std::swap(order[i], order[j]);
        }
    }
    return order;
}

}  // namespace qx
