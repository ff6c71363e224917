// The descriptions of a page's files from file areas on disk: which area
// and which source describes a file, what is passed over and told, and
// that only the listed files and their areas' lists are opened.
#include "describing.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "faultenv.h"
#include "pages.h"
#include "qxdb_util.h"
#include "selection.h"
#include "testutil.h"
#include "zipfixture.h"

using namespace qx;
using qxtest::Record;

namespace {

using Lines = std::vector<std::string>;
using What = DescriptionNote::What;

const FILCTR_HED kHed = qxtest::Header("04/01/1993", "05/06/1993", 500, 0, 'y');

Page PageOf(const std::vector<std::string>& names) {
    std::vector<FILCTR_REC> recs;
    for (std::size_t i = 0; i < names.size(); i++)
        recs.push_back(Record(names[i].c_str(), static_cast<int>(100 - i), "05/01/1993"));
    return BuildPage(qxtest::Filled(recs, std::max<std::size_t>(names.size(), 1)), kHed, "");
}

std::string ZipWithDiz(const std::string& diz) {
    return qxtest::ZipBytes({{"PROGRAM.EXE", std::string(200, 'p'), true}, {"FILE_ID.DIZ", diz, true}});
}

// The rows' descriptions by name.
std::map<std::string, Lines> Described(const Page& page) {
    std::map<std::string, Lines> out;
    for (const PageRow& row : page.rows)
        out[ShownName(row.name)] = row.description;
    return out;
}

struct Areas {
    qxtest::TempDir root;
    std::string Area(const std::string& name) const {
        const std::string dir = root.File(name);
        qxtest::MakeDir(dir);
        return dir;
    }
};

}  // namespace

TEST(Describing, TheAreasListFirstThenTheArchive) {
    Areas areas;
    const std::string games = areas.Area("games"), utils = areas.Area("utils");
    qxtest::WriteFile(JoinPath(games, "FILES.BBS"),
                      "CHESS.ZIP   Chess from the list\r\n            for two players\r\nTETRIS.ARJ  Blocks\r\n"
                      "GONE.ZIP    A file no longer here\r\n");
    qxtest::WriteFile(JoinPath(games, "CHESS.ZIP"), ZipWithDiz("Chess from the archive\r\n"));
    qxtest::WriteFile(JoinPath(games, "DOOM.ZIP"), ZipWithDiz("  DOOM  \r\n\r\nshareware episode\r\n"));
    qxtest::WriteFile(JoinPath(games, "TETRIS.ARJ"), "not read: the list describes it");
    qxtest::WriteFile(JoinPath(games, "PLAIN.ARJ"), "no list entry, no ZIP: no description");
    // The same name in a later area is not its file; its list is not read.
    qxtest::WriteFile(JoinPath(utils, "CHESS.ZIP"), ZipWithDiz("the other chess\r\n"));
    qxtest::WriteFile(JoinPath(utils, "FILES.BBS"), "CHESS.ZIP  the other chess\r\nEDITOR.ZIP  An editor\r\n");
    qxtest::WriteFile(JoinPath(utils, "EDITOR.ZIP"), ZipWithDiz("not read\r\n"));
    // A file stored in small letters, on a system that tells case apart.
    qxtest::WriteFile(JoinPath(utils, "qedit.zip"), ZipWithDiz("QEdit, in small letters\r\n"));

    Page page = PageOf({"CHESS.ZIP", "DOOM.ZIP", "TETRIS.ARJ", "PLAIN.ARJ", "EDITOR.ZIP", "QEDIT.ZIP", "GONE.ZIP"});
    const std::vector<DescriptionNote> notes = DescribePages(DefaultEnv(), {games, utils}, {&page});
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(page.described);
    EXPECT_EQ(Described(page), (std::map<std::string, Lines>{
                                   {"CHESS.ZIP", {"Chess from the list", "for two players"}},
                                   {"DOOM.ZIP", {"DOOM", "shareware episode"}},
                                   {"TETRIS.ARJ", {"Blocks"}},
                                   {"PLAIN.ARJ", {}},
                                   {"EDITOR.ZIP", {"An editor"}},
                                   {"QEDIT.ZIP", {"QEdit, in small letters"}},
                                   // Listed, but in no area: it has none.
                                   {"GONE.ZIP", {}},
                               }));
}

