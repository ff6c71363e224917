// Database files of arbitrary bytes: a table loaded from them holds the
// whole records as they are and finds each name at its first record, and the
// bulletin maker's table and page built from them keep their shape. The bytes past the last whole record name the board.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bulletin.h"
#include "dbformat.h"
#include "dbrules.h"
#include "dbtable.h"
#include "fuzz_check.h"
#include "pagerows.h"
#include "toptable.h"

namespace {

void CheckTopTen(const std::vector<qx::FILCTR_REC>& recs, const qx::FILCTR_HED& hed,
                 std::string_view bbsname) {
    qx::TopTen top;
    for (const qx::FILCTR_REC& rec : recs)
        qx::AddToTable(top, rec);

    // The table holds the ten highest counts of the file (with entries of
    // count 0 while there are fewer than ten records).
    std::vector<int> all, kept;
    all.reserve(std::max(recs.size(), qx::kTopSize));
    for (const qx::FILCTR_REC& rec : recs)
        all.push_back(rec.fil_cnt);
    while (all.size() < qx::kTopSize)
        all.push_back(0);
    std::sort(all.begin(), all.end(), std::greater<>());
    all.resize(qx::kTopSize);
    for (const qx::FILCTR_REC& rec : top.dbrec)
        kept.push_back(rec.fil_cnt);
    std::sort(kept.begin(), kept.end(), std::greater<>());
    FUZZ_CHECK(kept == all);

    // The order is a permutation by descending count.
    const qx::TopOrder order = qx::SortByCount(top.dbrec);
    std::vector<int> seen(order.begin(), order.end());
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < static_cast<int>(qx::kTopSize); i++)
        FUZZ_CHECK(seen[i] == i);
    for (std::size_t i = 0; i + 1 < qx::kTopSize; i++)
        FUZZ_CHECK(top.dbrec[order[i]].fil_cnt >= top.dbrec[order[i + 1]].fil_cnt);

    // The page lists the entries in that order up to the first that no
    // record filled, whatever their names hold.
    const qx::Page rows = qx::BuildPage(top, hed, bbsname);
    std::size_t listed = 0;
    while (listed < qx::kTopSize && order[listed] < top.dbcnt)
        listed++;
    FUZZ_CHECK(rows.rows.size() == listed);
    for (std::size_t i = 0; i < rows.rows.size(); i++) {
        FUZZ_CHECK(rows.rows[i].rank == i + 1);
        FUZZ_CHECK(rows.rows[i].name == top.dbrec[order[i]].fil_name);
        FUZZ_CHECK(rows.rows[i].count == top.dbrec[order[i]].fil_cnt);
    }

    // Every line of the page: five spaces, 58 columns, CR LF; one line per
    // listed file, holding its name's bytes without the trailing padding,
    // each control byte as '?'.
    const std::string page = qx::CreateBull(rows);
    const std::size_t head = bbsname.empty() ? 5 : 6;  // the lines above the files
    const std::size_t lines = head + listed + 4;
    FUZZ_CHECK(page.size() == lines * 65);
    for (std::size_t at = 0; at < page.size(); at += 65) {
        FUZZ_CHECK(page.compare(at, 5, "     ") == 0);
        FUZZ_CHECK(page.compare(at + 63, 2, "\r\n") == 0);
    }
    for (std::size_t i = 0; i < listed; i++) {
        std::string shown(rows.rows[i].name.data(), qx::kNameSize);
        while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\0'))
            shown.pop_back();
        std::replace_if(shown.begin(), shown.end(), qx::IsControlByte, '?');
        shown.resize(qx::kNameSize, ' ');
        FUZZ_CHECK(page.compare((head + i) * 65 + 7, qx::kNameSize, shown) == 0);
    }
}

// A name as two numbers, which sort in some order where equal names are
// neighbours, without a call of memcmp for each compare.
std::pair<std::uint64_t, std::uint32_t> NameKey(const qx::FileName& name) {
    std::uint64_t head;
    std::uint32_t tail;
    static_assert(sizeof head + sizeof tail == qx::kNameSize);
    std::memcpy(&head, name.data(), sizeof head);
    std::memcpy(&tail, name.data() + sizeof head, sizeof tail);
    return {head, tail};
}

// For each record, the first record of its name: the records sorted by
// name and place, each group's first place given to all of the group.
std::vector<std::size_t> FirstOfName(const std::vector<qx::FILCTR_REC>& recs) {
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::size_t>> order;
    order.reserve(recs.size());
    for (std::size_t i = 0; i < recs.size(); i++) {
        const auto [head, tail] = NameKey(recs[i].fil_name);
        order.emplace_back(head, tail, i);
    }
    std::sort(order.begin(), order.end());
    std::vector<std::size_t> first(recs.size());
    for (std::size_t k = 0; k < order.size(); k++) {
        const auto [head, tail, at] = order[k];
        const bool starts = k == 0 || std::get<0>(order[k - 1]) != head || std::get<1>(order[k - 1]) != tail;
        first[at] = starts ? at : first[std::get<2>(order[k - 1])];
    }
    return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qx::DbTable table;
    const qx::LoadResult result = table.Load(std::string(bytes));
    if (size == 0) {
        FUZZ_CHECK(result == qx::LoadResult::Empty);
        return 0;
    }
    if (size < qx::kHedSize) {
        FUZZ_CHECK(result == qx::LoadResult::Damaged);
        return 0;
    }
    FUZZ_CHECK(result == qx::LoadResult::Ok);
    const std::size_t whole = qx::kHedSize + (size - qx::kHedSize) / qx::kRecSize * qx::kRecSize;
    FUZZ_CHECK(table.bytes() == bytes.substr(0, whole));

    // Each record read in place is the record decoded, and the index names
    // the first record of each name.
    std::vector<qx::FILCTR_REC> recs;
    recs.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); i++) {
        const qx::FILCTR_REC rec = qx::DecodeRec(bytes.data() + qx::kHedSize + i * qx::kRecSize);
        FUZZ_CHECK(qx::RecNameBytes(table.rec(i)) == std::string_view(rec.fil_name.data(), qx::kNameSize));
        FUZZ_CHECK(qx::DecodeRecCount(table.rec(i)) == rec.fil_cnt);
        FUZZ_CHECK(qx::DecodeRecDate(table.rec(i)) == rec.fil_lastdate);
        recs.push_back(rec);
    }
    const std::vector<std::size_t> first = FirstOfName(recs);
    std::size_t names = 0;
    for (std::size_t i = 0; i < first.size(); i++)
        names += first[i] == i ? 1 : 0;
    FUZZ_CHECK(table.names() == names);
    for (std::size_t i = 0; i < recs.size(); i++)
        FUZZ_CHECK(IndexedAt(table, recs[i].fil_name) == first[i]);

    // Adding the file's records again finds every one at its first record
    // and changes nothing.
    const std::string again(bytes.substr(qx::kHedSize, whole - qx::kHedSize));
    std::vector<qx::DbTable::Hit> hits(recs.size());
    table.FindOrAdd(again.data(), recs.size(), hits.data());
    for (std::size_t i = 0; i < recs.size(); i++)
        FUZZ_CHECK(hits[i].found && hits[i].rec == first[i]);
    FUZZ_CHECK(table.bytes() == bytes.substr(0, whole));

    CheckTopTen(recs, table.header(), bytes.substr(whole));
    return 0;
}
