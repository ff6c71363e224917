/*
 * Looks over a database one piece at a time and hands each problem to a sink as soon as it is
 * found. The calls have an order: Header first, since it keeps the download total, then Record for
 * each record in file order, then End, which compares the sum of the counts with that total.
 * Record numbers come from counting the calls to Record, and 0 marks a problem of the file as a
 * whole.
 */
#include "dbcheck.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "calendar.h"

namespace qx {

namespace {

// A date text has no terminating zero, so its length must be passed along.
std::string Quoted(const DateText& date) {
    return "'" + std::string(date.data(), date.size()) + "'";
}

}  // namespace

Problem ShortFile(std::uint64_t size) {
    return {0, {}, "short-file",
            "the file is " + std::to_string(size) + " bytes long, shorter than the 29-byte header"};
}

Checker::Checker(ProblemSink sink, std::size_t records) : sink_(std::move(sink)) {
    names_.reserve(records);
    first_.reserve(records);
    // Doubles from 16 until there are two slots a record: 10 records give 32. The power of two
    // lets a mask stand in for the remainder.
    std::size_t size = 16;
    while (size < 2 * records)
        size *= 2;
    slots_.assign(size, 0);
}

std::size_t Checker::FirstOf(const FileName& name) {
    // Keeps a free slot in the table, without which the search below might not end. With 16 slots,
    // the ninth call after eight different names doubles them.
    if (2 * (names_.size() + 1) > slots_.size()) {
        // More records than the file's size promised: grow and enter all again.
        slots_.assign(2 * slots_.size(), 0);
        for (std::size_t i = 0; i < names_.size(); i++) {
            std::size_t at = std::hash<std::string_view>{}({names_[i].data(), kNameSize}) & (slots_.size() - 1);
            while (slots_[at] != 0)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}({name.data(), kNameSize}) & mask;; at = (at + 1) & mask) {
        if (slots_[at] == 0) {
            names_.push_back(name);
            // Relies on Record having already counted the current record.
            first_.push_back(records_);
            slots_[at] = static_cast<std::uint32_t>(names_.size());
            return records_;
        }
        if (names_[slots_[at] - 1] == name)
            return first_[slots_[at] - 1];
    }
}

void Checker::Say(std::size_t record, const FileName& name, const char* code, std::string detail) {
    problems_++;
    // The problem is a temporary, so a sink that keeps it must copy it.
    sink_({record, name, code, std::move(detail)});
}

void Checker::Header(const FILCTR_HED& hed) {
    downloads_ = hed.num_fildls;
    const std::optional<CivilDate> start = ParseDateText(hed.start_date);
    const std::optional<CivilDate> last = ParseDateText(hed.last_date);
    if (!start)
        Say(0, {}, "bad-date", "start date " + Quoted(hed.start_date) + " is not a valid MM/DD/YYYY date");
    if (!last)
        Say(0, {}, "bad-date", "last date " + Quoted(hed.last_date) + " is not a valid MM/DD/YYYY date");
    if (hed.update != 'y' && hed.update != 'n')
        Say(0, {}, "bad-flag", "update flag '" + std::string(1, hed.update) + "' is neither y nor n");
    if (start && last && DayNumber(*start) > DayNumber(*last))
        Say(0, {}, "dates-reversed",
            "start date " + IsoText(*start) + " is after last date " + IsoText(*last));
}

void Checker::Record(const FILCTR_REC& rec) {
    const std::size_t n = ++records_;
    sum_ += rec.fil_cnt;
    if (rec.fil_name == MakeFileName(""))
        Say(n, rec.fil_name, "empty-name", "the name is all spaces");
    for (char c : rec.fil_name) {
        // Without the cast, letters from 0x80 up would be negative where char is signed and pass
        // for control bytes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(c));
            Say(n, rec.fil_name, "control-bytes", std::string("the name holds the control byte ") + byte);
            break;
        }
    }
    if (rec.fil_cnt < 0)
        Say(n, rec.fil_name, "negative-count", "count " + std::to_string(rec.fil_cnt) + " is below 0");
    if (!ParseDateText(rec.fil_lastdate))
        Say(n, rec.fil_name, "bad-date",
            "last download " + Quoted(rec.fil_lastdate) + " is not a valid MM/DD/YYYY date");
    // Later copies all point to the first: with one name in records 2, 5 and 9, both 5 and 9 name
    // record 2.
    const std::size_t first = FirstOf(rec.fil_name);
    if (first != n)
        Say(n, rec.fil_name, "duplicate-name",
            "same name as record " + std::to_string(first) + ", which the counter finds first");
}

void Checker::End(std::uint64_t trailing_bytes) {
    if (trailing_bytes > 0)
        Say(0, {}, "trailing-bytes", std::to_string(trailing_bytes) + " bytes after the last whole record");
    // Only an excess is a problem: counts adding up to 12 fail against a total of 10, but not
    // against 20.
    if (sum_ > static_cast<std::int64_t>(downloads_))
        Say(0, {}, "counts-exceed-total",
            "the record counts add up to " + std::to_string(sum_) + ", more than the header's " +
                std::to_string(downloads_) + " downloads");
}

}  // namespace qx
