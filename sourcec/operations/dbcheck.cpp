/*
 * Gathers what the rules unit finds into one list, in a single pass over a table held in memory
 * that is left unchanged. An empty list means no rule had anything to tell. Records are numbered
 * from one in the findings.
 */
#include "dbcheck.h"

#include <cassert>

namespace qx {

std::vector<Problem> CheckDatabase(const DbTable& table, std::uint64_t trailing) {
    assert(!table.bytes().empty());
    std::vector<Problem> problems;
    const FILCTR_HED hed = table.header();
    CheckHeader(hed, problems);
    std::int64_t sum = 0;
    for (std::size_t at = 0; at < table.size(); at++) {
        const FILCTR_REC rec = table.Record(at);
        sum += rec.fil_cnt;
        CheckRecord(at + 1, rec, problems);
        // First gives the earliest record of the same name: with one name at 0, 2 and 5, records 3
        // and 6 are told, both pointing to record 1.
        const std::size_t first = table.First(at);
        if (first != at)
            problems.push_back(DuplicateName(at + 1, rec.fil_name, first + 1));
    }
    if (std::optional<Problem> piece = TrailingBytes(trailing))
        problems.push_back(std::move(*piece));
    if (std::optional<Problem> over = CountsExceedTotal(sum, hed.num_fildls))
        problems.push_back(std::move(*over));
    return problems;
}

std::vector<Problem> WarnDatabase(const DbTable& table, const CivilDate& today) {
    assert(!table.bytes().empty());
    std::vector<Problem> warnings;
    WarnHeader(table.header(), today, warnings);
    for (std::size_t at = 0; at < table.size(); at++)
        WarnRecord(at + 1, table.Record(at), today, warnings);
    return warnings;
}

}  // namespace qx
