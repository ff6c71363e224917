// The in-memory Env held to the system's: the same calls on the same tree
// give the same answers, in the system's words, and each program's run
// leaves the same files and says the same; and what only the in-memory Env
// has (special files that keep what is written, locks that never wait, its
// surroundings) does what it says.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "counting.h"
#include "dbrun.h"
#include "memenv.h"
#include "merging.h"
#include "ranking.h"
#include "testutil.h"

using qx::OpenMode;
using qxtest::MemEnv;
using qxtest::Record;
using qxtest::XmitText;

namespace {

const qx::CivilDate kToday{1993, 5, 6};

std::string Said(const qx::Status& status) {
    static const char* const codes[] = {"ok", "missing", "exists", "not regular", "gone", "busy", "failed"};
    std::string said = codes[static_cast<int>(status.code())];
    if (!status.ok())
        said += ": " + status.reason();
    return said;
}

// The bytes of the file at path read through env, or why not.
std::string Contents(qx::Env& env, const std::string& path, OpenMode mode = OpenMode::Read) {
    qx::File file;
    qx::Status status = qx::OpenFile(env, path, mode, file);
    std::string bytes;
    if (status.ok())
        status = qx::ReadAll(file, bytes);
    return status.ok() ? "[" + bytes + "]" : Said(status);
}

qx::Status Put(qx::Env& env, const std::string& path, const std::string& bytes) {
    qx::File file;
    qx::Status status = qx::OpenFile(env, path, OpenMode::Truncate, file);
    if (status.ok())
        status = file.Write(bytes);
    return status;
}

// Every name under dir, a directory's as "name/", with a regular file's
// bytes, as env shows them.
using Tree = std::map<std::string, std::string>;

void AddTree(qx::Env& env, const std::string& dir, const std::string& prefix, Tree& tree) {
    std::vector<std::string> names;
    EXPECT_TRUE(env.ListDir(dir, names).ok()) << dir;
    for (const std::string& name : names) {
        const std::string path = qx::JoinPath(dir, name);
        qx::FileInfo info;
        if (!env.Stat(path, info).ok()) {
            tree[prefix + name] = "(names nothing)";
        } else if (info.regular) {
            tree[prefix + name] = Contents(env, path);
        } else if (std::vector<std::string> inside; env.ListDir(path, inside).ok()) {
            tree[prefix + name + "/"] = "";
            AddTree(env, path, prefix + name + "/", tree);
        } else {
            tree[prefix + name] = "(special)";
        }
    }
}

Tree Snap(qx::Env& env, const std::string& dir) {
    Tree tree;
    AddTree(env, dir, "", tree);
    return tree;
}

// One run of a script: the Env, the directory it works in, and the handles
// and ids its steps keep for the later ones.
struct Session {
    qx::Env& env;
    std::string base;
    std::map<std::string, qx::Handle> handles;

    std::string P(const std::string& rel) const { return qx::JoinPath(base, rel); }

