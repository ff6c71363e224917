/*
 * Judges the parts of a download database, and names typed for it, by their values alone, without
 * reading a file. The checks that can find several faults append to the caller's list, while those
 * with a single question return one problem or nothing. A problem carries the record's number, or
 * 0 for the header or the file as a whole, with a fixed code and a sentence for the reader.
 * Warnings are gathered by separate functions that need today's date and set the problem's last
 * member to true.
 */
#include "dbrules.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "cp437.h"
#include "dates.h"

namespace qx {

namespace {

std::string Quoted(const DateText& date) {
    // The date is a fixed-size field, so its length is passed along instead of relying on a
    // terminating zero.
    return "'" + std::string(date.data(), date.size()) + "'";
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

}  // namespace

std::string ByteCount(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::optional<Problem> NotADatabase(std::uint64_t size) {
    // A file of exactly 29 bytes passes: it is a header without records.
    if (size >= kHedSize)
        return std::nullopt;
    return Problem{0, {}, "short-file",
                   "the file is " + ByteCount(size) + " long, shorter than the 29-byte header"};
}

// Looks at the form only, so 99/99/9999 passes; whether the dates exist is for CheckHeader. The
// two dates lie side by side at the start of head, and whatever follows them is not looked at.
bool HasDatabaseShape(std::string_view head) {
    if (head.size() < kHedSize)
        return false;
    auto shaped = [](std::string_view date) {
        for (std::size_t i = 0; i < kDateSize; i++) {
            const bool slash = i == 2 || i == 5;
            // At offsets 2 and 5 anything but a slash fails, elsewhere anything but a digit.
            if (slash ? date[i] != '/' : date[i] < '0' || date[i] > '9')
                return false;
        }
        return true;
    };
    return shaped(head.substr(0, kDateSize)) && shaped(head.substr(kDateSize, kDateSize));
}

std::optional<Problem> NotADownloadDatabase(std::string_view head) {
    // A head too short to judge gives no problem here, as NotADatabase reports that case.
    if (head.size() < kHedSize || HasDatabaseShape(head))
        return std::nullopt;
    return Problem{0, {}, "not-a-database",
                   "the header's dates do not have the form NN/NN/NNNN: the file is no download database"};
}

void CheckHeader(const FILCTR_HED& hed, std::vector<Problem>& problems) {
    const std::optional<CivilDate> start = ParseDateText(hed.start_date);
    const std::optional<CivilDate> last = ParseDateText(hed.last_date);
    if (!start)
        problems.push_back(
            {0, {}, "bad-date", "start date " + Quoted(hed.start_date) + " is not a valid MM/DD/YYYY date"});
    if (!last)
        problems.push_back(
            {0, {}, "bad-date", "last date " + Quoted(hed.last_date) + " is not a valid MM/DD/YYYY date"});
    // The flag is compared as a byte, so a capital Y is reported too.
    if (hed.update != 'y' && hed.update != 'n')
        problems.push_back({0, {}, "bad-flag", "update flag '" + std::string(1, hed.update) + "' is neither y nor n"});
    // The order can be judged only when both dates are valid; the same day for both is in order.
    if (start && last && DayNumber(*start) > DayNumber(*last))
        problems.push_back({0, {}, "dates-reversed",
                            "start date " + IsoText(*start) + " is after last date " + IsoText(*last)});
}

// The tests do not exclude one another, so one record can add several problems.
void CheckRecord(std::size_t n, const FILCTR_REC& rec, std::vector<Problem>& problems) {
    // MakeFileName pads with spaces, so the empty name equals a field of nothing but spaces.
    if (rec.fil_name == MakeFileName(""))
        problems.push_back({n, rec.fil_name, "empty-name", "the name is all spaces"});
    for (char c : rec.fil_name) {
        if (IsControlByte(c)) {
            char byte[8];
            // Going through unsigned char keeps a high byte from being sign-extended where char is
            // signed, so it prints as two digits, such as 0x07.
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            problems.push_back(
                {n, rec.fil_name, "control-bytes", std::string("the name holds the control byte ") + byte});
            // One finding a name is enough, however many such bytes it holds.
            break;
        }
    }
    if (rec.fil_cnt < kMinCount)
        problems.push_back({n, rec.fil_name, "negative-count", "count " + std::to_string(rec.fil_cnt) + " is below 0"});
    if (!ParseDateText(rec.fil_lastdate))
        problems.push_back({n, rec.fil_name, "bad-date",
                            "last download " + Quoted(rec.fil_lastdate) + " is not a valid MM/DD/YYYY date"});
}

// The problem is filed under the later record n; the earlier one appears only in the text.
Problem DuplicateName(std::size_t n, const FileName& name, std::size_t first) {
    return {n, name, "duplicate-name", "same name as record " + std::to_string(first) + ", which the counter finds first"};
}

std::optional<Problem> TrailingBytes(std::uint64_t bytes) {
    if (bytes == 0)
        return std::nullopt;
    return Problem{0, {}, "trailing-bytes", ByteCount(bytes) + " after the last whole record"};
}

std::optional<Problem> CountsExceedTotal(std::int64_t sum_of_counts, std::uint32_t downloads) {
    // A total above the sum is accepted. The total is widened to 64 bits so that a negative sum
    // compares as negative, not as a huge unsigned number.
    if (sum_of_counts <= static_cast<std::int64_t>(downloads))
        return std::nullopt;
    return Problem{0, {}, "counts-exceed-total",
                   "the record counts add up to " + std::to_string(sum_of_counts) + ", more than the header's " +
                       std::to_string(downloads) + " downloads"};
}

// Gives the total the header needs to cover its records, or nothing when it already does: a sum of
// 120 against 100 downloads gives 120.
std::optional<std::uint32_t> CoveringTotal(std::int64_t sum_of_counts, std::uint32_t downloads) {
    if (!CountsExceedTotal(sum_of_counts, downloads))
        return std::nullopt;
    constexpr std::int64_t kMost = std::numeric_limits<std::uint32_t>::max();
    // The sum is above an unsigned total here, so it cannot be negative. A sum past 4294967295 is
    // cut to that, the most the field holds.
    return static_cast<std::uint32_t>(std::min(sum_of_counts, kMost));
}

bool CanDateWith(const CivilDate& today) {
    // Validity is tested first, so that day numbers are taken only of real dates; the first and
    // last day themselves are allowed.
    return IsValidDate(today) && DayNumber(today) >= DayNumber(kFirstDatingDay) &&
           DayNumber(today) <= DayNumber(kLastDatingDay);
}

namespace {

// A date that is a day after today: the warning future-date.
void WarnFuture(std::size_t n, const FileName& name, const char* what, const DateText& text, const CivilDate& today,
                std::vector<Problem>& warnings) {
    const std::optional<CivilDate> date = ParseDateText(text);
    // An invalid date gives no warning, since CheckHeader and CheckRecord report it, and today
    // itself is not in the future.
    if (!date || DayNumber(*date) <= DayNumber(today))
        return;
    warnings.push_back({n, name, "future-date",
                        std::string(what) + " " + IsoText(*date) + " is after today, " + IsoText(today), true});
}

}  // namespace

void WarnHeader(const FILCTR_HED& hed, const CivilDate& today, std::vector<Problem>& warnings) {
    WarnFuture(0, {}, "start date", hed.start_date, today, warnings);
    WarnFuture(0, {}, "last date", hed.last_date, today, warnings);
}

void WarnRecord(std::size_t n, const FILCTR_REC& rec, const CivilDate& today, std::vector<Problem>& warnings) {
    WarnFuture(n, rec.fil_name, "last download", rec.fil_lastdate, today, warnings);
    if (rec.fil_cnt == kMaxCount)
        warnings.push_back({n, rec.fil_name, "count-saturated",
                            "count 32767 is the most a record holds: later downloads are not counted", true});
}

// Returns the reason for refusing the name, or an empty string once name is set; on refusal name
// is left untouched.
std::string CheckName(std::string_view utf8, FileName& name) {
    if (!IsValidUtf8(utf8))
        return "name is not valid UTF-8";
    bool exact = false;
    std::string bytes = Utf8ToCp437(utf8, &exact);
    // Trailing spaces are indistinguishable from the field's padding, so they are cut before the
    // tests for an empty and an overlong name.
    while (!bytes.empty() && bytes.back() == ' ')
        bytes.pop_back();
    if (!exact)
        return "name " + Quoted(utf8) + " has a character that code page 437 lacks";
    if (bytes.empty())
        return "name is empty";
    for (char c : bytes) {
        if (IsControlByte(c))
            return "name " + Quoted(utf8) + " has a control character";
    }
    // Measured after the conversion, where a character is one byte: an accented letter that takes
    // two bytes in UTF-8 counts once.
    if (bytes.size() > kNameSize)
        return "name " + Quoted(utf8) + " is longer than 12 characters";
    name = MakeFileName(bytes);
    return "";
}

}  // namespace qx
