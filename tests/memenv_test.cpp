// The in-memory Env held to the system's: the same calls on the same tree
// give the same answers, in the system's words, as they give a user who
// owns the tree and is no root, and each program's run leaves the same
// files and says the same; and what only the in-memory Env has (special
// files that keep what is written, locks that never wait, its surroundings)
// does what it says.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dbrun.h"
#include "memenv.h"
#include "runs.h"
#include "testutil.h"

using qx::OpenMode;
using qxtest::MemEnv;
using qxtest::Record;
using qxtest::XmitText;

namespace {

// The programs get this date as an argument, on disk and in memory alike, so what they write does
// not change with the day the suite runs.
const qx::CivilDate kToday{1993, 5, 6};

// Code and reason go into one string, so comparing answers holds the in-memory Env to the system's
// words for a failure as well as to its kind. A success is plain "ok"; reading a special file as a
// regular one gives "not regular: not a regular file".
std::string Said(const qx::Status& status) {
    // Indexed by the number of the status code, so the order here must stay that of the
    // enumeration. A code added there needs its word at the same place, or the lookup reads the
    // wrong entry or runs past the end.
    static const char* const codes[] = {"ok", "missing", "exists", "not regular", "gone", "busy", "failed"};
    std::string said = codes[static_cast<int>(status.code())];
    if (!status.ok())
        said += ": " + status.reason();
    return said;
}

// The bytes of the file at path read through env, or why not.
std::string Contents(qx::Env& env, const std::string& path, OpenMode mode = OpenMode::Read) {
    // Nothing closes the file by hand: the handle goes back when the File leaves scope, which the
    // tests rely on when they expect no open handles at the end.
    qx::File file;
    qx::Status status = qx::OpenFile(env, path, mode, file);
    std::string bytes;
    if (status.ok())
        status = qx::ReadAll(file, bytes);
    // The brackets keep bytes and failures apart: an empty file is "[]", and a file that holds the
    // word ok is "[ok]", not a status.
    return status.ok() ? "[" + bytes + "]" : Said(status);
}

// A new file at path with bytes.
qx::Status Put(qx::Env& env, const std::string& path, const std::string& bytes) {
    // CreateNew makes a taken name a failure rather than an overwrite. Only calls of qx::Env are
    // used, not MemEnv's fixtures, so the same setup serves the disk.
    qx::File file;
    qx::Status status = qx::OpenFile(env, path, OpenMode::CreateNew, file);
    if (status.ok())
        status = file.Write(bytes);
    return status;
}

// Every name under dir, a directory's as "name/", with a regular file's
// bytes, as env shows them.
using Tree = std::map<std::string, std::string>;

// A directory that cannot be listed is told in the tree, which may be
// taken in a child process.
void AddTree(qx::Env& env, const std::string& dir, const std::string& prefix, Tree& tree) {
    std::vector<std::string> names;
    // The failure becomes an entry instead of a test assertion, because an assertion that fails in
    // a child process would not reach the test; the entry travels back with the text that is
    // compared.
    if (const qx::Status status = env.ListDir(dir, names); !status.ok())
        tree[prefix + "(cannot list)"] = Said(status);
    for (const std::string& name : names) {
        const std::string path = qx::JoinPath(dir, name);
        qx::FileInfo info;
        // Stat follows links, so a link to nothing and a link in a loop both land here, while a
        // link to a file shows the bytes of that file.
        if (!env.Stat(path, info).ok()) {
            tree[prefix + name] = "(names nothing)";
        } else if (info.regular) {
            // The bytes come through an ordinary open, so a file whose owner may not read it shows
            // the reason of the refusal in their place.
            tree[prefix + name] = Contents(env, path);
        } else if (std::vector<std::string> inside; env.ListDir(path, inside).ok()) {
            // The entry is made before going down, so that an empty directory shows in the tree
            // too.
            tree[prefix + name + "/"] = "";
            // A link to a directory is walked like the directory itself. One that points up the
            // tree, as "up" does in the copy test, is entered again and again, each time with one
            // more link in the path, until Stat refuses the path for its number of links and the
            // descent ends.
            AddTree(env, path, prefix + name + "/", tree);
        } else {
            // What is neither a regular file nor lists as a directory: the device and the FIFOs,
            // and also a directory below the top that its owner may not list.
            tree[prefix + name] = "(special)";
        }
    }
}

// Keys are relative to dir and the map keeps them sorted, so two snapshots compare equal whatever
// order each Env lists its names in.
Tree Snap(qx::Env& env, const std::string& dir) {
    Tree tree;
    AddTree(env, dir, "", tree);
    return tree;
}

// Permission bits as POSIX writes them.
std::string Octal(std::uint32_t bits) {
    // Room for seven digits and the closing zero; snprintf cuts anything longer. At least three
    // digits are written, so 0 becomes "000" and 0644 becomes "644".
    char text[8];
    std::snprintf(text, sizeof text, "%03o", bits);
    return text;
}

// One run of a script: the Env, the directory it works in, and the handles
// and ids its steps keep for the later ones.
struct Session {
    // Held by reference: the Env must outlive the Session, and each answer shows the state that
    // the earlier steps left in it.
    qx::Env& env;
    std::string base;
    // A name is here from an open that succeeded until Close. Some handles stay over several
    // steps: "p" is opened in one step, used in the next two and closed in a fourth.
    std::map<std::string, qx::Handle> handles;

    // An empty rel names the base directory itself, which the steps use to list it and to open it.
    // A trailing slash in rel is kept, since some steps are there to try it.
    std::string P(const std::string& rel) const { return qx::JoinPath(base, rel); }

