/*
 * Runs one qxdb command line from arguments to exit status. RunDb parses the arguments, settles
 * the database path and hands both to RunCommand, which picks the handler by the command and takes
 * that command's request out of the variant. The reading commands get an outcome and write it in
 * the format asked for, while the six editing commands share Report. An outcome's failure is
 * looked at before anything else in it, and results go to env.out while complaints go to env.err.
 */
#include "dbrun.h"

#include <variant>

#include "complain.h"
#include "dbargs.h"
#include "dbhelp.h"
#include "dates.h"
#include "dbsay.h"
#include "dbsource.h"
#include "editing.h"
#include "pages.h"
#include "reporting.h"
#include "tables.h"

namespace qx {

namespace {

// Tells a failure; its exit status.
int Failed(const DbRunEnv& env, const Failure& failure) {
    SayFailure(env.err, failure);
    return FailureStatus(failure);
}

int RunInfo(const DbRunEnv& env, const InfoRequest& request, const std::string& path) {
    const InfoOutcome outcome = Info(env.sys, path);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    WriteInfo(env.out, request.format, outcome.info);
    return 0;
}

// The row count is settled before the writer is made, because the writer takes it at construction.
// Rows are numbered from 1, so record 0 of the outcome is written as row 1.
int RunList(const DbRunEnv& env, const ListRequest& request, const std::string& path) {
    const ListOutcome outcome = List(env, request, path);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    const std::size_t count = ListedRows(outcome);
    RowWriter rows(env.out, request.format, Shape::Files, count);
    for (std::size_t i = 0; i < count; i++)
        rows.FileRow(i + 1, ListedRecord(outcome, i));
    rows.Finish();
    return 0;
}

// A missing name does not stop the others. With three names of which one is missing, two rows are
// written, then one message goes to err, and the status is 1.
int RunShow(const DbRunEnv& env, const ShowRequest& request, const std::string& path) {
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
    // The messages come after Finish, so the table is complete before any name is complained of.
    for (const std::string& name : outcome.missing)
        SayFailure(env.err, Failure{.what = Failure::What::NotIn, .path = path, .name = name});
    return outcome.missing.empty() ? 0 : 1;
}

// Problems found give status 1 in every format, so a script can test the status without reading
// the output.
int RunCheck(const DbRunEnv& env, const CheckRequest& request, const std::string& path) {
    const CheckOutcome outcome = Check(env.sys, path);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    // Text has its own line form with the path in it and says so when there is nothing to tell.
    // The other formats go through RowWriter and get no such sentence, which would not be a row of
    // the table.
    if (request.format == Format::Text) {
        for (const Problem& problem : outcome.problems)
            WriteProblemLine(env.out, path, ProblemCells(problem));
        if (outcome.problems.empty())
            env.out << path << ": no problems found\n";
    } else {
        RowWriter rows(env.out, request.format, Shape::Problems, 0);
        for (const Problem& problem : outcome.problems)
            rows.Row(ProblemCells(problem));
        rows.Finish();
    }
    return outcome.problems.empty() ? 0 : 1;
}

// The page goes to one of three places, tried in this order: publishing, standard output when no
// output file is named, else that file.
int RunTop(const DbRunEnv& env, const TopRequest& request, const std::string& path) {
    // Captures request by reference, so it must not outlive this call. Publishing is handed the
    // function itself, while the other two ways use the text it returns.
    auto render = [&](const Page& page) { return RenderPage(request.format, page); };
    if (request.publish) {
        const std::optional<Failure> failure = PublishTop(env, request, path, render);
        return failure ? Failed(env, *failure) : 0;
    }
    const TopOutcome outcome = Top(env, request, path);
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    const std::string page = render(outcome.page);
    if (request.output.empty()) {
        env.out << page;
        return 0;
    }
    const std::optional<Failure> failure = WritePage(env.sys, request.output, outcome.db, page);
    return failure ? Failed(env, *failure) : 0;
}

// Tells what an edit did: each change, what could not be found or mended,
// and that nothing was written on a dry run.
int Report(const DbRunEnv& env, const EditOutcome& outcome, const std::string& path) {
    // A failure ends the report at once: no changes are listed and the status comes from the
    // failure alone.
    if (outcome.failure)
        return Failed(env, *outcome.failure);
    for (const Change& change : outcome.changes)
        env.out << ChangeLine(change);
    for (const std::string& arg : outcome.unmatched)
        Complain(env.err) << arg << ": matches nothing in " << path << "\n";
    for (const Problem& problem : outcome.left)
        WriteProblemLine(env.out, path, ProblemCells(problem));
    if (outcome.dry_run)
        env.out << "dry run: nothing written\n";
    // A dry run does not alter the status. An edit with two arguments, one of which matches
    // nothing, lists its changes, complains of the other and returns 1.
    return outcome.unmatched.empty() && outcome.left.empty() ? 0 : 1;
}

// The command and the alternative held in the request must agree, since std::get throws
// std::bad_variant_access on a mismatch. A new command needs its enumerator, its request type and
// a case here.
int RunCommand(const DbRunEnv& env, const DbCommand& command, const std::string& path) {
    const Request& r = command.request;
    switch (command.command) {
    case Command::Info:
        return RunInfo(env, std::get<InfoRequest>(r), path);
    case Command::List:
        return RunList(env, std::get<ListRequest>(r), path);
    case Command::Show:
        return RunShow(env, std::get<ShowRequest>(r), path);
    case Command::Check:
        return RunCheck(env, std::get<CheckRequest>(r), path);
    case Command::Top:
        return RunTop(env, std::get<TopRequest>(r), path);
    case Command::Remove:
        return Report(env, Remove(env.sys, std::get<RemoveRequest>(r), path), path);
    case Command::Rename:
        return Report(env, Rename(env.sys, std::get<RenameRequest>(r), path), path);
    case Command::Set:
        return Report(env, Set(env, std::get<SetRequest>(r), path), path);
    case Command::Reset:
        return Report(env, Reset(env, std::get<ResetRequest>(r), path), path);
    case Command::Repair:
        return Report(env, Repair(env.sys, std::get<RepairRequest>(r), path), path);
    case Command::Import:
        return Report(env, Import(env.sys, std::get<ImportRequest>(r), path), path);
    }
    // Reached only if command holds a value outside the cases above. Without a default label, a
    // compiler can warn of an enumerator left out.
    return 2;
}

}  // namespace

int RunDb(const DbRunEnv& env, const std::vector<std::string>& argv) {
    DbCommand command;
    switch (ParseDbArgs(argv, command, env.err)) {
    case ArgsStatus::Run:
        break;
    // Help and version return before the path is looked for, so they work without GTPATH.
    case ArgsStatus::Help:
        env.out << DbHelp();
        return 0;
    case ArgsStatus::Version:
        env.out << DbVersion();
        return 0;
    case ArgsStatus::Bad:
        return 2;
    }
    std::string path;
    if (!SourcePath(env.gtpath, command.source, path)) {
        Complain(env.err) << "GTPATH is not set\n";
        return 2;
    }
    return RunCommand(env, command, path);
}

}  // namespace qx
