#include "dbimport.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <string>

#include <map>

#include "cp437.h"
#include "csvrows.h"
#include "importvalues.h"
#include "jsonrows.h"
#include "selection.h"
#include "sheetvalues.h"

namespace qx {

// Eight bytes at a time: a word's bytes equal to c become its zero bytes,
// whose top bits are gathered in eight counters of a byte each, added up
// before one can overflow.
std::size_t CountByte(const char* p, std::size_t n, char c) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    std::size_t count = 0, at = 0;
    while (n - at >= 8) {
        std::uint64_t lanes = 0;
        for (int round = 0; round < 255 && n - at >= 8; round++, at += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + at, 8);
            const std::uint64_t x = word ^ pattern;
            // Exactly the zero bytes of x get their top bit set.
            lanes += (~(((x & kLow7) + kLow7) | x) >> 7) & kOnes;
        }
        for (int lane = 0; lane < 8; lane++)
            count += static_cast<std::size_t>(lanes >> (8 * lane) & 0xFF);
    }
    return count + static_cast<std::size_t>(std::count(p + at, p + n, c));
}

namespace {

using Got = RowReader::Got;

std::unique_ptr<RowReader> MakeReader(const ImportForm& form, TextStream& text) {
    if (form.format == Format::Json)
        return MakeJsonReader(text);
    return MakeCsvReader(text, form.format == Format::Tsv ? '\t' : form.delimiter);
}

// The line of the first row named like the row on line `line`, and that
// row's name as it stands; false with the error. The row on `line` is the
// name's second: a JSON line may hold the first as well.
bool FirstLineOf(ImportInput& in, const ImportForm& form, const FileName& name, std::size_t line,
                 std::size_t& first, std::string& text, ImportError& error) {
    if (Status status = in.Rewind(); !status.ok()) {
        error = ReadFailure(std::move(status));
        return false;
    }
    TextStream stream(in, form.encoding);
    const std::unique_ptr<RowReader> reader = MakeReader(form, stream);
    RowText row;
    first = 0;
    for (;;) {
        const Got got = reader->Next(row, error);
        if (got == Got::Error)
            return false;
        if (got == Got::End || row.line > line)
            break;
        FileName stored;
        if (!NameOfField(row.name, stored).empty() || stored != name)
            continue;
        if (first == 0) {
            first = row.line;
        } else if (row.line == line) {
            text = std::string(row.name.text());
            return true;
        }
    }
    error = RowError(line, "the file changed while it was read");
    return false;
}

// Takes rows into the target's table a batch at a time, so that the
// lookups of a batch overlap (see DbTable::FindOrAdd).
class Taker {
public:
    Taker(ImportInput& in, const ImportForm& form, ImportTarget& target)
        : in_(in), form_(form), target_(target), taken_(target.update ? target.before : 0, false) {}

    bool Take(const RowText& row, ImportError& error) {
        if (target_.rows == kMaxImportRows) {
            error = RowError(row.line, "more than 1000000 rows");
            return false;
        }
        FILCTR_REC rec;
        std::string why = NameOfField(row.name, rec.fil_name);
        if (why.empty())
            why = CountOfField(row.count, rec.fil_cnt);
        if (why.empty())
            why = DateOfField(row.date, rec.fil_lastdate);
        if (!why.empty()) {
            error = RowError(row.line, std::move(why));
            return false;
        }
        if (form_.format != Format::Json && !row.guarded) {
            if (std::optional<std::string> key = SheetKey(row.name.text()))
                target_.sheet_names.push_back({std::move(*key), rec.fil_name, row.line});
        }
        EncodeRec(rec, batch_ + pending_ * kRecSize);
        lines_[pending_++] = row.line;
        target_.rows++;
        return pending_ < DbTable::kBatch || Flush(error);
    }