    std::string Open(const std::string& name, const std::string& rel, OpenMode mode) {
        qx::Handle handle = qx::kNoHandle;
        const qx::Status status = env.Open(P(rel), mode, handle);
        if (status.ok())
            handles[name] = handle;
        return Said(status);
    }
    // A handle's call, or "no handle" when its open failed.
    std::string Write(const std::string& name, std::string_view data) {
        return handles.count(name) ? Said(env.Write(handles[name], data)) : "no handle";
    }
    std::string Seek(const std::string& name, std::uint64_t offset) {
        return handles.count(name) ? Said(env.Seek(handles[name], offset)) : "no handle";
    }
    std::string Lock(const std::string& name) {
        return handles.count(name) ? Said(env.Lock(handles[name], {0})) : "no handle";
    }
    std::string Identify(const std::string& name) {
        qx::FileInfo info;
        if (!handles.count(name))
            return "no handle";
        const qx::Status status = env.Identify(handles[name], info);
        return status.ok() ? (info.regular ? "regular " : "not regular ") + std::to_string(info.size) : Said(status);
    }
    std::string Read(const std::string& name) {
        if (!handles.count(name))
            return "no handle";
        std::string bytes;
        char buf[5];  // small, so that a read from the middle is tried too
        for (;;) {
            std::size_t got = 0;
            const qx::Status status = env.Read(handles.at(name), buf, sizeof buf, got);
            if (!status.ok())
                return Said(status);
            if (got == 0)
                return "[" + bytes + "]";
            bytes.append(buf, got);
        }
    }
    std::string Close(const std::string& name) {
        if (!handles.count(name))
            return "no handle";
        const qx::Status status = env.Close(handles.at(name));
        handles.erase(name);
        return Said(status);
    }
    std::string Info(const std::string& rel) {
        qx::FileInfo info;
        const qx::Status status = env.Stat(P(rel), info);
        return status.ok() ? (info.regular ? "regular " + std::to_string(info.size) : "not regular") : Said(status);
    }
    std::string Rename(const std::string& from, const std::string& to) { return Said(env.Rename(P(from), P(to))); }
    std::string Link(const std::string& from, const std::string& to) { return Said(env.Link(P(from), P(to))); }
    std::string Remove(const std::string& rel) { return Said(env.Remove(P(rel))); }
    std::string SameFile(const std::string& a, const std::string& b) {
        qx::FileInfo x, y;
        const qx::Status status = env.Stat(P(a), x);
        if (!status.ok())
            return Said(status);
        return env.Stat(P(b), y).ok() && x.id == y.id ? "same" : "other";
    }
    std::string Resolved(const std::string& rel) {
        std::string target;
        const qx::Status status = env.ResolveLinks(P(rel), target);
        if (!status.ok())
            return Said(status);
        return target.starts_with(base) ? "<base>" + target.substr(base.size()) : target;
    }
    std::string List(const std::string& rel) {
        std::vector<std::string> names;
        const qx::Status status = env.ListDir(P(rel), names);
        std::sort(names.begin(), names.end());
        std::string said = Said(status);
        for (const std::string& name : names)
            said += " " + name;
        return said;
    }
};

// The parts in order (the operands of + have none).
std::string Seq(std::initializer_list<std::string> parts) {
    std::string said;
    for (const std::string& part : parts)
        said += (said.empty() ? "" : " | ") + part;
    return said;
}

struct Step {
    const char* what;
    std::function<std::string(Session&)> run;
};

// The tree every script starts from: a directory with a file, files, links
// (to a file, to nothing, to the directory, a chain, one relative to its own
// directory, two that point at each other) and a device.
void MakeTreeOnDisk(const std::string& base) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(qxtest::MakeDir(qx::JoinPath(base, "d")));
    qxtest::WriteFile(qx::JoinPath(base, "d/f"), "hello");
    qxtest::WriteFile(qx::JoinPath(base, "a"), "old");
    qxtest::WriteFile(qx::JoinPath(base, "b"), "new");
    for (const auto& [link, target] : std::vector<std::pair<const char*, const char*>>{
             {"la", "a"}, {"dang", "nothing"}, {"ld", "d"}, {"l2", "la"}, {"d/dl", "../a"}, {"loop1", "loop2"},
             {"loop2", "loop1"}})
        fs::create_symlink(target, qx::JoinPath(base, link));
    ASSERT_TRUE(qxtest::MakeNullDevice(qx::JoinPath(base, "dev")));
}

void MakeTreeInMemory(MemEnv& env, const std::string& base) {
    ASSERT_TRUE(env.MakeDirs(qx::JoinPath(base, "d")).ok());
    ASSERT_TRUE(env.WriteFile(qx::JoinPath(base, "d/f"), "hello").ok());
    ASSERT_TRUE(env.WriteFile(qx::JoinPath(base, "a"), "old").ok());
    ASSERT_TRUE(env.WriteFile(qx::JoinPath(base, "b"), "new").ok());
    for (const auto& [link, target] : std::vector<std::pair<const char*, const char*>>{
             {"la", "a"}, {"dang", "nothing"}, {"ld", "d"}, {"l2", "la"}, {"d/dl", "../a"}, {"loop1", "loop2"},
             {"loop2", "loop1"}})
        ASSERT_TRUE(env.MakeLink(qx::JoinPath(base, link), target).ok());
    ASSERT_TRUE(env.MakeSpecial(qx::JoinPath(base, "dev")).ok());
}

