/*
 * Pins down how download records are chosen and put in order, from the bytes of a name to the rows
 * a list begins with. Names are held in code page 437, so text typed or read as UTF-8 is converted
 * first and patterns then work on single bytes. Filters judge one record at a time, while ordering
 * works on entries that carry their position in the file. The tests compare those positions,
 * because entries with equal keys could not be told apart otherwise.
 */
#include "selection.h"

#include <random>

#include <gtest/gtest.h>

#include "dates.h"
#include "testutil.h"

using namespace qx;
using qxtest::Record;

// Blanks at the end of a name are dropped when it is shown, a leading one belongs to it. A typed
// name is cut to 12 bytes, so VERYLONGNAME.ZIP becomes VERYLONGNAME.
TEST(Selection, NamesAsShownAndAsTyped) {
    EXPECT_EQ(ShownName(MakeFileName("CHESS.ZIP")), "CHESS.ZIP");
    EXPECT_EQ(ShownName(MakeFileName(" A B ")), " A B");
    EXPECT_EQ(ShownName(MakeFileName("")), "");
    EXPECT_EQ(TypedName("café.zip"), MakeFileName("caf\x82.zip"));
    EXPECT_EQ(TypedName("VERYLONGNAME.ZIP"), MakeFileName("VERYLONGNAME"));
    EXPECT_EQ(TypedName("\xE9.ZIP"), MakeFileName("\xE9.ZIP"));  // not UTF-8: as it stands
}

// The whole name has to match, without regard to case: *.BBS does not take FILES.BBS2. A star may
// stand for nothing, a question mark needs exactly one byte. *BA on ABABA shows why the matcher
// must go back: taking the first BA leaves another BA over, so the star has to stretch to ABA.
TEST(Selection, Patterns) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.BBS", "FILES.BBS", true},   {"*.bbs", "FILES.BBS", true},  {"files.bbs", "FILES.BBS", true},
        {"*.BBS", "FILES.BBS2", false}, {"F?LES.*", "FILES.BBS", true}, {"F?LES.*", "FLES.BBS", false},
        {"*", "", true},                {"?", "", false},               {"", "", true},
        {"*A*B*", "xAyyBz", true},      {"*A*B", "xAyyBz", false},      {"**", "ABC", true},
        {"*.QW?", "MAIL.QWK", true},    {"CAF\x90*", "caf\x82.zip", true},  // É and é
        {"*BA", "ABABA", true},         {"A*A*A", "AAA", true},         {"A*A*A", "AA", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    EXPECT_TRUE(IsPattern("*.ZIP"));
    EXPECT_TRUE(IsPattern("A?.ZIP"));
    EXPECT_FALSE(IsPattern("A.ZIP"));
}

// Lines may end in CR LF, in LF or with the text itself. Blanks and tabs at the end of a line go,
// but leading blanks stay, since a name can begin with them.
TEST(Selection, ExclusionFileLines) {
    const std::string text =
        "# left out of every list\r\n"
        "FILES.BBS\r\n"
        "\r\n"
        "   \n"
        "; mail packets\n"
        "*.QWK   \t\n"
        "  LEADING.ZIP\n"
        "café.*\n"
        "last line without end";
    EXPECT_EQ(ParsePatterns(text), (std::vector<std::string>{"FILES.BBS", "*.QWK", "  LEADING.ZIP",
                                                              "caf\x82.*", "last line without end"}));
    EXPECT_TRUE(ParsePatterns("").empty());
}

// Both date limits include their own day: a record of 05/05/1993 passes since and until alike. A
// date that does not exist, such as 04/31, fails either limit but does no harm where no date is
// asked for.
TEST(Selection, Filters) {
    const long may5 = DayNumber({1993, 5, 5});
    Filter none, min3, since, excl, all, until;
    min3.min_count = 3;
    since.since = may5;
    excl.exclude = {"*.BBS", "MAIL.*"};
    all.min_count = 3;
    all.since = may5;
    all.exclude = {"*.BBS"};
    until.until = may5;
    const struct {
        FILCTR_REC rec;
        bool none, min3, since, excl, all, until;
    } cases[] = {
        {Record("A.ZIP", 3, "05/05/1993"), true, true, true, true, true, true},
        {Record("A.ZIP", 2, "05/05/1993"), true, false, true, true, false, true},
        {Record("A.ZIP", 9, "05/04/1993"), true, true, false, true, false, true},
        {Record("A.ZIP", 9, "12/31/1993"), true, true, true, true, true, false},
        {Record("A.ZIP", 9, "04/31/1993"), true, true, false, true, false, false},  // no such day
        {Record("files.bbs", 9, "05/06/1993"), true, true, true, false, false, false},
        {Record("MAIL.QWK", 9, "05/06/1993"), true, true, true, false, true, false},
        {Record("A.ZIP", -1, "05/06/1993"), true, false, true, true, false, false},
    };
    for (const auto& c : cases) {
        const std::string label = ShownName(c.rec.fil_name) + " " + std::to_string(c.rec.fil_cnt);
        EXPECT_EQ(Passes(none, c.rec), c.none) << label;
        EXPECT_EQ(Passes(min3, c.rec), c.min3) << label;
        EXPECT_EQ(Passes(since, c.rec), c.since) << label;
        EXPECT_EQ(Passes(excl, c.rec), c.excl) << label;
        EXPECT_EQ(Passes(all, c.rec), c.all) << label;
        EXPECT_EQ(Passes(until, c.rec), c.until) << label;
    }
}

