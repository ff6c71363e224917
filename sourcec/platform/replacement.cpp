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

Replacement::Replacement(Env& env)
    : env_(env),
      rng_(std::random_device{}() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {}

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
        path = StageName(target_, rng_);
        // Private until Commit or KeepCopy gives it the target's attributes:
        // nobody may open it meanwhile and read what is written later.
        status = OpenFile(env_, path, OpenMode::CreatePrivate, file);
        if (!status.Is(Status::Code::Exists))
            return status;
    }
    return status;
}

template <class Fill>
Status Replacement::StageSecond(const std::string& path, Fill fill) {
    assert(held_.IsOpen() && copy_staged_.empty() && !committed_);
    File temp;
    std::string staged;
    Status status = MakeTemp(temp, staged);
    if (!status.ok())
        return status;
    status = env_.CopyAttributes(held_.handle(), temp.handle());
    if (status.ok())
        status = fill(temp);
    if (status.ok())
        status = temp.Sync();
    Status closed = temp.Close();
    if (status.ok())
        status = std::move(closed);
    if (!status.ok()) {
        (void)env_.Remove(staged);  // else a leftover for the next run
        return status;
    }
    copy_path_ = path;
    copy_staged_ = std::move(staged);
    return {};
}

Status Replacement::KeepCopy(const std::string& path) {
    return StageSecond(path, [this](File& temp) {
        Status status = held_.Seek(0);
        std::vector<char> buf(1 << 16);
        while (status.ok()) {
            std::size_t got = 0;
            status = held_.Read(buf.data(), buf.size(), got);
            if (!status.ok() || got == 0)
                break;
            status = temp.Write({buf.data(), got});
        }
        return status;
    });
}

Status Replacement::KeepData(const std::string& path, std::string_view data) {
    return StageSecond(path, [data](File& temp) { return temp.Write(data); });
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
    if (status.ok())
        status = temp.Sync();
    Status closed = temp.Close();
    if (status.ok())
        status = std::move(closed);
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
        return PlaceStaged(staged);
    DropCopy();
    return {.why = std::move(status)};
}

Committed Replacement::PlaceStaged(const std::string& staged) {
    // Second names for the old file and for what the copy replaces, so that
    // both can be put back should the directory fail to keep the renames.
    OldName old, old_copy;
    Status status = NameOld(target_, old);
    Status copy;  // the second file's path could not be looked at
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
            (void)env_.SyncDir(dir);
            DropName(old_copy);
            DropCopy();
            return {.why = status, .copy = status};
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
                (void)env_.SyncDir(dir);
                DropName(old);
                return {.why = std::move(status)};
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