const std::vector<Step>& Script() {
    using S = Session;
    static const std::vector<Step> steps = {
        // What each mode opens.
        {"read a missing file", [](S& s) { return s.Open("x", "nothing", OpenMode::Read); }},
        {"read a directory", [](S& s) { return s.Open("x", "d", OpenMode::Read); }},
        {"read a device", [](S& s) { return s.Open("x", "dev", OpenMode::Read); }},
        {"update a device", [](S& s) { return s.Open("x", "dev", OpenMode::Update); }},
        {"update a directory", [](S& s) { return s.Open("x", "d", OpenMode::Update); }},
        {"truncate a directory", [](S& s) { return s.Open("x", "d", OpenMode::Truncate); }},
        {"create over a file", [](S& s) { return s.Open("x", "a", OpenMode::CreateNew); }},
        {"create in a missing directory", [](S& s) { return s.Open("x", "nodir/x", OpenMode::CreateNew); }},
        {"create under a file", [](S& s) { return s.Open("x", "a/x", OpenMode::CreateNew); }},
        {"read under a file", [](S& s) { return s.Open("x", "a/x", OpenMode::Read); }},
        {"truncate in a missing directory", [](S& s) { return s.Open("x", "nodir/x", OpenMode::Truncate); }},
        {"read a link loop", [](S& s) { return s.Open("x", "loop1", OpenMode::Read); }},
        {"read any: a device",
         [](S& s) { return Seq({s.Open("dev", "dev", OpenMode::ReadAny), s.Read("dev"), s.Close("dev")}); }},
        {"truncate: a device",
         [](S& s) { return Seq({s.Open("dev", "dev", OpenMode::Truncate), s.Write("dev", "page"), s.Close("dev")}); }},
        // Links and dots on the way.
        {"read through a link", [](S& s) { return Contents(s.env, s.P("la")); }},
        {"read through a chain", [](S& s) { return Contents(s.env, s.P("l2")); }},
        {"read through a linked directory", [](S& s) { return Contents(s.env, s.P("ld/f")); }},
        {"read a link relative to its directory", [](S& s) { return Contents(s.env, s.P("d/dl")); }},
        {"read past a dot-dot", [](S& s) { return Contents(s.env, s.P("d/../a")); }},
        {"dot-dot of a linked directory", [](S& s) { return Contents(s.env, s.P("ld/../a")); }},
        {"read any: a file", [](S& s) { return Contents(s.env, s.P("a"), OpenMode::ReadAny); }},
        {"stat a file", [](S& s) { return s.Info("a"); }},
        {"stat a directory", [](S& s) { return s.Info("d/"); }},
        {"stat a device", [](S& s) { return s.Info("dev"); }},
        {"stat a link to nothing", [](S& s) { return s.Info("dang"); }},
        {"stat a link loop", [](S& s) { return s.Info("loop2"); }},
        {"a link is its file", [](S& s) { return Seq({s.SameFile("la", "a"), s.SameFile("l2", "a")}); }},
        {"two files are two", [](S& s) { return s.SameFile("a", "b"); }},
        {"resolve a chain", [](S& s) { return s.Resolved("l2"); }},
        {"resolve a link to nothing", [](S& s) { return s.Resolved("dang"); }},
        {"resolve nothing", [](S& s) { return s.Resolved("nothing"); }},
        {"resolve a relative link", [](S& s) { return s.Resolved("d/dl"); }},
        {"resolve a file", [](S& s) { return s.Resolved("a"); }},
        {"resolve a loop", [](S& s) { return s.Resolved("loop1"); }},
        // Replacing, second names, removing.
        {"rename over a file held open",
         [](S& s) {
             return Seq({s.Open("old", "a", OpenMode::Read), s.Rename("b", "a"), s.Read("old"), s.Close("old"),
                         Contents(s.env, s.P("a")), s.Info("b")});
         }},
        {"a second name", [](S& s) { return Seq({s.Link("a", "a2"), s.SameFile("a", "a2")}); }},
        {"a second name over a name", [](S& s) { return Seq({s.Link("b2", "a2"), s.Link("a", "a2")}); }},
        {"a second name of a directory", [](S& s) { return s.Link("d", "d2"); }},
        {"a second name of a link", [](S& s) { return Seq({s.Link("dang", "dang2"), s.Info("dang2")}); }},
        {"rename a file over a directory", [](S& s) { return s.Rename("a", "d"); }},
        {"rename a directory over a file", [](S& s) { return s.Rename("d", "a"); }},
        {"rename nothing", [](S& s) { return s.Rename("nothing", "x"); }},
        {"rename into a missing directory", [](S& s) { return s.Rename("a", "nodir/a"); }},
        {"rename a name over its second", [](S& s) { return Seq({s.Rename("a2", "a"), s.List("")}); }},
        {"rename a link, not its file",
         [](S& s) { return Seq({s.Rename("la", "lb"), s.SameFile("lb", "a"), s.Info("la")}); }},
        {"rename a directory",
         [](S& s) { return Seq({s.Rename("d", "e"), Contents(s.env, s.P("e/dl")), s.Rename("e", "d")}); }},
        {"rename a directory into itself", [](S& s) { return s.Rename("d", "d/in"); }},
        {"remove a directory", [](S& s) { return s.Remove("d"); }},
        {"remove nothing", [](S& s) { return s.Remove("nothing"); }},
        {"remove a link, not its file", [](S& s) { return Seq({s.Remove("lb"), s.Info("a")}); }},
        {"remove a file held open",
         [](S& s) {
             return Seq({s.Open("h", "a2", OpenMode::Read), s.Remove("a2"), s.Info("a2"), s.Read("h"), s.Close("h")});
         }},
        // Directories.
        {"list a file", [](S& s) { return s.List("a"); }},
        {"list nothing", [](S& s) { return s.List("nothing"); }},
        {"list through a link", [](S& s) { return s.List("ld"); }},
        {"make a directory over one", [](S& s) { return Said(s.env.MakeDir(s.P("d"))); }},
        {"make a directory over a file", [](S& s) { return Said(s.env.MakeDir(s.P("a"))); }},
        {"make a directory over a link to nothing", [](S& s) { return Said(s.env.MakeDir(s.P("dang"))); }},
        {"make a directory in a missing one", [](S& s) { return Said(s.env.MakeDir(s.P("nodir/x"))); }},
        {"make a directory", [](S& s) { return Seq({Said(s.env.MakeDir(s.P("e/"))), s.List("e")}); }},
        {"flush directories",
         [](S& s) {
             return Seq({Said(s.env.SyncDir(s.P("d"))), Said(s.env.SyncDir(s.P("nothing"))),
                         Said(s.env.SyncDir(s.P("a")))});
         }},
        // Handles.
        {"write, past the end, and read back",
         [](S& s) {
             return Seq({s.Open("c", "c", OpenMode::CreatePrivate), s.Write("c", "abc"), s.Seek("c", 6),
                         s.Write("c", "x"), s.Seek("c", 1), s.Read("c"), s.Identify("c"), Said(s.env.Sync(s.handles["c"])),
                         s.Info("c"), s.Close("c")});
         }},
        {"truncate, then read the handle",
         [](S& s) {
             return Seq({s.Open("t", "c", OpenMode::Truncate), s.Info("c"), s.Read("t"), s.Write("t", "z"),
                         s.Close("t"), Contents(s.env, s.P("c"))});
         }},
        {"write a handle for reading",
         [](S& s) { return Seq({s.Open("r", "c", OpenMode::Read), s.Write("r", "no"), s.Close("r")}); }},
        {"update in place",
         [](S& s) {
             return Seq({s.Open("u", "c", OpenMode::Update), s.Write("u", "y"), s.Read("u"), s.Close("u"),
                         Contents(s.env, s.P("c"))});
         }},
        {"a lock held through another handle",
         [](S& s) {
             return Seq({s.Open("l1", "c", OpenMode::Update), s.Open("l2", "c", OpenMode::Read), s.Lock("l1"),
                         s.Lock("l1"), s.Lock("l2"), s.Close("l1"), s.Lock("l2"), s.Close("l2")});
         }},
        {"a lock goes with a second name",
         [](S& s) {
             return Seq({s.Link("c", "c2"), s.Open("l1", "c", OpenMode::Update), s.Open("l2", "c2", OpenMode::Update),
                         s.Lock("l1"), s.Lock("l2"), s.Close("l1"), s.Close("l2")});
         }},
        {"close a handle never opened", [](S& s) { return Said(s.env.Close(1 << 20)); }},
        {"the tree at the end", [](S& s) { return Seq({s.List(""), s.List("d")}); }},
    };
    return steps;
}

}  // namespace

