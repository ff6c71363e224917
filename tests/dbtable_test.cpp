#include "dbtable.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;
using qxtest::Record;

namespace {

FILCTR_HED SomeHeader() {
    return qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'n');
}

// Records encoded one after the other, as FindOrAdd takes them.
std::string Encoded(const std::vector<FILCTR_REC>& recs) {
    return qxtest::DatabaseBytes(SomeHeader(), recs).substr(kHedSize);
}

DbTable::Hit Add(DbTable& table, const FILCTR_REC& rec) {
    const std::string bytes = Encoded({rec});
    DbTable::Hit hit{};
    table.FindOrAdd(bytes.data(), 1, &hit);
    return hit;
}

DbTable Loaded(const std::vector<FILCTR_REC>& recs) {
    DbTable table;
    EXPECT_EQ(table.Load(qxtest::DatabaseBytes(SomeHeader(), recs)), LoadResult::Ok);
    return table;
}

}  // namespace

TEST(DbTable, LoadKeepsHeaderAndRecordsInPlaceAndWritesThemBackTheSame) {
    const std::string bytes = qxtest::DatabaseBytes(
        SomeHeader(), {Record("CHESS.ZIP", 117, "05/04/1993"), Record("EDITOR.ZIP", -42, "05/05/1993")});
    DbTable table;
    ASSERT_EQ(table.Load(bytes), LoadResult::Ok);
    EXPECT_EQ(table.header().num_fildls, 159u);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(RecNameBytes(table.rec(1)), "EDITOR.ZIP  ");
    EXPECT_EQ(DecodeRecCount(table.rec(1)), -42);
    EXPECT_EQ(DecodeRecDate(table.rec(1)), qxtest::Date("05/05/1993"));
    EXPECT_EQ(table.bytes(), bytes);

    // Fields change where they lie; nothing else moves.
    table.SetCount(0, 118);
    table.SetDate(0, qxtest::Date("05/06/1993"));
    FILCTR_HED hed = table.header();
    hed.update = 'y';
    table.SetHeader(hed);
    hed = SomeHeader();
    hed.update = 'y';
    EXPECT_EQ(table.bytes(), qxtest::DatabaseBytes(hed, {Record("CHESS.ZIP", 118, "05/06/1993"),
                                                         Record("EDITOR.ZIP", -42, "05/05/1993")}));
}

TEST(DbTable, ShortFilesAreEmptyOrDamagedAndLeaveTheTableAsItWas) {
    DbTable table;
    EXPECT_EQ(table.Load(""), LoadResult::Empty);
    EXPECT_TRUE(table.bytes().empty());
    EXPECT_EQ(table.Find(MakeFileName("A.ZIP")), DbTable::kNone);
    EXPECT_EQ(table.Load(std::string(29, 'x')), LoadResult::Ok);
    EXPECT_EQ(table.size(), 0u);

    const std::string bytes = qxtest::DatabaseBytes(SomeHeader(), {Record("A.ZIP", 1, "01/01/1993")});
    ASSERT_EQ(table.Load(bytes), LoadResult::Ok);
    struct Case {
        std::string bytes;
        LoadResult result;
    } cases[] = {{"", LoadResult::Empty}, {"x", LoadResult::Damaged}, {std::string(28, 'x'), LoadResult::Damaged}};
    for (const Case& c : cases) {
        EXPECT_EQ(table.Load(c.bytes), c.result) << c.bytes.size();
        EXPECT_EQ(table.bytes(), bytes);
        EXPECT_EQ(table.Find(MakeFileName("A.ZIP")), 0u);
    }
}

TEST(DbTable, CreateGivesAHeaderWithoutRecords) {
    DbTable table;
    table.Create(NewDBS(qxtest::Date("05/06/1993")));
    EXPECT_EQ(table.bytes(), qxtest::DatabaseBytes(NewDBS(qxtest::Date("05/06/1993")), {}));
    EXPECT_FALSE(Add(table, Record("A.ZIP", 3, "01/01/1993")).found);
    EXPECT_EQ(table.bytes(), qxtest::DatabaseBytes(NewDBS(qxtest::Date("05/06/1993")),
                                                   {Record("A.ZIP", 3, "01/01/1993")}));
}

