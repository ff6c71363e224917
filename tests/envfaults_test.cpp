// Every call a small run of each program makes to the system, of every kind,
// made to fail one at a time, and the machine stopped at each of them in
// turn. A failed call ends the run with exit 0 and the complete new state,
// or with exit 2, its message, and the old state byte for byte, with no file
// left that was not there before; either lasts a crash right after the run.
// Only a removal that fails may leave a temporary file behind, which the
// next run removes. A crash leaves the old or the complete new state (and
// perhaps a temporary file), and the next run cleans up.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting.h"
#include "dbrun.h"
#include "faultenv.h"
#include "logpositions.h"
#include "merging.h"
#include "ranking.h"
#include "replacement.h"
#include "runs.h"
#include "testutil.h"

using qxtest::Call;
using qxtest::Record;
using qxtest::XmitText;

namespace {

const qx::CivilDate kToday{1993, 5, 6};

using State = std::map<std::string, std::string>;

// The files of dir and of the folders in it (as "folder/name") and their
// bytes, but for the node list, which names the scratch directory and so
// differs from one to the next.
State Snap(const std::string& dir, const std::string& prefix = "") {
    State state;
    for (const std::string& name : qxtest::ListDir(dir)) {
        if (name == "GT_DWNLD.LST")
            continue;
        const std::string path = qx::JoinPath(dir, name);
        qx::FileInfo info;
        if (!qx::DefaultEnv().Stat(path, info).ok())
            continue;
        if (info.regular)
            state[prefix + name] = qxtest::ReadFile(path);
        else if (prefix.empty() && std::filesystem::is_directory(path))
            state.merge(Snap(path, name + "/"));
    }
    return state;
}

// The state without the temporary files a crash may leave.
State WithoutStaged(State state) {
    std::erase_if(state, [&](const auto& file) {
        for (const auto& [name, bytes] : state) {
            if (qx::IsStagedName(file.first, name))
                return true;
        }
        return false;
    });
    return state;
}

bool HasStaged(const State& state) {
    return WithoutStaged(state).size() != state.size();
}

std::string Describe(const State& state) {
    std::string text;
    for (const auto& [name, bytes] : state)
        text += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    return text;
}

// One program on one small host.
// Where a failed call fell in the run.
struct Fault {
    Call kind;
    std::string path;
    // Whether the run had taken hold of the file it replaces (its lock and
    // the removal of leftovers beside it) before the call.
    bool held;
    // The temporary files of replacements that the run had named up to
    // the call, the first first.
    std::vector<std::string> staged;
};

struct Subject {
    // Writes the host's files into dir.
    std::function<void(const std::string& dir)> setup;
    std::function<int(qx::Env& sys, const std::string& dir, std::ostream& out)> run;
    // The message a run ending with exit 2 prints for a fault.
    std::function<std::string(const Fault& fault, const std::string& dir)> message;
    // A fault on path that the run reports and passes over (exit 0, a state of its own).
    std::function<bool(const std::string& path, const std::string& dir)> passed_over;
    // What dir holds between the old and the new state, where a program has
    // such a state (the bulletin maker: page written, flag not yet lowered).
    std::function<State(const State& before, const State& after)> between;
    // What the host does before the next run, which must clean up after a
    // failed or crashed one (the bulletin maker's: a count raises the flag,
    // since a run that finds nothing new never touches the page).
    std::function<void(const std::string& dir)> next;
    // The files of dir as they compare from one scratch directory to the
    // next, where a file names what differs between them.
    std::function<State(State state, const std::string& dir)> plain;
};

// The files of dir, as the subject compares them.
State SnapOf(const Subject& s, const std::string& dir) {
    return s.plain ? s.plain(Snap(dir), dir) : Snap(dir);
}

// The run after a failed or crashed one, as the host makes it.
void RunNext(const Subject& s, const std::string& dir) {
    if (s.next)
        s.next(dir);
    std::ostringstream out;
    s.run(qx::DefaultEnv(), dir, out);
}

struct Outcome {
    int status;
    std::string out;
    State state;
};

Outcome RunOnce(const Subject& s, qx::Env& sys, const std::string& dir) {
    std::ostringstream out;
    const int status = s.run(sys, dir, out);
    return {status, out.str(), SnapOf(s, dir)};
}

// The failed call of a run through env, and whether the run had taken hold
// of its file by then: a hold ends with the listing of the file's directory.
Fault FaultOf(const qxtest::FaultEnv& env) {
    const std::size_t at = static_cast<std::size_t>(env.fault_call() - 1);
    const std::vector<qxtest::FaultEnv::Made>& log = env.log();
    bool held = false;
    std::vector<std::string> staged;
    for (std::size_t i = 0; i <= at; i++) {
        held = held || (i < at && log[i].kind == Call::ListDir);
        const bool temporary = qx::BaseName(log[i].path).find(".qx-") != std::string::npos;
        if (temporary && std::find(staged.begin(), staged.end(), log[i].path) == staged.end())
            staged.push_back(log[i].path);
    }
    return {log[at].kind, log[at].path, held, staged};
}

void CheckEveryFault(const Subject& s) {
    State before, after, between;
    int calls[qxtest::kCallKinds];
    int total = 0;
    {
        qxtest::TempDir dir;
        s.setup(dir.path());
        before = SnapOf(s, dir.path());
        qxtest::FaultEnv counting;
        const Outcome clean = RunOnce(s, counting, dir.path());
        ASSERT_EQ(clean.status, 0) << clean.out;
        after = clean.state;
        ASSERT_NE(after, before);
        counting.LoseUnsynced();
        ASSERT_EQ(WithoutStaged(SnapOf(s, dir.path())), after) << "a complete run does not last a crash";
        for (int k = 0; k < qxtest::kCallKinds; k++)
            calls[k] = counting.calls(static_cast<Call>(k));
        total = counting.total_calls();
        if (s.between)
            between = s.between(before, after);
    }

    for (int k = 0; k < qxtest::kCallKinds; k++) {
        const Call kind = static_cast<Call>(k);
        for (int n = 1; n <= calls[k]; n++) {
            SCOPED_TRACE(std::string("failing ") + qxtest::CallName(kind) + " #" + std::to_string(n));
            qxtest::TempDir dir;
            s.setup(dir.path());
            qxtest::FaultEnv env;
            env.FailAt(kind, n);
            const Outcome got = RunOnce(s, env, dir.path());
            ASSERT_TRUE(env.faulted());
            // Only a removal that fails leaves what it was to remove.
            const State state = kind == Call::Remove ? WithoutStaged(got.state) : got.state;
            if (s.passed_over && s.passed_over(env.fault_path(), dir.path())) {
                EXPECT_EQ(got.status, 0) << got.out;
                env.LoseUnsynced();
                EXPECT_EQ(WithoutStaged(SnapOf(s, dir.path())), WithoutStaged(got.state));
                continue;
            }
            if (got.status == 0) {
                EXPECT_EQ(state, after) << Describe(got.state);
            } else {
                EXPECT_EQ(got.status, 2);
                const std::string said = s.message(FaultOf(env), dir.path());
                EXPECT_TRUE(got.out.ends_with(said)) << "want " << said << "\ngot " << got.out;
                if (s.between && state == between)
                    EXPECT_TRUE(said.starts_with("Cannot write")) << said;
                else
                    EXPECT_EQ(state, before) << Describe(got.state);
            }
            env.LoseUnsynced();
            EXPECT_EQ(WithoutStaged(SnapOf(s, dir.path())), WithoutStaged(got.state))
                << "the outcome does not last a crash";
            RunNext(s, dir.path());
            EXPECT_FALSE(HasStaged(Snap(dir.path()))) << "the next run leaves " << Describe(Snap(dir.path()));
        }
    }

    for (int n = 1; n <= total; n++) {
        SCOPED_TRACE("crash at call #" + std::to_string(n));
        qxtest::TempDir dir;
        s.setup(dir.path());
        qxtest::FaultEnv env;
        env.CrashAt(n);
        RunOnce(s, env, dir.path());
        env.LoseUnsynced();
        const State left = WithoutStaged(SnapOf(s, dir.path()));
        EXPECT_TRUE(left == before || left == after || (s.between && left == between))
            << Describe(left);

        // The next run finds its way and leaves no temporary file behind.
        RunNext(s, dir.path());
        EXPECT_FALSE(HasStaged(Snap(dir.path()))) << Describe(Snap(dir.path()));
    }
}

std::string Db(const std::string& dir) {
    return qx::JoinPath(dir, "GT_DWNLD.DBS");
}

std::string Tots(const std::string& dir) {
    return qx::JoinPath(dir, "GT_DWNLD.TOT");
}

std::string SmallDatabase(char update) {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 12, 3, update),
                                 {Record("CHESS.ZIP", 9, "05/01/1993"), Record("GO.ZIP", 3, "04/20/1993")});
}

