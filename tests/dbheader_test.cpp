// qxdb header: the header shown in each form, and changed as an edit is:
// the fields given and no other, told field by field, a total below the
// counts refused. Run in-process with a fixed date.
#include "dbheader.h"

#include <gtest/gtest.h>

#include "qxdb_util.h"
#include "testutil.h"

using namespace qx;
using qxtest::DatabaseBytes;
using qxtest::Header;
using qxtest::Record;

namespace {

using Host = qxtest::DbHost;
using Result = qxtest::DbResult;

const std::vector<FILCTR_REC> kRecs = {
    Record("CHESS.ZIP", 117, "05/04/1993"),
    Record("EDITOR.ZIP", 42, "05/05/1993"),
};

}  // namespace

TEST(QxdbHeader, ShowsTheHeaderInEachForm) {
    Host host;
    const std::string db = DatabaseBytes(Header("04/01/1993", "05/06/1993", 300, 7, 'n'), kRecs);
    qxtest::WriteFile(host.db(), db);
    Result run = host.Run({"header"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "path:             " + host.db() +
                           "\n"
                           "start date:       1993-04-01\n"
                           "last date:        1993-05-06\n"
                           "downloads:        300\n"
                           "CD-ROM transfers: 7\n"
                           "update flag:      n\n");
    run = host.Run({"header", "--format", "json"});
    EXPECT_EQ(run.out, "{\"path\": \"" + qxtest::Escaped(host.db()) +
                           "\", \"start_date\": \"1993-04-01\", \"last_date\": \"1993-05-06\", \"downloads\": 300, "
                           "\"cdrom\": 7, \"update\": \"n\"}\n");
    run = host.Run({"header", "--format", "tsv"});
    EXPECT_EQ(run.out, "path\tstart_date\tlast_date\tdownloads\tcdrom\tupdate\n" + host.db() +
                           "\t1993-04-01\t1993-05-06\t300\t7\tn\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), db);
}

TEST(QxdbHeader, ChangesTheFieldsGivenAndNoOther) {
    Host host;
    const std::string before = DatabaseBytes(Header("04/01/1993", "05/06/1993", 300, 7, 'n'), kRecs);
    qxtest::WriteFile(host.db(), before);

    Result run = host.Run({"header", "--start-date", "1993-01-01", "--downloads", "500", "--cdrom", "7", "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set the header's start date from 1993-04-01 to 1993-01-01\n"
                       "set the header's downloads from 300 to 500\n"
                       "dry run: nothing written\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);

    run = host.Run({"header", "--start-date", "1993-01-01", "--downloads", "500", "--cdrom", "7"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The flag is the user's: a change of the header leaves it as it was.
    EXPECT_EQ(qxtest::ReadFile(host.db()), DatabaseBytes(Header("01/01/1993", "05/06/1993", 500, 7, 'n'), kRecs));

    run = host.Run({"header", "--last-date", "1993-05-07", "--flag", "y", "--cdrom", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set the header's last date from 1993-05-06 to 1993-05-07\n"
                       "set the header's CD-ROM transfers from 7 to 0\n"
                       "set the header's update flag from n to y\n");
    const std::string now = DatabaseBytes(Header("01/01/1993", "05/07/1993", 500, 0, 'y'), kRecs);
    EXPECT_EQ(qxtest::ReadFile(host.db()), now);

    // The same values again: nothing to tell, nothing written.
    run = host.Run({"header", "--flag", "y", "--downloads", "500"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(qxtest::ReadFile(host.db()), now);

    // A bad date or flag written by something else is mended by a value.
    FILCTR_HED odd = Header("04/01/1993", "05/06/1993", 300, 7, 'x');
    odd.start_date = qxtest::Date("13/45/1993");
    qxtest::WriteFile(host.db(), DatabaseBytes(odd, kRecs));
    run = host.Run({"header", "--start-date", "1993-04-01", "--flag", "n"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set the header's start date from 13/45/1993 to 1993-04-01\n"
                       "set the header's update flag from x to n\n");
    EXPECT_EQ(host.Run({"check"}).status, 0);
}

// Each refusal: exit status 2, nothing on standard output, the file byte
// for byte.
TEST(QxdbHeader, RefusesATotalBelowTheCountsAndReversedDates) {
    Host host;
    const std::string before = DatabaseBytes(Header("04/01/1993", "05/06/1993", 300, 7, 'n'), kRecs);
    const struct {
        std::vector<std::string> args;
        std::string err;  // after "qxdb: PATH: "
    } cases[] = {
        {{"header", "--downloads", "158"}, "downloads 158 would be fewer than the counts, which add up to 159"},
        {{"header", "--downloads", "0", "--flag", "y"}, "downloads 0 would be fewer than the counts, which add up to 159"},
        {{"header", "--start-date", "1993-05-07"}, "start date 1993-05-07 is after last date 1993-05-06"},
        {{"header", "--last-date", "1993-03-31", "--dry-run"}, "start date 1993-04-01 is after last date 1993-03-31"},
    };
    for (const auto& c : cases) {
        qxtest::WriteFile(host.db(), before);
        const Result run = host.Run(c.args);
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.err, "qxdb: " + host.db() + ": " + c.err + "\n");
        EXPECT_EQ(qxtest::ReadFile(host.db()), before) << c.err;
    }
    // The sum itself is taken; a damaged file is refused as by every edit.
    EXPECT_EQ(host.Run({"header", "--downloads", "159"}).status, 0);
    qxtest::WriteFile(host.db(), before + "x");
    const Result run = host.Run({"header", "--flag", "y"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + host.db() + ": damaged, run qxdb repair\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before + "x");
}

// A header change on a file whose counts already pass its total raises the
// total with the change.
TEST(QxdbHeader, ATotalBelowTheCountsIsRaisedWithAnyChange) {
    Host host;
    qxtest::WriteFile(host.db(), DatabaseBytes(Header("04/01/1993", "05/06/1993", 100, 7, 'n'), kRecs));
    const Result run = host.Run({"header", "--flag", "y"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set the header's update flag from n to y\n"
                       "raised the header's downloads from 100 to 159, the sum of the counts\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), DatabaseBytes(Header("04/01/1993", "05/06/1993", 159, 7, 'y'), kRecs));
}