TEST(DbTable, TrailingPieceIsDroppedAndNewRecordsFollowTheLastWholeOne) {
    const std::string bytes = qxtest::DatabaseBytes(SomeHeader(), {Record("A.ZIP", 1, "01/01/1993")});
    DbTable table;
    ASSERT_EQ(table.Load(bytes + std::string(23, 'z')), LoadResult::Ok);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(Add(table, Record("B.ZIP", 1, "01/02/1993")).rec, 1u);
    EXPECT_EQ(table.bytes(), qxtest::DatabaseBytes(SomeHeader(), {Record("A.ZIP", 1, "01/01/1993"),
                                                                  Record("B.ZIP", 1, "01/02/1993")}));
}

TEST(DbTable, FindOrAddMatchesAllTwelveBytes) {
    DbTable table = Loaded({Record("foo.zip", 1, "01/01/1993")});
    FILCTR_REC tabbed = Record("foo.zip", 1, "01/01/1993");
    tabbed.fil_name[11] = '\t';  // padding counts: a name padded with a tab is another name
    struct Case {
        FILCTR_REC rec;
        bool found;
    } cases[] = {
        {Record("foo.zip", 5, "02/02/1993"), true},
        {Record("FOO.ZIP", 5, "02/02/1993"), false},  // case matters
        {Record("foo.zi", 5, "02/02/1993"), false},
        {tabbed, false},
    };
    for (const Case& c : cases) {
        const std::size_t before = table.size();
        const DbTable::Hit hit = Add(table, c.rec);
        EXPECT_EQ(hit.found, c.found);
        EXPECT_EQ(hit.rec, c.found ? 0u : before);
        EXPECT_EQ(table.size(), before + (c.found ? 0 : 1));
        EXPECT_EQ(table.Find(c.rec.fil_name), hit.rec);
    }
    // A record found is left as it was; one added is the one given.
    EXPECT_EQ(DecodeRecCount(table.rec(0)), 1);
    EXPECT_EQ(DecodeRec(table.rec(1)).fil_name, MakeFileName("FOO.ZIP"));
    EXPECT_EQ(DecodeRecCount(table.rec(1)), 5);
}

TEST(DbTable, FirstOfDuplicateNamesWins) {
    // No file this kit writes holds a name twice, but an old one may.
    DbTable table = Loaded({Record("A.ZIP", 5, "01/01/1993"), Record("A.ZIP", 9, "01/01/1993")});
    EXPECT_EQ(table.names(), 1u);
    EXPECT_EQ(table.Find(MakeFileName("A.ZIP")), 0u);
    const DbTable::Hit hit = Add(table, Record("A.ZIP", 1, "01/01/1993"));
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.rec, 0u);
}

// One lookup of many names gives what lookups one after the other would: a
// name that comes twice is added by the first and found by the second, also
// across the table's batches.
TEST(DbTable, BatchedLookupActsAsOneAfterTheOther) {
    DbTable table = Loaded({Record("OLD.ZIP", 1, "01/01/1993")});
    std::vector<FILCTR_REC> recs;
    for (int i = 0; i < 100; i++)
        recs.push_back(Record(("N" + std::to_string(i % 20) + ".ZIP").c_str(), i, "01/01/1993"));
    recs[70] = Record("OLD.ZIP", 7, "01/01/1993");
    const std::string bytes = Encoded(recs);
    std::vector<DbTable::Hit> hits(recs.size());
    table.FindOrAdd(bytes.data(), recs.size(), hits.data());

    ASSERT_EQ(table.size(), 21u);
    EXPECT_EQ(table.names(), 21u);
    for (std::size_t i = 0; i < recs.size(); i++) {
        const std::size_t name = i % 20;
        if (i == 70) {
            EXPECT_TRUE(hits[i].found);
            EXPECT_EQ(hits[i].rec, 0u);
            continue;
        }
        EXPECT_EQ(hits[i].found, i >= 20) << i;
        EXPECT_EQ(hits[i].rec, 1 + name) << i;
    }
    // The records added are the first ones given for their names.
    for (std::size_t name = 0; name < 20; name++)
        EXPECT_EQ(DecodeRecCount(table.rec(1 + name)), static_cast<int>(name));
}