// The counter's and the merger's message for a fault: they read a list and
// replace a file, which they first take hold of.
std::string WriterMessage(const Fault& fault, const std::string& list, const std::string& file) {
    if (fault.kind == Call::Open && fault.path == list)
        return "Cannot open " + list + " for reading.\n";
    // Reading the list, or whose it is.
    if (fault.kind == Call::Read || (fault.kind == Call::Identify && fault.path == list))
        return "Cannot read " + fault.path + ".\n";
    if (!fault.held)
        return "Cannot create " + file + ".\n";
    return "Cannot write " + file + ".\n";
}

Subject Counter(bool with_db) {
    Subject s;
    s.setup = [with_db](const std::string& dir) {
        qxtest::WriteFile(qx::JoinPath(dir, "GT_XMIT.LST"),
                          XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n" +
                              XmitText('1', '1', "C:\\UP\\UP.ZIP") + "\r\n" +
                              XmitText('0', '0', "C:\\FILES\\NEW.ZIP") + "\r\n");
        if (with_db)
            qxtest::WriteFile(Db(dir), SmallDatabase('n'));
    };
    s.run = [](qx::Env& sys, const std::string& dir, std::ostream& out) {
        return qx::RunCount({sys, dir.c_str(), kToday, out});
    };
    s.message = [](const Fault& fault, const std::string& dir) {
        return WriterMessage(fault, qx::JoinPath(dir, "GT_XMIT.LST"), Db(dir));
    };
    return s;
}

