// What check finds wrong with a database: everything that the counter,
// the merger and the bulletin maker would never have written, or that makes
// them go wrong. Records are looked at one at a time in file order, holding
// only the names seen, for the duplicates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbformat.h"

namespace qx {

struct Problem {
    std::size_t record = 0;  // from 1 in file order; 0 for a problem of the header
    FileName name{};         // the record's
    const char* code;        // short-file, trailing-bytes, bad-date, ...
    std::string detail;      // code page 437
};

using ProblemSink = std::function<void(const Problem&)>;

// The header problem of a file shorter than its 29-byte header, which
// leaves nothing else to check.
Problem ShortFile(std::uint64_t size);

class Checker {
public:
    // records: how many records to expect, to size the table of names.
    Checker(ProblemSink sink, std::size_t records);

    void Header(const FILCTR_HED& hed);
    // The next record in file order.
    void Record(const FILCTR_REC& rec);
    // After the last record: what the file holds past it, and what the
    // counts add up to against the header's total.
    void End(std::uint64_t trailing_bytes);

    std::size_t problems() const { return problems_; }
    std::int64_t sum_of_counts() const { return sum_; }

private:
    void Say(std::size_t record, const FileName& name, const char* code, std::string detail);

    // The record numbers of the first record of each name, in a table of
    // open addressing: a slot holds an index into names_ plus 1, 0 when free.
    std::size_t FirstOf(const FileName& name);

    ProblemSink sink_;
    std::uint32_t downloads_ = 0;
    std::size_t records_ = 0;
    std::int64_t sum_ = 0;
    std::size_t problems_ = 0;
    std::vector<FileName> names_;      // each name once, as first met
    std::vector<std::size_t> first_;   // the record each of names_ was first met in
    std::vector<std::uint32_t> slots_;  // a power of two long, at most half full
};

}  // namespace qx