TEST(MemEnv, AnswersAsTheSystemDoes) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "held to the POSIX Env";
    qxtest::TempDir disk;
    MakeTreeOnDisk(disk.path());
    MemEnv memory;
    MakeTreeInMemory(memory, disk.path());
    Session on_disk{qx::DefaultEnv(), disk.path(), {}}, in_memory{memory, disk.path(), {}};
    for (const Step& step : Script())
        EXPECT_EQ(step.run(in_memory), step.run(on_disk)) << step.what;
    EXPECT_EQ(Snap(memory, disk.path()), Snap(qx::DefaultEnv(), disk.path()));
    EXPECT_EQ(memory.open_handles(), 0u);
}

namespace {

std::string SmallDatabase(char update) {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 12, 3, update),
                                 {Record("CHESS.ZIP", 9, "05/01/1993"), Record("GO.ZIP", 3, "04/20/1993")});
}

// A program's run on a host made in dir.
struct Program {
    const char* what;
    std::function<void(qx::Env& env, const std::string& dir)> setup;
    std::function<int(qx::Env& env, const std::string& dir, std::ostream& out)> run;
};

void MakeHost(qx::Env& env, const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) {
        if (name.ends_with("/"))
            ASSERT_TRUE(env.MakeDir(qx::JoinPath(dir, name.substr(0, name.size() - 1))).ok()) << name;
        else
            ASSERT_TRUE(Put(env, qx::JoinPath(dir, name), bytes).ok()) << name;
    }
}

