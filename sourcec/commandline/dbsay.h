// What qxdb says, in one place: the message on standard error for each
// failure a command returns, and the line on standard output that tells each
// change an edit made.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "civildate.h"
#include "describing.h"
#include "editing.h"
#include "failure.h"
#include "logcount.h"
#include "template.h"

namespace qx {

// "qxdb: " and the failure in words, with its line end.
void SayFailure(std::ostream& err, const Failure& failure);
// That an edit put its new file in place, but the lines that tell what it
// changed could not all be written to standard output (why).
void SayReportLost(std::ostream& err, const std::string& path, const Status& why);
// That the file at path is written (in place for every later reader), but
// its directory could not be flushed (why), so that it may not last a crash.
void SayUnflushed(std::ostream& err, const std::string& path, const Status& why);
// A commit that failed with the old file put back, where the directory
// could not be flushed after: a crash may still bring back the new file.
void SayUnsettled(std::ostream& err, const std::string& path, const Status& why);
// A file that goes in place with the database (the edit journal, the
// positions of the logs counted) that is
// not known to be there, which the next run that holds the database puts
// there for certain.
void SayNotKnownInPlace(std::ostream& err, const std::string& path, const Status& why);
// A snapshot dated after today, left out of the history.
void SayLeftOut(std::ostream& err, const std::string& path, const CivilDate& day, const CivilDate& today);
// That an edit put its new file at path in place, but the backup could not
// take its place (why), and holds what it held.
void SayBackupNotKept(std::ostream& err, const std::string& path, const std::string& backup, const Status& why);
// That an entry of a history folder under a snapshot's name is no regular
// file, and was passed over: neither read nor removed.
void SayPassedOver(std::ostream& err, const std::string& path);
// That a file was passed over while the descriptions of a page were read,
// and why: the page is written without what it would have given.
void SayUndescribed(std::ostream& err, const DescriptionNote& note);
// That the results could not all be written to standard output (why).
void SayWriteError(std::ostream& err, const Status& why);
// That the system date is no day the kit dates with (see CanDateWith).
void SayClockRefused(std::ostream& err, const CivilDate& today);
// The exit status of a run that ended with failure: 1 when the answer is no
// (a name is not in the file), else 2.
int FailureStatus(const Failure& failure);
// The failure of a template that is refused, error in words.
Failure TemplateFailure(const std::string& path, const TemplateError& error);
// The line that tells change, with its line end.
std::string ChangeLine(const Change& change);
// The same in line, whose memory is used again: for the million lines of an
// import.
void ChangeLine(const Change& change, std::string& line);

// count: the line on standard output that tells what a log came to (with
// its CD-ROM transfers for a transfer list).
std::string CountedLine(const CountedLog& log, bool xmit);
// That a directory or pattern given to count named no log.
void SayNoLog(std::ostream& err, const std::string& arg);
// That two names of the logs are counted into one record.
void SaySameStored(std::ostream& err, const SameStored& names);
// That a name of a log is counted with '?' for what code page 437 lacks or
// for a control byte.
void SayStoodIn(std::ostream& err, const StoodIn& name);

// The lines of a snapshot: the one written, and each one removed.
std::string SnapshotLine(const std::string& path, std::uint64_t records, std::uint32_t downloads);
std::string RemovedSnapshotLine(const std::string& path);

}  // namespace qx
