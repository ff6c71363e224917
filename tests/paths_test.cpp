// The path functions against the paths written out: one table for POSIX,
// one for Windows, where the backslash, the forward slash, drives and
// network shares all mean something.
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "platform.h"
#include "testutil.h"

namespace {

// One path and the two parts expected from it. A path that ends in a separator has an empty base,
// and one without a directory part has "." as its dir.
struct SplitCase {
    const char* path;
    const char* dir;   // DirName
    const char* base;  // BaseName
};

// Separators between dir and base are dropped as a run, so "/srv/bbs//" gives "/srv/bbs"; a root
// keeps one, so "//" gives "/".
const SplitCase kPosixSplits[] = {
    {"/srv/bbs/GT_DWNLD.DBS", "/srv/bbs", "GT_DWNLD.DBS"},
    {"bbs/GT_DWNLD.DBS", "bbs", "GT_DWNLD.DBS"},
    {"GT_DWNLD.DBS", ".", "GT_DWNLD.DBS"},
    {"/GT_DWNLD.DBS", "/", "GT_DWNLD.DBS"},
    {"/", "/", ""},
    {"//", "/", ""},
    {"bbs/", "bbs", ""},
    {"/srv/bbs//", "/srv/bbs", ""},
    {"bbs//GT_DWNLD.DBS", "bbs", "GT_DWNLD.DBS"},
    {"//GT_DWNLD.DBS", "/", "GT_DWNLD.DBS"},
    {"", ".", ""},
    // Backslashes and colons are bytes of a name here.
    {R"(C:\BBS\GT_DWNLD.DBS)", ".", R"(C:\BBS\GT_DWNLD.DBS)"},
    {"C:X", ".", "C:X"},
    {R"(C:\X)", ".", R"(C:\X)"},
    {R"(C:\)", ".", R"(C:\)"},
    {R"(\\server\share\X)", ".", R"(\\server\share\X)"},
    {"//server/share/X", "//server/share", "X"},
    {R"(bbs\x/GT)", R"(bbs\x)", "GT"},
};

// "C:X" names a file in the drive's current directory, so its dir is "C:." and not "C:", which
// JoinPath would turn into the root path "C:\X". A drive's or share's root keeps its final
// separator: "C:\X" gives "C:\", but "C:\BBS\X" would give "C:\BBS".
const SplitCase kWindowsSplits[] = {
    {R"(C:\BBS\GT_DWNLD.DBS)", R"(C:\BBS)", "GT_DWNLD.DBS"},
    {R"(C:\BBS\NODE2\GT_DWNLD.DBS)", R"(C:\BBS\NODE2)", "GT_DWNLD.DBS"},
    {"C:X", "C:.", "X"},
    {R"(C:BBS\X)", "C:BBS", "X"},
    {"C:", "C:.", ""},
    {R"(C:\X)", R"(C:\)", "X"},
    {R"(C:\)", R"(C:\)", ""},
    {R"(C:\\X)", R"(C:\)", "X"},
    {R"(\X)", R"(\)", "X"},
    {R"(\)", R"(\)", ""},
    {R"(\\server\share\X)", R"(\\server\share\)", "X"},
    {R"(\\server\share\BBS\X)", R"(\\server\share\BBS)", "X"},
    {R"(\\server\share\)", R"(\\server\share\)", ""},
    {R"(\\server\share)", R"(\\server\share)", ""},
    {R"(C:\BBS\)", R"(C:\BBS)", ""},
    {R"(BBS\\)", "BBS", ""},
    {R"(C:\BBS\\GT_DWNLD.DBS)", R"(C:\BBS)", "GT_DWNLD.DBS"},
    // The forward slash is a separator too.
    {"C:/BBS/GT_DWNLD.DBS", "C:/BBS", "GT_DWNLD.DBS"},
    {"C:/X", "C:/", "X"},
    {"/X", "/", "X"},
    {"//server/share/X", "//server/share/", "X"},
    {R"(D.X/NODE2\GT_DWNLD.DBS)", "D.X/NODE2", "GT_DWNLD.DBS"},
    {"GT_DWNLD.DBS", ".", "GT_DWNLD.DBS"},
    {"", ".", ""},
};

// The inputs of one join and the exact text expected, with nothing normalized.
struct JoinCase {
    const char* dir;
    const char* name;
    const char* path;
};

// One slash goes in between even when dir already ends in one, so "bbs/" and "X" give "bbs//X".
const JoinCase kPosixJoins[] = {
    {"/srv/bbs", "GT_DWNLD.DBS", "/srv/bbs/GT_DWNLD.DBS"},
    {"bbs", "GT_DWNLD.DBS", "bbs/GT_DWNLD.DBS"},
    {"", "GT_DWNLD.DBS", "/GT_DWNLD.DBS"},  // dir as it stands: the root
    {"bbs/", "X", "bbs//X"},
    {R"(C:\BBS)", "X", R"(C:\BBS/X)"},
};

// The added separator is a backslash even after a dir written with forward slashes. The doubled
// one in "C:\\X" does no harm to a later split, which gives "C:\" and "X" again.
const JoinCase kWindowsJoins[] = {
    {R"(C:\BBS)", "GT_DWNLD.DBS", R"(C:\BBS\GT_DWNLD.DBS)"},
    {"C:/BBS", "X", R"(C:/BBS\X)"},
    {"C:", "X", R"(C:\X)"},
    {"C:.", "X", R"(C:.\X)"},
    {"", "GT_DWNLD.DBS", R"(\GT_DWNLD.DBS)"},  // dir as it stands: the root
    {R"(\\server\share)", "X", R"(\\server\share\X)"},
    {R"(C:\)", "X", R"(C:\\X)"},
};

// Both tables compile on every system and the choice is made at run time. The span carries the
// length, which differs between them, and stays valid because the arrays have static storage.
std::span<const SplitCase> Splits() {
    if (qxtest::IsPosix())
        return kPosixSplits;
    return kWindowsSplits;
}

std::span<const JoinCase> Joins() {
    if (qxtest::IsPosix())
        return kPosixJoins;
    return kWindowsJoins;
}

}  // namespace