int Qxdb(qx::Env& env, const std::string& dir, std::ostream& out, const std::vector<std::string>& argv) {
    std::ostringstream results;
    const int status = qx::RunDb({{env, dir.c_str(), kToday, results}, out}, argv);
    out << results.str();
    return status;
}

const std::vector<Program>& Programs() {
    static const std::vector<Program> programs = {
        {"the counter into a database",
         [](qx::Env& env, const std::string& dir) {
             MakeHost(env, dir, {{"GT_XMIT.LST", XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n" +
                                                     XmitText('0', '1', "C:\\CD\\NEW.ZIP") + "\r\n"},
                                 {"GT_DWNLD.DBS", SmallDatabase('n')}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) { return qx::RunCount({env, dir.c_str(), kToday, out}); }},
        {"the counter making the database",
         [](qx::Env& env, const std::string& dir) {
             MakeHost(env, dir, {{"GT_XMIT.LST", XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n"}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) { return qx::RunCount({env, dir.c_str(), kToday, out}); }},
        {"the merger",
         [](qx::Env& env, const std::string& dir) {
             MakeHost(env, dir, {{"n1/", ""}, {"n2/", ""}, {"n1/GT_DWNLD.DBS", SmallDatabase('y')},
                                 {"n2/GT_DWNLD.DBS", SmallDatabase('n')},
                                 {"GT_DWNLD.LST", qx::JoinPath(dir, "n1") + "\r\n" + qx::JoinPath(dir, "n2") + "\r\n" +
                                                      qx::JoinPath(dir, "gone") + "\r\n"}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) { return qx::RunMerge({env, dir.c_str(), kToday, out}); }},
        {"the bulletin maker",
         [](qx::Env& env, const std::string& dir) {
             MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('y')}, {"BULL.TXT", "the old page\r\n"}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             return qx::RunRanks({env, dir.c_str(), kToday, out}, {qx::JoinPath(dir, "BULL.TXT"), "n:THE BOARD"});
         }},
        {"the bulletin maker refusing the database as its page",
         [](qx::Env& env, const std::string& dir) { MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('y')}}); },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             return qx::RunRanks({env, dir.c_str(), kToday, out}, {qx::JoinPath(dir, "GT_DWNLD.DBS")});
         }},
        {"qxdb set with a backup",
         [](qx::Env& env, const std::string& dir) { MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('n')}}); },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             return Qxdb(env, dir, out, {"set", "GO.ZIP", "+4", "--backup"});
         }},
        {"qxdb import",
         [](qx::Env& env, const std::string& dir) {
             MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('n')},
                                 {"in.csv", "name,count,last_download\r\nA.ZIP,4,1993-05-01\r\nB.ZIP,2,1993-05-02\r\n"}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             return Qxdb(env, dir, out, {"import", qx::JoinPath(dir, "in.csv")});
         }},
        {"qxdb top into a page",
         [](qx::Env& env, const std::string& dir) { MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('y')}}); },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             return Qxdb(env, dir, out, {"top", "--format", "utf8", "--output", qx::JoinPath(dir, "TOP.TXT")});
         }},
        {"qxdb snapshot and history",
         [](qx::Env& env, const std::string& dir) { MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('n')}}); },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             const int status = Qxdb(env, dir, out, {"snapshot"});
             return status * 10 + Qxdb(env, dir, out, {"history"});
         }},
    };
    return programs;
}

}  // namespace