    std::string Open(const std::string& name, const std::string& rel, OpenMode mode) {
        qx::Handle handle = qx::kNoHandle;
        const qx::Status status = env.Open(P(rel), mode, handle);
        // Stored on success only. After a failed open the name has no entry, so the calls that
        // follow say "no handle" instead of acting on a number that names nothing.
        if (status.ok())
            handles[name] = handle;
        return Said(status);
    }
    // A handle's call, or "no handle" when its open failed.
    std::string Write(const std::string& name, std::string_view data) {
        // The count comes first because operator[] would add an entry for an unknown name, with a
        // zero handle that might well be a real one.
        return handles.count(name) ? Said(env.Write(handles[name], data)) : "no handle";
    }
    std::string Seek(const std::string& name, std::uint64_t offset) {
        return handles.count(name) ? Said(env.Seek(handles[name], offset)) : "no handle";
    }
    // A wait of 0 ms makes the disk Env answer at once as well; with a longer one, a step that
    // expects the lock to be taken would hold up the script.
    std::string Lock(const std::string& name) {
        return handles.count(name) ? Said(env.Lock(handles[name], {0})) : "no handle";
    }
    // The handle of name, kNoHandle for "none", a handle never opened for
    // "bad".
    qx::Handle HandleOf(const std::string& name) {
        if (name == "none")
            return qx::kNoHandle;
        // 1 << 20 is 1048576, far above the handles a script gets, so both Envs see a handle that
        // is not open. A name whose open failed gives the same number, so the call is still made
        // and its failure is told.
        return handles.count(name) ? handles[name] : qx::Handle{1 << 20};
    }
    std::string CopyAttributes(const std::string& from, const std::string& to) {
        return Said(env.CopyAttributes(HandleOf(from), HandleOf(to)));
    }
    // Bits are only taken away, never added: 0644 limited to 0640 is 0640, and 0640 limited to
    // 0750 stays 0640. Giving bits back takes CopyAttributes.
    std::string Limit(const std::string& name, std::uint32_t allowed) {
        return Said(env.LimitPermissions(HandleOf(name), allowed));
    }
    // Asks through the handle, where Info asks through the name. The two differ once the name is
    // removed or given to another file.
    std::string Identify(const std::string& name) {
        qx::FileInfo info;
        if (!handles.count(name))
            return "no handle";
        const qx::Status status = env.Identify(handles[name], info);
        if (!status.ok())
            return Said(status);
        // Size and bits are told for regular files only, since those of a device or a directory
        // depend on the system. Three bytes with the usual bits read "regular 3 644".
        return (info.regular ? "regular " + std::to_string(info.size) + " " + Octal(info.permissions) : "not regular");
    }
    // Whom a run reads for when the file open as name, at rel, names what
    // it reads.
    std::string ReaderOf(const std::string& name, const std::string& rel) {
        qx::Reader reader;
        reader.anyone = false;  // to be sure the call says
        const qx::Status status = env.ReaderOf(P(rel), HandleOf(name), reader);
        if (!status.ok())
            return Said(status);
        return reader.anyone ? "anyone" : "user " + std::to_string(reader.user);
    }
    // rel opened for user 65534 and read whole.
    std::string ReadFor(const std::string& rel) {
        qx::Reader reader;
        reader.anyone = false;
        // The same number as kUser, so when the suite is root the reader named here is the user
        // the script itself runs as, who owns the tree.
        reader.user = 65534;
        reader.groups = {65534};
        qx::File file;
        qx::Status status = qx::OpenFileFor(env, P(rel), reader, file);
        std::string bytes;
        if (status.ok())
            status = qx::ReadAll(file, bytes);
        return status.ok() ? "[" + bytes + "]" : Said(status);
    }
    std::string Read(const std::string& name) {
        if (!handles.count(name))
            return "no handle";
        std::string bytes;
        char buf[5];  // small, so that a read from the middle is tried too
        // Reads from wherever the handle stands to the end, which a read of no bytes marks; a null
        // device is at its end at once and gives "[]". A failure on the way gives the status
        // alone, without the bytes read before it.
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
        // Forgotten whatever Close answered. The system gives the lowest free descriptor again, so
        // a number kept here could soon belong to another file.
        handles.erase(name);
        return Said(status);
    }
    std::string Info(const std::string& rel) {
        qx::FileInfo info;
        const qx::Status status = env.Stat(P(rel), info);
        if (!status.ok())
            return Said(status);
        // Stat follows links, so for a link this tells of the file at its end: at the start both
        // "la" and "a" give "regular 3 644".
        return info.regular ? "regular " + std::to_string(info.size) + " " + Octal(info.permissions) : "not regular";
    }
    std::string Rename(const std::string& from, const std::string& to) { return Said(env.Rename(P(from), P(to))); }
    std::string Link(const std::string& from, const std::string& to) { return Said(env.Link(P(from), P(to))); }
    std::string Remove(const std::string& rel) { return Said(env.Remove(P(rel))); }
    // Ids are compared within one Env and never written out, because the disk's and the in-memory
    // ones are different numbers. A failure of the first name is told; one of the second counts as
    // "other".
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
        // Cutting the base off keeps the answer free of the temporary directory's name. A target
        // outside the base is shown whole.
        return target.starts_with(base) ? "<base>" + target.substr(base.size()) : target;
    }
    std::string List(const std::string& rel) {
        std::vector<std::string> names;
        const qx::Status status = env.ListDir(P(rel), names);
        // The system lists names in an order of its own, so they are sorted before they are told;
        // at the start "d" gives "ok dl f".
        std::sort(names.begin(), names.end());
        std::string said = Said(status);
        for (const std::string& name : names)
            said += " " + name;
        return said;
    }
};

// The parts in order (the operands of + have none).
std::string Seq(std::initializer_list<std::string> parts) {
    // The elements of a braced list are evaluated left to right, which is what makes the calls of
    // a step happen in the order they are written. Passing them as function arguments or joining
    // them with + would lose that. The parts come out as "ok | [old] | ok".
    std::string said;
    for (const std::string& part : parts)
        said += (said.empty() ? "" : " | ") + part;
    return said;
}

// The text labels the answer, so a mismatch names its step. The function gets the Session that all
// steps share, and must close what it opens, now or in a later step, because the test counts the
// handles left.
struct Step {
    const char* what;
    std::function<std::string(Session&)> run;
};

// The user the script runs as on disk when the suite is root.
constexpr unsigned kUser = 65534;

