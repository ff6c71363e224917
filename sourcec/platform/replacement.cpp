#include "replacement.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <new>
#include <random>
#include <utility>
#include <vector>

namespace qx {

namespace {

// Flushes and closes a staged file after what `status` tells was done to
// it; the first failure of the three. The file is closed whatever failed.
Status SyncAndClose(File& temp, Status status) {
    if (status.ok())
        status = temp.Sync();
    Status closed = temp.Close();
    return status.ok() ? closed : status;
}

constexpr std::string_view kStageTag = ".qx-";
constexpr std::size_t kStageLetters = 6;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The six letters of a lock file beside its target.
constexpr std::string_view kLockLetters = "locked";
static_assert(kLockLetters.size() == kStageLetters);
// The six letters of a commit's record beside its target.
constexpr std::string_view kRecordLetters = "commit";
static_assert(kRecordLetters.size() == kStageLetters);
// A record's first line; then, for each file in the order they go in place,
// the file made ready and the file it replaces, each ended by a zero byte
// (an empty first: the commit removes the file).
constexpr std::string_view kRecordHead = "qxkit commit 1\n";

// A fresh name beside target in the staging pattern, drawn from rng.
std::string StageName(const std::string& target, std::mt19937_64& rng) {
    std::string name = target + std::string(kStageTag);
    for (std::size_t i = 0; i < kStageLetters; i++)
        name += kLetters[rng() % kLetters.size()];
    return name;
}

bool IsLetter(char c) {
    return kLetters.find(c) != std::string_view::npos;
}

// The seed of an object's generator. The system's entropy is asked once a
// process, as asking it for every object was a fifth of a short run on a
// file system in memory; each object then takes the next value of a
// sequence mixed from it (SplitMix64), so that no two of them draw alike.
std::uint64_t NextSeed() {
    constexpr std::uint64_t kStep = 0x9E3779B97F4A7C15;
    static std::atomic<std::uint64_t> state{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::uint64_t z = state.fetch_add(kStep, std::memory_order_relaxed) + kStep;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

// Opens the file at path (made when it is missing and create says so) and
// takes its writers' lock, waiting as wait says; made tells whether this
// call made it. The lock is on the file the path names once it is held:
// when the run that held it before replaced or removed it meanwhile, the
// path is opened and locked anew. On failure a file made is removed again.
Status LockFile(Env& env, const std::string& path, bool create, LockWait wait, File& held, bool& made) {
    // One wait for the whole hold, however often the file is locked anew.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.forever() ? 0 : wait.ms);
    for (;;) {
        File file;
        made = false;
        Status status = OpenFile(env, path, OpenMode::Update, file);
        if (status.Is(Status::Code::Missing) && create) {
            status = OpenFile(env, path, OpenMode::CreateNew, file);
            if (status.Is(Status::Code::Exists))
                continue;  // another run created it first
            made = status.ok();
        }
        if (!status.ok())
            return status;
        FileInfo mine, named;
        LockWait left = wait;
        if (!wait.forever()) {
            const auto now = std::chrono::steady_clock::now();
            left.ms = now >= end ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        }
        status = file.Lock(left);
        if (status.ok())
            status = file.Identify(mine);
        // A run that held the lock before us may have renamed a new file
        // over the path, or removed it: then lock whatever the path names now.
        if (status.ok())
            status = env.Stat(path, named);
        if (status.Is(Status::Code::Missing) || (status.ok() && named.id != mine.id))
            continue;
        if (!status.ok()) {
            if (made)
                (void)env.Remove(path);
            made = false;
            return status;
        }
        held = std::move(file);
        return {};
    }
}

// One file of a commit's record.
struct Placed {
    std::string staged;  // empty: the file goes
    std::string target;
};

// The record's text of these files.
std::string RecordText(const std::vector<Placed>& files) {
    std::string text(kRecordHead);
    for (const Placed& file : files) {
        text += file.staged;
        text += '\0';
        text += file.target;
        text += '\0';
    }
    return text;
}

// The files of a record's text, beside held; false when it is none this
// unit wrote: a file it made ready is always beside the file it replaces,
// named after it or (a copy of the held file) after the held file.
bool ParseRecord(std::string_view text, const std::string& held, std::vector<Placed>& files) {
    files.clear();
    if (!text.starts_with(kRecordHead))
        return false;
    text.remove_prefix(kRecordHead.size());
    while (!text.empty()) {
        Placed file;
        for (std::string* field : {&file.staged, &file.target}) {
            const std::size_t end = text.find('\0');
            if (end == std::string_view::npos)
                return false;
            field->assign(text.substr(0, end));
            text.remove_prefix(end + 1);
        }
        if (file.target.empty())
            return false;
        const std::string dir = DirName(file.staged), name = BaseName(file.staged);
        const bool beside = IsStagedName(name, BaseName(file.target)) ||
                            (dir == DirName(held) && IsStagedName(name, BaseName(held)));
        if (!file.staged.empty() && (dir != DirName(file.target) || !beside))
            return false;
        files.push_back(std::move(file));
    }
    return !files.empty();
}

// Reads the record beside target: Missing when there is none; ok with no
// files for one that is no record of this unit's.
Status ReadRecord(Env& env, const std::string& target, std::vector<Placed>& files) {
    files.clear();
    File file;
    Status status = OpenFile(env, CommitRecordName(target), OpenMode::Read, file);
    std::string text;
    if (status.ok())
        status = ReadAll(file, text);
    if (status.ok() && !ParseRecord(text, target, files))
        files.clear();
    return status;
}

bool Exists(Env& env, const std::string& path, Status& status) {
    FileInfo info;
    status = env.Stat(path, info);
    if (status.Is(Status::Code::Missing)) {
        status = Status();
        return false;
    }
    return status.ok();
}

void AddDir(std::vector<std::string>& dirs, const std::string& path) {
    const std::string dir = DirName(path);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
        dirs.push_back(dir);
}

}  // namespace

std::string CommitRecordName(const std::string& target) {
    return target + std::string(kStageTag) + std::string(kRecordLetters);
}

Status FinishCommit(Env& env, const std::string& target, bool* moved_target) {
    std::vector<Placed> files;
    Status status = ReadRecord(env, target, files);
    if (status.Is(Status::Code::Missing))
        return {};
    if (!status.ok())
        return status;
    const std::string record = CommitRecordName(target);
    std::vector<std::string> dirs{DirName(target)};
    // Each file still made ready goes in place, in the record's order; one
    // that is not is in place already.
    for (const Placed& file : files) {
        AddDir(dirs, file.target);
        if (file.staged.empty()) {
            status = env.Remove(file.target);
            if (status.Is(Status::Code::Missing))
                status = Status();
        } else if (Exists(env, file.staged, status)) {
            status = env.Rename(file.staged, file.target);
            if (status.ok() && moved_target != nullptr && file.target == target)
                *moved_target = true;
        }
        if (!status.ok())
            return status;
    }
    // Only once every file is known to be in place may the record go: a
    // record that goes before would leave the files of a crash half old.
    for (const std::string& dir : dirs) {
        if (status = env.SyncDir(dir); !status.ok())
            return status;
    }
    // A record whose removal does not last a crash comes back with nothing
    // left to do, and goes then: neither failure is one of the commit.
    if (env.Remove(record).ok())
        (void)env.SyncDir(DirName(target));
    return {};
}

Status CommittedPath(Env& env, const std::string& target, const std::string& path, std::string& current) {
    current = path;
    std::vector<Placed> files;
    Status status = ReadRecord(env, target, files);
    if (status.Is(Status::Code::Missing) || files.empty())
        return {};
    if (!status.ok())
        return status;
    // While the first file made ready is there, nothing is in place yet.
    if (!files.front().staged.empty() && (Exists(env, files.front().staged, status) || !status.ok()))
        return status;
    for (const Placed& file : files) {
        if (file.target != path)
            continue;
        if (file.staged.empty())
            current.clear();
        else if (Exists(env, file.staged, status))
            current = file.staged;
    }
    return status;
}

Replacement::Replacement(Env& env) : env_(env), rng_(NextSeed()) {}

bool IsStagedName(const std::string& name, const std::string& base) {
    if (name.size() != base.size() + kStageTag.size() + kStageLetters || !name.starts_with(base) ||
        name.compare(base.size(), kStageTag.size(), kStageTag) != 0)
        return false;
    for (std::size_t i = base.size() + kStageTag.size(); i < name.size(); i++) {
        if (!IsLetter(name[i]))
            return false;
    }
    return true;
}

std::string LockName(const std::string& target) {
    return target + std::string(kStageTag) + std::string(kLockLetters);
}

Replacement::~Replacement() {
    if (prepared_.IsOpen()) {
        (void)prepared_.Close();
        (void)env_.Remove(prepared_path_);  // else a leftover for the next run
    }
    DropCopy();
    DropAlongside();
    // Still locked: no other run can have taken the file we made.
    if (!committed_ && created_ && env_.Remove(target_).ok())
        (void)env_.SyncDir(DirName(target_));
    // Removed while it is still locked, so that whoever waits for it finds
    // it gone and makes the next one; else a leftover for the next run.
    if (beside_.IsOpen())
        (void)env_.Remove(beside_path_);
}

Status Replacement::Hold(const std::string& path, bool create, LockWait wait) {
    Status status = env_.ResolveLinks(path, target_);
    if (status.ok())
        status = LockFile(env_, target_, create, wait, held_, created_);
    bool moved = false;
    if (status.ok())
        status = Tidy(moved);
    if (status.ok() && moved) {
        // The commit finished put a new file in the target's place: that
        // one is held, the old one's lock kept until it is.
        File fresh;
        bool made = false;
        status = LockFile(env_, target_, false, wait, fresh, made);
        if (status.ok())
            held_ = std::move(fresh);
        created_ = false;
    }
    return status;
}

Status Replacement::Tidy(bool& moved) {
    const std::string dir = DirName(target_);
    const std::string base = BaseName(target_);
    std::vector<std::string> names;
    cleanup_ = env_.ListDir(dir, names);
    // A directory that cannot be listed may hold a record all the same: a
    // run that wrote the target before finishing it would have its new file
    // replaced by the record's later.
    const std::string record = BaseName(CommitRecordName(target_));
    if (!cleanup_.ok() || std::find(names.begin(), names.end(), record) != names.end()) {
        if (Status status = FinishCommit(env_, target_, &moved); !status.ok())
            return status;
    }
    const std::string lock = BaseName(LockName(target_));
    for (const std::string& name : names) {
        if (IsStagedName(name, base) && name != lock && name != record)
            (void)env_.Remove(JoinPath(dir, name));  // else it stays for a later run
    }
    return {};
}

Status Replacement::Target(const std::string& path) {
    return env_.ResolveLinks(path, target_);
}

Status Replacement::LockBeside(LockWait wait) {
    assert(!target_.empty() && !beside_.IsOpen());
    const std::string lock = LockName(target_);
    bool made = false;
    Status status = LockFile(env_, lock, true, wait, beside_, made);
    if (!status.ok())
        return status;
    beside_path_ = lock;
    cleanup_ = RemoveLeftovers();
    return {};
}

Status Replacement::RemoveLeftovers() {
    const std::string dir = DirName(target_);
    const std::string base = BaseName(target_);
    std::vector<std::string> names;
    Status status = env_.ListDir(dir, names);
    const std::string lock = BaseName(LockName(target_));
    const std::string record = BaseName(CommitRecordName(target_));
    for (const std::string& name : names) {
        // A lock file is the lock of a run that may be alive: only the run
        // that holds it removes it; a commit's record goes once it is
        // finished.
        if (IsStagedName(name, base) && name != lock && name != record)
            (void)env_.Remove(JoinPath(dir, name));  // else it stays for a later run
    }
    return status;
}

Status Replacement::MakeTemp(File& file, std::string& path, const std::string& beside) {
    Status status;
    for (int tries = 0; tries < 100; tries++) {
        path = StageName(beside.empty() ? target_ : beside, rng_);
        // Private until Commit or KeepCopy gives it the target's attributes:
        // nobody may open it meanwhile and read what is written later.
        status = OpenFile(env_, path, OpenMode::CreatePrivate, file);
        if (!status.Is(Status::Code::Exists))
            return status;
    }
    return status;
}

Status Replacement::KeepCopy(const std::string& path) {
    assert(held_.IsOpen() && copy_staged_.empty() && !committed_);
    File temp;
    std::string staged;
    Status status = MakeTemp(temp, staged);
    if (!status.ok())
        return status;
    status = env_.CopyAttributes(held_.handle(), temp.handle());
    if (status.ok())
        status = held_.Seek(0);
    std::vector<char> buf(1 << 16);
    while (status.ok()) {
        std::size_t got = 0;
        status = held_.Read(buf.data(), buf.size(), got);
        if (!status.ok() || got == 0)
            break;
        status = temp.Write({buf.data(), got});
    }
    status = SyncAndClose(temp, std::move(status));
    if (!status.ok()) {
        (void)env_.Remove(staged);  // else a leftover for the next run
        return status;
    }
    copy_path_ = path;
    copy_staged_ = std::move(staged);
    return {};
}

void Replacement::Prepare(std::uint64_t size) try {
    assert(!committed_ && !prepared_.IsOpen());
    if (MakeTemp(prepared_, prepared_path_).ok())
        (void)prepared_.Reserve(size);
} catch (const std::bad_alloc&) {
    // Only the name was being made: nothing is open.
}

Status Replacement::StageData(std::string_view data, std::string& staged) {
    File temp;
    Status status;
    if (prepared_.IsOpen()) {
        temp = std::move(prepared_);
        staged = std::move(prepared_path_);
    } else {
        status = MakeTemp(temp, staged);
        if (!status.ok())
            return status;
    }
    const Handle from = attributes_ != kNoHandle ? attributes_ : held_.IsOpen() ? held_.handle() : kNoHandle;
    status = env_.CopyAttributes(from, temp.handle());
    if (status.ok() && allowed_ != 0777)
        status = env_.LimitPermissions(temp.handle(), allowed_);
    if (status.ok())
        status = temp.Write(data);
    status = SyncAndClose(temp, std::move(status));
    if (!status.ok())
        (void)env_.Remove(staged);  // else a leftover for the next run
    return status;
}

void Replacement::DropCopy() {
    if (!copy_staged_.empty())
        (void)env_.Remove(copy_staged_);  // else a leftover for the next run
    copy_staged_.clear();
}

Status Replacement::NameOld(const std::string& path, OldName& old) {
    FileInfo info;
    Status status = env_.Stat(path, info);
    if (status.Is(Status::Code::Missing))
        return {};
    if (!status.ok())
        return status;
    old.was = true;
    old.second = StageName(target_, rng_);
    if (!env_.Link(path, old.second).ok())
        old.second.clear();  // a file system without second names goes on without one
    return {};
}

bool Replacement::PutBack(OldName& old, const std::string& path) {
    if (!old.was)
        return env_.Remove(path).ok();
    if (old.second.empty() || !env_.Rename(old.second, path).ok())
        return false;
    old.second.clear();
    return true;
}

void Replacement::DropName(OldName& old) {
    if (!old.second.empty())
        (void)env_.Remove(old.second);  // else a leftover for the next run
    old.second.clear();
}

Committed Replacement::Commit(std::string_view data) {
    std::string staged;
    Status status = StageData(data, staged);
    if (status.ok())
        return along_.empty() ? PlaceStaged(staged) : CommitRecorded(staged);
    DropCopy();
    DropAlongside();
    return {.why = std::move(status)};
}

Committed Replacement::CommitAlongside() {
    assert(held_.IsOpen() && !along_.empty() && copy_staged_.empty() && !committed_);
    return CommitRecorded("");
}

Status Replacement::Alongside(const std::string& path, std::string_view data, Handle like) {
    assert(held_.IsOpen() && !committed_ && path != target_);
    // Only the holder of the target's lock writes path: what is staged
    // beside it is a killed run's.
    const std::string dir = DirName(path);
    std::vector<std::string> names;
    if (env_.ListDir(dir, names).ok()) {
        for (const std::string& name : names) {
            if (IsStagedName(name, BaseName(path)))
                (void)env_.Remove(JoinPath(dir, name));  // else it stays for a later run
        }
    }
    File temp;
    std::string staged;
    Status status = MakeTemp(temp, staged, path);
    if (!status.ok())
        return status;
    status = env_.CopyAttributes(like != kNoHandle ? like : held_.handle(), temp.handle());
    if (status.ok())
        status = temp.Write(data);
    status = SyncAndClose(temp, std::move(status));
    // Its name lasts a crash before the record names it. Beside the target
    // (the positions of a count), the flush of the record does it, before
    // anything is renamed: a flush here would make a target that Hold
    // created last a crash that the commit does not.
    if (status.ok() && dir != DirName(target_))
        status = env_.SyncDir(dir);
    if (!status.ok()) {
        (void)env_.Remove(staged);  // else a leftover for a later run
        return status;
    }
    along_.push_back({path, std::move(staged)});
    return {};
}

Status Replacement::RemoveAlongside(const std::string& path) {
    assert(held_.IsOpen() && !committed_ && path != target_);
    along_.push_back({path, ""});
    return {};
}

void Replacement::DropAlongside() {
    for (const Along& file : along_) {
        if (!file.staged.empty())
            (void)env_.Remove(file.staged);  // else a leftover for a later run
    }
    along_.clear();
}

Status Replacement::WriteRecord(const std::string& record, const std::string& text, bool& placed) {
    placed = false;
    File temp;
    std::string staged;
    Status status = MakeTemp(temp, staged);
    if (!status.ok())
        return status;
    status = temp.Write(text);
    status = SyncAndClose(temp, std::move(status));
    if (status.ok())
        status = env_.Rename(staged, record);
    if (!status.ok()) {
        (void)env_.Remove(staged);  // else a leftover for the next run
        return status;
    }
    placed = true;
    // The record, the target's file made ready, its copy and the files made
    // ready alongside it in its directory last a crash together, with this
    // one flush of their directory.
    return env_.SyncDir(DirName(record));
}

Committed Replacement::Abandon(const std::string& staged, bool placed, Status why) {
    Committed old{.why = std::move(why)};
    if (placed) {
        old.unsettled = env_.Remove(CommitRecordName(target_));
        if (old.unsettled.ok())
            old.unsettled = env_.SyncDir(DirName(target_));
    }
    if (!old.unsettled.ok()) {
        // A record that may outlast a crash may still be finished: what it
        // names stays for it, or goes as a leftover once it is gone.
        copy_staged_.clear();
        along_.clear();
        return old;
    }
    if (!staged.empty())
        (void)env_.Remove(staged);  // else a leftover for the next run
    DropCopy();
    DropAlongside();
    return old;
}

Committed Replacement::CommitRecorded(const std::string& staged) {
    // The files in the order they go in place: the target, its copy, the
    // files alongside.
    std::vector<Placed> files;
    if (!staged.empty())
        files.push_back({staged, target_});
    if (!copy_staged_.empty())
        files.push_back({copy_staged_, copy_path_});
    for (const Along& file : along_)
        files.push_back({file.staged, file.path});
    const std::string record = CommitRecordName(target_);
    bool placed = false;
    Status status = WriteRecord(record, RecordText(files), placed);
    // Until the first file goes in place, the commit can still be undone.
    if (status.ok()) {
        const Placed& first = files.front();
        status = first.staged.empty() ? env_.Remove(first.target) : env_.Rename(first.staged, first.target);
        if (status.Is(Status::Code::Missing) && first.staged.empty())
            status = Status();
    }
    if (!status.ok())
        return Abandon(staged, placed, std::move(status));

    // From here on the record finishes what a crash stops, so that every
    // failure leaves the new files, once finished: it stays for the next
    // run that holds the target while one is not known to be in place. The
    // files beside the first go in place with it and are flushed before any
    // other goes, so that no reader finds another in place while the first
    // may still come back.
    Committed done{.state = Committed::State::Durable};
    Status failed;
    auto place = [&](const Placed& file) {
        Status moved = file.staged.empty() ? env_.Remove(file.target) : env_.Rename(file.staged, file.target);
        if (moved.Is(Status::Code::Missing) && file.staged.empty())
            moved = Status();
        if (moved.ok())
            return;
        if (file.staged == copy_staged_)
            done.copy = moved;
        else if (done.alongside.ok())
            done.alongside = moved;
        if (failed.ok())
            failed = std::move(moved);
    };
    const std::string first_dir = DirName(files.front().target);
    std::vector<std::string> dirs;
    for (std::size_t i = 1; i < files.size(); i++) {
        if (DirName(files[i].target) == first_dir)
            place(files[i]);
    }
    Status flushed = env_.SyncDir(first_dir);
    if (!flushed.ok() && failed.ok())
        failed = flushed;
    if (flushed.ok()) {
        for (const Placed& file : files) {
            if (DirName(file.target) != first_dir) {
                place(file);
                AddDir(dirs, file.target);
            }
        }
    }
    for (const std::string& dir : dirs) {
        flushed = env_.SyncDir(dir);
        if (!flushed.ok() && done.alongside.ok())
            done.alongside = flushed;
        if (!flushed.ok() && failed.ok())
            failed = std::move(flushed);
    }
    if (failed.ok()) {
        // A record whose removal does not last a crash comes back with
        // nothing left to do, and goes then.
        if (env_.Remove(record).ok())
            (void)env_.SyncDir(DirName(target_));
    } else {
        done.state = Committed::State::Unflushed;
        done.why = std::move(failed);
    }
    // What is still made ready belongs to the record now.
    copy_staged_.clear();
    along_.clear();
    committed_ = true;
    return done;
}

Committed Replacement::PlaceStaged(const std::string& staged) {
    // Second names for the old file and for what the copy replaces, so that
    // both can be put back should the directory fail to keep the renames.
    OldName old, old_copy;
    Status status = NameOld(target_, old);
    Status copy;  // the copy's path could not be looked at
    if (status.ok() && !copy_staged_.empty()) {
        status = NameOld(copy_path_, old_copy);
        copy = status;
    }
    if (status.ok())
        status = env_.Rename(staged, target_);
    if (!status.ok()) {
        (void)env_.Remove(staged);  // else a leftover for the next run
        DropName(old);
        DropName(old_copy);
        DropCopy();
        return {.why = std::move(status), .copy = std::move(copy)};
    }

    // The copy takes its place only now that the new contents have theirs,
    // and both last a crash with the one flush of the directory below.
    const std::string dir = DirName(target_);
    Committed done{.state = Committed::State::Durable};
    bool copied = false;
    if (!copy_staged_.empty()) {
        status = env_.Rename(copy_staged_, copy_path_);
        copied = status.ok();
        if (copied) {
            copy_staged_.clear();
        } else if (PutBack(old, target_)) {
            Status unsettled = env_.SyncDir(dir);
            DropName(old_copy);
            DropCopy();
            return {.why = status, .copy = status, .unsettled = std::move(unsettled)};
        } else {
            done.copy = std::move(status);
            DropName(old_copy);
            DropCopy();
        }
    }

    status = env_.SyncDir(dir);
    if (!status.ok()) {
        // Put the old files back where both can be: the copy's first, so
        // that a target put back never leaves its own copy in place of the
        // old one. A target that was not there is not taken away again: a
        // crash may take the new file or leave it, and either is whole.
        // Either way the new contents are not known to last.
        const bool can = old.was && !old.second.empty() && (!copied || !old_copy.was || !old_copy.second.empty());
        if (can && (!copied || PutBack(old_copy, copy_path_))) {
            if (PutBack(old, target_)) {
                Status unsettled = env_.SyncDir(dir);
                DropName(old);
                return {.why = std::move(status), .unsettled = std::move(unsettled)};
            }
            if (copied)
                done.copy = status;  // the copy's path holds what it held again
        }
        done.state = Committed::State::Unflushed;
        done.why = std::move(status);
    }
    DropName(old);
    DropName(old_copy);
    committed_ = true;
    return done;
}

}  // namespace qx