TEST(MemEnv, ProgramsRunAsOnDisk) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "held to the POSIX Env";
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.what);
        qxtest::TempDir disk;
        program.setup(qx::DefaultEnv(), disk.path());
        MemEnv memory;
        ASSERT_TRUE(memory.MakeDirs(disk.path()).ok());
        program.setup(memory, disk.path());
        ASSERT_EQ(Snap(memory, disk.path()), Snap(qx::DefaultEnv(), disk.path()));

        std::ostringstream disk_out, memory_out;
        const int on_disk = program.run(qx::DefaultEnv(), disk.path(), disk_out);
        const int in_memory = program.run(memory, disk.path(), memory_out);
        EXPECT_EQ(in_memory, on_disk);
        EXPECT_EQ(memory_out.str(), disk_out.str());
        EXPECT_EQ(Snap(memory, disk.path()), Snap(qx::DefaultEnv(), disk.path()));
        EXPECT_EQ(memory.open_handles(), 0u);
    }
}

TEST(MemEnv, IdsOutliveRenamesAndAreNeverUsedAgain) {
    MemEnv env;
    ASSERT_TRUE(env.WriteFile("a", "1").ok());
    qx::FileInfo first, renamed, next;
    ASSERT_TRUE(env.Stat("a", first).ok());
    ASSERT_TRUE(env.Rename("a", "b").ok());
    ASSERT_TRUE(env.Stat("b", renamed).ok());
    EXPECT_EQ(renamed.id, first.id);
    ASSERT_TRUE(env.Remove("b").ok());
    ASSERT_TRUE(env.WriteFile("b", "2").ok());
    ASSERT_TRUE(env.Stat("b", next).ok());
    EXPECT_NE(next.id, first.id);
    EXPECT_NE(next.id, qx::FileId{});  // the id of a device that has none
}