// Two nodes in directories of their own under the host.
Subject Merger(bool with_tots) {
    Subject s;
    s.setup = [with_tots](const std::string& dir) {
        for (const char* node : {"n1", "n2"}) {
            const std::string nodedir = qx::JoinPath(dir, node);
            std::filesystem::create_directory(nodedir);
            qxtest::WriteFile(Db(nodedir), SmallDatabase('y'));
        }
        qxtest::WriteFile(qx::JoinPath(dir, "GT_DWNLD.LST"),
                          qx::JoinPath(dir, "n1") + "\r\n" + qx::JoinPath(dir, "n2") + "\r\n");
        if (with_tots)
            qxtest::WriteFile(Tots(dir), SmallDatabase('n'));
    };
    s.run = [](qx::Env& sys, const std::string& dir, std::ostream& out) {
        return qx::RunMerge({sys, dir.c_str(), kToday, out});
    };
    s.message = [](const Fault& fault, const std::string& dir) {
        return WriterMessage(fault, qx::JoinPath(dir, "GT_DWNLD.LST"), Tots(dir));
    };
    s.passed_over = [](const std::string& path, const std::string& dir) {
        return path == Db(qx::JoinPath(dir, "n1")) || path == Db(qx::JoinPath(dir, "n2"));
    };
    return s;
}

