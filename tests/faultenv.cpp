/*
 * Wraps a real Env and keeps a small model of the files beside it. An override takes mutex_, asks
 * Pass whether the call may go through, forwards it to base_, and then updates the model. Contents
 * live in nodes_, and names point to them through two maps: now_ for the running system and
 * durable_ for what a crash leaves. Sync moves contents to the durable side and SyncDir moves
 * names, so a new file needs both to survive. LoseUnsynced then rewrites the disk from the durable
 * side.
 */
#include "faultenv.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace qxtest {

const char* CallName(Call kind) {
    // Indexed by the enum's value, so the strings must stay in the order of Call in faultenv.h. A
    // kind added without a string here would leave a null pointer at the end.
    static const char* const names[kCallKinds] = {
        "open", "read", "write", "seek", "fsync", "reserve", "lock", "close", "identify", "stat", "resolve links",
        "copy attributes", "rename", "link", "remove", "directory sync", "list directory", "console write",
        "make directory",
    };
    return names[static_cast<int>(kind)];
}

namespace {

qx::Status Injected() {
    return qx::Status::Error(qx::Status::Code::Failed, FaultEnv::kInjected);
}

}  // namespace

void FaultEnv::FailAt(Call kind, int n) {
    // The number is compared with the count since this object was made, not since this call: after
    // three writes, 4 picks the next write and 2 never comes up again.
    const std::lock_guard<std::mutex> guard(mutex_);
    fail_at_.emplace_back(kind, n);
}

void FaultEnv::FailEvery(Call kind) {
    const std::lock_guard<std::mutex> guard(mutex_);
    fail_every_[static_cast<int>(kind)] = true;
}

void FaultEnv::CrashAt(int n) {
    const std::lock_guard<std::mutex> guard(mutex_);
    crash_at_ = n;
}

// The caller must hold mutex_, since the counters, the log and the fault fields all change here.
bool FaultEnv::Pass(Call kind, const std::string& path) {
    // Counting and logging come before any decision, so calls that fail, and those made after a
    // crash, still take a number.
    const int nth = ++calls_[static_cast<int>(kind)];
    ++total_;
    log_.push_back({kind, path});
    if (crashed_)
        return false;
    // A crash_at_ of 0 means no crash is planned. With 5, the fifth call of any kind sets
    // crashed_, and the test above then refuses the sixth and all later ones without moving
    // fault_call_ or fault_path_ off the fifth.
    if (crash_at_ > 0 && total_ == crash_at_) {
        crashed_ = faulted_ = true;
        fault_call_ = total_;
        fault_path_ = path;
        return false;
    }
    // The counts per kind start at 1, so the pair {Write, 2} matches the second write whatever
    // other calls came between. With several faults, the recorded place and path are those of the
    // latest.
    if (fail_every_[static_cast<int>(kind)] ||
        std::find(fail_at_.begin(), fail_at_.end(), std::pair{kind, nth}) != fail_at_.end()) {
        faulted_ = true;
        fault_call_ = total_;
        fault_path_ = path;
        return false;
    }
    return true;
}

int FaultEnv::NewNode(std::string contents) {
    // Both copies start equal: contents found on disk count as already flushed, and a new file
    // starts with nothing to lose.
    nodes_.push_back({contents, contents});
    return static_cast<int>(nodes_.size()) - 1;
}

void FaultEnv::Track(const std::string& path) {
    // Only the first sight of a name may fill the maps; reading it again later would overwrite
    // durable_ with a state not yet flushed.
    if (now_.count(path))
        return;
    int node = kGone;
    qx::FileInfo info;
    // Goes to base_ directly, so the model's own look at the disk is neither counted nor failed. A
    // name that is absent or not a regular file stays kGone.
    if (base_.Stat(path, info).ok() && info.regular) {
        std::ifstream in(path, std::ios::binary);
        node = NewNode(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    now_[path] = durable_[path] = node;
}

// Writes past base_ and Pass, so it still works once crashed_ is set and adds nothing to the
// counts.
void FaultEnv::WriteBack(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

qx::Status FaultEnv::Open(const std::string& path, qx::OpenMode mode, qx::Handle& handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Open, path))
        return Injected();
    const bool creates = mode == qx::OpenMode::CreateNew || mode == qx::OpenMode::CreatePrivate;
    const bool writes = mode == qx::OpenMode::Update || creates || mode == qx::OpenMode::Write;
    // Must come before the real open, which may create or empty the file; afterwards the old
    // contents could no longer be read.
    if (writes)
        Track(path);
    qx::Status status = base_.Open(path, mode, handle);
    if (!status.ok())
        return status;
    Opened opened;
    opened.path = path;
    // What Write opens is written as it stands, a regular file's contents
    // too; a device or a FIFO holds nothing the model keeps.
    if (writes && !(mode == qx::OpenMode::Write && now_[path] == kGone)) {
        // A reference into now_, so giving it a new node changes what the name means now while
        // durable_ keeps the old one. A file just created therefore vanishes in a crash until its
        // directory is synced.
        int& node = now_[path];
        if (creates || node == kGone)
            node = NewNode("");
        opened.node = node;
        // Kept so that a failing Close can put these contents back.
        opened.at_open = nodes_[node].now;
    }
    open_[handle] = opened;
    return status;
}

// An open for a reader is an open for reading, of the same kind.
qx::Status FaultEnv::OpenFor(const std::string& path, const qx::Reader& reader, qx::Handle& handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Open, path))
        return Injected();
    qx::Status status = base_.OpenFor(path, reader, handle);
    if (status.ok())
        open_[handle].path = path;
    return status;
}