// The tree every script starts from: a directory with a file, files, links
// (to a file, to nothing, to the directory, a chain, one relative to its own
// directory, two that point at each other), a device, a FIFO nobody reads
// and one that the run's reader reads ("heard"). Every name is the user's
// the script runs as, the directories 0755 and the rest 0644, as the usual
// umask makes them.
void MakeTreeOnDisk(const std::string& base) {
    namespace fs = std::filesystem;
    // The ASSERT_ macros return from the function they stand in and need it to return void, which
    // is why the tree is made by a function without a result.
    ASSERT_TRUE(qxtest::MakeDir(qx::JoinPath(base, "d")));
    qxtest::WriteFile(qx::JoinPath(base, "d/f"), "hello");
    qxtest::WriteFile(qx::JoinPath(base, "a"), "old");
    qxtest::WriteFile(qx::JoinPath(base, "b"), "new");
    // The same list, in the same words, stands in MakeTreeInMemory. A link added to one must be
    // added to the other, or the two runs start from different trees.
    for (const auto& [link, target] : std::vector<std::pair<const char*, const char*>>{
             {"la", "a"}, {"dang", "nothing"}, {"ld", "d"}, {"l2", "la"}, {"d/dl", "../a"}, {"loop1", "loop2"},
             {"loop2", "loop1"}})
        fs::create_symlink(target, qx::JoinPath(base, link));
    ASSERT_TRUE(qxtest::MakeNullDevice(qx::JoinPath(base, "dev")));
    ASSERT_TRUE(qxtest::MakeFifo(qx::JoinPath(base, "fifo")));
    ASSERT_TRUE(qxtest::MakeFifo(qx::JoinPath(base, "heard")));
    // The base needs the same 0755 as the directories below it: a later step copies its bits to
    // "d" to give back what it took away.
    qxtest::SetMode(base, 0755);
    if (qxtest::IsRoot()) {
        ASSERT_TRUE(qxtest::GiveTo(base, kUser));
    }
    // The bits are set once everything is made, so the umask of whoever runs the suite leaves no
    // trace. The iterator does not go through links to directories, so what "ld" leads to is met
    // once, under "d".
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base)) {
        // symlink_status looks at the entry itself; a plain status would follow "ld" and take it
        // for a directory.
        const fs::file_status kind = entry.symlink_status();
        if (!fs::is_symlink(kind))  // a link's own bits mean nothing; its target's are not the tree's
            qxtest::SetMode(entry.path().string(), fs::is_directory(kind) ? 0755 : 0644);
        if (qxtest::IsRoot()) {
            ASSERT_TRUE(qxtest::GiveTo(entry.path().string(), kUser));
        }
    }
}

// Built at the path the disk tree has, so that any absolute path in an answer is the same text in
// both runs.
void MakeTreeInMemory(MemEnv& env, const std::string& base) {
    ASSERT_TRUE(env.MakeDirs(qx::JoinPath(base, "d")).ok());
    ASSERT_TRUE(env.WriteFile(qx::JoinPath(base, "d/f"), "hello").ok());
    ASSERT_TRUE(env.WriteFile(qx::JoinPath(base, "a"), "old").ok());
    ASSERT_TRUE(env.WriteFile(qx::JoinPath(base, "b"), "new").ok());
    for (const auto& [link, target] : std::vector<std::pair<const char*, const char*>>{
             {"la", "a"}, {"dang", "nothing"}, {"ld", "d"}, {"l2", "la"}, {"d/dl", "../a"}, {"loop1", "loop2"},
             {"loop2", "loop1"}})
        ASSERT_TRUE(env.MakeLink(qx::JoinPath(base, link), target).ok());
    // Without input its first read is already the end, as with the null device on disk.
    ASSERT_TRUE(env.MakeSpecial(qx::JoinPath(base, "dev")).ok());
    ASSERT_TRUE(env.MakeFifo(qx::JoinPath(base, "fifo"), false).ok());
    // The true stands for the reader that the disk run opens on "heard" before its script starts.
    ASSERT_TRUE(env.MakeFifo(qx::JoinPath(base, "heard"), true).ok());
}