Subject Publisher() {
    Subject s;
    s.setup = [](const std::string& dir) {
        qxtest::WriteFile(Db(dir), SmallDatabase('y'));
        qxtest::WriteFile(qx::JoinPath(dir, "BULL.TXT"), "the old page\r\n");
    };
    s.run = [](qx::Env& sys, const std::string& dir, std::ostream& out) {
        return qx::RunRanks({sys, dir.c_str(), kToday, out}, {qx::JoinPath(dir, "BULL.TXT"), "n:THE BOARD"});
    };
    s.message = [](const Fault& fault, const std::string& dir) {
        if (fault.path == Db(dir) && !fault.held)
            return "Cannot open " + Db(dir) + ".\n";
        if (fault.path == Db(dir) && (fault.kind == Call::Read || fault.kind == Call::Identify))
            return "Cannot read " + Db(dir) + ".\n";
        if (fault.path == Db(dir))
            return "Cannot write " + Db(dir) + ".\n";
        return std::string("Cannot create bulletin file.\n\n");
    };
    // The page is out but the flag could not be lowered: the next run
    // publishes again.
    s.between = [](const State& before, const State& after) {
        State between = before;
        between["BULL.TXT"] = after.at("BULL.TXT");
        return between;
    };
    s.next = [](const std::string& dir) {
        std::string db = qxtest::ReadFile(Db(dir));
        db[28] = 'y';
        qxtest::WriteFile(Db(dir), db);
    };
    return s;
}

// qxdb's page of top written over an old page under the page's own lock:
// every message names the database or the page.
Subject PageWriter() {
    Subject s;
    s.setup = [](const std::string& dir) {
        qxtest::WriteFile(Db(dir), SmallDatabase('y'));
        qxtest::WriteFile(qx::JoinPath(dir, "BULL.TXT"), "the old page\r\n");
    };
    s.run = [](qx::Env& sys, const std::string& dir, std::ostream& out) {
        std::ostringstream none;
        const int status = qx::RunDb({{sys, dir.c_str(), kToday, none}, out},
                                     {"top", "--format", "cp437", "--output", qx::JoinPath(dir, "BULL.TXT")});
        out << none.str();
        return status;
    };
    s.message = [](const Fault& fault, const std::string& dir) {
        const std::string file = fault.path == Db(dir) ? Db(dir) : qx::JoinPath(dir, "BULL.TXT");
        return "qxdb: " + file + ": " + qxtest::FaultEnv::kInjected + "\n";
    };
    return s;
}

// qxdb count over a log two lines of which an earlier count counted (the
// positions beside the database say so), three lines added since: the
// database and its positions are replaced together, so that every failure
// and every crash leaves both as they were or both new. Without a database,
// neither file is there before.
Subject LogCounter(bool counted_before) {
    Subject s;
    s.setup = [counted_before](const std::string& dir) {
        const std::string counted = "Jan 04 1993 01:05 Downloaded: CHESS.ZIP\nJan 04 1993 01:06 Downloaded: GO.ZIP\n";
        const std::string log = qx::JoinPath(dir, "node1.log");
        qxtest::WriteFile(log, counted + "Jan 05 1993 09:00 Downloaded: CHESS.ZIP\n"
                                         "Jan 05 1993 09:01 Download: NEW.ZIP FAILED\n"
                                         "Jan 05 1993 09:02 Downloaded: NEW.ZIP\n");
        if (!counted_before)
            return;
        qxtest::WriteFile(Db(dir), SmallDatabase('n'));
        qx::FileInfo info;
        ASSERT_TRUE(qx::DefaultEnv().Stat(log, info).ok());
        qxtest::WriteFile(Db(dir) + ".pos", qx::EncodePositions({{info.id, counted.size(), qx::HashBlock(counted), log}}));
    };
    s.run = [](qx::Env& sys, const std::string& dir, std::ostream& out) {
        std::ostringstream results;
        const int status = qx::RunDb({{sys, nullptr, kToday, results}, out},
                                     {"--db", Db(dir), "count", "--from", "mystic", qx::JoinPath(dir, "node1.log")});
        out << results.str();
        return status;
    };
    // The files as the next count finds them: a commit that a crash
    // stopped once its record was on the disk (or whose positions could not
    // be renamed yet) is finished by the next hold, which puts every file
    // its record names that is still made ready in place, as here. The
    // positions name the log, whose identity and path differ from one
    // scratch directory to the next.
    s.plain = [](State state, const std::string& dir) {
        if (auto record = state.find(qx::BaseName(qx::CommitRecordName(Db(dir)))); record != state.end()) {
            const std::string text = record->second;
            std::size_t at = text.find('\n') + 1;
            for (std::size_t mid, end; (mid = text.find('\0', at)) != std::string::npos &&
                                       (end = text.find('\0', mid + 1)) != std::string::npos;
                 at = end + 1) {
                const std::string staged = qx::BaseName(text.substr(at, mid - at));
                const std::string target = qx::BaseName(text.substr(mid + 1, end - mid - 1));
                if (auto ready = state.find(staged); ready != state.end())
                    state[target] = ready->second;
            }
            state = WithoutStaged(state);
        }
        auto pos = state.find("GT_DWNLD.DBS.pos");
        if (pos == state.end())
            return state;
        std::string& text = pos->second;
        for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size(); at = text.find('\n', at + 1)) {
            const std::size_t id_end = text.find(' ', text.find(' ', at + 1) + 1);
            text.replace(at + 1, id_end - at - 1, "VOLUME INDEX");
        }
        // The positions write a backslash of a path (Windows') as \x5c.
        const std::string kept = std::regex_replace(dir, std::regex(R"(\\)"), R"(\x5c)");
        for (std::size_t at; (at = text.find(kept)) != std::string::npos;)
            text.replace(at, kept.size(), "DIR");
        return state;
    };
    // The positions are made ready first, alongside the database: a fault
    // while only they are staged is theirs, one after is the commit's.
    s.message = [](const Fault& fault, const std::string& dir) {
        const std::string positions = Db(dir) + ".pos";
        std::string file = fault.path;
        if (fault.path != qx::JoinPath(dir, "node1.log") && fault.path != positions) {
            const bool theirs = !fault.staged.empty() && std::all_of(fault.staged.begin(), fault.staged.end(), [&](const std::string& staged) {
                return staged.starts_with(positions + ".qx-");
            });
            file = theirs ? positions : Db(dir);
        }
        return "qxdb: " + file + ": " + qxtest::FaultEnv::kInjected + "\n";
    };
    return s;
}

}  // namespace

