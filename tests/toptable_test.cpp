// The table and page for any number of entries: the same rules as for ten.
#include "toptable.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "bulletin.h"
#include "pagetext.h"
#include "testutil.h"

using namespace qx;

namespace {

// The rules written out plainly: fill, then replace the entry with the
// smallest count (lowest index among equals) by any higher count, looking
// at every entry each time.
TopTable Reference(const std::vector<FILCTR_REC>& recs, std::size_t size) {
    // With size 2 and counts 3, 5, 3, 4 the table fills as 3, 5; the second 3 is turned away
    // because it only equals the least, and the 4 then replaces index 0, giving 4, 5. Entries
    // never filled keep their initial value.
    TopTable dbrec(size);
    std::size_t filled = 0;
    for (const FILCTR_REC& rec : recs) {
        if (filled < size) {
            dbrec[filled++] = rec;
            continue;
        }
        std::size_t least = 0;
        for (std::size_t x = 1; x < size; x++) {
            // Strictly less, so the lowest index wins among equal counts.
            if (dbrec[x].fil_cnt < dbrec[least].fil_cnt)
                least = x;
        }
        if (dbrec[least].fil_cnt < rec.fil_cnt)
            dbrec[least] = rec;
    }
    return dbrec;
}

std::vector<FILCTR_REC> Records(std::size_t n, int lo, int hi, std::uint32_t seed) {
    // A fixed seed repeats the same records on every run with the same library, so a failure can
    // be reproduced. The numbered names stay distinct even where counts tie.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> count(lo, hi);
    std::vector<FILCTR_REC> recs;
    for (std::size_t i = 0; i < n; i++)
        recs.push_back(qxtest::Record(("F" + std::to_string(i)).c_str(), count(rng), "05/01/1993"));
    return recs;
}

}  // namespace

TEST(TopTable, EverySizeSelectsAsTheRulesSay) {
    struct Case {
        // Covers a table of one entry, negative counts, heavy ties, and 999 records for 1000
        // entries, which leaves a slot unfilled.
        std::size_t size, records;
        int lo, hi;  // counts drawn from [lo, hi]: narrow ranges make many ties
    } cases[] = {
        {1, 50, 0, 5},     {2, 3, 0, 9},       {3, 200, -3, 3},     {10, 5000, 0, 30000},
        {10, 300, 4, 6},   {37, 2000, -50, 50}, {1000, 999, 0, 9},   {1000, 20000, 0, 3000},
        {250, 30000, 0, 40},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.size) + " of " + std::to_string(c.records);
        const std::vector<FILCTR_REC> recs = Records(c.records, c.lo, c.hi, c.size * 31 + c.records);
        TopTen top(c.size);
        for (const FILCTR_REC& rec : recs) {
            // Asking WouldEnter first means that a wrong refusal shows up below as a difference
            // from Reference.
            if (WouldEnter(top, rec.fil_cnt))
                AddToTable(top, rec);
            if (top.dbcnt == static_cast<int>(c.size)) {
                // The stored index must match a full search after every record, not just at the
                // end, since the next replacement depends on it.
                ASSERT_EQ(top.least, FindLeast(top.dbrec)) << label;
            }
        }
        const TopTable want = Reference(recs, c.size);
        // Must stop the test on a mismatch, because the loop indexes both tables by one size.
        ASSERT_EQ(top.dbrec.size(), want.size());
        for (std::size_t x = 0; x < want.size(); x++) {
            // Counts alone cannot tell which of several tied records was kept; the names can.
            EXPECT_EQ(top.dbrec[x].fil_name, want[x].fil_name) << label << " entry " << x;
            EXPECT_EQ(top.dbrec[x].fil_cnt, want[x].fil_cnt) << label << " entry " << x;
        }
        const TopOrder order = SortByCount(top.dbrec);
        ASSERT_EQ(order.size(), c.size);
        // The order holds indexes into dbrec. Writing i + 1 < size avoids the unsigned wrap that
        // size - 1 would give for an empty order.
        for (std::size_t i = 0; i + 1 < order.size(); i++)
            EXPECT_GE(top.dbrec[order[i]].fil_cnt, top.dbrec[order[i + 1]].fil_cnt) << label;
    }
}