// The index grows by entering every record again; every name must stay
// findable, and the first of two equal names must stay the one found, across
// growth and in a table loaded whole.
TEST(DbTable, IndexKeepsEveryNameAcrossGrowth) {
    auto nameOf = [](int i) { return "F" + std::to_string(i) + ".ZIP"; };
    DbTable table;
    table.Create(SomeHeader());
    const int count = 5000;
    for (int i = 0; i < count; i++)
        ASSERT_FALSE(Add(table, Record(nameOf(i).c_str(), 1, "01/01/1993")).found) << i;
    for (int i = 0; i < count; i++) {
        const DbTable::Hit hit = Add(table, Record(nameOf(i).c_str(), 1, "01/01/1993"));
        ASSERT_TRUE(hit.found) << i;
        EXPECT_EQ(hit.rec, static_cast<std::size_t>(i));
    }
    EXPECT_EQ(table.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(table.names(), static_cast<std::size_t>(count));

    // A file holding every name twice: the earlier record answers.
    std::string bytes(table.bytes());
    for (int i = 0; i < count; i++)
        bytes += Encoded({Record(nameOf(i).c_str(), 2, "02/02/1993")});
    DbTable loaded;
    ASSERT_EQ(loaded.Load(bytes), LoadResult::Ok);
    EXPECT_EQ(loaded.names(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; i += 7)
        EXPECT_EQ(loaded.Find(MakeFileName(nameOf(i))), static_cast<std::size_t>(i));
    // Growth from a loaded table: many new names in one lookup.
    std::vector<FILCTR_REC> fresh;
    for (int i = count; i < 3 * count; i++)
        fresh.push_back(Record(nameOf(i).c_str(), 3, "03/03/1993"));
    const std::string more = Encoded(fresh);
    std::vector<DbTable::Hit> hits(fresh.size());
    loaded.FindOrAdd(more.data(), fresh.size(), hits.data());
    EXPECT_EQ(loaded.size(), 4u * count);
    for (int i = 0; i < 3 * count; i += 11)
        EXPECT_EQ(loaded.Find(MakeFileName(nameOf(i))),
                  static_cast<std::size_t>(i < count ? i : count + i));
    EXPECT_EQ(loaded.Find(MakeFileName("NEW.ZIP")), DbTable::kNone);
}

// The edits of the model: a record renamed, records dropped. The index
// follows, and the first record of a name still wins.
TEST(DbTable, EditsKeepTheIndexTrue) {
    DbTable table = Loaded({Record("A.ZIP", 1, "01/01/1993"), Record("B.ZIP", 2, "01/01/1993"),
                            Record("A.ZIP", 3, "01/01/1993"), Record("C.ZIP", 4, "01/01/1993")});
    EXPECT_EQ(table.First(2), 0u);
    EXPECT_EQ(table.First(3), 3u);

    // Renamed to a name of its own; then to one that an earlier record
    // holds: it becomes a later record of that name.
    table.SetName(1, MakeFileName("D.ZIP"));
    EXPECT_EQ(table.Find(MakeFileName("B.ZIP")), DbTable::kNone);
    EXPECT_EQ(table.Find(MakeFileName("D.ZIP")), 1u);
    table.SetName(3, MakeFileName("D.ZIP"));
    EXPECT_EQ(table.First(3), 1u);

    // Dropping the first A.ZIP makes the later one the first.
    table.Keep({false, true, true, true});
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.Find(MakeFileName("A.ZIP")), 1u);
    EXPECT_EQ(DecodeRecCount(table.rec(1)), 3);
    EXPECT_EQ(table.Find(MakeFileName("D.ZIP")), 0u);
    EXPECT_EQ(table.bytes(), qxtest::DatabaseBytes(SomeHeader(), {Record("D.ZIP", 2, "01/01/1993"), Record("A.ZIP", 3, "01/01/1993"),
                                                         Record("D.ZIP", 4, "01/01/1993")}));
    table.Keep({false, false, false});
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.Find(MakeFileName("A.ZIP")), DbTable::kNone);
}