// The steps run in this order on one tree and build on each other: "c" is written in one step and
// reopened in six later ones, and "a2" is made, renamed and removed by different steps. Moving,
// dropping or adding a step changes what the later ones find, so check every name it touches
// further down.
const std::vector<Step>& Script() {
    using S = Session;
    static const std::vector<Step> steps = {
        // What each mode opens.
        {"read a missing file", [](S& s) { return s.Open("x", "nothing", OpenMode::Read); }},
        {"read a directory", [](S& s) { return s.Open("x", "d", OpenMode::Read); }},
        {"read a device", [](S& s) { return s.Open("x", "dev", OpenMode::Read); }},
        {"update a device", [](S& s) { return s.Open("x", "dev", OpenMode::Update); }},
        {"update a directory", [](S& s) { return s.Open("x", "d", OpenMode::Update); }},
        {"write a directory", [](S& s) { return s.Open("x", "d", OpenMode::Write); }},
        {"create over a file", [](S& s) { return s.Open("x", "a", OpenMode::CreateNew); }},
        {"create in a missing directory", [](S& s) { return s.Open("x", "nodir/x", OpenMode::CreateNew); }},
        {"create under a file", [](S& s) { return s.Open("x", "a/x", OpenMode::CreateNew); }},
        {"read under a file", [](S& s) { return s.Open("x", "a/x", OpenMode::Read); }},
        {"write in a missing directory", [](S& s) { return s.Open("x", "nodir/x", OpenMode::Write); }},
        {"write a missing file", [](S& s) { return Seq({s.Open("x", "nothing", OpenMode::Write), s.Info("nothing")}); }},
        {"write through a link to nothing",
         [](S& s) { return Seq({s.Open("x", "dang", OpenMode::Write), s.Info("nothing")}); }},
        {"read a FIFO", [](S& s) { return s.Open("x", "fifo", OpenMode::Read); }},
        {"update a FIFO", [](S& s) { return s.Open("x", "fifo", OpenMode::Update); }},
        {"write a FIFO nobody reads", [](S& s) { return s.Open("x", "fifo", OpenMode::Write); }},
        {"read a link loop", [](S& s) { return s.Open("x", "loop1", OpenMode::Read); }},
        {"read any: a device",
         [](S& s) { return Seq({s.Open("dev", "dev", OpenMode::ReadAny), s.Read("dev"), s.Close("dev")}); }},
        {"write: a device",
         [](S& s) {
             // The in-memory device keeps what is written and the null device drops it, but
             // neither shows it here: the handle was opened for writing, so the read is refused on
             // both.
             return Seq({s.Open("dev", "dev", OpenMode::Write), s.Write("dev", "page"), s.Identify("dev"),
                         s.Read("dev"), s.Close("dev")});
         }},
        {"write: a FIFO with a reader",
         [](S& s) { return Seq({s.Open("h", "heard", OpenMode::Write), s.Write("h", "page"), s.Close("h")}); }},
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
             // The handle "old" goes on reading "[old]" from the file that lost its name, while
             // the path already gives "[new]". From here on "a" holds "new" and "b" is gone, which
             // the later steps count on.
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
             // "a2" is still there because renaming a name over another name of the same file does
             // nothing and leaves both. Once it is removed, Info finds no such name, but the open
             // handle still reads "[new]".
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
             // A directory, a name that is missing and a file, so that the failures of the call
             // are held to the system's and not just its success.
             return Seq({Said(s.env.SyncDir(s.P("d"))), Said(s.env.SyncDir(s.P("nothing"))),
                         Said(s.env.SyncDir(s.P("a")))});
         }},
        // Handles.
        {"write, past the end, and read back",
         [](S& s) {
             // Writing "abc", moving to 6 and writing "x" makes 7 bytes, with zeros at 3 to 5.
             // From offset 1 the read then takes "bc" and the three zeros in one go of five, and
             // "x" in the next.
             return Seq({s.Open("c", "c", OpenMode::CreatePrivate), s.Write("c", "abc"), s.Seek("c", 6),
                         s.Write("c", "x"), s.Seek("c", 1), s.Read("c"), s.Identify("c"), Said(s.env.Sync(s.handles["c"])),
                         s.Info("c"), s.Close("c")});
         }},
        {"write a file as it stands, then read the handle",
         [](S& s) {
             // Write neither empties the file nor moves to its end: Info still shows 7 bytes,
             // reading the handle is refused, and "z" lands on the first byte. The file then
             // starts with "zbc" and keeps its length.
             return Seq({s.Open("t", "c", OpenMode::Write), s.Info("c"), s.Identify("t"), s.Read("t"),
                         s.Write("t", "z"), s.Close("t"), Contents(s.env, s.P("c"))});
         }},
        {"write a handle for reading",
         [](S& s) { return Seq({s.Open("r", "c", OpenMode::Read), s.Write("r", "no"), s.Close("r")}); }},
        {"update in place",
         [](S& s) {
             // Reading and writing share one offset. After "y" is written at 0 the read starts at
             // 1 and gives the other six bytes; the file as a whole then starts with "ybc".
             return Seq({s.Open("u", "c", OpenMode::Update), s.Write("u", "y"), s.Read("u"), s.Close("u"),
                         Contents(s.env, s.P("c"))});
         }},
        {"a lock held through another handle",
         [](S& s) {
             // The holder asks twice, since only a lock held through another handle is Busy. "l2"
             // asks before and after "l1" is closed, because closing is what gives the lock up; no
             // step unlocks by hand.
             return Seq({s.Open("l1", "c", OpenMode::Update), s.Open("l2", "c", OpenMode::Read), s.Lock("l1"),
                         s.Lock("l1"), s.Lock("l2"), s.Close("l1"), s.Lock("l2"), s.Close("l2")});
         }},
        {"a lock goes with a second name",
         [](S& s) {
             // The lock belongs to the file and not to the name it was opened by: "c" and "c2" are
             // one file, so "l2" finds it taken.
             return Seq({s.Link("c", "c2"), s.Open("l1", "c", OpenMode::Update), s.Open("l2", "c2", OpenMode::Update),
                         s.Lock("l1"), s.Lock("l2"), s.Close("l1"), s.Close("l2")});
         }},
        {"close a handle never opened", [](S& s) { return Said(s.env.Close(1 << 20)); }},
        // Permission bits: kept, copied from an open file, taken away, and
        // binding their owner.
        {"a private file takes an open file's bits",
         [](S& s) {
             // Both files are made private, at 0600. "c" gets a new file's 0644 from no handle, is
             // limited to 0640 and passes that on, so "p" ends at 0640. "c" is open for reading
             // only, which is enough because changing bits takes ownership, not a handle that
             // writes. "p" stays open for the next steps.
             return Seq({s.Open("p", "p", OpenMode::CreatePrivate), s.Info("p"), s.Open("c", "c", OpenMode::Read),
                         s.Info("c"), s.CopyAttributes("none", "c"), s.Limit("c", 0640), s.CopyAttributes("c", "p"),
                         s.Info("p"), s.Identify("c"), s.Close("c")});
         }},
        {"a file takes a new file's bits from none",
         [](S& s) { return Seq({s.CopyAttributes("none", "p"), s.Info("p"), s.Info("c")}); }},
        {"bits from a handle never opened, or to one",
         [](S& s) {
             // A bad handle on either side must fail without touching the good one; the last Info
             // shows that "p" still has the bits it had before.
             return Seq({s.CopyAttributes("bad", "p"), s.CopyAttributes("none", "bad"), s.Limit("bad", 0), s.Info("p")});
         }},
        {"bits taken away bind their owner",
         [](S& s) {
             // 0644 limited to 0750 is 0640, and that limited to 0444 is 0440: reading still
             // opens, Update and Write do not. At 0 nothing opens, yet the handle held since
             // before still writes, because bits are checked when a file is opened and not at each
             // call. With a new file's bits given back, the contents read "[still mine]".
             return Seq({s.Limit("p", 0750), s.Info("p"), s.Limit("p", 0444), s.Identify("p"),
                         s.Open("x", "p", OpenMode::Update), s.Open("x", "p", OpenMode::Write), Contents(s.env, s.P("p")),
                         s.Limit("p", 0), s.Info("p"), Contents(s.env, s.P("p")),
                         Contents(s.env, s.P("p"), OpenMode::ReadAny), s.Write("p", "still mine"),
                         s.CopyAttributes("none", "p"), Contents(s.env, s.P("p")), s.Close("p")});
         }},
        {"a directory's bits bind their owner",
         [](S& s) {
             // Both handles are opened first, while the bits still allow it. At 0600 "d" can be
             // listed but not searched, so "d/f" is out of reach. Restored from the base and
             // limited to 0500 it can be read and searched, but no name in it made, moved or
             // removed. Limiting that to 0300 leaves 0100: "d/f" opens by name while listing
             // fails. The base's bits are copied back at the end, or the last step could not list
             // "d".
             return Seq({s.Open("dh", "d", OpenMode::ReadAny), s.Open("bh", "", OpenMode::ReadAny), s.Limit("dh", 0600),
                         Contents(s.env, s.P("d/f")), s.Info("d/f"), s.List("d"),
                         s.CopyAttributes("bh", "dh"), s.Limit("dh", 0500), Contents(s.env, s.P("d/f")),
                         s.Open("x", "d/new", OpenMode::CreateNew), s.Remove("d/f"), s.Rename("d/f", "g"),
                         s.Rename("a", "d/a"), s.Link("a", "d/a"), Said(s.env.MakeDir(s.P("d/e"))),
                         s.Limit("dh", 0300), s.List("d"), Said(s.env.SyncDir(s.P("d"))),
                         Contents(s.env, s.P("d/f")), s.CopyAttributes("bh", "dh"), s.List("d"), s.Close("dh"),
                         s.Close("bh")});
         }},
        {"a directory that moves needs its own write bit",
         [](S& s) {
             // Moving a directory under another parent changes its own ".." entry, so at 0500 the
             // move into "d" is refused. Renaming it within the same parent leaves that entry
             // alone and is allowed. "m" has its first name again afterwards and is part of the
             // final tree.
             return Seq({Said(s.env.MakeDir(s.P("m"))), s.Open("mh", "m", OpenMode::ReadAny), s.Limit("mh", 0500),
                         s.Rename("m", "d/m"), s.Rename("m", "m2"), s.Rename("m2", "m"), s.Close("mh")});
         }},
        // Whom a run that is not root's reads for, and what it reads for
        // somebody.
        {"a run that is no root's reads for anyone",
         [](S& s) {
             return Seq({s.Open("r", "a", OpenMode::Read), s.ReaderOf("r", "a"), s.Close("r"),
                         s.Open("r", "dev", OpenMode::ReadAny), s.ReaderOf("r", "dev"), s.Close("r")});
         }},
        {"reading for a user is reading",
         [](S& s) {
             // Everything a plain Read meets, asked for a named user: a file, one through a
             // relative link, one in a directory, nothing, a device, a FIFO and a directory.
             // Nobody writes to the FIFO, so an open that waited for a writer would never come
             // back.
             return Seq({s.ReadFor("a"), s.ReadFor("d/dl"), s.ReadFor("d/f"), s.ReadFor("nothing"), s.ReadFor("dev"),
                         s.ReadFor("fifo"), s.ReadFor("d")});
         }},
        {"the tree at the end", [](S& s) { return Seq({s.List(""), s.List("d")}); }},
    };
    return steps;
}

}  // namespace

