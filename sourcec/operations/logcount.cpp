#include "logcount.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "counting.h"
#include "cp437.h"
#include "dates.h"
#include "dbsource.h"
#include "handoff.h"
#include "hostfiles.h"
#include "logscan.h"
#include "platform.h"
#include "replacement.h"

namespace qx {

namespace {

// How much of a log one read takes in.
constexpr std::size_t kReadSize = 1 << 20;

// A log to read: its path, and whether it was named itself rather than
// found in a directory or by a pattern.
struct Found {
    std::string path;
    bool named;
};

bool HasPattern(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

// Names of logs in the order of the days their names tell (those that tell
// none first), then of the names.
void SortLogs(LogKind kind, std::vector<std::string>& names) {
    auto key = [kind](const std::string& name) {
        const std::optional<CivilDate> day = DayOfLogName(kind, name);
        return std::make_pair(day ? DayNumber(*day) : -1L, std::string_view(name));
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
}

// The logs an argument names, added to logs: the file itself; in a
// directory, the files named as logs of kind are; or, for a pattern in the
// last name of the path, the files it matches. A directory or pattern that
// names none is told in outcome.
std::optional<Failure> FindLogs(Env& env, LogKind kind, const std::string& arg, std::vector<Found>& logs,
                                CountOutcome& outcome) {
    File file;
    Status status = OpenFile(env, arg, OpenMode::Read, file);
    if (status.ok()) {
        logs.push_back({arg, true});
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::string dir = arg;
    if (status.Is(Status::Code::NotRegular)) {
        if (!env.ListDir(arg, names).ok())
            return FileFailure(arg, std::move(status));  // no directory either
        std::erase_if(names, [kind](const std::string& name) { return !IsLogName(kind, name); });
    } else if (HasPattern(BaseName(arg))) {
        // Not a file of that name (Windows takes no such name at all).
        dir = DirName(arg);
        if (Status listed = env.ListDir(dir, names); !listed.ok())
            return FileFailure(dir, std::move(listed));
        const std::string pattern = BaseName(arg);
        std::erase_if(names, [&](const std::string& name) { return !MatchFileName(pattern, name); });
    } else {
        return FileFailure(arg, std::move(status));
    }
    if (names.empty())
        outcome.unmatched.push_back(arg);
    SortLogs(kind, names);
    // A pattern without a directory names files as they are named here.
    const bool here = dir != arg && BaseName(arg) == arg;
    for (const std::string& name : names)
        logs.push_back({here ? name : JoinPath(dir, name), false});
    return std::nullopt;
}

// The positions kept beside the database: none when there is no file yet.
// Read from current, which is path or, for a reader who takes no lock, the
// file a commit under way made ready for it (see CommittedPath).
std::optional<Failure> ReadPositions(Env& env, const std::string& path, const std::string& current,
                                     std::string& text, std::vector<LogPosition>& logs) {
    File file;
    Status status = OpenFile(env, current, OpenMode::Read, file);
    if (status.Is(Status::Code::Missing) && current != path)
        status = OpenFile(env, path, OpenMode::Read, file);  // put in place meanwhile
    if (status.Is(Status::Code::Missing))
        return std::nullopt;
    // No more than the bound and a byte is read: a file longer than the
    // bound is refused at the line the bound cuts.
    for (std::size_t got = 1; status.ok() && got > 0 && text.size() <= kMaxPositionsFile;) {
        const std::size_t have = text.size();
        text.resize(std::min<std::size_t>(have + (1 << 16), kMaxPositionsFile + 1));
        status = file.Read(text.data() + have, text.size() - have, got);
        text.resize(have + (status.ok() ? got : 0));
    }
    if (!status.ok())
        return FileFailure(path, std::move(status));
    if (text.size() > kMaxPositionsFile) {
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end() - 1, '\n'));
        return Failure{.what = Failure::What::BadPositions, .path = path, .number = line};
    }
    DecodedPositions decoded = DecodePositions(text);
    if (decoded.bad_line != 0)
        return Failure{.what = Failure::What::BadPositions, .path = path, .number = decoded.bad_line};
    logs = std::move(decoded.logs);
    return std::nullopt;
}

// The bytes of block, or nothing when the file does not hold them all.
std::optional<std::string> ReadBlock(File& file, LogBlock block, Status& status) {
    std::string bytes(block.size, '\0');
    status = file.Seek(block.from);
    std::size_t have = 0;
    while (status.ok() && have < bytes.size()) {
        std::size_t got = 0;
        status = file.Read(bytes.data() + have, bytes.size() - have, got);
        if (got == 0)
            break;
        have += got;
    }
    if (!status.ok() || have < bytes.size())
        return std::nullopt;
    return bytes;
}

// What a read of a log took in; its room is not touched before a read.
struct Piece {
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kReadSize);
    std::size_t size = 0;
};

// How many pieces the reading may be ahead of the scan, and how much a log
// must have left to read for a thread of its own to be worth its start.
constexpr std::size_t kPiecesAhead = 4;
constexpr std::uint64_t kReadAhead = 4 * kReadSize;

// Reads a log from `from` up to `to`, its size when it was looked at (what is
// added meanwhile waits for the next run), handing each piece on to give,
// until give wants no more; why a read failed.
template <class Give>
Status ReadPieces(File& file, std::uint64_t from, std::uint64_t to, Piece& piece, Give give) {
    Status status = file.Seek(from);
    for (std::uint64_t left = to - from; status.ok() && left > 0;) {
        status = file.Read(piece.bytes.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kReadSize, left)),
                           piece.size);
        if (!status.ok() || piece.size == 0 || !give(piece))
            break;
        left -= piece.size;
    }
    return status;
}

