/*
 * Writes a list of snapshots, or the comparison of two tables, as rows handed to a RowWriter.
 * History needs nothing but its rows. A comparison also has totals, and where they go depends on
 * the format: json gets them as ready-made members before the rows, csv and tsv as two more rows,
 * and text as lines after the table. The change in each total comes from CountedSince with the
 * same arguments in every format, so the formats agree. Cells must be given in the order of the
 * Shape the writer was made with, and Finish comes after the last row.
 */
#include "historyforms.h"

#include "cp437.h"
#include "dates.h"
#include "selection.h"
#include "tables.h"

namespace qx {

namespace {

// Gone leaves the switch for the return at the end, so the function returns a word on every path.
const char* ChangeWord(DiffRow::Change change) {
    switch (change) {
    case DiffRow::Change::Up:
        return "up";
    case DiffRow::Change::Down:
        return "down";
    case DiffRow::Change::New:
        return "new";
    case DiffRow::Change::Edited:
        return "edited";
    case DiffRow::Change::Gone:
        break;
    }
    return "gone";
}

// A missing value becomes a null cell rather than 0, so a reader can tell "not there" from a count
// of zero.
Cell Maybe(const std::optional<std::int64_t>& value) {
    return value ? NumberCell(*value) : NullCell();
}

// Keeps both sign and absence: -5 stays -5, and no value stays no value for Maybe to write as
// null.
std::optional<std::int64_t> Wide(const std::optional<std::int16_t>& value) {
    if (!value)
        return std::nullopt;
    return *value;
}

// The start date is converted from code page 437 before it is quoted, while the path is quoted as
// it stands. A side without a snapshot still has the member, as null.
std::string JsonSide(const DiffSide& side) {
    return "{\"path\": " + JsonString(side.path) +
           ", \"snapshot\": " + (side.snapshot ? JsonString(IsoText(*side.snapshot)) : "null") +
           ", \"records\": " + std::to_string(side.records) +
           ", \"start_date\": " + JsonString(Cp437ToUtf8(ShownDate(side.hed.start_date), Controls::Keep)) +
           ", \"downloads\": " + std::to_string(side.hed.num_fildls) +
           ", \"cdrom\": " + std::to_string(side.hed.num_cdroms) + "}";
}

// The text ends with its own newline, which WriteDiff relies on to start the next side's line.
std::string TextSide(const DiffSide& side) {
    std::string text = side.path;
    if (side.snapshot)
        text += " (the snapshot of " + IsoText(*side.snapshot) + ")";
    return text + ": " + std::to_string(side.records) + " records, " + std::to_string(side.hed.num_fildls) +
           " downloads, " + std::to_string(side.hed.num_cdroms) + " CD-ROM transfers\n";
}

// A total between the two headers, in words: older as if the edits
// between had been made to it.
std::string Between(std::int64_t older, std::uint32_t newer, const char* what) {
    std::string text = std::to_string(CountedSince(older, newer)) + " " + what;
    // The unsigned total is widened to 64 bits for this comparison, so a negative older total
    // would not wrap. With 500 before and 120 now, the note about 500 is added.
    if (newer < older)
        text += " (the total went down from " + std::to_string(older) + ": a reset came between)";
    return text;
}

// The most names an edit's line tells in text; the others are counted.
constexpr std::size_t kNamesTold = 4;

// With six names the line tells four and ends the list with "and 2 more". With none it goes
// straight from the edit's word to the number of counts moved.
std::string EditLine(const JournalEntry& edit) {
    std::string text = "edit     " + IsoText(edit.day) + " " + edit.what;
    const std::vector<FileName> names = NamesOf(edit);
    for (std::size_t i = 0; i < names.size() && i < kNamesTold; i++)
        text += (i == 0 ? " " : ", ") + Cp437ToUtf8(PadText(ShownName(names[i]), 0, false), Controls::Keep);
    if (names.size() > kNamesTold)
        text += " and " + std::to_string(names.size() - kNamesTold) + " more";
    return text + ": " + std::to_string(CountsMoved(edit)) + " counts moved\n";
}

// Unlike the text form, this lists every name. The result ends with a comma and a space because
// the files follow it in the same object, so even an empty list gives a complete member.
std::string JsonEdits(const std::vector<JournalEntry>& edits) {
    std::string text = "\"edits\": [";
    for (std::size_t i = 0; i < edits.size(); i++) {
        const JournalEntry& edit = edits[i];
        text += i == 0 ? "" : ", ";
        text += "{\"date\": " + JsonString(IsoText(edit.day)) + ", \"edit\": " + JsonString(edit.what) + ", \"names\": [";
        const std::vector<FileName> names = NamesOf(edit);
        for (std::size_t n = 0; n < names.size(); n++)
            text += (n == 0 ? "" : ", ") + JsonString(Cp437ToUtf8(PadText(ShownName(names[n]), 0, false), Controls::Keep));
        text += "], \"moved\": " + std::to_string(CountsMoved(edit)) + "}";
    }
    return text + "], ";
}

}  // namespace

void WriteHistory(std::ostream& out, Format format, const std::vector<HistoryRow>& rows) {
    RowWriter writer(out, format, Shape::History, rows.size());
    for (const HistoryRow& row : rows) {
        writer.Row({TextCell(IsoText(row.snap.day)), NumberCell(static_cast<std::int64_t>(row.records)),
                    NumberCell(row.hed.num_fildls), Maybe(row.since)});
    }
    writer.Finish();
}

void WriteDiff(std::ostream& out, Format format, const DiffOutcome& diff) {
    const FILCTR_HED& b = diff.newer.hed;
    // The change is counted from downloads_then, not from the older header's own total, so that
    // edits made in between do not pass for downloads. The CD-ROM total is treated the same way.
    const std::int64_t downloads = CountedSince(diff.downloads_then, b.num_fildls);
    const std::int64_t cdroms = CountedSince(diff.cdroms_then, b.num_cdroms);
    // json: the two sides and what came between, before the files.
    const std::string lead = format == Format::Json
        ? "\"old\": " + JsonSide(diff.older) + ", \"new\": " + JsonSide(diff.newer) +
              ", \"between\": {\"downloads\": " + std::to_string(downloads) +
              ", \"cdrom\": " + std::to_string(cdroms) + "}, " + JsonEdits(diff.edits)
        : "";
    {
        // The block ends the writer's life before the text form adds its closing lines to the same
        // stream.
        RowWriter writer(out, format, Shape::Diff, diff.rows.size(), lead);
        for (const DiffRow& row : diff.rows) {
            writer.Row({TextCell(ShownName(row.name)), Maybe(Wide(row.older)), Maybe(Wide(row.newer)),
                        Maybe(row.downloads), TextCell(ChangeWord(row.change))});
        }
        if (format == Format::Csv || format == Format::Tsv) {
            const FILCTR_HED& a = diff.older.hed;
            // The old cell shows the older header's own total, while the change is counted from
            // downloads_then. Where those two differ, the change is not simply new minus old.
            writer.Row({NullCell(), NumberCell(a.num_fildls), NumberCell(b.num_fildls), NumberCell(downloads),
                        TextCell("total-downloads")});
            writer.Row({NullCell(), NumberCell(a.num_cdroms), NumberCell(b.num_cdroms), NumberCell(cdroms),
                        TextCell("total-cdrom")});
        }
        writer.Finish();
    }
    if (format == Format::Text) {
        out << "\nold      " << TextSide(diff.older) << "new      " << TextSide(diff.newer) << "between  "
            << Between(diff.downloads_then, b.num_fildls, "downloads") << ", "
            << Between(diff.cdroms_then, b.num_cdroms, "CD-ROM transfers") << "\n";
        // The edits follow in the order diff holds them; nothing is sorted here.
        for (const JournalEntry& edit : diff.edits)
            out << EditLine(edit);
    }
}

}  // namespace qx