namespace {

// line as a line of said, a line break in it written as "\n".
void AddLine(std::string& said, std::string line) {
    for (std::size_t at = 0; (at = line.find('\n', at)) != std::string::npos; at += 2)
        line.replace(at, 1, "\\n");
    said += line + "\n";
}

// Each name of the tree under base with what it holds, a line each.
void AddTreeLines(std::string& said, qx::Env& env, const std::string& base) {
    for (const auto& [name, holds] : Snap(env, base))
        AddLine(said, name + " = " + holds);
}

// Each step's answer, then the tree the script leaves.
std::string RunScript(qx::Env& env, const std::string& base) {
    // The Session starts with no handles and closes none when it goes, so whatever the steps leave
    // open stays open in the Env.
    Session session{env, base, {}};
    std::string said;
    for (const Step& step : Script())
        AddLine(said, std::string(step.what) + ": " + step.run(session));
    // The final tree catches a difference in what the steps did that none of their answers told.
    AddTreeLines(said, env, base);
    return said;
}

std::vector<std::string> Lines(const std::string& text) {
    // Text without a line gives an empty list, and the break after the last line adds no empty
    // one.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

// On disk the script runs as a user who is no root, whom the in-memory Env
// stands for: as root the bits would bind nobody.
TEST(MemEnv, AnswersAsTheSystemDoes) {
    // Both checks come before anything is made on disk. Where the system is not POSIX, or the
    // suite cannot run as an ordinary user, there is nothing to compare with, so the test is
    // skipped rather than passed.
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "held to the POSIX Env";
    std::string why;
    if (!qxtest::CanRunUnprivileged(why))
        GTEST_SKIP() << "skipped: " << why;
    qxtest::TempDir disk;
    // Made by the user who runs the suite, before the script runs as the ordinary one, because
    // handing files over to another user takes root.
    MakeTreeOnDisk(disk.path());
    std::string on_disk;
    // The lambda may run in a child process, so its answers come back as text in on_disk, and
    // nothing else it changes can be counted on afterwards. When the run itself fails, why holds
    // the reason.
    ASSERT_TRUE(qxtest::RunUnprivileged(
        [&disk] {
            // The reader of "heard", for as long as the script runs.
            const std::intptr_t reader = qxtest::ListenOnFifo(qx::JoinPath(disk.path(), "heard"));
            // Without a reader an extra line goes first. It shifts every expected line by one, so
            // the test fails and its first mismatch names the cause.
            std::string said = reader == qxtest::kNoReader ? "no reader\n" : "";
            said += RunScript(qx::DefaultEnv(), disk.path());
            // Released only after the script: the reader must be there when the step that writes
            // "heard" opens it.
            qxtest::ReleaseReader(reader);
            return said;
        },
        on_disk, why))
        << why;
    MemEnv memory;
    MakeTreeInMemory(memory, disk.path());
    const std::vector<std::string> expected = Lines(on_disk), got = Lines(RunScript(memory, disk.path()));
    // Runs to the end of the longer list, so an answer that one side lacks is told as "(nothing)".
    // A check for each line shows just the steps that differ instead of two whole transcripts.
    for (std::size_t i = 0; i < std::max(expected.size(), got.size()); i++)
        EXPECT_EQ(i < got.size() ? got[i] : "(nothing)", i < expected.size() ? expected[i] : "(nothing)");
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
    // Setup and run are kept apart so that RunProgram can take the tree between them. Both get the
    // Env as an argument, so one program serves the disk and the memory.
    std::function<void(qx::Env& env, const std::string& dir)> setup;
    std::function<int(qx::Env& env, const std::string& dir, std::ostream& out)> run;
};

void MakeHost(qx::Env& env, const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    // Entries are made in the order given, so a directory must come before the files in it.
    for (const auto& [name, bytes] : files) {
        // A trailing slash marks a directory and is cut off for the call: "n1/" is made as "n1".
        // The bytes paired with it are ignored.
        if (name.ends_with("/"))
            ASSERT_TRUE(env.MakeDir(qx::JoinPath(dir, name.substr(0, name.size() - 1))).ok()) << name;
        else
            ASSERT_TRUE(Put(env, qx::JoinPath(dir, name), bytes).ok()) << name;
    }
}

int Qxdb(qx::Env& env, const std::string& dir, std::ostream& out, const std::vector<std::string>& argv) {
    // The results go to a stream of their own and are added after the messages, so the text has
    // all messages first and then all results, however the program mixed them.
    std::ostringstream results;
    const int status = qx::RunDb({{env, dir.c_str(), kToday, results}, out}, argv);
    out << results.str();
    return status;
}

const std::vector<Program>& Programs() {
    static const std::vector<Program> programs = {
        {"the counter into a database",
         [](qx::Env& env, const std::string& dir) {
             // CHESS.ZIP is in the database that SmallDatabase makes and NEW.ZIP is not, so one
             // run meets both a known name and an unknown one.
             MakeHost(env, dir, {{"GT_XMIT.LST", XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n" +
                                                     XmitText('0', '1', "C:\\CD\\NEW.ZIP") + "\r\n"},
                                 {"GT_DWNLD.DBS", SmallDatabase('n')}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) { return qx::RunCount({env, dir.c_str(), kToday, out}); }},
        {"the counter making the database",
         [](qx::Env& env, const std::string& dir) {
             // No database is made here, so the counter has to do without one.
             MakeHost(env, dir, {{"GT_XMIT.LST", XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n"}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) { return qx::RunCount({env, dir.c_str(), kToday, out}); }},
        {"the merger",
         [](qx::Env& env, const std::string& dir) {
             // The directories come before their databases. "gone" is listed but never made, so
             // the run also meets a path that leads nowhere. The list holds absolute paths, which
             // is one more reason to give both runs the same directory name.
             MakeHost(env, dir, {{"n1/", ""}, {"n2/", ""}, {"n1/GT_DWNLD.DBS", SmallDatabase('y')},
                                 {"n2/GT_DWNLD.DBS", SmallDatabase('n')},
                                 {"GT_DWNLD.LST", qx::JoinPath(dir, "n1") + "\r\n" + qx::JoinPath(dir, "n2") + "\r\n" +
                                                      qx::JoinPath(dir, "gone") + "\r\n"}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) { return qx::RunMerge({env, dir.c_str(), kToday, out}); }},
        {"the bulletin maker",
         [](qx::Env& env, const std::string& dir) {
             // The page is already there with old text, so this run has a file to replace and not
             // just one to make.
             MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('y')}, {"BULL.TXT", "the old page\r\n"}});
         },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             return qx::RunRanks({env, dir.c_str(), kToday, out}, {qx::JoinPath(dir, "BULL.TXT"), "n:THE BOARD"});
         }},
        {"the bulletin maker refusing the database as its page",
         [](qx::Env& env, const std::string& dir) { MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('y')}}); },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             // The page asked for is the database itself. The tree taken before and after the run
             // shows what became of it.
             return qx::RunRanks({env, dir.c_str(), kToday, out}, {qx::JoinPath(dir, "GT_DWNLD.DBS")});
         }},
        {"qxdb set with a backup",
         [](qx::Env& env, const std::string& dir) { MakeHost(env, dir, {{"GT_DWNLD.DBS", SmallDatabase('n')}}); },
         [](qx::Env& env, const std::string& dir, std::ostream& out) {
             return Qxdb(env, dir, out, {"set", "GO.ZIP", "+4", "--backup"});
         }},
        {"qxdb import",
         [](qx::Env& env, const std::string& dir) {
             // Neither imported name is in the database the host starts with.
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
             // The snapshot comes first so that the history has something to tell. Its status is
             // kept in a variable because the operands of + have no fixed order. Times ten, it
             // leaves both visible: 10 means the first run ended with 1, and 1 means the second
             // did.
             const int status = Qxdb(env, dir, out, {"snapshot"});
             return status * 10 + Qxdb(env, dir, out, {"history"});
         }},
    };
    return programs;
}

}  // namespace

namespace {

// The host the program's setup made in dir, its exit status, what it said,
// and the host it left.
std::string RunProgram(const Program& program, qx::Env& env, const std::string& dir) {
    std::string said;
    program.setup(env, dir);
    // The host is told before the run as well, so a difference in what the setup made is not taken
    // for one the program caused.
    AddTreeLines(said, env, dir);
    std::ostringstream out;
    const int status = program.run(env, dir, out);
    AddLine(said, "status " + std::to_string(status));
    // All the output becomes one line with its breaks written as "\n"; an output that differs in
    // length therefore does not shift the tree lines after it.
    AddLine(said, out.str());
    AddTreeLines(said, env, dir);
    return said;
}

}  // namespace

// On disk as a user who is no root, as the script runs.
TEST(MemEnv, ProgramsRunAsOnDisk) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "held to the POSIX Env";
    std::string why;
    if (!qxtest::CanRunUnprivileged(why))
        GTEST_SKIP() << "skipped: " << why;
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.what);
        qxtest::TempDir disk;
        // The program's user must be able to make files in the directory, so it is opened up and,
        // when the suite is root, handed over. The setup then runs inside RunUnprivileged too, and
        // its files belong to that same user.
        qxtest::SetMode(disk.path(), 0755);
        if (qxtest::IsRoot()) {
            ASSERT_TRUE(qxtest::GiveTo(disk.path(), kUser));
        }
        std::string on_disk;
        ASSERT_TRUE(qxtest::RunUnprivileged([&] { return RunProgram(program, qx::DefaultEnv(), disk.path()); },
                                            on_disk, why))
            << why;
        MemEnv memory;
        // The setup makes only what lies inside the directory; here the path to it has to be made
        // first.
        ASSERT_TRUE(memory.MakeDirs(disk.path()).ok());
        const std::vector<std::string> expected = Lines(on_disk),
                                       got = Lines(RunProgram(program, memory, disk.path()));
        EXPECT_EQ(got, expected);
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
    // The same name again, right after its file was removed. Disk file systems often give a freed
    // number to the next file; the in-memory Env must not, or an id kept from before would match a
    // different file.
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
    // The target leads through ".." and so depends on the parent that a directory remembers. In
    // the copy that parent must be the copied directory, which the reads further down check.
    ASSERT_TRUE(fixture.MakeLink("/host/up", "n1/..").ok());
    ASSERT_TRUE(fixture.ChangeDir("/host/n1").ok());
    fixture.SetEnvVar("GTPATH", "/host");
    // Left open on purpose across the copy, to show that the copy starts without handles while the
    // fixture keeps its own.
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
    // The ids are copied, not given anew, so a program compares them in the copy just as it would
    // in the fixture.
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(c.id, b.id);  // two names of one file stay one file