// The path is printed on failure, since the loop goes on to the remaining rows.
TEST(Paths, DirNameAndBaseName) {
    for (const SplitCase& c : Splits()) {
        EXPECT_EQ(qx::DirName(c.path), c.dir) << c.path;
        EXPECT_EQ(qx::BaseName(c.path), c.base) << c.path;
    }
}

TEST(Paths, JoinPath) {
    for (const JoinCase& c : Joins())
        EXPECT_EQ(qx::JoinPath(c.dir, c.name), c.path) << c.dir << " + " << c.name;
}


// A log's pattern against the names of its directory: '*' and '?' as a
// shell takes them, the letters as the system compares names.
TEST(Paths, MatchFileName) {
    const struct {
        const char* pattern;
        const char* name;
        bool posix;    // whether it matches on POSIX
        bool windows;  // and on Windows
    } cases[] = {
        {"*.LOG", "010427.LOG", true, true},
        {"*.LOG", "010427.log", false, true},
        {"node?.log", "node1.log", true, true},
        {"node?.log", "node12.log", false, false},
        {"node*.log", "node12.log", true, true},
        {"*", "", true, true},
        {"", "x", false, false},
        {"a*b*c", "aXbYbZc", true, true},
        {"a*b*c", "aXbYbZ", false, false},
        {"GT_XMIT.LST*", "GT_XMIT.LST.20270104-043000", true, true},
        {"*.log", ".log", true, true},
        {"\xC9*", "\xE9X", false, false},  // only ASCII letters are folded
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::MatchFileName(c.pattern, c.name), qxtest::IsPosix() ? c.posix : c.windows)
            << c.pattern << " " << c.name;
}
