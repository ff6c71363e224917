// Database files of arbitrary bytes: loading and encoding again give back
// the whole records, and the bulletin maker's table and page built from them
// keep their shape. The bytes past the last whole record name the board.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin.h"
#include "dbformat.h"
#include "dbtable.h"
#include "fuzz_check.h"
#include "toptable.h"

namespace {

void CheckTopTen(const qx::DbTable& table, std::string_view bbsname) {
    qx::TopTen top;
    for (const qx::FILCTR_REC& rec : table.recs)
        qx::AddToTable(top, rec);

    // The table holds the ten highest counts of the file (with entries of
    // count 0 while there are fewer than ten records).
    std::vector<int> all, kept;
    for (const qx::FILCTR_REC& rec : table.recs)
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

    // Every line of the page: five spaces, 58 columns, CR LF; one line per
    // listed file up to the first empty entry.
    const std::string page = qx::CreateBull(top.dbrec, table.hed, order, bbsname);
    std::size_t listed = 0;
    while (listed < qx::kTopSize && top.dbrec[order[listed]].fil_name[0] != '\0')
        listed++;
    const std::size_t lines = 9 + (bbsname.empty() ? 0 : 1) + listed;
    FUZZ_CHECK(page.size() == lines * 65);
    for (std::size_t at = 0; at < page.size(); at += 65) {
        FUZZ_CHECK(page.compare(at, 5, "     ") == 0);
        FUZZ_CHECK(page.compare(at + 63, 2, "\r\n") == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qx::DbTable table;
    const qx::LoadResult result = qx::LoadDatabase(bytes, table);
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
    const std::string encoded = qx::EncodeTable(table);
    FUZZ_CHECK(encoded == bytes.substr(0, whole));

    // The index names the first record of each name.
    std::map<qx::FileName, std::size_t> first;
    for (std::size_t i = 0; i < table.recs.size(); i++)
        first.try_emplace(table.recs[i].fil_name, i);
    FUZZ_CHECK(table.index.size() == first.size());
    for (std::size_t i = 0; i < table.recs.size(); i++)
        FUZZ_CHECK(IndexedAt(table, table.recs[i].fil_name) == first[table.recs[i].fil_name]);

    qx::DbTable again;
    FUZZ_CHECK(qx::LoadDatabase(encoded, again) == qx::LoadResult::Ok);
    FUZZ_CHECK(qx::EncodeTable(again) == encoded);

    CheckTopTen(table, bytes.substr(whole));
    return 0;
}