TEST(Describing, WhatCannotBeReadIsPassedOverAndTold) {
    Areas areas;
    const std::string area = areas.Area("area");
    const std::string file_area = areas.root.File("not-a-dir");
    qxtest::WriteFile(file_area, "a file");
    const std::string missing = areas.root.File("missing");
    qxtest::WriteFile(JoinPath(area, "BROKEN.ZIP"), "PK\x03\x04 and then nothing");
    qxtest::WriteFile(JoinPath(area, "NOZIP.ZIP"), "an ARJ file under a wrong name");
    qxtest::WriteFile(JoinPath(area, "LOCKED.ZIP"), qxtest::ZipBytes({{"FILE_ID.DIZ", "secret", false, 1}}));
    qxtest::WriteFile(JoinPath(area, "GOOD.ZIP"), ZipWithDiz("good\r\n"));

    // GONE.ZIP is in no area: the areas are looked at, and those that are
    // not there or no directory told.
    Page page = PageOf({"BROKEN.ZIP", "NOZIP.ZIP", "LOCKED.ZIP", "GOOD.ZIP", "GONE.ZIP"});
    std::vector<DescriptionNote> notes = DescribePages(DefaultEnv(), {missing, file_area, area}, {&page});
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0].path, JoinPath(area, "BROKEN.ZIP"));
    EXPECT_EQ(notes[0].what, What::Truncated);
    EXPECT_EQ(notes[1].path, JoinPath(area, "LOCKED.ZIP"));
    EXPECT_EQ(notes[1].what, What::Encrypted);
    EXPECT_EQ(notes[2].path, JoinPath(area, "NOZIP.ZIP"));
    EXPECT_EQ(notes[2].what, What::Damaged);
    EXPECT_EQ(notes[3].path, missing);
    EXPECT_EQ(notes[3].what, What::Unreadable);
    EXPECT_TRUE(notes[3].why.Is(Status::Code::Missing));
    EXPECT_EQ(notes[4].path, file_area);
    EXPECT_EQ(notes[4].what, What::NotArea);
    EXPECT_EQ(Described(page)["GOOD.ZIP"], Lines{"good"});

    // Every listed file found: an area that is not there is not looked
    // for; one that is a file is told as soon as a look into it fails, as
    // on POSIX (Windows finds no path through a file, as no path at all).
    page = PageOf({"GOOD.ZIP"});
    EXPECT_TRUE(DescribePages(DefaultEnv(), {missing, area}, {&page}).empty());
    notes = DescribePages(DefaultEnv(), {file_area, area}, {&page});
    ASSERT_EQ(notes.size(), qxtest::IsPosix() ? 1u : 0u);
    for (const DescriptionNote& note : notes)
        EXPECT_EQ(note.what, What::NotArea);
    EXPECT_EQ(Described(page)["GOOD.ZIP"], Lines{"good"});

    // An area in which a file cannot be looked up is told once and passed
    // over: its files are not taken from it.
    {
        qxtest::FaultEnv faults;
        faults.FailAt(qxtest::Call::Stat, 1);
        page = PageOf({"GOOD.ZIP", "LOCKED.ZIP"});
        notes = DescribePages(faults, {area}, {&page});
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].what, What::Unreadable);
        EXPECT_EQ(notes[0].path, JoinPath(area, "GOOD.ZIP"));
        EXPECT_EQ(notes[0].why.reason(), qxtest::FaultEnv::kInjected);
        EXPECT_EQ(Described(page), (std::map<std::string, Lines>{{"GOOD.ZIP", {}}, {"LOCKED.ZIP", {}}}));
    }

    // The area's list that cannot be read is told; the archives still
    // describe their files.
    qxtest::WriteFile(JoinPath(area, "FILES.BBS"), "GOOD.ZIP  from the list\r\n");
    qxtest::FaultEnv faults;
    faults.FailAt(qxtest::Call::Read, 1);
    page = PageOf({"GOOD.ZIP"});
    notes = DescribePages(faults, {area}, {&page});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].what, What::Unreadable);
    EXPECT_EQ(notes[0].path, JoinPath(area, "FILES.BBS"));
    EXPECT_EQ(notes[0].why.reason(), qxtest::FaultEnv::kInjected);
    EXPECT_EQ(Described(page)["GOOD.ZIP"], Lines{"good"});
}