    // Takes the rows not yet taken: false when one names a record that an
    // earlier row named.
    bool Flush(ImportError& error) {
        DbTable::Hit hits[DbTable::kBatch];
        const std::size_t n = pending_;
        pending_ = 0;
        DbTable& table = target_.table;
        table.FindOrAdd(batch_, n, hits);
        for (std::size_t i = 0; i < n; i++) {
            const DbTable::Hit hit = hits[i];
            const char* rec = batch_ + i * kRecSize;
            if (!hit.found) {
                if (target_.update)
                    target_.updated.push_back({static_cast<std::uint32_t>(hit.rec), 0, {}});
                continue;
            }
            if (!target_.update || hit.rec >= target_.before || taken_[hit.rec])
                return Twice(DecodeRec(rec).fil_name, lines_[i], error);
            // An update: the record takes the row's count and date.
            taken_[hit.rec] = true;
            const std::int16_t cnt = DecodeRecCount(table.rec(hit.rec)), new_cnt = DecodeRecCount(rec);
            const DateText date = DecodeRecDate(table.rec(hit.rec)), new_date = DecodeRecDate(rec);
            if (cnt == new_cnt && date == new_date)
                continue;
            target_.updated.push_back({static_cast<std::uint32_t>(hit.rec), cnt, date});
            table.SetCount(hit.rec, new_cnt);
            table.SetDate(hit.rec, new_date);
        }
        return true;
    }

private:
    // The error of the row on line, whose name an earlier row gave.
    bool Twice(const FileName& name, std::size_t line, ImportError& error) {
        std::size_t first = 0;
        std::string text;
        if (FirstLineOf(in_, form_, name, line, first, text, error))
            error = RowError(line, "name " + QuotedText(text) + " is already on line " + std::to_string(first));
        return false;
    }

    ImportInput& in_;
    const ImportForm& form_;
    ImportTarget& target_;
    std::vector<bool> taken_;  // update: the records a row named
    char batch_[DbTable::kBatch * kRecSize];
    std::size_t lines_[DbTable::kBatch];
    std::size_t pending_ = 0;
};

// How many rows the file can hold at most: a CSV row for each line end and
// one for a last line without one, a JSON row for each opening brace. The
// file is read through once, so that a table can be given room for them all
// at the start, and then rewound.
bool CountRows(ImportInput& in, const ImportForm& form, std::size_t& rows, ImportError& error) {
    const char mark = form.format == Format::Json ? '{' : '\n';
    const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kImportBlock);
    rows = 1;
    for (;;) {
        std::size_t got = 0;
        Status status = in.Read(block.get(), kImportBlock, got);
        if (status.ok() && got == 0)
            status = in.Rewind();
        if (!status.ok()) {
            error = ReadFailure(std::move(status));
            return false;
        }
        if (got == 0)
            return true;
        rows += CountByte(block.get(), got, mark);
    }
}

}  // namespace

bool CheckSheetNames(const ImportTarget& target, const std::vector<std::string_view>& files, ImportError& error) {
    if (target.sheet_names.empty())
        return true;
    // The names a spreadsheet reads as a value, by their value: two
    // different ones of a value are all a row needs to be told.
    std::map<std::string, std::vector<FileName>> names;
    for (const std::string_view file : files) {
        for (std::size_t at = kHedSize; at + kRecSize <= file.size(); at += kRecSize) {
            FileName name;
            const std::string_view bytes = RecNameBytes(file.data() + at);
            std::copy(bytes.begin(), bytes.end(), name.begin());
            const std::optional<std::string> key = SheetKey(Cp437ToUtf8(ShownName(name)));
            if (!key)
                continue;
            std::vector<FileName>& same = names[*key];
            if (same.size() < 2 && std::find(same.begin(), same.end(), name) == same.end())
                same.push_back(name);
        }
    }
    for (const SheetName& row : target.sheet_names) {
        for (const FileName& other : names[row.key]) {
            if (other == row.name)
                continue;
            const std::string shown = Cp437ToUtf8(ShownName(row.name));
            error = RowError(row.line, "name " + QuotedText(shown) + " is what a spreadsheet may make of " +
                                           QuotedText(Cp437ToUtf8(ShownName(other))) +
                                           ", another record's name; write it '" + shown +
                                           " to take it as it stands");
            return false;
        }
    }
    return true;
}

bool ImportRows(ImportInput& in, const ImportForm& form, ImportTarget& target, ImportError& error) {
    assert(!target.table.bytes().empty());
    if (target.table.size() == 0) {
        std::size_t rows = 0;
        if (!CountRows(in, form, rows, error))
            return false;
        target.table.Reserve(std::min(rows, kMaxImportRows));
    }
    TextStream text(in, form.encoding);
    const std::unique_ptr<RowReader> reader = MakeReader(form, text);
    Taker taker(in, form, target);
    RowText row;
    for (;;) {
        const Got got = reader->Next(row, error);
        if (got == Got::End)
            return taker.Flush(error);
        if (got == Got::Row && taker.Take(row, error))
            continue;
        // The rows before the bad one are taken first: one of them may be
        // the first bad row.
        ImportError later = std::move(error);
        if (!taker.Flush(error))
            return false;
        error = std::move(later);
        return false;
    }
}

}  // namespace qx
