#include "toptable.h"

#include <algorithm>
#include <utility>

namespace qx {

namespace {

// Orders the heap so that its top is FindLeast's answer: the smallest
// count, and among equal counts the lowest index.
struct Larger {
    const TopTable& dbrec;
    bool operator()(int a, int b) const {
        if (dbrec[a].fil_cnt != dbrec[b].fil_cnt)
            return dbrec[a].fil_cnt > dbrec[b].fil_cnt;
        return a > b;
    }
};

// Restores the heap once the count of the entry on its top has grown.
void SiftDown(std::vector<int>& heap, const TopTable& dbrec) {
    const Larger larger{dbrec};
    std::size_t at = 0;
    for (;;) {
        std::size_t pick = at;
        for (std::size_t child = 2 * at + 1; child <= 2 * at + 2 && child < heap.size(); child++) {
            if (larger(heap[pick], heap[child]))
                pick = child;
        }
        if (pick == at)
            return;
        std::swap(heap[at], heap[pick]);
        at = pick;
    }
}

}  // namespace

int FindLeast(const TopTable& dbrec) {
    int least = 0;
    for (int x = 1; x < static_cast<int>(dbrec.size()); x++) {
        if (dbrec[x].fil_cnt < dbrec[least].fil_cnt)
            least = x;
    }
    return least;
}

bool WouldEnter(const TopTen& top, std::int16_t cnt) {
    return top.dbcnt < static_cast<int>(top.dbrec.size()) || top.dbrec[top.least].fil_cnt < cnt;
}

void AddToTable(TopTen& top, const FILCTR_REC& dbrhold) {
    const int size = static_cast<int>(top.dbrec.size());
    if (top.dbcnt < size) {
        top.dbrec[top.dbcnt++] = dbrhold;
        if (top.dbcnt == size) {
            top.least = FindLeast(top.dbrec);
            top.heap.resize(top.dbrec.size());
            for (int x = 0; x < size; x++)
                top.heap[x] = x;
            std::make_heap(top.heap.begin(), top.heap.end(), Larger{top.dbrec});
        }
        return;
    }
    if (WouldEnter(top, dbrhold.fil_cnt)) {
        // The entry replaced is the heap's top; only its count grew.
        top.dbrec[top.least] = dbrhold;
        SiftDown(top.heap, top.dbrec);
        top.least = top.heap.front();
    }
}

TopOrder SortByCount(const TopTable& dbrec) {
    const std::size_t size = dbrec.size();
    TopOrder order(size);
    for (std::size_t x = 0; x < size; x++)
        order[x] = static_cast<int>(x);
    for (std::size_t i = 0; i + 1 < size; i++) {
        for (std::size_t j = i + 1; j < size; j++) {
            if (dbrec[order[i]].fil_cnt < dbrec[order[j]].fil_cnt)
                std::swap(order[i], order[j]);
        }
    }
    return order;
}

}  // namespace qx