TEST(EnvFaults, LogCounterIntoADatabaseWithItsPositions) {
    CheckEveryFault(LogCounter(true));
}

TEST(EnvFaults, LogCounterMakingTheDatabaseAndItsPositions) {
    CheckEveryFault(LogCounter(false));
}

TEST(EnvFaults, CounterIntoAnExistingDatabase) {
    CheckEveryFault(Counter(true));
}

TEST(EnvFaults, CounterCreatingTheDatabase) {
    CheckEveryFault(Counter(false));
}

TEST(EnvFaults, MergerOverOldTotals) {
    CheckEveryFault(Merger(true));
}

TEST(EnvFaults, MergerCreatingTheTotals) {
    CheckEveryFault(Merger(false));
}

TEST(EnvFaults, BulletinMaker) {
    CheckEveryFault(Publisher());
}

TEST(EnvFaults, PageOfTop) {
    CheckEveryFault(PageWriter());
}

namespace {

// An edit of qxdb on the host's database; its messages first, then its
// results, in out.
Subject Editor(const std::vector<std::string>& args) {
    Subject s;
    s.setup = [](const std::string& dir) { qxtest::WriteFile(Db(dir), SmallDatabase('n')); };
    s.run = [args](qx::Env& sys, const std::string& dir, std::ostream& out) {
        std::ostringstream results;
        const int status = qx::RunDb({{sys, dir.c_str(), kToday, results}, out}, args);
        out << results.str();
        return status;
    };
    return s;
}

// A snapshot of the host's database over an earlier one of today.
Subject Snapshotter() {
    Subject s = Editor({"snapshot"});
    s.setup = [](const std::string& dir) {
        qxtest::WriteFile(Db(dir), SmallDatabase('n'));
        std::filesystem::create_directory(qx::JoinPath(dir, "history"));
        qxtest::WriteFile(qx::JoinPath(qx::JoinPath(dir, "history"), "GT_DWNLD-1993-05-06.DBS"), SmallDatabase('y'));
    };
    return s;
}

}  // namespace