// A log read into scan. Reading a large log takes about as long as scanning
// it, so a thread of its own reads while the pieces before are scanned, and
// only it calls the Env meanwhile; where the system gives no second thread,
// the log is read as it is scanned. A failure of the scan (an exception)
// stops the reading before it goes on.
Status ReadLog(File& file, std::uint64_t from, std::uint64_t to, LineRun& scan) {
    auto take = [&](Piece& full) { return scan.Take({full.bytes.get(), full.size}); };
    if (to - from < kReadAhead) {
        Piece piece;
        return ReadPieces(file, from, to, piece, take);
    }
    std::vector<Piece> room(kPiecesAhead);
    Handoff<Piece> handoff(std::move(room));
    Status status;
    std::thread reading;
    try {
        reading = std::thread([&] {
            Piece piece;
            status = ReadPieces(file, from, to, piece, [&](Piece& full) {
                handoff.Put(full);
                return !handoff.stopped();
            });
            handoff.Close();
        });
    } catch (const std::system_error&) {
        Piece piece;
        return ReadPieces(file, from, to, piece, take);
    }
    // Stopped and joined however the scan ends, before status is read.
    struct Joined {
        Handoff<Piece>& handoff;
        std::thread& thread;
        void Join() {
            handoff.Stop();
            if (thread.joinable())
                thread.join();
        }
        ~Joined() { Join(); }
    } joined{handoff, reading};
    Piece piece;
    while (handoff.Get(piece)) {
        if (!take(piece))
            break;
    }
    joined.Join();
    return status;
}

// Counts the downloads of one log after another into the table, and tells
// the names that come out other than the logs gave them.
class LogCounter {
public:
    LogCounter(const RunEnv& env, LogKind kind, DbTable& table, CountOutcome& outcome)
        : env_(env), kind_(kind), counter_(table, kind != LogKind::Xmit), outcome_(outcome) {}

    // Reads the log from `from` on: what it came to in log, and the bytes
    // of it now counted.
    Status Count(File& file, std::uint64_t from, std::uint64_t size, CountedLog& log, std::uint64_t& counted) {
        const std::optional<CivilDate> named_day = DayOfLogName(kind_, BaseName(log.path));
        const DateText fallback = MakeDateText(named_day ? *named_day : env_.today);
        if (kind_ == LogKind::Xmit) {
            XmitScan scan(MakeDateText(env_.today), kMaxLogLine,
                          [this](Downloads& cut) { counter_.Count(cut.recs.get(), cut.count); });
            Status status = ReadLog(file, from, size, scan);
            scan.Finish();
            counter_.Finish();
            log.lines = scan.lines();
            log.downloads = scan.downloads();
            log.cdroms = scan.cdroms();
            log.others = log.lines - log.downloads;
            counted = from + scan.taken();
            return status;
        }
        BoardScan scan(kind_, kMaxLogLine, [&](const LineRead& read) {
            const DateText day = read.day ? MakeDateText(*read.day) : fallback;
            for (std::size_t i = 0; i < read.files(); i++)
                Take(read.path(i), day, log.path);
        });
        Status status = ReadLog(file, from, size, scan);
        counter_.Finish();
        log.lines = scan.lines();
        log.downloads = scan.downloads;
        log.failed = scan.failed;
        log.others = log.lines - scan.download_lines - scan.failed;
        counted = from + scan.taken();
        return status;
    }