    // Written through the second name and read through the first: the copy's two names must share
    // one file, and that file must not be the fixture's.
    ASSERT_TRUE(copy.WriteFile("/host/second", "new").ok());
    EXPECT_EQ(copy.ReadFile("/host/n1/db"), "new");
    EXPECT_EQ(fixture.ReadFile("/host/n1/db"), "old");
    // From /host/n1, ".." is /host, "up" leads through n1/.. to /host again, and n1/db is then the
    // file. With a parent left pointing into the fixture this would give "old".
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
    // The default wait, none, and a whole minute: all must say Busy at once. An Env that honoured
    // the last one would hold up the suite for 60 seconds.
    for (qx::LockWait wait : {qx::LockWait{}, qx::LockWait{0}, qx::LockWait{60000}})
        EXPECT_TRUE(waiter.Lock(wait).Is(qx::Status::Code::Busy)) << wait.ms;
    // Nothing unlocks by hand; closing the holder is what lets the waiter have the lock.
    ASSERT_TRUE(holder.Close().ok());
    EXPECT_TRUE(waiter.Lock().ok());
}

TEST(MemEnv, SpecialFilesAreStreams) {
    MemEnv env;
    // Whatever its name says, MakeSpecial makes a device, so Write opens it further down although
    // nobody reads it; MakeFifo is the one that asks for a reader.
    ASSERT_TRUE(env.MakeSpecial("/fifo", "line 1\nline 2\n").ok());
    EXPECT_EQ(Contents(env, "/fifo"), "not regular: not a regular file");
    EXPECT_EQ(Contents(env, "/fifo", OpenMode::ReadAny), "[line 1\nline 2\n]");
    EXPECT_EQ(Contents(env, "/fifo", OpenMode::ReadAny), "[]");  // read once

    // A pipe's reads give what its writer wrote at a time.
    ASSERT_TRUE(env.MakeSpecial("/pipe", "abcdefg", 3).ok());
    // Seven bytes at no more than three a read come as three, three and one, and then a read of
    // none marks the end.
    qx::File pipe;
    ASSERT_TRUE(qx::OpenFile(env, "/pipe", OpenMode::ReadAny, pipe).ok());
    std::vector<std::string> reads;
    for (;;) {
        // Larger than the piece and than the whole input, so it is the piece and not the buffer
        // that limits each read.
        char buf[16];
        std::size_t got = 0;
        ASSERT_TRUE(pipe.Read(buf, sizeof buf, got).ok());
        if (got == 0)
            break;
        reads.emplace_back(buf, got);
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"abc", "def", "g"}));
    qx::File device;
    ASSERT_TRUE(qx::OpenFile(env, "/fifo", OpenMode::Write, device).ok());
    EXPECT_TRUE(device.Write("page 1").ok());
    EXPECT_TRUE(device.Write(", page 2").ok());
    // A stream has no position to go to, so the second write simply follows the first.
    EXPECT_FALSE(device.Seek(0).ok());
    EXPECT_EQ(env.Written("/fifo"), "page 1, page 2");
    // ReadFile answers for regular files only; what was written to a special file is told by
    // Written.
    EXPECT_EQ(env.ReadFile("/fifo"), std::nullopt);
}

