#include "pagerows.h"
#include "pagetext.h"

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;
using qxtest::Record;

namespace {

const FILCTR_HED kHeader = qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y');

std::string Name(const PageRow& row) {
    return std::string(row.name.data(), row.name.size());
}

}  // namespace

TEST(PageRows, RowsInThePagesOrderWithTheHeadersTotals) {
    // Equal counts come in the exchange sort's order: 1, 1, 2 at entries
    // 0, 1, 2 are listed as 2, 1, 0.
    const Page page = BuildPage(qxtest::Filled({Record("A.ZIP", 1, "05/01/1993"), Record("B.ZIP", 1, "05/02/1993"),
                                        Record("C.ZIP", 2, "13/13/1993")},
                                       25),
                                kHeader, "THE BOARD");
    EXPECT_EQ(page.size, 25u);
    EXPECT_EQ(PageTitle(page), "25 Most Wanted Downloads");
    EXPECT_EQ(page.board, "THE BOARD");
    EXPECT_EQ(page.downloads, 159u);
    EXPECT_EQ(page.cdroms, 12u);
    EXPECT_EQ(page.start_date, qxtest::Date("04/01/1993"));
    ASSERT_EQ(page.rows.size(), 3u);
    const char* const names[] = {"C.ZIP       ", "B.ZIP       ", "A.ZIP       "};
    const char* const dates[] = {"13/13/1993", "05/02/1993", "05/01/1993"};
    const int counts[] = {2, 1, 1};
    for (std::size_t i = 0; i < 3; i++) {
        EXPECT_EQ(page.rows[i].rank, i + 1);
        EXPECT_EQ(Name(page.rows[i]), names[i]);
        EXPECT_EQ(page.rows[i].count, counts[i]);
        EXPECT_EQ(page.rows[i].date, qxtest::Date(dates[i])) << i;
    }
}

TEST(PageRows, ListsEveryRecordUpToTheFirstUnfilledEntry) {
    struct Case {
        std::vector<int> counts;  // in file order, a table of ten
        std::vector<int> listed;  // as the page lists them
    } cases[] = {
        {{}, {}},
        // Counts of 0 are records, listed before the entries never filled.
        {{0}, {0}},
        {{-1, 0}, {0}},
        // Negative counts sort after the unfilled entries and are left out.
        {{-5, 3, 0, -1, 2}, {3, 2, 0}},
        {{-32768}, {}},
        // A full table has no unfilled entry: all ten are listed.
        {{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10}, {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<FILCTR_REC> recs;
        for (int cnt : c.counts)
            recs.push_back(Record("F.ZIP", cnt, "05/01/1993"));
        std::vector<int> listed;
        for (const PageRow& row : BuildPage(qxtest::Filled(recs), kHeader, "").rows)
            listed.push_back(row.count);
        EXPECT_EQ(listed, c.listed) << ::testing::PrintToString(c.counts);
    }
}

TEST(PageRows, ANameThatBeginsWithAZeroByteIsARow) {
    // What the name holds decides nothing: the bytes are kept as stored.
    for (const std::string& stored : {std::string("\0ZERO.ZIP", 9), std::string(12, '\0'), std::string(12, ' ')}) {
        FILCTR_REC odd = Record("", 5, "05/03/1993");
        odd.fil_name = MakeFileName(stored);
        const Page page =
            BuildPage(qxtest::Filled({Record("A.ZIP", 9, "05/01/1993"), odd, Record("B.ZIP", 1, "05/02/1993")}), kHeader, "");
        ASSERT_EQ(page.rows.size(), 3u);
        EXPECT_EQ(Name(page.rows[0]), "A.ZIP       ");
        EXPECT_EQ(page.rows[1].name, odd.fil_name);
        EXPECT_EQ(page.rows[1].count, 5);
        EXPECT_EQ(Name(page.rows[2]), "B.ZIP       ");
    }
}