TEST(TopTable, PageTitleCountsTheEntries) {
    const FILCTR_HED hed = qxtest::Header("04/01/1993", "05/06/1993", 3, 0, 'y');
    for (std::size_t size : {1, 10, 25, 1000}) {
        TopTen top(size);
        AddToTable(top, qxtest::Record("A.ZIP", 3, "05/06/1993"));
        const std::string page = CreateBull(BuildPage(top, hed, ""));
        const std::string title = std::to_string(size) + " Most Wanted Downloads";
        // Each line is 65 bytes on disk, CR LF included, so offset 65 starts the second line, the
        // title. Padding to 55 columns means 32 spaces after "1 Most Wanted Downloads" and 29 when
        // the number is 1000.
        EXPECT_EQ(page.substr(65, 65),
                  qxtest::Cp437("     │ " + title + std::string(55 - title.size(), ' ') + "│\n"))
            << size;
        // One listed file, whatever the table's size.
        EXPECT_EQ(page.size(), 10u * 65) << size;
    }
}

// qxdb's lists of any length agree with each other and with the bulletin:
// the list of ten is the bulletin's table as it lists it, and the first N
// rows of any longer list are the list of N, when counts tie too. Beyond
// the ten the rows go by count, highest first, those of one count in file
// order, none below 0.
TEST(TopList, EveryListBeginsWithTheShorterOnes) {
    struct Case {
        std::size_t records;
        int lo, hi;
    } cases[] = {{3, 0, 9}, {10, 1, 1}, {11, 1, 1}, {60, 0, 3}, {500, -4, 4}, {2000, 5, 7}, {300, -9, 30}};
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.records) + " records of " + std::to_string(c.lo) + " to " +
                                  std::to_string(c.hi);
        const std::vector<FILCTR_REC> recs = Records(c.records, c.lo, c.hi, static_cast<std::uint32_t>(c.records));
        auto rows = [&](std::size_t size) {
            TopList list(size);
            for (const FILCTR_REC& rec : recs) {
                if (list.WouldEnter(rec.fil_cnt))
                    list.Add(rec);
            }
            std::vector<std::string> names;
            for (const FILCTR_REC& rec : list.Rows())
                names.push_back(std::string(rec.fil_name.data(), kNameSize));
            return names;
        };
        TopTen ten;
        for (const FILCTR_REC& rec : recs)
            AddToTable(ten, rec);
        std::vector<std::string> bulletin;
        for (const PageRow& row : BuildPage(ten, FILCTR_HED{}, "").rows)
            bulletin.push_back(std::string(row.name.data(), kNameSize));
        EXPECT_EQ(rows(10), bulletin) << label;

        const std::vector<std::string> longest = rows(1000);
        for (std::size_t size : {1, 2, 5, 9, 10, 11, 12, 25, 400}) {
            const std::vector<std::string> got = rows(size);
            EXPECT_LE(got.size(), size) << label;
            const std::vector<std::string> head(longest.begin(),
                                                longest.begin() + static_cast<long>(std::min(size, longest.size())));
            EXPECT_EQ(got, head) << label << ", " << size << " rows";
        }
        // Past the ten: by count, then file order; every record of count 0
        // or more is listed once.
        std::vector<FILCTR_REC> rest;
        for (const FILCTR_REC& rec : recs) {
            if (rec.fil_cnt >= 0 &&
                std::find(bulletin.begin(), bulletin.end(), std::string(rec.fil_name.data(), kNameSize)) ==
                    bulletin.end())
                rest.push_back(rec);
        }
        std::stable_sort(rest.begin(), rest.end(),
                         [](const FILCTR_REC& a, const FILCTR_REC& b) { return a.fil_cnt > b.fil_cnt; });
        std::vector<std::string> want = bulletin;
        if (recs.size() >= kTopSize) {
            for (const FILCTR_REC& rec : rest)
                want.push_back(std::string(rec.fil_name.data(), kNameSize));
        }
        want.resize(std::min<std::size_t>(want.size(), 1000));
        EXPECT_EQ(longest, want) << label;
    }
}