TEST(Describing, ANameThatCouldLeaveItsAreaIsNotLookedUp) {
    Areas areas;
    const std::string area = areas.Area("area");
    qxtest::WriteFile(areas.root.File("SECRET.ZIP"), ZipWithDiz("outside the area\r\n"));
    qxtest::WriteFile(JoinPath(area, "FILES.BBS"), "..  dots\r\n");
    Page page = PageOf({"../SECRET.ZIP", "..\\SECRET.ZI", "..", "C:SECRET.ZIP", "A\x01.ZIP"});
    qxtest::FaultEnv counted;
    EXPECT_TRUE(DescribePages(counted, {area}, {&page}).empty());
    for (const PageRow& row : page.rows)
        EXPECT_TRUE(row.description.empty()) << ShownName(row.name);
    EXPECT_EQ(counted.total_calls(), 0);
}

// A board of 20 areas of 5 archives each, every area with its list: the top
// ten opens its ten archives, when no list describes them, or the lists of
// their areas, and nothing else; no directory is listed.
TEST(Describing, OnlyTheListedFilesAndTheirAreasListsAreOpened) {
    Areas areas;
    std::vector<std::string> dirs;
    std::vector<std::string> names;
    for (int a = 0; a < 20; a++) {
        dirs.push_back(areas.Area("area" + std::to_string(a)));
        std::string list;
        for (int f = 0; f < 5; f++) {
            const std::string name = "F" + std::to_string(a) + "_" + std::to_string(f) + ".ZIP";
            qxtest::WriteFile(JoinPath(dirs.back(), name), ZipWithDiz("archive of " + name + "\r\n"));
            // Every other file has its entry in the list.
            if (f % 2 == 0)
                list += name + "  listed " + name + "\r\n";
            names.push_back(name);
        }
        qxtest::WriteFile(JoinPath(dirs.back(), "FILES.BBS"), list);
    }
    // The top ten: from areas 3, 7, 11, 19, two or three each.
    const std::vector<std::string> top = {"F3_0.ZIP", "F3_1.ZIP", "F7_2.ZIP", "F7_3.ZIP", "F7_4.ZIP",
                                          "F11_0.ZIP", "F11_1.ZIP", "F19_2.ZIP", "F19_3.ZIP", "F19_4.ZIP"};
    Page page = PageOf(top);
    Page again = PageOf({"F7_3.ZIP", "F3_0.ZIP"});  // a second page of the same files, as the report has
    qxtest::FaultEnv counted;
    EXPECT_TRUE(DescribePages(counted, dirs, {&page, &again}).empty());

    std::multiset<std::string> opened;
    for (const auto& made : counted.log()) {
        if (made.kind == qxtest::Call::Open)
            opened.insert(made.path);
    }
    std::multiset<std::string> want;
    for (int a : {3, 7, 11, 19})
        want.insert(JoinPath(dirs[static_cast<std::size_t>(a)], "FILES.BBS"));
    for (const std::string& name : top) {
        const bool listed = name[name.size() - 5] == '0' || name[name.size() - 5] == '2' || name[name.size() - 5] == '4';
        if (!listed)
            want.insert(JoinPath(dirs[static_cast<std::size_t>(std::stoi(name.substr(1)))], name));
    }
    EXPECT_EQ(opened, want);
    EXPECT_EQ(counted.calls(qxtest::Call::ListDir), 0);
    for (const PageRow& row : page.rows) {
        const std::string name = ShownName(row.name);
        const bool listed = want.count(JoinPath(dirs[static_cast<std::size_t>(std::stoi(name.substr(1)))], name)) == 0;
        EXPECT_EQ(row.description, Lines{(listed ? "listed " : "archive of ") + name});
    }
    EXPECT_EQ(Described(again)["F7_3.ZIP"], Lines{"archive of F7_3.ZIP"});
}

namespace {

// A host whose database lists three files of one file area: CHESS.ZIP
// described by the area's list, EDITOR.ZIP by its FILE_ID.DIZ, DOOM.ZIP by
// nothing, its archive cut short.
struct DescribedHost {
    qxtest::DbHost host;
    std::string area = host.dir.File("games");
    std::string db_bytes = qxtest::DatabaseBytes(kHed, {Record("CHESS.ZIP", 117, "05/04/1993"),
                                                        Record("EDITOR.ZIP", 42, "05/05/1993"),
                                                        Record("DOOM.ZIP", 10, "05/06/1993")});
    DescribedHost() {
        qxtest::WriteFile(host.db(), db_bytes);
        qxtest::MakeDir(area);
        qxtest::WriteFile(JoinPath(area, "FILES.BBS"), "CHESS.ZIP  Chess from the list\r\n  | for two\r\n");
        qxtest::WriteFile(JoinPath(area, "CHESS.ZIP"), ZipWithDiz("not read\r\n"));
        qxtest::WriteFile(JoinPath(area, "EDITOR.ZIP"), ZipWithDiz("An editor & more\r\n"));
        qxtest::WriteFile(JoinPath(area, "DOOM.ZIP"), ZipWithDiz("cut").substr(0, 60));
    }
    std::string Note() const { return "qxdb: " + JoinPath(area, "DOOM.ZIP") + ": no description: archive cut short\n"; }
    qxtest::DbResult Run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--describe", host.dir.File("none"), "--describe", area});
        return host.Run(args);
    }
};

}  // namespace

