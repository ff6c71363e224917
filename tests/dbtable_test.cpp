#include "dbtable.h"

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;
using qxtest::Record;

namespace {

FILCTR_HED SomeHeader() {
    return qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'n');
}

}  // namespace

TEST(DbTable, LoadKeepsHeaderAndRecordsAndEncodesBackTheSame) {
    std::string bytes = qxtest::DatabaseBytes(
        SomeHeader(), {Record("CHESS.ZIP", 117, "05/04/1993"), Record("EDITOR.ZIP", 42, "05/05/1993")});
    DbTable table;
    ASSERT_EQ(LoadDatabase(bytes, table), LoadResult::Ok);
    EXPECT_EQ(table.hed.num_fildls, 159u);
    ASSERT_EQ(table.recs.size(), 2u);
    EXPECT_EQ(table.recs[1].fil_cnt, 42);
    EXPECT_EQ(EncodeTable(table), bytes);
}

TEST(DbTable, ShortFilesAreEmptyOrDamaged) {
    DbTable table;
    EXPECT_EQ(LoadDatabase("", table), LoadResult::Empty);
    EXPECT_EQ(LoadDatabase("x", table), LoadResult::Damaged);
    EXPECT_EQ(LoadDatabase(std::string(28, 'x'), table), LoadResult::Damaged);
    EXPECT_EQ(LoadDatabase(std::string(29, 'x'), table), LoadResult::Ok);
    EXPECT_TRUE(table.recs.empty());
}

TEST(DbTable, TrailingPieceIsDroppedAndNewRecordsFollowTheLastWholeOne) {
    std::string bytes = qxtest::DatabaseBytes(SomeHeader(), {Record("A.ZIP", 1, "01/01/1993")});
    DbTable table;
    ASSERT_EQ(LoadDatabase(bytes + std::string(23, 'z'), table), LoadResult::Ok);
    ASSERT_EQ(table.recs.size(), 1u);
    FindOrAdd(table, Record("B.ZIP", 1, "01/02/1993"));
    EXPECT_EQ(EncodeTable(table),
              qxtest::DatabaseBytes(SomeHeader(), {Record("A.ZIP", 1, "01/01/1993"),
                                                   Record("B.ZIP", 1, "01/02/1993")}));
}

TEST(DbTable, FindOrAddMatchesAllTwelveBytes) {
    DbTable table;
    FindOrAdd(table, Record("foo.zip", 1, "01/01/1993"));
    struct Case {
        FileName name;
        bool found;
    } cases[] = {
        {MakeFileName("foo.zip"), true},
        {MakeFileName("FOO.ZIP"), false},   // case matters
        {MakeFileName("foo.zi"), false},
    };
    for (const Case& c : cases) {
        FILCTR_REC fresh = Record("", 1, "02/02/1993");
        fresh.fil_name = c.name;
        std::size_t before = table.recs.size();
        FindResult hit = FindOrAdd(table, fresh);
        EXPECT_EQ(hit.found, c.found);
        EXPECT_EQ(table.recs.size(), before + (c.found ? 0 : 1));
        if (!c.found) {
            EXPECT_EQ(hit.rec, &table.recs.back());
        }
    }
    // Padding counts: a name padded with a tab is another name.
    FILCTR_REC tabbed = Record("foo.zip", 1, "01/01/1993");
    tabbed.fil_name[11] = '\t';
    EXPECT_FALSE(FindOrAdd(table, tabbed).found);
}

TEST(DbTable, FirstOfDuplicateNamesWins) {
    // No file this kit writes holds a name twice, but an old one may.
    std::string bytes = qxtest::DatabaseBytes(
        SomeHeader(), {Record("A.ZIP", 5, "01/01/1993"), Record("A.ZIP", 9, "01/01/1993")});
    DbTable table;
    ASSERT_EQ(LoadDatabase(bytes, table), LoadResult::Ok);
    FindResult hit = FindOrAdd(table, Record("A.ZIP", 1, "01/01/1993"));
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.rec, &table.recs[0]);
}

// The index grows by rebuilding itself; every name must stay findable, and
// the first of two equal names must stay the one found, across rebuilds and
// in a table loaded whole.
TEST(DbTable, IndexKeepsEveryNameAcrossGrowth) {
    auto nameOf = [](int i) { return "F" + std::to_string(i) + ".ZIP"; };
    DbTable table;
    const int count = 5000;
    for (int i = 0; i < count; i++)
        ASSERT_FALSE(FindOrAdd(table, Record(nameOf(i).c_str(), 1, "01/01/1993")).found) << i;
    for (int i = 0; i < count; i++) {
        FindResult hit = FindOrAdd(table, Record(nameOf(i).c_str(), 1, "01/01/1993"));
        ASSERT_TRUE(hit.found) << i;
        EXPECT_EQ(hit.rec, &table.recs[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(table.recs.size(), static_cast<std::size_t>(count));

    // A file holding every name twice: the earlier record answers.
    std::vector<FILCTR_REC> recs = table.recs;
    for (int i = 0; i < count; i++)
        recs.push_back(Record(nameOf(i).c_str(), 2, "02/02/1993"));
    DbTable loaded;
    ASSERT_EQ(LoadDatabase(qxtest::DatabaseBytes(SomeHeader(), recs), loaded), LoadResult::Ok);
    for (int i = 0; i < count; i += 7) {
        FindResult hit = FindOrAdd(loaded, Record(nameOf(i).c_str(), 1, "01/01/1993"));
        ASSERT_TRUE(hit.found);
        EXPECT_EQ(hit.rec, &loaded.recs[static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(FindOrAdd(loaded, Record("NEW.ZIP", 1, "01/01/1993")).found);
    EXPECT_EQ(loaded.recs.size(), 2u * count + 1);
}