// Write opens a FIFO only while somebody reads it: a reader outside the
// run, or a handle that reads it.
TEST(MemEnv, AFifoIsWrittenOnlyWhileItIsRead) {
    MemEnv env;
    ASSERT_TRUE(env.MakeFifo("/fifo", false, "input").ok());
    ASSERT_TRUE(env.MakeFifo("/heard", true).ok());
    qx::File writer, reader;
    // These are the system's words for opening a FIFO to write, without waiting, while it has no
    // reader.
    EXPECT_EQ(qx::OpenFile(env, "/fifo", OpenMode::Write, writer).reason(), "No such device or address");
    // A handle of the same Env counts as a reader, so the same open succeeds in the next line.
    ASSERT_TRUE(qx::OpenFile(env, "/fifo", OpenMode::ReadAny, reader).ok());
    ASSERT_TRUE(qx::OpenFile(env, "/fifo", OpenMode::Write, writer).ok());
    EXPECT_TRUE(writer.Write("page").ok());
    ASSERT_TRUE(writer.Close().ok());
    ASSERT_TRUE(reader.Close().ok());
    // The closed reader no longer counts, so the FIFO refuses writers again; what was written
    // earlier stays to be asked for.
    EXPECT_EQ(qx::OpenFile(env, "/fifo", OpenMode::Write, writer).reason(), "No such device or address");
    EXPECT_EQ(env.Written("/fifo"), "page");

    ASSERT_TRUE(qx::OpenFile(env, "/heard", OpenMode::Write, writer).ok());
    EXPECT_TRUE(writer.Write("page").ok());
    EXPECT_EQ(env.Written("/heard"), "page");
    // The writer on "/heard" alone: the refused open before it took no handle, and the others were
    // closed.
    EXPECT_EQ(env.open_handles(), 1u);
}

