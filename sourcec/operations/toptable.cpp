#include "toptable.h"

#include <algorithm>
#include <cassert>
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

TopOrder ListedEntries(const TopTen& top) {
    TopOrder listed;
    for (int x : SortByCount(top.dbrec)) {
        // The entries from dbcnt on were never filled: the zero bytes the
        // table started with, not a record.
        if (x >= top.dbcnt)
            break;
        listed.push_back(x);
    }
    return listed;
}

namespace {

// Whether a comes before b beyond the ten: the higher count, then the
// earlier place.
template <class Held>
bool Earlier(const Held& a, const Held& b) {
    return a.cnt != b.cnt ? a.cnt > b.cnt : a.at < b.at;
}

}  // namespace

TopList::TopList(std::size_t size) : size_(size), ten_at_(kTopSize) {
    assert(size >= 1);
}

bool TopList::WouldEnter(std::int16_t cnt) const {
    if (qx::WouldEnter(ten_, cnt))
        return true;
    // A later record of the same count comes after the last one held.
    return size_ > kTopSize && (more_.size() < size_ || cnt > more_.front().cnt);
}

void TopList::Add(const FILCTR_REC& rec) {
    const std::uint64_t at = added_++;
    if (qx::WouldEnter(ten_, rec.fil_cnt)) {
        const int full = static_cast<int>(ten_.dbrec.size());
        ten_at_[static_cast<std::size_t>(ten_.dbcnt < full ? ten_.dbcnt : ten_.least)] = at;
        AddToTable(ten_, rec);
    }
    if (size_ <= kTopSize)
        return;
    auto earlier = [](const Held& a, const Held& b) { return Earlier(a, b); };
    const Held held{rec.fil_cnt, at, rec};
    if (more_.size() < size_) {
        more_.push_back(held);
        std::push_heap(more_.begin(), more_.end(), earlier);
    } else if (Earlier(held, more_.front())) {
        std::pop_heap(more_.begin(), more_.end(), earlier);
        more_.back() = held;
        std::push_heap(more_.begin(), more_.end(), earlier);
    }
}

std::vector<FILCTR_REC> TopList::Rows() const {
    std::vector<FILCTR_REC> rows;
    for (int x : ListedEntries(ten_)) {
        if (rows.size() == size_)
            return rows;
        rows.push_back(ten_.dbrec[static_cast<std::size_t>(x)]);
    }
    // A table that is not full holds every record there is.
    if (ten_.dbcnt < static_cast<int>(ten_.dbrec.size()))
        return rows;
    std::vector<Held> more = more_;
    std::sort(more.begin(), more.end(), [](const Held& a, const Held& b) { return Earlier(a, b); });
    for (const Held& held : more) {
        if (rows.size() == size_ || held.cnt < 0)
            break;
        if (std::find(ten_at_.begin(), ten_at_.end(), held.at) == ten_at_.end())
            rows.push_back(held.rec);
    }
    return rows;
}

}  // namespace qx
