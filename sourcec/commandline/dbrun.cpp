#include "dbrun.h"

#include <new>
#include <functional>
#include <optional>
#include <variant>

#include "complain.h"
#include "cp437.h"
#include "dbargs.h"
#include "dbheader.h"
#include "dbhelp.h"
#include "dbrules.h"
#include "dates.h"
#include "dbsay.h"
#include "dbsource.h"
#include "dbdiff.h"
#include "describing.h"
#include "editing.h"
#include "history.h"
#include "historyforms.h"
#include "logcount.h"
#include "pages.h"
#include "periods.h"
#include "reportpage.h"
#include "reporting.h"
#include "tables.h"
#include "template.h"

namespace qx {

namespace {

// The system, with every lock that would wait for ever waiting at most
// --wait's seconds: a hung writer cannot stall qxdb without a word.
class BoundedLocks : public EnvWrapper {
public:
    BoundedLocks(Env& base, std::int64_t seconds) : EnvWrapper(base), wait_{seconds * 1000} {}
    Status Lock(Handle handle, LockWait wait = {}) override {
        return EnvWrapper::Lock(handle, wait.forever() ? wait_ : wait);
    }

private:
    LockWait wait_;
};

// Tells a failure; its exit status.
int Failed(const DbRunEnv& env, const Failure& failure) {
    SayFailure(env.err, failure);
    return FailureStatus(failure);
}

// Tells a failure of a run that writes the database at `path`. When its old
// file was put back but not flushed, the run is sure of nothing: status 1.
int FailedWrite(const DbRunEnv& env, const Failure& failure, const Status& unsettled, const std::string& path) {
    const int status = Failed(env, failure);
    if (unsettled.ok())
        return status;
    SayUnsettled(env.err, path, unsettled);
    return 1;
}

// Tells what writing the page output came to; its exit status. A page in
// place is written, whether its directory was flushed or not.
int Written(const DbRunEnv& env, const std::string& output, const PageWritten& written) {
    if (!written.unflushed.ok())
        SayUnflushed(env.err, output, written.unflushed);
    return written.failure ? Failed(env, *written.failure) : 0;
}

// Tells what a history folder holds beside its snapshots: each entry that
// was passed over, and each snapshot dated after today, left out.
void TellNotes(const DbRunEnv& env, const FolderNotes& notes) {
    for (const std::string& entry : notes.passed_over)
        SayPassedOver(env.err, entry);
    for (const Snapshot& snap : notes.future)
        SayLeftOut(env.err, snap.path, snap.day, env.today);
}

int Run(const DbRunEnv& env, const InfoRequest& request, const std::string& path) {
    const InfoOutcome outcome = Info(env.sys, path);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    WriteInfo(env.out, request.format, outcome.info);
    return 0;
}

int Run(const DbRunEnv& env, const ListRequest& request, const std::string& path) {
    const ListOutcome outcome = List(env, request, path);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    const std::size_t count = ListedRows(outcome);
    if (request.bom)
        WriteByteOrderMark(env.out);
    RowWriter rows(env.out, request.format, Shape::Files, count);
    for (std::size_t i = 0; i < count; i++)
        rows.FileRow(i + 1, ListedRecord(outcome, i));
    rows.Finish();
    return 0;
}

int Run(const DbRunEnv& env, const ShowRequest& request, const std::string& path) {
    const ShowOutcome outcome = Show(env.sys, request, path);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    RowWriter rows(env.out, request.format, Shape::Show, outcome.rows.size());
    for (const ShowRow& row : outcome.rows) {
        const FILCTR_REC& rec = row.entry.rec;
        rows.Row({TextCell(ShownName(rec.fil_name)), NumberCell(rec.fil_cnt), TextCell(ShownDate(rec.fil_lastdate)),
                  NumberCell(static_cast<std::int64_t>(row.rank)),
                  NumberCell(static_cast<std::int64_t>(row.entry.position))});
    }
    rows.Finish();
    for (const std::string& name : outcome.missing)
        SayFailure(env.err, Failure{.what = Failure::What::NotIn, .path = path, .name = name});
    return outcome.missing.empty() ? 0 : 1;
}

int Run(const DbRunEnv& env, const CheckRequest& request, const std::string& path) {
    const CheckOutcome outcome = Check(env, path, request.dir);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    // What the history folder holds is told; the check is of the database.
    TellNotes(env, outcome.notes);
    if (outcome.history)
        SayFailure(env.err, *outcome.history);
    if (request.format == Format::Text) {
        for (const Problem& problem : outcome.problems)
            WriteProblemLine(env.out, path, ProblemCells(problem));
        for (const Problem& warning : outcome.warnings)
            WriteProblemLine(env.out, path, ProblemCells(warning));
        if (outcome.problems.empty())
            env.out << path << ": no problems found\n";
    } else {
        RowWriter rows(env.out, request.format, Shape::Problems, 0);
        for (const Problem& problem : outcome.problems)
            rows.Row(ProblemCells(problem));
        for (const Problem& warning : outcome.warnings)
            rows.Row(ProblemCells(warning));
        rows.Finish();
    }
    // Warnings alone leave the answer yes.
    return outcome.problems.empty() ? 0 : 1;
}

// The template of top --template, read and parsed before the database is
// opened, so that a template it refuses leaves everything as it was.
std::optional<Failure> ReadTemplate(Env& sys, const TemplateSpec& given, Template& art) {
    std::string bytes;
    if (std::optional<Failure> failure = ReadWholeFile(sys, given.file, bytes))
        return failure;
    if (std::optional<TemplateError> error = ParseTemplate(bytes, given.utf8, given.codes, art))
        return TemplateFailure(given.file, *error);
    return std::nullopt;
}

// Tells each file passed over while the descriptions were read.
void TellUndescribed(const DbRunEnv& env, const std::vector<DescriptionNote>& notes) {
    for (const DescriptionNote& note : notes)
        SayUndescribed(env.err, note);
}

int Run(const DbRunEnv& env, const TopRequest& request, const std::string& path) {
    std::function<std::string(const Page&)> draw = [&](const Page& page) {
        return RenderPage(request.format, page);
    };
    Template art;
    if (!request.page_template.file.empty()) {
        if (std::optional<Failure> failure = ReadTemplate(env.sys, request.page_template, art))
            return Failed(env, *failure);
        draw = [&](const Page& page) { return FillTemplate(art, page, env.today); };
    }
    // The page's files described, when asked, as the page is drawn: a
    // published page under the database's lock.
    std::vector<DescriptionNote> undescribed;
    const std::function<std::string(const Page&)> render = [&](const Page& page) {
        if (request.describe.empty())
            return draw(page);
        Page described = page;
        undescribed = DescribePages(env.sys, request.describe, {&described});
        return draw(described);
    };
    const bool over_time = request.period || request.movement;
    if (request.publish) {
        FolderNotes folder;
        const PageWritten written = over_time ? PublishTopOverTime(env, request, path, render, folder)
                                              : PublishTop(env, request, path, render);
        TellNotes(env, folder);
        TellUndescribed(env, undescribed);
        return Written(env, request.output, written);
    }
    const TopOutcome outcome = over_time ? TopOverTime(env, request, path) : Top(env, request, path);
    TellNotes(env, outcome.notes);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    const std::string page = render(outcome.page);
    TellUndescribed(env, undescribed);
    if (request.output.empty()) {
        env.out << page;
        return 0;
    }
    return Written(env, request.output, WritePage(env.sys, request.output, outcome.db, page, env.gtpath, path));
}

// What a command came to: its exit status, and whether it changed the
// database (an edit whose new file is in place).
struct Ran {
    int status;
    bool changed = false;
};

// Tells what an edit did: each change, what could not be found or mended,
// and that nothing was written on a dry run.
Ran Report(const DbRunEnv& env, const EditOutcome& outcome, const std::string& path) {
    if (outcome.failure)
        return {FailedWrite(env, *outcome.failure, outcome.unsettled, path)};
    std::string line;
    ForEachChange(outcome, [&](const Change& change) {
        ChangeLine(change, line);
        env.out << line;
    });
    for (const std::string& arg : outcome.unmatched)
        Complain(env.err) << arg << ": matches nothing in " << ShownPath(path) << "\n";
    for (const Problem& problem : outcome.left)
        WriteProblemLine(env.out, path, ProblemCells(problem));
    // The new file is in place, whatever did not go well with it: the edit
    // is done, and its status is the edit's.
    if (!outcome.backup_failed.ok())
        SayBackupNotKept(env.err, path, outcome.backup, outcome.backup_failed);
    if (!outcome.unflushed.ok())
        SayUnflushed(env.err, path, outcome.unflushed);
    if (!outcome.journal_later.ok())
        SayNotKnownInPlace(env.err, outcome.journal, outcome.journal_later);
    if (outcome.dry_run)
        env.out << "dry run: nothing written\n";
    return {outcome.unmatched.empty() && outcome.left.empty() ? 0 : 1, outcome.written};
}

// header: the header as it is, or its change as an edit.
Ran Run(const DbRunEnv& env, const HeaderRequest& request, const std::string& path) {
    if (request.changes())
        return Report(env, ChangeHeader(env, request, path), path);
    const HeaderOutcome outcome = HeaderOf(env.sys, path);
    if (outcome.failure)
        return {Failed(env, *outcome.failure)};
    WriteHeader(env.out, request.format, outcome.path, outcome.hed);
    return {0};
}

// The history of a database. A snapshot written is a change of the disk,
// which a report that fails cannot undo. A snapshot written with a prune
// that failed is neither a success nor a failure: status 1; so is one not
// written whose old snapshot was put back but not flushed.
Ran Run(const DbRunEnv& env, const SnapshotRequest& request, const std::string& path) {
    const SnapshotOutcome outcome = TakeSnapshot(env, request, path);
    const bool refused = outcome.failure && outcome.failure->what == Failure::What::FutureSnapshot;
    TellNotes(env, {outcome.notes.passed_over, {}});
    if (outcome.written)
        env.out << SnapshotLine(outcome.path, outcome.records, outcome.downloads);
    for (const std::string& removed : outcome.removed)
        env.out << RemovedSnapshotLine(removed);
    if (refused) {
        // Each snapshot dated after today is told, the newest last.
        for (const Snapshot& snap : outcome.notes.future) {
            SayFailure(env.err, Failure{.what = Failure::What::FutureSnapshot,
                                        .path = snap.path,
                                        .other = IsoText(env.today),
                                        .detail = IsoText(snap.day)});
        }
        return {FailureStatus(*outcome.failure)};
    }
    if (outcome.failure) {
        if (!outcome.unsettled.ok())
            return {FailedWrite(env, *outcome.failure, outcome.unsettled, outcome.path)};
        return {Failed(env, *outcome.failure), outcome.written || !outcome.removed.empty()};
    }
    if (!outcome.folder_unflushed.ok())
        SayUnflushed(env.err, outcome.folder, outcome.folder_unflushed);
    if (!outcome.unflushed.ok())
        SayUnflushed(env.err, outcome.path, outcome.unflushed);
    if (!outcome.journal_later.ok())
        SayNotKnownInPlace(env.err, JournalPath(HistoryDir(path, request.dir), BaseName(path)), outcome.journal_later);
    for (const Failure& failure : outcome.prune_failures)
        SayFailure(env.err, failure);
    if (outcome.dry_run)
        env.out << "dry run: nothing written\n";
    return {outcome.prune_failures.empty() ? 0 : 1, outcome.written || !outcome.removed.empty()};
}

int Run(const DbRunEnv& env, const HistoryRequest& request, const std::string& path) {
    const HistoryOutcome outcome = History(env, request.dir, path);
    TellNotes(env, outcome.notes);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    WriteHistory(env.out, request.format, outcome.rows);
    return 0;
}

int Run(const DbRunEnv& env, const DiffRequest& request, const std::string& path) {
    const DiffOutcome outcome = Diff(env, request, path);
    TellNotes(env, outcome.notes);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    WriteDiff(env.out, request.format, outcome);
    return 0;
}

int Run(const DbRunEnv& env, const ReportRequest& request, const std::string& path) {
    ReportOutcome outcome = MakeReport(env, request, path);
    TellNotes(env, outcome.notes);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    if (!request.describe.empty()) {
        ReportData& report = outcome.report;
        TellUndescribed(env, DescribePages(env.sys, request.describe, {&report.all_time, &report.last7, &report.last30}));
    }
    const std::string page = RenderReport(outcome.report);
    if (request.output.empty()) {
        env.out << page;
        return 0;
    }
    return Written(env, request.output, WritePage(env.sys, request.output, outcome.db, page, env.gtpath, path));
}

// Each edit tells what it did as Report does.
Ran Run(const DbRunEnv& env, const RemoveRequest& request, const std::string& path) {
    return Report(env, Remove(env, request, path), path);
}

Ran Run(const DbRunEnv& env, const RenameRequest& request, const std::string& path) {
    return Report(env, Rename(env, request, path), path);
}

Ran Run(const DbRunEnv& env, const SetRequest& request, const std::string& path) {
    return Report(env, Set(env, request, path), path);
}

Ran Run(const DbRunEnv& env, const ResetRequest& request, const std::string& path) {
    return Report(env, Reset(env, request, path), path);
}

Ran Run(const DbRunEnv& env, const RepairRequest& request, const std::string& path) {
    return Report(env, Repair(env, request, path), path);
}

Ran Run(const DbRunEnv& env, const ImportRequest& request, const std::string& path) {
    return Report(env, Import(env, request, path), path);
}

// count: a line per log on standard output; on standard error each name
// counted otherwise than its log gave it and each argument that named no
// log, which makes the answer no (status 1), as remove's do.
Ran Run(const DbRunEnv& env, const CountRequest& request, const std::string& path) {
    const CountOutcome outcome = CountLogs(env, request, path);
    for (const std::string& entry : outcome.passed_over)
        SayPassedOver(env.err, entry);
    if (outcome.failure)
        return {FailedWrite(env, *outcome.failure, outcome.unsettled, path)};
    for (const CountedLog& log : outcome.logs)
        env.out << CountedLine(log, request.from == LogKind::Xmit);
    for (const std::string& arg : outcome.unmatched)
        SayNoLog(env.err, arg);
    for (const StoodIn& name : outcome.stood_in)
        SayStoodIn(env.err, name);
    for (const SameStored& names : outcome.same_stored)
        SaySameStored(env.err, names);
    // The new database is in place, whatever did not go well with it: the
    // positions go with it for every reader, and for certain at the next
    // hold.
    if (!outcome.unflushed.ok())
        SayUnflushed(env.err, path, outcome.unflushed);
    if (!outcome.positions_later.ok())
        SayNotKnownInPlace(env.err, outcome.positions, outcome.positions_later);
    if (outcome.dry_run)
        env.out << "dry run: nothing written\n";
    return {outcome.unmatched.empty() ? 0 : 1, outcome.written};
}

// The command its request is of; a command that changes nothing just
// returns its status.
Ran RunCommand(const DbRunEnv& env, const DbCommand& command, const std::string& path) {
    return std::visit([&](const auto& request) { return Ran{Run(env, request, path)}; }, command.request);
}

// Sends the results out, and what the run came to once they went: results
// that did not all reach standard output are a failure unless their
// reader stopped reading, or the database was changed, which a failed
// report cannot undo: the edit's own status stands.
int Delivered(const DbRunEnv& env, const Ran& ran, const std::string& path) {
    env.out.flush();
    if (env.written == nullptr || env.written->ok() || env.written->Is(Status::Code::Gone))
        return ran.status;
    if (ran.changed) {
        SayReportLost(env.err, path, *env.written);
        return ran.status;
    }
    SayWriteError(env.err, *env.written);
    return 2;
}

// Whether the command works on the database the source names: all but a
// diff of two files.
bool NeedsDatabase(const DbCommand& command) {
    const DiffRequest* diff = std::get_if<DiffRequest>(&command.request);
    return diff == nullptr || diff->newer.empty() || ParseIsoDate(diff->older) || ParseIsoDate(diff->newer);
}

// The run, its messages through err as given.
int RunDbEscaped(const DbRunEnv& env, const std::vector<std::string>& argv) {
    DbCommand command;
    switch (ParseDbArgs(argv, command, env.err)) {
    case ArgsStatus::Run:
        break;
    case ArgsStatus::Help:
        env.out << DbHelp();
        return Delivered(env, {0}, "");
    case ArgsStatus::CommandHelp:
        env.out << DbCommandHelp(CommandOf(command.request));
        return Delivered(env, {0}, "");
    case ArgsStatus::Version:
        env.out << DbVersion();
        return Delivered(env, {0}, "");
    case ArgsStatus::Bad:
        return 2;
    }
    std::string path;
    if (!SourcePath(env.gtpath, command.source, path) && NeedsDatabase(command)) {
        Complain(env.err) << "GTPATH is not set\n";
        return 2;
    }
    // Every command refuses a clock the kit cannot date with, also one that
    // writes no date, as each of the old programs does: on such a clock the
    // kit does nothing rather than part of its work.
    if (!CanDateWith(env.today)) {
        SayClockRefused(env.err, env.today);
        return 2;
    }
    BoundedLocks sys(env.sys, command.wait_seconds);
    const DbRunEnv bounded{{sys, env.gtpath, env.today, env.out}, env.err, env.written};
    try {
        return Delivered(env, RunCommand(bounded, command, path), path);
    } catch (const std::bad_alloc&) {
        // The database, or what a command makes of it, is larger than
        // memory: a read of it that failed. An edit wrote nothing.
        return Failed(env, FileFailure(path, OutOfMemory()));
    }
}

}  // namespace

int RunDb(const DbRunEnv& env, const std::vector<std::string>& argv) {
    // Every message of the run goes out with its control bytes escaped; the
    // results before it still go out first.
    EscapingBuf escaping(env.err.rdbuf());
    std::ostream err(&escaping);
    err.tie(env.err.tie());
    const DbRunEnv run{{env.sys, env.gtpath, env.today, env.out}, err, env.written};
    const int status = RunDbEscaped(run, argv);
    err.flush();
    return status;
}

}  // namespace qx