// As the kernel has it for O_EXCL, whoever runs: the name of a link is
// taken, wherever the link points.
TEST(MemEnv, NewFilesAreNeverMadeThroughALink) {
    MemEnv env;
    ASSERT_TRUE(env.MakeLink("/dangling", "/nothing").ok());
    ASSERT_TRUE(env.MakeLink("/loop", "/loop").ok());
    // A lookup that followed the link would find nothing behind the first and too many links
    // behind the second. Exists for both shows that the name itself is what counts.
    for (const char* path : {"/dangling", "/loop"}) {
        qx::File file;
        EXPECT_TRUE(qx::OpenFile(env, path, OpenMode::CreateNew, file).Is(qx::Status::Code::Exists)) << path;
        EXPECT_TRUE(qx::OpenFile(env, path, OpenMode::CreatePrivate, file).Is(qx::Status::Code::Exists)) << path;
    }
    EXPECT_EQ(env.ReadFile("/nothing"), std::nullopt);
    // Write makes nothing at all; the fixture follows the link and makes the
    // file it points to.
    qx::File file;
    EXPECT_TRUE(qx::OpenFile(env, "/dangling", OpenMode::Write, file).Is(qx::Status::Code::Missing));
    EXPECT_EQ(env.ReadFile("/nothing"), std::nullopt);
    ASSERT_TRUE(env.WriteFile("/dangling", "made").ok());
    EXPECT_EQ(env.ReadFile("/nothing"), "made");
}

TEST(MemEnv, KeepsAndCopiesPermissionBits) {
    MemEnv env;
    qx::File made, copied;
    // Kept open to the end, because the later steps change and copy the bits of this file after
    // its name has gone to another.
    ASSERT_TRUE(qx::OpenFile(env, "/private", OpenMode::CreatePrivate, made).ok());
    EXPECT_EQ(env.Mode("/private"), 0600u);
    ASSERT_TRUE(qx::OpenFile(env, "/copy", OpenMode::CreateNew, copied).ok());
    EXPECT_EQ(env.Mode("/copy"), 0644u);
    ASSERT_TRUE(env.CopyAttributes(made.handle(), copied.handle()).ok());
    EXPECT_EQ(env.Mode("/copy"), 0600u);
    // From the file open, not from its name: a file renamed over it lends
    // it nothing.
    ASSERT_TRUE(env.WriteFile("/other", "").ok());
    // From here "/private" names the file that was "/other", and the handle's file has no name.
    // Limiting the handle takes 0600 to 0400, which the copy then gets, while the name still shows
    // 0644.
    ASSERT_TRUE(env.Rename("/other", "/private").ok());
    ASSERT_TRUE(env.LimitPermissions(made.handle(), 0400).ok());
    ASSERT_TRUE(env.CopyAttributes(made.handle(), copied.handle()).ok());
    EXPECT_EQ(env.Mode("/copy"), 0400u);
    EXPECT_EQ(env.Mode("/private"), 0644u);
    ASSERT_TRUE(env.CopyAttributes(qx::kNoHandle, copied.handle()).ok());
    EXPECT_EQ(env.Mode("/copy"), 0644u);  // a new file's
    qx::FileInfo info;
    ASSERT_TRUE(copied.Identify(info).ok());
    EXPECT_EQ(info.permissions, 0644u);
}

TEST(MemEnv, Surroundings) {
    MemEnv env;
    EXPECT_EQ(env.GetEnvVar("GTPATH"), nullptr);
    env.SetEnvVar("GTPATH", "/bbs");
    EXPECT_STREQ(env.GetEnvVar("GTPATH"), "/bbs");
    env.SetToday({2024, 2, 29});
    const qx::CivilDate today = env.LocalToday();
    // One number holds the whole date: 2024 * 10000 + 2 * 100 + 29 is 20240229.
    EXPECT_EQ(today.year * 10000 + today.month * 100 + today.day, 20240229);
    EXPECT_TRUE(env.WriteConsole("one ").ok());
    EXPECT_TRUE(env.WriteConsole("two").ok());
    EXPECT_EQ(env.console(), "one two");

    // Relative paths start at the working directory.
    ASSERT_TRUE(env.MakeDirs("/bbs/node").ok());
    // The failed change leaves the working directory as it was; the checks that follow start from
    // a change that succeeds.
    EXPECT_TRUE(env.ChangeDir("/nothing").Is(qx::Status::Code::Missing));
    ASSERT_TRUE(env.ChangeDir("/bbs").ok());
    ASSERT_TRUE(env.WriteFile("node/GT_DWNLD.LST", "list").ok());
    EXPECT_EQ(env.ReadFile("/bbs/node/GT_DWNLD.LST"), "list");
    // From /bbs, ".." is the root and "bbs" comes back down; the single dot and the doubled slash
    // add nothing to the path.
    EXPECT_EQ(env.ReadFile("../bbs/./node//GT_DWNLD.LST"), "list");
    // A regular file stands where a directory is needed, so no directory can be made below it.
    EXPECT_FALSE(env.MakeDirs("node/GT_DWNLD.LST/x").ok());
}

// A run may call from two threads at once, as the counter does.
TEST(MemEnv, CalledFromThreads) {
    MemEnv env;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // t is copied because the loop changes it while the threads run. env is shared by
        // reference, which holds because every thread is joined before the test returns.
        threads.emplace_back([&env, t] {
            // Each thread has a file of its own. Writing and reading are separate calls, and with
            // a shared name another thread could write between them. What the threads do share is
            // the tree, the table of handles and the counter of ids.
            const std::string name = "/f" + std::to_string(t);
            for (int i = 0; i < 200; i++) {
                EXPECT_TRUE(env.WriteFile(name, std::to_string(i)).ok());
                EXPECT_EQ(env.ReadFile(name), std::to_string(i));
            }
        });
    }
    // Joined before the tree is looked at, so the checks see the work of all four threads.
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::string> names;
    ASSERT_TRUE(env.ListDir("/", names).ok());
    // Compared without sorting, because a directory in memory keeps its names in a sorted map.
    EXPECT_EQ(names, (std::vector<std::string>{"f0", "f1", "f2", "f3"}));
    EXPECT_EQ(env.open_handles(), 0u);
}