TEST(QxdbDescribe, TopInEveryFormButTheBulletin) {
    const DescribedHost h;
    const struct {
        const char* format;
        std::vector<std::string> pieces;
    } cases[] = {
        {"utf8", {"│ CHESS.ZIP     │   117 │                    05/04/1993  │\n"
                  "     │   Chess from the list                                  │\n"
                  "     │ EDITOR.ZIP    │    42 │                    05/05/1993  │\n"
                  "     │   An editor & more                                     │\n"
                  "     │ DOOM.ZIP      │    10 │                    05/06/1993  │\n"
                  "     ├"}},
        {"ansi", {"\x1b[0;37m   Chess from the list ", "\x1b[0;37m   An editor & more "}},
        {"pipe", {"   Chess from the list ", "   An editor & more "}},
        {"ctrl-a", {"   Chess from the list ", "   An editor & more "}},
        {"pcboard", {"   Chess from the list ", "   An editor & more "}},
        {"wildcat", {"   Chess from the list ", "   An editor & more "}},
        {"html", {"<td class=\"desc\">Chess from the list<br>for two</td>", "<td class=\"desc\">An editor &amp; more</td>",
                  "<td>1993-05-06</td><td class=\"desc\"></td>"}},
        {"markdown", {"| 1 | CHESS.ZIP | 117 | 1993-05-04 | Chess from the list for two |\n",
                      "| 2 | EDITOR.ZIP | 42 | 1993-05-05 | An editor &amp; more |\n",
                      "| 3 | DOOM.ZIP | 10 | 1993-05-06 |  |\n"}},
        {"json", {"\"description\": \"Chess from the list\\nfor two\"}", "\"description\": \"An editor & more\"}",
                  "\"description\": null}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const qxtest::DbResult run = h.Run({"top", "--format", c.format});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, h.Note());
        for (const std::string& piece : c.pieces)
            EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
    }
    EXPECT_EQ(qxtest::ReadFile(h.host.db()), h.db_bytes);

    // A file in no area: the area that is not there is told too.
    qxtest::WriteFile(h.host.db(), qxtest::DatabaseBytes(kHed, {Record("GONE.ZIP", 1, "05/01/1993")}));
    const qxtest::DbResult run = h.Run({"top", "--format", "json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "qxdb: " + h.host.dir.File("none") + ": no description: " +
                           qxtest::MissingReason(h.host.dir.File("none")) + "\n");
}

// The cp437 page is qxranks' bulletin byte for byte, and takes no
// description: asked for one, nothing is read or written.
TEST(QxdbDescribe, TheBulletinTakesNone) {
    const DescribedHost h;
    const qxtest::DbResult plain = h.host.Run({"top", "--format", "cp437"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, RenderPage(Format::Cp437, BuildPage(qxtest::Filled({Record("CHESS.ZIP", 117, "05/04/1993"),
                                                                              Record("EDITOR.ZIP", 42, "05/05/1993"),
                                                                              Record("DOOM.ZIP", 10, "05/06/1993")}),
                                                             kHed, "")));
    const std::string page = h.host.dir.File("BULL.TXT");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"top", "--format", "cp437"},
          std::vector<std::string>{"top", "--format=cp437", "--publish", "--output", page}}) {
        const qxtest::DbResult run = h.Run(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qxdb: --describe cannot be combined with --format cp437, the bulletin of qxranks\n"
                           "Try 'qxdb --help' for more information.\n");
    }
    EXPECT_FALSE(qxtest::FileExists(page));
    EXPECT_EQ(qxtest::ReadFile(h.host.db()), h.db_bytes);
}

TEST(QxdbDescribe, ATemplatePublishedWithTheDescriptions) {
    const DescribedHost h;
    const std::string art = h.host.dir.File("top.tpl");
    qxtest::WriteFile(art, "@ROWS@\r\n@NAME:12@ @DESC:20@ @MORE:8@\r\n@END@\r\n@DESC01@|@MORE03:4@|\r\n");
    const std::string page = h.host.dir.File("BULL.TXT");
    const qxtest::DbResult run = h.Run({"top", "--template", art, "--publish", "--output", page});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(h.Note()), std::string::npos) << run.err;
    EXPECT_EQ(qxtest::ReadFile(page),
              "CHESS.ZIP    Chess from the list  for two \r\n"
              "EDITOR.ZIP   An editor & more             \r\n"
              "DOOM.ZIP                                  \r\n"
              "Chess fr|    |\r\n");  // as wide as its placeholder
    EXPECT_EQ(qxtest::ReadFile(h.host.db())[28], 'n');
}