// On a file system that makes no second name for a file, a directory that
// cannot be flushed after the rename leaves the new file in place, where it
// cannot be undone: every program takes its run as done (exit 0, the new
// state, which the nightly job takes for a counted list) and says in one
// line, naming the file, that the directory could not be flushed. A crash
// may then bring back the old file, never a mix.
TEST(EnvFaults, NoSecondNamesAndNoDirectoryFlushIsDoneAndTold) {
    const std::string injected = qxtest::FaultEnv::kInjected;
    struct Case {
        const char* what;
        Subject subject;
        std::function<std::string(const std::string& dir)> said;
    };
    const Case cases[] = {
        {"qxcount", Counter(true), [](const std::string& dir) { return "Cannot flush directory of " + Db(dir) + ".\n"; }},
        {"qxcount making the database", Counter(false),
         [](const std::string& dir) { return "Cannot flush directory of " + Db(dir) + ".\n"; }},
        {"qxmerge", Merger(true), [](const std::string& dir) { return "Cannot flush directory of " + Tots(dir) + ".\n"; }},
        {"qxmerge making the totals", Merger(false),
         [](const std::string& dir) { return "Cannot flush directory of " + Tots(dir) + ".\n"; }},
        {"qxranks", Publisher(),
         [](const std::string& dir) { return "Cannot flush directory of " + qx::JoinPath(dir, "BULL.TXT") + ".\n"; }},
        {"qxdb top --output", PageWriter(),
         [&](const std::string& dir) {
             return "qxdb: " + qx::JoinPath(dir, "BULL.TXT") + ": written, but its directory could not be flushed: " +
                    injected + "\n";
         }},
        {"qxdb set", Editor({"set", "CHESS.ZIP", "+1"}),
         [&](const std::string& dir) {
             return "qxdb: " + Db(dir) + ": written, but its directory could not be flushed: " + injected + "\n";
         }},
        {"qxdb reset, with its backup", Editor({"reset"}),
         [&](const std::string& dir) {
             return "qxdb: " + Db(dir) + ": written, but its directory could not be flushed: " + injected + "\n";
         }},
        {"qxdb remove, with its backup", Editor({"remove", "--backup", "GO.ZIP"}),
         [&](const std::string& dir) {
             return "qxdb: " + Db(dir) + ": written, but its directory could not be flushed: " + injected + "\n";
         }},
        {"qxdb rename --merge, with its backup", Editor({"rename", "--merge", "--backup", "GO.ZIP", "CHESS.ZIP"}),
         [&](const std::string& dir) {
             return "qxdb: " + Db(dir) + ": written, but its directory could not be flushed: " + injected + "\n";
         }},
        {"qxdb snapshot over today's", Snapshotter(),
         [&](const std::string& dir) {
             return "qxdb: " + qx::JoinPath(qx::JoinPath(dir, "history"), "GT_DWNLD-1993-05-06.DBS") +
                    ": written, but its directory could not be flushed: " + injected + "\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State before, after;
        {
            qxtest::TempDir dir;
            c.subject.setup(dir.path());
            before = Snap(dir.path());
            const Outcome clean = RunOnce(c.subject, qx::DefaultEnv(), dir.path());
            ASSERT_EQ(clean.status, 0) << clean.out;
            after = clean.state;
            ASSERT_NE(after, before);
        }
        qxtest::TempDir dir;
        c.subject.setup(dir.path());
        qxtest::FaultEnv env;
        env.FailEvery(Call::Link);
        env.FailEvery(Call::SyncDir);
        const Outcome got = RunOnce(c.subject, env, dir.path());
        ASSERT_TRUE(env.faulted());
        EXPECT_EQ(got.status, 0) << got.out;
        EXPECT_EQ(got.state, after) << Describe(got.state);
        const std::string said = c.said(dir.path());
        EXPECT_NE(got.out.find(said), std::string::npos) << "want " << said << "got " << got.out;
        EXPECT_EQ(got.out.find("Cannot write"), std::string::npos) << got.out;
        // Nothing is promised to last a crash, but what lasts is whole: the
        // old file or the new one. (The bulletin maker's mark is in place:
        // the old page may come back with the database marked, until the
        // next count raises the flag.)
        env.LoseUnsynced();
        const State left = Snap(dir.path());
        State marked = before;
        if (c.subject.between)
            marked["GT_DWNLD.DBS"] = after.at("GT_DWNLD.DBS");
        EXPECT_TRUE(left == before || left == after || left == marked) << Describe(left);
    }
}