namespace {

// Positions count from 1, as the expected orders below do.
std::vector<Entry> Entries(const std::vector<FILCTR_REC>& recs) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < recs.size(); i++)
        entries.push_back(MakeEntry(recs[i], i + 1));
    return entries;
}

std::vector<std::size_t> Positions(const std::vector<Entry>& entries) {
    std::vector<std::size_t> positions;
    for (const Entry& e : entries)
        positions.push_back(e.position);
    return positions;
}

}  // namespace

// Reversing turns the keys round, not the ties: counts 7, 5, 7, 5, 1 give 2 4 1 3 5, and reversed
// 5 1 3 2 4, with 1 still before 3. Invalid dates are no part of the turning and stay last in file
// order both ways.
TEST(Selection, Orders) {
    const std::vector<FILCTR_REC> recs = {
        Record("B.ZIP", 5, "05/01/1993"),  // 1
        Record("A.ZIP", 7, "13/01/1993"),  // 2, no valid date
        Record("C.ZIP", 5, "12/31/1992"),  // 3
        Record("a.zip", 7, "05/01/1993"),  // 4
        Record("D.ZIP", 1, "99/99/9999"),  // 5, no valid date
    };
    const struct {
        SortKey key;
        bool reverse;
        std::vector<std::size_t> order;
    } cases[] = {
        {SortKey::Count, false, {2, 4, 1, 3, 5}},
        {SortKey::Count, true, {5, 1, 3, 2, 4}},  // equal counts stay in file order
        {SortKey::Name, false, {2, 1, 3, 5, 4}},  // bytes: upper case before lower
        {SortKey::Name, true, {4, 5, 3, 1, 2}},
        {SortKey::Date, false, {1, 4, 3, 2, 5}},  // latest first, invalid last
        {SortKey::Date, true, {3, 1, 4, 2, 5}},   // invalid last also reversed
        {SortKey::Stored, false, {1, 2, 3, 4, 5}},
        {SortKey::Stored, true, {5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries = Entries(recs);
        SortEntries(entries, {c.key, c.reverse});
        EXPECT_EQ(Positions(entries), c.order) << static_cast<int>(c.key) << " " << c.reverse;
    }
}

TEST(Selection, FirstInOrderKeepsWhatAFullSortPutsFirst) {
    // A fixed seed lets a failure be repeated. With 3000 records over at most 500 names, 20 counts
    // and 4 dates, ties are certain, and ties are where a bounded selection can differ from a
    // stable full sort.
    std::mt19937 rng(7);
    std::vector<FILCTR_REC> recs;
    const char* dates[] = {"05/01/1993", "05/02/1993", "01/01/1994", "13/13/1993"};
    for (int i = 0; i < 3000; i++)
        recs.push_back(Record(("N" + std::to_string(rng() % 500)).c_str(), static_cast<int>(rng() % 20) - 5,
                              dates[rng() % 4]));
    for (SortKey key : {SortKey::Count, SortKey::Name, SortKey::Date, SortKey::Stored}) {
        for (bool reverse : {false, true}) {
            const Order order{key, reverse};
            std::vector<Entry> all = Entries(recs);
            SortEntries(all, order);
            // The limits cover keeping nothing, one entry, all but one, exactly all, and more than
            // there are.
            for (std::size_t limit : {0, 1, 7, 100, 2999, 3000, 5000}) {
                FirstInOrder first(order, limit);
                for (const Entry& e : Entries(recs))
                    first.Take(e);
                const std::vector<Entry> kept = first.Finish();
                // The limit is capped at the number of entries, or 5000 would put the end of the
                // range past the end of the vector.
                const std::vector<Entry> want(all.begin(), all.begin() + std::min(limit, all.size()));
                EXPECT_EQ(Positions(kept), Positions(want))
                    << static_cast<int>(key) << " " << reverse << " " << limit;
            }
        }
    }
}
