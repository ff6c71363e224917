#include "replacement.h"

#include <cassert>
#include <chrono>
#include <new>
#include <random>
#include <vector>

namespace qx {

namespace {

constexpr std::string_view kStageTag = ".qx-";
constexpr std::size_t kStageLetters = 6;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The six letters of a lock file beside its target.
constexpr std::string_view kLockLetters = "locked";
static_assert(kLockLetters.size() == kStageLetters);

// A fresh name beside target in the staging pattern.
std::string StageName(const std::string& target) {
    static std::mt19937_64 rng(std::random_device{}() ^
                               static_cast<std::uint64_t>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string name = target + std::string(kStageTag);
    for (std::size_t i = 0; i < kStageLetters; i++)
        name += kLetters[rng() % kLetters.size()];
    return name;
}

bool IsLetter(char c) {
    return kLetters.find(c) != std::string_view::npos;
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

}  // namespace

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
    if (status.ok())
        cleanup_ = RemoveLeftovers();
    return status;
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
    for (const std::string& name : names) {
        // A lock file is the lock of a run that may be alive: only the run
        // that holds it removes it.
        if (IsStagedName(name, base) && name != lock)
            (void)env_.Remove(JoinPath(dir, name));  // else it stays for a later run
    }
    return status;
}

Status Replacement::MakeTemp(File& file, std::string& path) {
    Status status;
    for (int tries = 0; tries < 100; tries++) {
        path = StageName(target_);
        // Private until Commit or KeepCopy gives it the target's attributes:
        // nobody may open it meanwhile and read what is written later.
        status = OpenFile(env_, path, OpenMode::CreatePrivate, file);
        if (!status.Is(Status::Code::Exists))
            return status;
    }
    return status;
}

Status Replacement::KeepCopy(const std::string& path) {
    assert(held_.IsOpen());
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
    if (status.ok())
        status = temp.Sync();
    Status closed = temp.Close();
    if (status.ok())
        status = std::move(closed);
    if (status.ok())
        status = env_.Rename(staged, path);
    if (!status.ok()) {
        (void)env_.Remove(staged);  // else a leftover for the next run
        return status;
    }
    return env_.SyncDir(DirName(path));
}

void Replacement::Prepare(std::uint64_t size) try {
    assert(!committed_ && !prepared_.IsOpen());
    if (MakeTemp(prepared_, prepared_path_).ok())
        (void)prepared_.Reserve(size);
} catch (const std::bad_alloc&) {
    // Only the name was being made: nothing is open.
}

Status Replacement::Commit(std::string_view data) {
    File temp;
    std::string staged;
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
    if (status.ok())
        status = temp.Write(data);
    if (status.ok())
        status = temp.Sync();
    Status closed = temp.Close();
    if (status.ok())
        status = std::move(closed);

    // A second name for the old file, so that it can be put back should the
    // directory fail to keep the rename. A file system without second names
    // goes on without one.
    FileInfo old;
    bool had_old = false;
    std::string backup;
    if (status.ok()) {
        status = env_.Stat(target_, old);
        had_old = status.ok();
        if (status.Is(Status::Code::Missing))
            status = Status();
    }
    if (status.ok() && had_old) {
        backup = StageName(target_);
        if (!env_.Link(target_, backup).ok())
            backup.clear();
    }
    if (status.ok())
        status = env_.Rename(staged, target_);
    if (!status.ok()) {
        (void)env_.Remove(staged);  // else a leftover for the next run
        if (!backup.empty())
            (void)env_.Remove(backup);
        return status;
    }

    const std::string dir = DirName(target_);
    status = env_.SyncDir(dir);
    if (!status.ok()) {
        // Put the old file back where it can be. Either way the commit
        // failed: the new file is not known to last a crash.
        bool undone = false;
        if (!backup.empty())
            undone = env_.Rename(backup, target_).ok();
        else if (!had_old)
            undone = env_.Remove(target_).ok();
        if (undone)
            (void)env_.SyncDir(dir);
        else if (!backup.empty())
            (void)env_.Remove(backup);
        return status;
    }
    if (!backup.empty())
        (void)env_.Remove(backup);  // else a leftover for the next run
    committed_ = true;
    return {};
}

}  // namespace qx