    std::uint64_t downloads() const { return counter_.counted; }

private:
    void Take(std::string_view path, const DateText& day, const std::string& log) {
        const NameCodes codes = CodesOf(kind_);
        const bool utf8 = codes == NameCodes::Utf8 || (codes == NameCodes::Utf8WhenValid && IsValidUtf8(path));
        const LogName name = StoreLogName(path, utf8);
        if (name.lacked || name.control)
            TellStoodIn(path.substr(BareNameStart(path)), utf8, name, log);
        if (name.full.size() >= kNameSize)
            TellSameStored(name);
        counter_.Take(name.stored, day);
    }

    void TellStoodIn(std::string_view bare, bool utf8, const LogName& name, const std::string& log) {
        std::string shown = utf8 ? std::string(bare) : Cp437ToUtf8(bare);
        if (told_.insert(shown).second)
            outcome_.stood_in.push_back({log, std::move(shown), name.stored, name.control});
    }

    // A name of 12 bytes or more, against the first one kept under its 12.
    void TellSameStored(const LogName& name) {
        const auto [first, fresh] = firsts_.try_emplace(std::string(name.stored.data(), kNameSize), name.full);
        if (!fresh && first->second != name.full && alike_.insert(name.full).second)
            outcome_.same_stored.push_back({first->second, name.full});
    }

    const RunEnv& env_;
    const LogKind kind_;
    DatedCounter counter_;
    CountOutcome& outcome_;
    std::set<std::string> told_;                         // names told as stood in for
    std::unordered_map<std::string, std::string> firsts_;  // 12 bytes -> the first full name
    std::set<std::string> alike_;                         // full names told as kept with another
};

LogPosition* Known(std::vector<LogPosition>& logs, const FileId& id) {
    for (LogPosition& log : logs) {
        if (log.id == id)
            return &log;
    }
    return nullptr;
}

// The positions of the logs that this run did not read stay while their
// paths still name them, and while that cannot be told; the others are of
// logs that are gone.
void ForgetGone(Env& env, const std::set<std::pair<std::uint64_t, std::uint64_t>>& read,
                std::vector<LogPosition>& logs) {
    std::erase_if(logs, [&](const LogPosition& log) {
        if (read.count({log.id.volume, log.id.index}))
            return false;
        FileInfo info;
        const Status status = env.Stat(log.path, info);
        return status.Is(Status::Code::Missing) || (status.ok() && info.id != log.id);
    });
}

// The header of a run that counted: today its last counting day, its totals
// grown, its flag raised.
void UpdateHeader(DbTable& table, const DateText& today, std::uint64_t downloads, std::uint64_t cdroms) {
    FILCTR_HED hed = table.header();
    hed.last_date = today;
    hed.num_fildls = AddTotal(hed.num_fildls, downloads);
    hed.num_cdroms = AddTotal(hed.num_cdroms, cdroms);
    hed.update = 'y';
    table.SetHeader(hed);
}

}  // namespace