TEST(DbTable, TrailingBytesAreToldAndDropped) {
    DbTable table;
    const std::string whole = qxtest::DatabaseBytes(SomeHeader(), {Record("A.ZIP", 1, "01/01/1993")});
    ASSERT_EQ(table.Load(whole + "12345"), LoadResult::Ok);
    EXPECT_EQ(table.trailing(), 5u);
    EXPECT_EQ(table.bytes(), whole);
    ASSERT_EQ(table.Load(whole), LoadResult::Ok);
    EXPECT_EQ(table.trailing(), 0u);
}

TEST(DbTable, RoomMadeAheadMovesNothingAndTheBatchedFindFindsTheFirst) {
    DbTable table = Loaded({Record("A.ZIP", 1, "05/01/1993"), Record("B.ZIP", 2, "05/01/1993"),
                            Record("A.ZIP", 3, "05/01/1993")});
    table.Reserve(1000);
    const char* at = table.bytes().data();
    std::vector<FILCTR_REC> more;
    for (int i = 0; i < 1000; i++)
        more.push_back(Record(("N" + std::to_string(i)).c_str(), 1, "05/01/1993"));
    std::vector<DbTable::Hit> hits(more.size());
    table.FindOrAdd(Encoded(more).data(), more.size(), hits.data());
    EXPECT_EQ(table.bytes().data(), at);
    EXPECT_EQ(table.size(), 1003u);

    const std::string wanted = Encoded({Record("A.ZIP", 0, "01/01/2000"), Record("N999", 0, "01/01/2000"),
                                        Record("C.ZIP", 0, "01/01/2000"), Record("B.ZIP", 0, "01/01/2000")});
    std::size_t found[4];
    table.Find(wanted.data(), 4, found);
    EXPECT_EQ(found[0], 0u);
    EXPECT_EQ(found[1], 1002u);
    EXPECT_EQ(found[2], DbTable::kNone);
    EXPECT_EQ(found[3], 1u);

    const std::string bytes(table.bytes());
    EXPECT_EQ(table.Release(), bytes);
    EXPECT_TRUE(table.bytes().empty());
}

// Room taken ahead changes nothing but where the memory comes from: a table
// that expected its records and one that did not, fed the same batches
// (duplicates among them) through several growths of the index, hold the
// same bytes and answer the same; the bytes of the one that expected them
// never moved, and room beyond what memory holds is not taken.
TEST(DbTable, RoomExpectedAheadChangesNoAnswer) {
    auto nameOf = [](int i) { return "E" + std::to_string(i % 3000) + ".ARJ"; };
    DbTable plain, expected;
    plain.Create(SomeHeader());
    expected.Create(SomeHeader());
    expected.Expect(5000);
    expected.Expect(std::size_t{1} << 62);  // more than memory: nothing changes
    const char* at = expected.bytes().data();
    for (int from = 0; from < 5000; from += 700) {
        std::vector<FILCTR_REC> batch;
        for (int i = from; i < std::min(from + 700, 5000); i++)
            batch.push_back(Record(nameOf(i * 7).c_str(), 1, "01/01/1993"));
        const std::string bytes = Encoded(batch);
        std::vector<DbTable::Hit> a(batch.size()), b(batch.size());
        plain.FindOrAdd(bytes.data(), batch.size(), a.data());
        expected.FindOrAdd(bytes.data(), batch.size(), b.data());
        for (std::size_t i = 0; i < batch.size(); i++) {
            ASSERT_EQ(a[i].rec, b[i].rec) << from + i;
            ASSERT_EQ(a[i].found, b[i].found) << from + i;
        }
    }
    EXPECT_EQ(expected.bytes(), plain.bytes());
    EXPECT_EQ(expected.bytes().data(), at);
    EXPECT_EQ(expected.names(), 3000u);
    EXPECT_EQ(expected.Find(MakeFileName(nameOf(2999))), plain.Find(MakeFileName(nameOf(2999))));
}
