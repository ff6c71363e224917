/*
 * Turns what a run came to into the lines people read. Failures and warnings go straight to the
 * error stream through Complain, while changes, counted logs and snapshots come back as strings,
 * which dbrun.cpp writes to standard output. Nothing is kept between calls, so the order of the
 * lines is the caller's. A failure's words and its exit status are worked out apart, by SayFailure
 * and FailureStatus, and a refused template first becomes a Failure so that it takes the same way.
 * Several fields of Failure and Change mean different things from kind to kind, so a case here
 * must agree with the code that fills it.
 */
#include "dbsay.h"

#include "complain.h"
#include "cp437.h"
#include "dates.h"
#include "dbrules.h"
#include "numbers.h"
#include "selection.h"
#include "tables.h"

namespace qx {

namespace {

// Falls back to fixed words when the status carries no text, so that a message does not end in a
// bare colon.
std::string Reason(const Status& status) {
    return status.reason().empty() ? "the system gave no reason" : status.reason();
}

// A stored name as people read it.
std::string Shown(const FileName& name) {
    return PadText(ShownName(name), 0, false);
}

// "count N, last download DATE", added to line: an import tells a million
// records, each with a line built without a string of its own per piece.
void AddDescribed(std::string& line, const FILCTR_REC& rec) {
    line += "count ";
    line += std::to_string(rec.fil_cnt);
    line += ", last download ";
    line += ShownDate(rec.fil_lastdate);
}

// The same words as a string of its own, for the lines of ChangeLine that are joined with +.
std::string Described(const FILCTR_REC& rec) {
    std::string text;
    AddDescribed(text, rec);
    return text;
}

// The line of a change import makes to one record, added to line: an
// import tells a million of them, each into the same buffer. False for
// another change.
bool AddRecordChange(std::string& line, const Change& c) {
    // A kind not handled here leaves line untouched, so the caller may still put other text in it.
    switch (c.what) {
    case Change::What::RemovedRecord:
        line += "removed ";
        line += Shown(c.before.fil_name);
        line += " (";
        AddDescribed(line, c.before);
        line += ")\n";
        return true;
    // The old values come from before and the new ones from after: a count going from 3 to 5 reads
    // "set NAME (count 3, last download ...) to count 5, last download ...".
    case Change::What::Set:
        line += "set ";
        line += Shown(c.after.fil_name);
        line += " (";
        AddDescribed(line, c.before);
        line += ") to ";
        AddDescribed(line, c.after);
        line += "\n";
        return true;
    case Change::What::Added:
        line += "added ";
        line += Shown(c.after.fil_name);
        line += " (";
        AddDescribed(line, c.after);
        line += ")\n";
        return true;
    default:
        return false;
    }
}

// One of those lines as a string of its own.
std::string RecordChange(const Change& c) {
    // The result of AddRecordChange is dropped, so a kind it does not handle would come back as an
    // empty string. ChangeLine calls this for just the three kinds it does.
    std::string line;
    AddRecordChange(line, c);
    return line;
}

}  // namespace

// Writes one line for a failure, chosen by its kind. It works on a copy because the path is
// rewritten for display, while the caller's failure must keep the real one.
void SayFailure(std::ostream& err, const Failure& failure) {
    // The paths as a terminal may show them; the stream escapes the rest.
    Failure f = failure;
    f.path = ShownPath(f.path);
    // For this kind other is a path too. Elsewhere it can be a name, as in SameName, or a date, as
    // in FutureSnapshot, which must not be treated as a path.
    if (f.what == Failure::What::PageIsKitFile)
        f.other = ShownPath(f.other);
    // Called once for all kinds, so a case just continues the line and ends it. The meaning of
    // number depends on the kind: a size for NotDatabase, a line for BadRow, a limit for
    // PageListTooLong.
    std::ostream& say = Complain(err);
    switch (f.what) {
    case Failure::What::File:
        say << f.path << ": " << Reason(f.why) << "\n";
        return;
    case Failure::What::NotDatabase:
        say << f.path << ": not a database (" << ByteCount(f.number) << ")\n";
        return;
    case Failure::What::Damaged:
        say << f.path << ": damaged, run qxdb repair\n";
        return;
    case Failure::What::PageIsDatabase:
        say << f.path << ": is the database itself\n";
        return;
    case Failure::What::NothingNew:
        say << "no new downloads, bulletin does not need updating\n";
        return;
    case Failure::What::MarkFailed:
        say << f.path << ": cannot mark as published (the page is written): " << Reason(f.why) << "\n";
        return;
    case Failure::What::NotIn:
        say << f.name << ": not in " << f.path << "\n";
        return;
    // The same answer as NotIn with a hint at the option that would add the name; FailureStatus
    // gives both status 1.
    case Failure::What::NotInAdd:
        say << f.name << ": not in " << f.path << " (--create adds it)\n";
        return;
    case Failure::What::SameName:
        say << "'" << f.name << "' and '" << f.other << "' are the same name\n";
        return;
    case Failure::What::AlreadyIn:
        say << f.name << ": already in " << f.path << " (--merge adds the count of " << f.other << " to it)\n";
        return;
    // The detail is the whole message here, so whoever fills it must name the file name at fault
    // in it.
    case Failure::What::BadName:
        say << f.detail << "\n";
        return;
    case Failure::What::UnknownFormat:
        say << f.path << ": cannot tell its format; give --format csv, tsv or json\n";
        return;
    // Path, line and reason, parted by colons: row 12 of list.csv starts "list.csv:12: ".
    case Failure::What::BadRow:
        say << f.path << ":" << f.number << ": " << f.detail << "\n";
        return;
    case Failure::What::NotDownloadDatabase:
        say << f.path << ": not a download database\n";
        return;
    case Failure::What::BackupFailed:
        say << f.path << ": cannot write the backup: " << Reason(f.why) << " (--no-backup edits without one)\n";
        return;
    // The total asked for is in number and the sum of the counts, already as text, in detail: 90
    // and "120" read "downloads 90 would be fewer than the counts, which add up to 120".
    case Failure::What::TotalBelowCounts:
        say << f.path << ": downloads " << f.number << " would be fewer than the counts, which add up to " << f.detail
            << "\n";
        return;
    case Failure::What::BadHeader:
        say << f.path << ": " << f.detail << "\n";
        return;
    case Failure::What::NoSnapshot:
        say << f.path << ": no snapshot of " << f.name;
        // The detail is the latest day a snapshot could have had; when it is empty the search had
        // no such limit to tell.
        if (!f.detail.empty())
            say << " on or before " << f.detail;
        say << "\n";
        return;
    case Failure::What::PageIsKitFile:
        // An empty other means there is no kit file to name, and the page is told to be a download
        // database instead.
        if (f.other.empty())
            say << f.path << ": is a download database\n";
        else
            say << f.path << ": is the kit's file " << f.other << "\n";
        return;
    case Failure::What::PageListTooLong:
        say << f.path << ": not written: the node list " << f.other << " is longer than " << f.number << " bytes\n";
        return;
    // TemplateFailure below fills these fields, so the place reads path:line:column.
    case Failure::What::BadTemplate:
        say << f.path << ":" << f.number << ":" << f.column << ": " << f.detail << "\n";
        return;
    case Failure::What::NotUtf8:
        say << f.path << ":" << f.number << ": not valid UTF-8; give --encoding utf-16 or --encoding cp1252\n";
        return;
    case Failure::What::BadJournal:
        say << f.path << ":" << f.number << ": not a line of an edit journal\n";
        return;
    // The snapshot's day is in detail and today in other, as the snapshot command in dbrun.cpp
    // fills them; swapping them would turn the message round.
    case Failure::What::FutureSnapshot:
        say << f.path << ": dated " << f.detail << ", after today (" << f.other
            << "): no snapshot taken (--force takes it all the same)\n";
        return;
    case Failure::What::BadPositions:
        say << f.path << ": not a positions file of the kit (line " << f.number << ")\n";
        return;
    }
}

// For an edit that is already in place when standard output fails. Delivered keeps the edit's own
// status then, so this line is the one sign of the lost report.
void SayReportLost(std::ostream& err, const std::string& path, const Status& why) {
    Complain(err) << ShownPath(path) << ": changed, but the report of the change could not be written: " << Reason(why)
                  << "\n";
}

// A warning and not a failure: the file is in place, and this line leaves the exit status as it
// was. Callers use it for databases, pages, snapshots and the history folder.
void SayUnflushed(std::ostream& err, const std::string& path, const Status& why) {
    Complain(err) << ShownPath(path) << ": written, but its directory could not be flushed: " << Reason(why) << "\n";
}

// Comes after the line of the failure that made the old file go back, and goes with exit status 1
// in FailedWrite.
void SayUnsettled(std::ostream& err, const std::string& path, const Status& why) {
    Complain(err) << ShownPath(path) << ": put back, but its directory could not be flushed: " << Reason(why)
                  << " (a crash may still bring back the new file)\n";
}

// Used for the journal of an edit or snapshot and for the positions file of a count, when the main
// file is written but this one may not have followed.
void SayNotKnownInPlace(std::ostream& err, const std::string& path, const Status& why) {
    Complain(err) << ShownPath(path) << ": not known to be in place: " << Reason(why)
                  << " (the next run that holds the database puts it there)\n";
}

void SayLeftOut(std::ostream& err, const std::string& path, const CivilDate& day, const CivilDate& today) {
    Complain(err) << ShownPath(path) << ": dated " << IsoText(day) << ", after today (" << IsoText(today)
                  << "): left out\n";
}

void SayBackupNotKept(std::ostream& err, const std::string& path, const std::string& backup, const Status& why) {
    Complain(err) << ShownPath(path) << ": written, but the backup " << ShownPath(backup) << " could not be kept: " << Reason(why) << "\n";
}

void SayPassedOver(std::ostream& err, const std::string& path) {
    Complain(err) << ShownPath(path) << ": not a regular file, passed over\n";
}

void SayUndescribed(std::ostream& err, const DescriptionNote& note) {
    // The start of the line is common to all reasons, so the cases below write just the reason and
    // the line's end.
    std::ostream& say = Complain(err) << ShownPath(note.path) << ": no description: ";
    // The reasons of the kit's own.
    switch (note.what) {
    case DescriptionNote::What::Unreadable:
        say << Reason(note.why) << "\n";
        return;
    case DescriptionNote::What::NotArea:
        say << "not a directory\n";
        return;
    case DescriptionNote::What::TooLarge:
        say << "too large to read\n";
        return;
    case DescriptionNote::What::Damaged:
        say << "damaged archive\n";
        return;
    case DescriptionNote::What::Truncated:
        say << "archive cut short\n";
        return;
    case DescriptionNote::What::Encrypted:
        say << "FILE_ID.DIZ is encrypted\n";
        return;
    case DescriptionNote::What::Zip64:
        say << "zip64 archive\n";
        return;
    // The method is told by its number, taken from the note; the other cases but Unreadable have
    // fixed words.
    case DescriptionNote::What::Method:
        say << "FILE_ID.DIZ is compressed by method " << note.method << ", which is not read\n";
        return;
    }
}

// Delivered calls this when the run changed nothing, and then returns status 2.
void SayWriteError(std::ostream& err, const Status& why) {
    Complain(err) << "write error: " << Reason(why) << "\n";
}

void SayClockRefused(std::ostream& err, const CivilDate& today) {
    Complain(err) << "system date " << ClockText(today) << " is not between " << IsoText(kFirstDatingDay) << " and "
                  << IsoText(kLastDatingDay) << "\n";
}

// A name that is not in the database is an answer of no, status 1. Other kinds are errors, status
// 2, among them NoSnapshot and NothingNew, and so is a new kind until it is named here.
int FailureStatus(const Failure& failure) {
    return failure.what == Failure::What::NotIn || failure.what == Failure::What::NotInAdd ? 1 : 2;
}

// Puts a template error into the words and fields that SayFailure prints for BadTemplate. With the
// text NAME, a missing row number gives "@NAME@ needs a row number from 01 to 99".
Failure TemplateFailure(const std::string& path, const TemplateError& error) {
    const std::string at = "@" + error.text;  // the placeholder, less its closing '@'
    std::string detail;
    switch (error.what) {
    case TemplateError::What::BadUtf8:
        detail = "not valid UTF-8";
        break;
    case TemplateError::What::Unclosed:
        detail = "'@' without a closing '@' on its line (@@ writes one @)";
        break;
    case TemplateError::What::Unknown:
        detail = "unknown placeholder @" + error.text + "@";
        break;
    case TemplateError::What::NeedsRow:
        detail = at + "@ needs a row number from 01 to 99";
        break;
    case TemplateError::What::TakesNoRow:
        detail = at + "@ takes no row number";
        break;
    case TemplateError::What::TakesNoWidth:
        detail = at + "@ takes no width";
        break;
    case TemplateError::What::BadWidth:
        // The upper limit comes from the constant, so the message follows when the limit changes.
        detail = "the width of @" + error.text + "@ is not " + WholeRange(1, kMaxFieldWidth);
        break;
    case TemplateError::What::OutsideRows:
        detail = at + "@ stands only between @ROWS@ and @END@";
        break;
    case TemplateError::What::RowsInRows:
        detail = "@ROWS@ before the @END@ of the one before";
        break;
    case TemplateError::What::EndWithoutRows:
        detail = "@END@ without @ROWS@";
        break;
    case TemplateError::What::RowsWithoutEnd:
        detail = "@ROWS@ without @END@";
        break;
    }
    // C++ wants designated initializers in the order the members are declared, which is why column
    // stands after detail and not beside number.
    return {.what = Failure::What::BadTemplate, .path = path, .number = error.line, .detail = detail,
            .column = error.column};
}

// One whole line for any kind of change. The three kinds an import tells go through RecordChange,
// so their wording is kept in one place for both forms of ChangeLine.
std::string ChangeLine(const Change& c) {
    switch (c.what) {
    case Change::What::Removed:
        return "removed " + Shown(c.before.fil_name) + " (count " + std::to_string(c.before.fil_cnt) + ")\n";
    case Change::What::RemovedRecord:
        return RecordChange(c);
    case Change::What::Renamed:
        return "renamed " + Shown(c.before.fil_name) + " to " + Shown(c.after.fil_name) + "\n";
    case Change::What::Merged:
        // The count and date are those of the record after the merge, not of either record before
        // it.
        return "merged " + Shown(c.before.fil_name) + " into " + Shown(c.after.fil_name) + " (" +
               Described(c.after) + ")\n";
    case Change::What::Set:
        return RecordChange(c);
    case Change::What::Unchanged:
        return "unchanged " + Shown(c.before.fil_name) + " (" + Described(c.before) + ")\n";
    case Change::What::Added:
        return RecordChange(c);
    case Change::What::Reset:
        return "reset " + c.text + ": started " + IsoText(c.date) + ", " + std::to_string(c.number) +
               " records removed\n";
    case Change::What::ResetKept:
        return "reset " + c.text + ": started " + IsoText(c.date) + ", " + std::to_string(c.number) +
               " records kept with count 0\n";
    case Change::What::DroppedBytes:
        return "dropped " + ByteCount(c.number) + " after the last whole record\n";
    case Change::What::FlagSet:
        return "set the update flag '" + PadText(std::string(1, c.flag), 0, false) + "' to y\n";
    // Here number is the record's place and not a count; the old count is read from before.
    case Change::What::CountZeroed:
        return "set record " + std::to_string(c.number) + " (" + Shown(c.before.fil_name) + ") from count " +
               std::to_string(c.before.fil_cnt) + " to 0\n";
    // The record in number goes into the one in into, and the values shown are those of the merged
    // record.
    case Change::What::RecordMerged:
        return "merged record " + std::to_string(c.number) + " into record " + std::to_string(c.into) + " (" +
               Shown(c.after.fil_name) + ", " + Described(c.after) + ")\n";
    // For this kind into is a number of records and not a place: 120 and 80 read "imported 120
    // records from list.csv (80 before)".
    case Change::What::Imported:
        return "imported " + std::to_string(c.number) + " records from " + c.text + " (" + std::to_string(c.into) +
               " before)\n";
    // Here number is the old total and into the new one.
    case Change::What::TotalRaised:
        return "raised the header's downloads from " + std::to_string(c.number) + " to " + std::to_string(c.into) +
               ", the sum of the counts\n";
    case Change::What::HeaderSet:
        return "set the header's " + c.text + " from " + PadText(c.was, 0, false) + " to " + PadText(c.now, 0, false) +
               "\n";
    }
    // Reached by a kind with no case above; an empty line of text prints nothing.
    return "";
}

namespace {

// "1 line", "2 lines": a number of things as the lines of count say it.
std::string Many(std::uint64_t n, std::string_view thing) {
    // Any number but 1 takes the s, so none reads "0 lines". The thing is given in the singular
    // and must form its plural with a plain s at its end, as "failed transfer" does.
    std::string text = std::to_string(n) + " " + std::string(thing);
    if (n != 1)
        text += "s";
    return text;
}

}  // namespace

// Gives a log's counts on one line, such as "a.log: 10 lines read: 6 downloads counted, 1 failed
// transfer passed over, 3 other lines".
std::string CountedLine(const CountedLog& log, bool xmit) {
    std::string line = ShownPath(log.path);
    // Says why a log was read from its start again; any other way of resuming adds nothing.
    if (log.resume == Resume::Shorter)
        line += " (truncated: read from its start)";
    else if (log.resume == Resume::Changed)
        line += " (replaced: read from its start)";
    line += ": " + Many(log.lines, "line") + " read: " + Many(log.downloads, "download") + " counted, " +
            Many(log.failed, "failed transfer") + " passed over, " + Many(log.others, "other line");
    // The CD-ROM count is told just for logs of the Xmit kind, which the caller decides from the
    // request.
    if (xmit)
        line += ", " + Many(log.cdroms, "CD-ROM transfer");
    return line + "\n";
}

void SayNoLog(std::ostream& err, const std::string& arg) {
    Complain(err) << ShownPath(arg) << ": matches no log\n";
}

// Both names are shown whole, since their stored form cannot tell them apart: two that differ only
// after the 12th byte end as one record. The stored name is made from the first, and the other
// would give the same.
void SaySameStored(std::ostream& err, const SameStored& names) {
    Complain(err) << "'" << Cp437ToUtf8(names.first) << "' and '" << Cp437ToUtf8(names.other)
                  << "' are counted as one file, " << Shown(MakeFileName(names.first))
                  << ": the database keeps 12 bytes of a name\n";
}

// The name goes out as the log gave it, with RunDb's stream escaping its control bytes; the
// control flag picks which of the two reasons is told.
void SayStoodIn(std::ostream& err, const StoodIn& name) {
    Complain(err) << ShownPath(name.log) << ": '" << name.name << "' is counted as " << Shown(name.stored)
                  << (name.control ? ": it holds a control character\n"
                                   : ": code page 437 lacks a character of it\n");
}

std::string SnapshotLine(const std::string& path, std::uint64_t records, std::uint32_t downloads) {
    return "snapshot " + ShownPath(path) + ": " + std::to_string(records) + " records, " + std::to_string(downloads) +
           " downloads\n";
}

std::string RemovedSnapshotLine(const std::string& path) {
    return "removed snapshot " + ShownPath(path) + "\n";
}

// Fills the caller's buffer, so that one string can serve a long run of changes. What it held is
// cleared first, because AddRecordChange appends. Kinds that one does not handle are built by the
// other ChangeLine, which returns a new string.
void ChangeLine(const Change& change, std::string& line) {
    line.clear();
    if (!AddRecordChange(line, change))
        line = ChangeLine(change);
}

}  // namespace qx
