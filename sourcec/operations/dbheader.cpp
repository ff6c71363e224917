/*
 * Reads a database's header, or changes chosen fields of it. A change works on a copy of the
 * header: the new values are set, checked and compared with the old ones, and only a copy that
 * passes goes into the held table and on to Finish. Returning early on a refusal therefore leaves
 * the table as it was taken.
 */
#include "dbheader.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "dates.h"
#include "dbrules.h"
#include "dbsource.h"
#include "editsteps.h"

namespace qx {

HeaderOutcome HeaderOf(Env& sys, const std::string& path) {
    HeaderOutcome outcome;
    Scan db;
    if ((outcome.failure = OpenScan(sys, path, db)))
        return outcome;
    outcome.path = path;
    outcome.hed = db.hed;
    return outcome;
}

EditOutcome ChangeHeader(const RunEnv& env, const HeaderRequest& request, const std::string& path) {
    assert(request.changes());
    EditOutcome outcome;
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, false, held)))
        return outcome;
    DbTable& table = held.table;
    // Kept as it was read, since the changes told below are found by comparing against it.
    const FILCTR_HED was = table.header();
    FILCTR_HED hed = was;
    if (request.start_date)
        hed.start_date = MakeDateText(*request.start_date);
    if (request.last_date)
        hed.last_date = MakeDateText(*request.last_date);
    if (request.downloads)
        hed.num_fildls = *request.downloads;
    if (request.cdroms)
        hed.num_cdroms = *request.cdroms;
    if (request.flag)
        hed.update = *request.flag;

    // Checked only when a total is given, so the other fields can still be changed in a database
    // whose total is already too low. With counts adding up to 500, a total of 499 is refused and
    // 500 is accepted.
    if (request.downloads) {
        const std::int64_t sum = SumOfCounts(table.bytes());
        if (CountsExceedTotal(sum, hed.num_fildls)) {
            outcome.failure = Failure{.what = Failure::What::TotalBelowCounts,
                                      .path = path,
                                      .number = hed.num_fildls,
                                      .detail = std::to_string(sum)};
            return outcome;
        }
    }
    if (request.start_date || request.last_date) {
        std::vector<Problem> problems;
        CheckHeader(hed, problems);
        // CheckHeader may report other problems as well; they don't stop the change. The code is
        // compared as text and must match the spelling the rules use.
        for (const Problem& problem : problems) {
            if (std::strcmp(problem.code, "dates-reversed") == 0) {
                outcome.failure = Failure{.what = Failure::What::BadHeader, .path = path, .detail = problem.detail};
                return outcome;
            }
        }
    }

    // Compares the values as shown, so a field set to its own value adds nothing. The list also
    // decides whether Finish is told that there is a change.
    auto tell = [&](const char* field, std::string before, std::string after) {
        if (before != after)
            outcome.changes.push_back(
                {.what = Change::What::HeaderSet, .text = field, .was = std::move(before), .now = std::move(after)});
    };
    tell("start date", ShownDate(was.start_date), ShownDate(hed.start_date));
    tell("last date", ShownDate(was.last_date), ShownDate(hed.last_date));
    tell("downloads", std::to_string(was.num_fildls), std::to_string(hed.num_fildls));
    tell("CD-ROM transfers", std::to_string(was.num_cdroms), std::to_string(hed.num_cdroms));
    tell("update flag", std::string(1, was.update), std::string(1, hed.update));
    table.SetHeader(hed);
    Finish(held, table.bytes(), path, !outcome.changes.empty(), request.dry_run, {request.dir, "header", env.today},
           outcome);
    return outcome;
}

}  // namespace qx