TEST(MemEnv, ACopyIsAFileSystemOfItsOwn) {
    MemEnv fixture;
    ASSERT_TRUE(fixture.MakeDirs("/host/n1").ok());
    ASSERT_TRUE(fixture.WriteFile("/host/n1/db", "old").ok());
    ASSERT_TRUE(fixture.Link("/host/n1/db", "/host/second").ok());
    ASSERT_TRUE(fixture.MakeLink("/host/up", "n1/..").ok());
    ASSERT_TRUE(fixture.ChangeDir("/host/n1").ok());
    fixture.SetEnvVar("GTPATH", "/host");
    qx::Handle open = qx::kNoHandle;
    ASSERT_TRUE(fixture.Open("db", OpenMode::Read, open).ok());

    MemEnv copy;
    copy.CopyFrom(fixture);
    EXPECT_EQ(Snap(copy, "/"), Snap(fixture, "/"));
    EXPECT_EQ(copy.open_handles(), 0u);
    EXPECT_STREQ(copy.GetEnvVar("GTPATH"), "/host");
    qx::FileInfo a, b, c;
    ASSERT_TRUE(fixture.Stat("/host/second", a).ok());
    ASSERT_TRUE(copy.Stat("/host/second", b).ok());
    ASSERT_TRUE(copy.Stat("db", c).ok());  // from the working directory
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(c.id, b.id);  // two names of one file stay one file

    ASSERT_TRUE(copy.WriteFile("/host/second", "new").ok());
    EXPECT_EQ(copy.ReadFile("/host/n1/db"), "new");
    EXPECT_EQ(fixture.ReadFile("/host/n1/db"), "old");
    EXPECT_EQ(copy.ReadFile("../up/n1/db"), "new");  // the directories' parents are the copy's
    ASSERT_TRUE(copy.Remove("/host/second").ok());
    EXPECT_EQ(fixture.ReadFile("/host/second"), "old");
    EXPECT_TRUE(fixture.Close(open).ok());
}

TEST(MemEnv, LocksNeverWait) {
    MemEnv env;
    ASSERT_TRUE(env.WriteFile("db", "x").ok());
    qx::File holder, waiter;
    ASSERT_TRUE(qx::OpenFile(env, "db", OpenMode::Update, holder).ok());
    ASSERT_TRUE(qx::OpenFile(env, "db", OpenMode::Update, waiter).ok());
    ASSERT_TRUE(holder.Lock().ok());
    for (qx::LockWait wait : {qx::LockWait{}, qx::LockWait{0}, qx::LockWait{60000}})
        EXPECT_TRUE(waiter.Lock(wait).Is(qx::Status::Code::Busy)) << wait.ms;
    ASSERT_TRUE(holder.Close().ok());
    EXPECT_TRUE(waiter.Lock().ok());
}

TEST(MemEnv, SpecialFilesAreStreams) {
    MemEnv env;
    ASSERT_TRUE(env.MakeSpecial("/fifo", "line 1\nline 2\n").ok());
    EXPECT_EQ(Contents(env, "/fifo"), "not regular: not a regular file");
    EXPECT_EQ(Contents(env, "/fifo", OpenMode::ReadAny), "[line 1\nline 2\n]");
    EXPECT_EQ(Contents(env, "/fifo", OpenMode::ReadAny), "[]");  // read once

    // A pipe's reads give what its writer wrote at a time.
    ASSERT_TRUE(env.MakeSpecial("/pipe", "abcdefg", 3).ok());
    qx::File pipe;
    ASSERT_TRUE(qx::OpenFile(env, "/pipe", OpenMode::ReadAny, pipe).ok());
    std::vector<std::string> reads;
    for (;;) {
        char buf[16];
        std::size_t got = 0;
        ASSERT_TRUE(pipe.Read(buf, sizeof buf, got).ok());
        if (got == 0)
            break;
        reads.emplace_back(buf, got);
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"abc", "def", "g"}));
    qx::File fifo;
    ASSERT_TRUE(qx::OpenFile(env, "/fifo", OpenMode::Truncate, fifo).ok());
    EXPECT_TRUE(fifo.Write("page 1").ok());
    EXPECT_TRUE(fifo.Write(", page 2").ok());
    EXPECT_FALSE(fifo.Seek(0).ok());
    EXPECT_EQ(env.Written("/fifo"), "page 1, page 2");
    EXPECT_EQ(env.ReadFile("/fifo"), std::nullopt);
}