CountOutcome CountLogs(const RunEnv& env, const CountRequest& request, const std::string& path) {
    assert(request.from && !request.logs.empty());
    CountOutcome outcome;
    outcome.dry_run = request.dry_run;
    const LogKind kind = *request.from;
    std::vector<Found> found;
    for (const std::string& arg : request.logs) {
        if ((outcome.failure = FindLogs(env.sys, kind, arg, found, outcome)))
            return outcome;
    }

    // The database and its positions, held from here to the commit.
    Held held(env.sys, {.dry_run = request.dry_run, .backup = false, .create = true});
    if ((outcome.failure = HoldDatabase(path, held)))
        return outcome;
    if (held.size > 0 && (held.short_file || held.table.trailing() > 0)) {
        outcome.failure = Failure{.what = Failure::What::Damaged, .path = path};
        return outcome;
    }
    const DateText today = MakeDateText(env.today);
    if (held.size == 0)
        held.table.Create(NewDBS(today));
    if (request.dry_run) {
        if (Status status = held.db.Target(path); !status.ok()) {
            outcome.failure = FileFailure(path, std::move(status));
            return outcome;
        }
    }
    outcome.positions = PositionsPath(held.db.target());
    // The hold finished a commit that a crash stopped; a dry run holds
    // nothing, and reads the positions that go with the database it read.
    std::string current = outcome.positions;
    if (request.dry_run) {
        if (Status status = CommittedPath(env.sys, held.db.target(), outcome.positions, current); !status.ok()) {
            outcome.failure = FileFailure(CommitRecordName(held.db.target()), std::move(status));
            return outcome;
        }
    }
    std::string old_text;
    std::vector<LogPosition> positions;
    if ((outcome.failure = ReadPositions(env.sys, outcome.positions, current, old_text, positions)))
        return outcome;

    LogCounter counter(env, kind, held.table, outcome);
    std::uint64_t cdroms = 0;
    std::set<std::pair<std::uint64_t, std::uint64_t>> read;
    for (const Found& log : found) {
        File file;
        FileInfo info;
        Status status = OpenFile(env.sys, log.path, OpenMode::Read, file);
        if (status.Is(Status::Code::NotRegular) && !log.named) {
            outcome.passed_over.push_back(log.path);
            continue;
        }
        if (status.ok())
            status = file.Identify(info);
        CountedLog counted{log.path};
        LogPosition* known = Known(positions, info.id);
        std::optional<std::uint64_t> last;
        if (status.ok() && known != nullptr && info.size >= known->bytes) {
            if (std::optional<std::string> block = ReadBlock(file, LastBlock(known->bytes), status))
                last = HashBlock(*block);
        }
        counted.resume = ResumeOf(known, info.size, last);
        const std::uint64_t from = counted.resume == Resume::Continued ? known->bytes : 0;
        std::uint64_t upto = from;
        if (status.ok())
            status = counter.Count(file, from, info.size, counted, upto);
        std::optional<std::string> block;
        if (status.ok() && (upto != from || counted.resume != Resume::Continued))
            block = ReadBlock(file, LastBlock(upto), status);
        if (!status.ok()) {
            outcome.failure = FileFailure(log.path, std::move(status));
            return outcome;
        }
        if (known == nullptr) {
            positions.push_back(LogPosition{.id = info.id, .bytes = 0, .hash = 0, .path = log.path});
            known = &positions.back();
        }
        known->path = log.path;
        if (block)
            known->hash = HashBlock(*block);
        known->bytes = upto;
        read.insert({info.id.volume, info.id.index});
        cdroms += counted.cdroms;
        outcome.logs.push_back(std::move(counted));
    }
    ForgetGone(env.sys, read, positions);

    const std::uint64_t downloads = counter.downloads();
    if (downloads > 0 || cdroms > 0)
        UpdateHeader(held.table, today, downloads, cdroms);
    const std::string text = EncodePositions(positions);
    if (request.dry_run || (downloads == 0 && cdroms == 0 && text == old_text))
        return outcome;  // nothing to write

    if (Status status = held.db.Alongside(outcome.positions, text); !status.ok()) {
        outcome.failure = FileFailure(outcome.positions, std::move(status));
        return outcome;
    }
    Committed done = held.db.Commit(held.table.bytes());
    if (!done.placed()) {
        outcome.failure = FileFailure(path, std::move(done.why));
        outcome.unsettled = std::move(done.unsettled);
        return outcome;
    }
    outcome.written = true;
    if (!done.alongside.ok())
        outcome.positions_later = std::move(done.alongside);
    else if (done.unflushed())
        outcome.unflushed = std::move(done.why);
    return outcome;
}

}  // namespace qx