qx::Status FaultEnv::Read(qx::Handle handle, char* buf, std::size_t n, std::size_t& got) {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Set before the fault check, so an injected failure also reports zero bytes.
    got = 0;
    Opened& f = open_[handle];
    if (!Pass(Call::Read, f.path))
        return Injected();
    qx::Status status = base_.Read(handle, buf, n, got);
    // Reads move the same position that writes use, so a write after a read lands at the right
    // place in the model.
    f.offset += got;
    return status;
}

qx::Status FaultEnv::Write(qx::Handle handle, std::string_view data) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened& f = open_[handle];
    const bool pass = Pass(Call::Write, f.path);
    if (crashed_)
        return Injected();
    // A write that fails has put part of its data down.
    const std::string_view put = pass ? data : data.substr(0, data.size() / 2);
    qx::Status status = base_.Write(handle, put);
    if (f.node != kGone && status.ok()) {
        std::string& now = nodes_[f.node].now;
        // Grows the contents only when the write ends past them. With "abcdef", writing "XY" at 2
        // gives "abXYef", while at 5 the size first becomes 7 and the result is "abcdeXY". A gap
        // left by a seek past the end is filled with zero bytes.
        if (now.size() < f.offset + put.size())
            now.resize(f.offset + put.size());
        now.replace(f.offset, put.size(), put);
    }
    f.offset += put.size();
    return pass ? status : Injected();
}

qx::Status FaultEnv::Seek(qx::Handle handle, std::uint64_t offset) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened& f = open_[handle];
    if (!Pass(Call::Seek, f.path))
        return Injected();
    qx::Status status = base_.Seek(handle, offset);
    if (status.ok())
        f.offset = offset;
    return status;
}

qx::Status FaultEnv::Sync(qx::Handle handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    Opened& f = open_[handle];
    if (!Pass(Call::Sync, f.path))
        return Injected();
    qx::Status status = base_.Sync(handle);
    // Makes the contents durable, not the name: durable_ changes only in SyncDir.
    if (status.ok() && f.node != kGone)
        nodes_[f.node].synced = nodes_[f.node].now;
    return status;
}

// Room taken changes no contents, so the model has nothing to keep.
qx::Status FaultEnv::Reserve(qx::Handle handle, std::uint64_t size) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Reserve, open_[handle].path))
        return Injected();
    return base_.Reserve(handle, size);
}

qx::Status FaultEnv::Lock(qx::Handle handle, qx::LockWait wait) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!Pass(Call::Lock, open_[handle].path))
            return Injected();
    }
    // Waiting for another holder of the lock holds up no other call.
    return base_.Lock(handle, wait);
}

qx::Status FaultEnv::Close(qx::Handle handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    // A copy, because the entry is erased next and its path, node and at_open are still needed
    // below.
    const Opened f = open_[handle];
    open_.erase(handle);
    const bool pass = Pass(Call::Close, f.path);
    qx::Status status = base_.Close(handle);  // the handle goes whatever happens
    if (pass)
        return status;
    // The system lost what was written through this handle; after a crash
    // nothing more reaches the disk, and what was not synced is lost then.
    if (!crashed_ && f.node != kGone) {
        Node& node = nodes_[f.node];
        // Both copies go back, so even data synced through this handle is lost.
        node.now = node.synced = f.at_open;
        // The disk is rewritten only if the path still names this node. After a rename or removal,
        // writing there would bring back a name that is gone or overwrite another file.
        const auto named = now_.find(f.path);
        if (named != now_.end() && named->second == f.node)
            WriteBack(f.path, node.now);
    }
    return Injected();
}