// As the kernel has it for O_EXCL, whoever runs: the name of a link is
// taken, wherever the link points.
TEST(MemEnv, NewFilesAreNeverMadeThroughALink) {
    MemEnv env;
    ASSERT_TRUE(env.MakeLink("/dangling", "/nothing").ok());
    ASSERT_TRUE(env.MakeLink("/loop", "/loop").ok());
    for (const char* path : {"/dangling", "/loop"}) {
        qx::File file;
        EXPECT_TRUE(qx::OpenFile(env, path, OpenMode::CreateNew, file).Is(qx::Status::Code::Exists)) << path;
        EXPECT_TRUE(qx::OpenFile(env, path, OpenMode::CreatePrivate, file).Is(qx::Status::Code::Exists)) << path;
    }
    EXPECT_EQ(env.ReadFile("/nothing"), std::nullopt);
    // Truncate follows the link and makes the file it points to.
    ASSERT_TRUE(env.WriteFile("/dangling", "made").ok());
    EXPECT_EQ(env.ReadFile("/nothing"), "made");
}

TEST(MemEnv, KeepsAndCopiesPermissionBits) {
    MemEnv env;
    qx::File made, copied;
    ASSERT_TRUE(qx::OpenFile(env, "/private", OpenMode::CreatePrivate, made).ok());
    EXPECT_EQ(env.Mode("/private"), 0600u);
    ASSERT_TRUE(qx::OpenFile(env, "/copy", OpenMode::CreateNew, copied).ok());
    EXPECT_EQ(env.Mode("/copy"), 0644u);
    ASSERT_TRUE(env.CopyAttributes("/private", copied.handle()).ok());
    EXPECT_EQ(env.Mode("/copy"), 0600u);
    ASSERT_TRUE(env.CopyAttributes("/nothing", copied.handle()).ok());
    EXPECT_EQ(env.Mode("/copy"), 0644u);  // a new file's
    EXPECT_EQ(env.Mode("/nothing"), std::nullopt);
}

TEST(MemEnv, Surroundings) {
    MemEnv env;
    EXPECT_EQ(env.GetEnvVar("GTPATH"), nullptr);
    env.SetEnvVar("GTPATH", "/bbs");
    EXPECT_STREQ(env.GetEnvVar("GTPATH"), "/bbs");
    env.SetToday({2024, 2, 29});
    const qx::CivilDate today = env.LocalToday();
    EXPECT_EQ(today.year * 10000 + today.month * 100 + today.day, 20240229);
    EXPECT_TRUE(env.WriteConsole("one ").ok());
    EXPECT_TRUE(env.WriteConsole("two").ok());
    EXPECT_EQ(env.console(), "one two");

    // Relative paths start at the working directory.
    ASSERT_TRUE(env.MakeDirs("/bbs/node").ok());
    EXPECT_TRUE(env.ChangeDir("/nothing").Is(qx::Status::Code::Missing));
    ASSERT_TRUE(env.ChangeDir("/bbs").ok());
    ASSERT_TRUE(env.WriteFile("node/GT_DWNLD.LST", "list").ok());
    EXPECT_EQ(env.ReadFile("/bbs/node/GT_DWNLD.LST"), "list");
    EXPECT_EQ(env.ReadFile("../bbs/./node//GT_DWNLD.LST"), "list");
    EXPECT_FALSE(env.MakeDirs("node/GT_DWNLD.LST/x").ok());
}

// A run may call from two threads at once, as the counter does.
TEST(MemEnv, CalledFromThreads) {
    MemEnv env;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&env, t] {
            const std::string name = "/f" + std::to_string(t);
            for (int i = 0; i < 200; i++) {
                EXPECT_TRUE(env.WriteFile(name, std::to_string(i)).ok());
                EXPECT_EQ(env.ReadFile(name), std::to_string(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::string> names;
    ASSERT_TRUE(env.ListDir("/", names).ok());
    EXPECT_EQ(names, (std::vector<std::string>{"f0", "f1", "f2", "f3"}));
    EXPECT_EQ(env.open_handles(), 0u);
}
