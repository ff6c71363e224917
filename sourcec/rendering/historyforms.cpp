#include "historyforms.h"

#include "cp437.h"
#include "dates.h"
#include "selection.h"
#include "tables.h"

namespace qx {

namespace {

const char* ChangeWord(DiffRow::Change change) {
    switch (change) {
    case DiffRow::Change::Up:
        return "up";
    case DiffRow::Change::Down:
        return "down";
    case DiffRow::Change::New:
        return "new";
    case DiffRow::Change::Gone:
        break;
    }
    return "gone";
}

Cell Maybe(const std::optional<std::int64_t>& value) {
    return value ? NumberCell(*value) : NullCell();
}

std::optional<std::int64_t> Wide(const std::optional<std::int16_t>& value) {
    if (!value)
        return std::nullopt;
    return *value;
}

std::string JsonSide(const DiffSide& side) {
    return "{\"path\": " + JsonString(side.path) +
           ", \"snapshot\": " + (side.snapshot ? JsonString(IsoText(*side.snapshot)) : "null") +
           ", \"records\": " + std::to_string(side.records) +
           ", \"start_date\": " + JsonString(Cp437ToUtf8(ShownDate(side.hed.start_date), Controls::Keep)) +
           ", \"downloads\": " + std::to_string(side.hed.num_fildls) +
           ", \"cdrom\": " + std::to_string(side.hed.num_cdroms) + "}";
}

std::string TextSide(const DiffSide& side) {
    std::string text = side.path;
    if (side.snapshot)
        text += " (the snapshot of " + IsoText(*side.snapshot) + ")";
    return text + ": " + std::to_string(side.records) + " records, " + std::to_string(side.hed.num_fildls) +
           " downloads, " + std::to_string(side.hed.num_cdroms) + " CD-ROM transfers\n";
}

// A total between the two headers, in words.
std::string Between(std::uint32_t older, std::uint32_t newer, const char* what) {
    std::string text = std::to_string(DownloadsSince(older, newer)) + " " + what;
    if (newer < older)
        text += " (the total went down from " + std::to_string(older) + ": a reset came between)";
    return text;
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
    const FILCTR_HED& a = diff.older.hed;
    const FILCTR_HED& b = diff.newer.hed;
    // json: the two sides and what came between, before the files.
    const std::string lead = format == Format::Json
        ? "\"old\": " + JsonSide(diff.older) + ", \"new\": " + JsonSide(diff.newer) +
              ", \"between\": {\"downloads\": " + std::to_string(DownloadsSince(a.num_fildls, b.num_fildls)) +
              ", \"cdrom\": " + std::to_string(DownloadsSince(a.num_cdroms, b.num_cdroms)) + "}, "
        : "";
    {
        RowWriter writer(out, format, Shape::Diff, diff.rows.size(), lead);
        for (const DiffRow& row : diff.rows) {
            writer.Row({TextCell(ShownName(row.name)), Maybe(Wide(row.older)), Maybe(Wide(row.newer)),
                        Maybe(row.downloads), TextCell(ChangeWord(row.change))});
        }
        if (format == Format::Csv || format == Format::Tsv) {
            writer.Row({NullCell(), NumberCell(a.num_fildls), NumberCell(b.num_fildls),
                        NumberCell(DownloadsSince(a.num_fildls, b.num_fildls)), TextCell("total-downloads")});
            writer.Row({NullCell(), NumberCell(a.num_cdroms), NumberCell(b.num_cdroms),
                        NumberCell(DownloadsSince(a.num_cdroms, b.num_cdroms)), TextCell("total-cdrom")});
        }
        writer.Finish();
    }
    if (format == Format::Text) {
        out << "\nold      " << TextSide(diff.older) << "new      " << TextSide(diff.newer) << "between  "
            << Between(a.num_fildls, b.num_fildls, "downloads") << ", "
            << Between(a.num_cdroms, b.num_cdroms, "CD-ROM transfers") << "\n";
    }
}

}  // namespace qx