qx::Status FaultEnv::Identify(qx::Handle handle, qx::FileInfo& info) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Identify, open_[handle].path))
        return Injected();
    return base_.Identify(handle, info);
}

// Whom a file speaks for is read from the open file, as Identify reads it.
qx::Status FaultEnv::ReaderOf(const std::string& path, qx::Handle handle, qx::Reader& reader) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Identify, open_[handle].path))
        return Injected();
    return base_.ReaderOf(path, handle, reader);
}

// Permission bits taken away are attributes given, of the same kind.
qx::Status FaultEnv::LimitPermissions(qx::Handle handle, std::uint32_t allowed) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::CopyAttributes, open_[handle].path))
        return Injected();
    return base_.LimitPermissions(handle, allowed);
}

qx::Status FaultEnv::Stat(const std::string& path, qx::FileInfo& info) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Stat, path))
        return Injected();
    return base_.Stat(path, info);
}

qx::Status FaultEnv::ResolveLinks(const std::string& path, std::string& target) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::ResolveLinks, path))
        return Injected();
    return base_.ResolveLinks(path, target);
}

qx::Status FaultEnv::CopyAttributes(qx::Handle from, qx::Handle to) {
    const std::lock_guard<std::mutex> guard(mutex_);
    // The fault is recorded against the file that receives the attributes.
    if (!Pass(Call::CopyAttributes, open_[to].path))
        return Injected();
    return base_.CopyAttributes(from, to);
}

qx::Status FaultEnv::Rename(const std::string& from, const std::string& to) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Rename, to))
        return Injected();
    // Both names are learned before the disk changes, since afterwards the file replaced at the
    // target could not be read.
    Track(from);
    Track(to);
    qx::Status status = base_.Rename(from, to);
    if (!status.ok())
        return status;
    // Only now_ changes. If a new file with node 1 is renamed over one with node 0, the target now
    // shows node 1 but durable_ still says 0, so a crash before SyncDir brings the old contents
    // back.
    now_[to] = now_[from];
    now_[from] = kGone;
    return status;
}

qx::Status FaultEnv::Link(const std::string& from, const std::string& to) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Link, to))
        return Injected();
    Track(from);
    Track(to);
    qx::Status status = base_.Link(from, to);
    // Both names share one node, so a write or sync through either shows under both.
    if (status.ok())
        now_[to] = now_[from];
    return status;
}

qx::Status FaultEnv::Remove(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Remove, path))
        return Injected();
    // Saves the contents first: until the directory is synced, a crash brings the file back from
    // them.
    Track(path);
    qx::Status status = base_.Remove(path);
    if (status.ok())
        now_[path] = kGone;
    return status;
}

qx::Status FaultEnv::SyncDir(const std::string& dir) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::SyncDir, dir))
        return Injected();
    qx::Status status = base_.SyncDir(dir);
    if (!status.ok())
        return status;
    for (const auto& [path, node] : now_) {
        // Names are matched as text, so dir has to be spelled as DirName gives it. Names in other
        // directories stay unflushed, so a rename across two directories needs a sync of each.
        if (qx::DirName(path) == dir)
            durable_[path] = node;
    }
    return status;
}

qx::Status FaultEnv::ListDir(const std::string& dir, std::vector<std::string>& names) {
    const std::lock_guard<std::mutex> guard(mutex_);
    names.clear();
    if (!Pass(Call::ListDir, dir))
        return Injected();
    return base_.ListDir(dir, names);
}

qx::Status FaultEnv::WriteConsole(std::string_view data) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::Console, ""))
        return Injected();
    return base_.WriteConsole(data);
}

qx::Status FaultEnv::MakeDir(const std::string& path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Pass(Call::MakeDir, path))
        return Injected();
    return base_.MakeDir(path);
}

void FaultEnv::LoseUnsynced() {
    const std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& [path, node] : durable_) {
        if (node == kGone) {
            std::error_code ec;
            // The error is dropped because the name may already be absent, which is the state
            // wanted.
            std::filesystem::remove(path, ec);
        } else {
            WriteBack(path, nodes_[node].synced);
        }
    }
    // Maps and open handles hold indexes into nodes_, so all four are cleared together. The
    // counters, the log and the crash flag keep their values.
    nodes_.clear();
    now_.clear();
    durable_.clear();
    open_.clear();
}

}  // namespace qxtest