TEST(QxdbDescribe, TheReportShowsThemUnderEachName) {
    const DescribedHost h;
    const std::string history = h.host.dir.File("history");
    ASSERT_TRUE(qxtest::MakeDir(history));
    qxtest::WriteFile(JoinPath(history, "GT_DWNLD-1993-05-01.DBS"), h.db_bytes);
    const std::string out = h.host.dir.File("report.html");
    const qxtest::DbResult run = h.Run({"report", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each file described on every table it is on, and told of once.
    EXPECT_NE(run.err.find(h.Note()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(h.Note()), run.err.rfind(h.Note()));
    const std::string report = qxtest::ReadFile(out);
    const std::string chess = "<td style=\"white-space: pre\">CHESS.ZIP<br><span class=\"desc\">Chess from the list<br>for two</span></td>";
    std::size_t found = 0;
    for (std::size_t at = 0; (at = report.find(chess, at)) != std::string::npos; at++)
        found++;
    EXPECT_EQ(found, 1u) << report;  // all time; the periods list no download of it
    EXPECT_NE(report.find("<td style=\"white-space: pre\">EDITOR.ZIP<br><span class=\"desc\">An editor &amp; more</span></td>"),
              std::string::npos);
    EXPECT_NE(report.find("<td style=\"white-space: pre\">DOOM.ZIP</td>"), std::string::npos);
}

// Each call of a published page with descriptions failing in turn: a
// failure of what describes the files is told and the page published
// without it; any other leaves the database's flag as it was, or the page
// in place with its message.
TEST(QxdbDescribe, EveryCallFailingInTurn) {
    const auto run = [](qx::Env& sys, const DescribedHost& h, const std::string& page) {
        std::ostringstream out, err;
        const int status = qx::RunDb({{sys, h.host.dir.path().c_str(), qxtest::kDbToday, out}, err},
                                     {"top", "--format", "json", "--publish", "--output", page, "--describe", h.area});
        return qxtest::DbResult{status, out.str(), err.str()};
    };
    qxtest::FaultEnv counted;
    {
        const DescribedHost h;
        ASSERT_EQ(run(counted, h, h.host.dir.File("TOP.JSON")).status, 0);
    }
    int faults = 0;
    for (int k = 0; k < qxtest::kCallKinds; k++) {
        const auto kind = static_cast<qxtest::Call>(k);
        for (int n = 1; n <= counted.calls(kind); n++) {
            SCOPED_TRACE(std::string(qxtest::CallName(kind)) + " #" + std::to_string(n));
            const DescribedHost h;
            const std::string page = h.host.dir.File("TOP.JSON");
            qxtest::FaultEnv env;
            env.FailAt(kind, n);
            const qxtest::DbResult result = run(env, h, page);
            ASSERT_TRUE(env.faulted());
            faults++;
            const bool describing = env.fault_path().starts_with(h.area + qx::JoinPath("", ""));
            const char flag = qxtest::ReadFile(h.host.db())[28];
            // A file read to its end whose close fails has given what it
            // holds.
            if (describing && kind == qxtest::Call::Close) {
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_EQ(flag, 'n');
            } else if (describing) {
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_NE(result.err.find("qxdb: " + env.fault_path() + ": no description: "), std::string::npos)
                    << result.err;
                EXPECT_EQ(flag, 'n');
                EXPECT_TRUE(qxtest::FileExists(page));
            } else if (result.status == 0) {
                EXPECT_EQ(flag, 'n');
                EXPECT_NE(qxtest::ReadFile(page).find("Chess from the list"), std::string::npos);
            } else {
                EXPECT_EQ(result.status, 2) << result.err;
                EXPECT_TRUE(result.err.starts_with("qxdb: ")) << result.err;
                EXPECT_TRUE(flag == 'y' || result.err.find("cannot mark as published") != std::string::npos)
                    << result.err;
            }
        }
    }
    EXPECT_GT(faults, 20);
}
