#include "replacement.h"

#include <chrono>
#include <random>

namespace qx {

namespace {

constexpr std::string_view kStageTag = ".qx-";
constexpr std::size_t kStageLetters = 6;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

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

Replacement::~Replacement() {
    // Still locked: no other run can have taken the file we made.
    if (!committed_ && created_ && env_.Remove(target_))
        env_.SyncDir(DirName(target_));
}

OpenStatus Replacement::Hold(const std::string& path, bool create) {
    target_ = env_.ResolveLinks(path);
    const OpenStatus status = LockTarget(create);
    if (status == OpenStatus::Ok)
        RemoveLeftovers();
    return status;
}

void Replacement::Target(const std::string& path) {
    target_ = env_.ResolveLinks(path);
}

OpenStatus Replacement::LockTarget(bool create) {
    for (;;) {
        File file;
        bool made = false;
        OpenStatus status = OpenFile(env_, target_, OpenMode::Update, file);
        if (status == OpenStatus::Missing && create) {
            status = OpenFile(env_, target_, OpenMode::CreateNew, file);
            if (status == OpenStatus::Exists)
                continue;  // another run created it first
            made = status == OpenStatus::Ok;
        }
        if (status != OpenStatus::Ok)
            return status;
        FileInfo mine, named;
        if (!file.Lock() || !file.Identify(mine)) {
            if (made)
                env_.Remove(target_);
            return OpenStatus::Failed;
        }
        // A run that held the lock before us may have renamed a new file
        // over the path, or removed it: then lock whatever the path names now.
        if (!env_.Stat(target_, named) || named.id != mine.id)
            continue;
        held_ = std::move(file);
        created_ = made;
        return OpenStatus::Ok;
    }
}

void Replacement::RemoveLeftovers() {
    const std::string dir = DirName(target_);
    const std::string base = BaseName(target_);
    for (const std::string& name : env_.ListDir(dir)) {
        if (IsStagedName(name, base))
            env_.Remove(JoinPath(dir, name));
    }
}

bool Replacement::MakeTemp(File& file, std::string& path) {
    for (int tries = 0; tries < 100; tries++) {
        path = StageName(target_);
        const OpenStatus status = OpenFile(env_, path, OpenMode::CreateNew, file);
        if (status != OpenStatus::Exists)
            return status == OpenStatus::Ok;
    }
    return false;
}

bool Replacement::Commit(std::string_view data) {
    File temp;
    std::string staged;
    if (!MakeTemp(temp, staged))
        return false;
    env_.CopyAttributes(target_, temp.handle());
    bool ok = temp.Write(data) && temp.Sync();
    ok = temp.Close() && ok;

    // A second name for the old file, so that it can be put back should the
    // directory fail to keep the rename.
    FileInfo old;
    const bool had_old = env_.Stat(target_, old);
    std::string backup;
    if (ok && had_old) {
        backup = StageName(target_);
        if (!env_.Link(target_, backup))
            backup.clear();
    }
    ok = ok && env_.Rename(staged, target_);
    if (!ok) {
        env_.Remove(staged);
        if (!backup.empty())
            env_.Remove(backup);
        return false;
    }

    const std::string dir = DirName(target_);
    if (!env_.SyncDir(dir)) {
        // Put the old file back where it can be; without a second name it
        // cannot be, and the rename stands.
        bool undone = false;
        if (!backup.empty())
            undone = env_.Rename(backup, target_);
        else if (!had_old)
            undone = env_.Remove(target_);
        if (undone) {
            env_.SyncDir(dir);
            return false;
        }
    }
    if (!backup.empty())
        env_.Remove(backup);
    committed_ = true;
    return true;
}

}  // namespace qx
