#include "faultenv.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace qxtest {

const char* CallName(Call kind) {
    static const char* const names[kCallKinds] = {"open",  "read", "write",         "fsync",  "close",
                                                  "rename", "lock", "directory sync", "console write"};
    return names[static_cast<int>(kind)];
}

void FaultEnv::FailAt(Call kind, int n) {
    fail_kind_ = kind;
    fail_at_ = n;
}

void FaultEnv::CrashAt(int n) {
    crash_at_ = n;
}

bool FaultEnv::Pass(Call kind, const std::string& path) {
    const int nth = ++calls_[static_cast<int>(kind)];
    ++total_;
    if (crashed_)
        return false;
    if (crash_at_ > 0 && total_ == crash_at_) {
        crashed_ = faulted_ = true;
        fault_path_ = path;
        return false;
    }
    if (fail_at_ > 0 && kind == fail_kind_ && nth == fail_at_) {
        faulted_ = true;
        fault_path_ = path;
        return false;
    }
    return true;
}

int FaultEnv::NewNode(std::string contents) {
    nodes_.push_back({contents, contents});
    return static_cast<int>(nodes_.size()) - 1;
}

void FaultEnv::Track(const std::string& path) {
    if (now_.count(path))
        return;
    int node = kGone;
    qx::FileInfo info;
    if (base_.Stat(path, info) && info.regular) {
        std::ifstream in(path, std::ios::binary);
        node = NewNode(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    now_[path] = durable_[path] = node;
}

void FaultEnv::WriteBack(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

qx::OpenStatus FaultEnv::Open(const std::string& path, qx::OpenMode mode, qx::Handle& handle) {
    if (!Pass(Call::Open, path))
        return qx::OpenStatus::Failed;
    const bool writes = mode == qx::OpenMode::Update || mode == qx::OpenMode::CreateNew ||
                        mode == qx::OpenMode::Truncate;
    if (writes)
        Track(path);
    const qx::OpenStatus status = base_.Open(path, mode, handle);
    if (status != qx::OpenStatus::Ok)
        return status;
    Opened opened;
    opened.path = path;
    if (writes) {
        int& node = now_[path];
        if (mode == qx::OpenMode::CreateNew || node == kGone)
            node = NewNode("");
        else if (mode == qx::OpenMode::Truncate)
            nodes_[node].now.clear();
        opened.node = node;
        opened.at_open = nodes_[node].now;
    }
    open_[handle] = opened;
    return status;
}

std::int64_t FaultEnv::Read(qx::Handle handle, char* buf, std::size_t n) {
    Opened& f = open_[handle];
    if (!Pass(Call::Read, f.path))
        return -1;
    const std::int64_t got = base_.Read(handle, buf, n);
    if (got > 0)
        f.offset += static_cast<std::uint64_t>(got);
    return got;
}

bool FaultEnv::Write(qx::Handle handle, std::string_view data) {
    Opened& f = open_[handle];
    const bool pass = Pass(Call::Write, f.path);
    if (crashed_)
        return false;
    // A write that fails has put part of its data down.
    const std::string_view put = pass ? data : data.substr(0, data.size() / 2);
    const bool ok = base_.Write(handle, put);
    if (f.node != kGone && ok) {
        std::string& now = nodes_[f.node].now;
        if (now.size() < f.offset + put.size())
            now.resize(f.offset + put.size());
        now.replace(f.offset, put.size(), put);
    }
    f.offset += put.size();
    return pass && ok;
}

bool FaultEnv::Seek(qx::Handle handle, std::uint64_t offset) {
    if (crashed_ || !base_.Seek(handle, offset))
        return false;
    open_[handle].offset = offset;
    return true;
}

bool FaultEnv::Sync(qx::Handle handle) {
    Opened& f = open_[handle];
    if (!Pass(Call::Sync, f.path) || !base_.Sync(handle))
        return false;
    if (f.node != kGone)
        nodes_[f.node].synced = nodes_[f.node].now;
    return true;
}

bool FaultEnv::Lock(qx::Handle handle) {
    return Pass(Call::Lock, open_[handle].path) && base_.Lock(handle);
}

bool FaultEnv::Close(qx::Handle handle) {
    const Opened f = open_[handle];
    open_.erase(handle);
    const bool pass = Pass(Call::Close, f.path);
    const bool ok = base_.Close(handle);  // the handle goes whatever happens
    if (pass || crashed_)
        return pass && ok;
    // The system lost what was written through this handle.
    if (f.node != kGone) {
        Node& node = nodes_[f.node];
        node.now = node.synced = f.at_open;
        const auto named = now_.find(f.path);
        if (named != now_.end() && named->second == f.node)
            WriteBack(f.path, node.now);
    }
    return false;
}

void FaultEnv::CopyAttributes(const std::string& from, qx::Handle handle) {
    if (!crashed_)
        base_.CopyAttributes(from, handle);
}

bool FaultEnv::Rename(const std::string& from, const std::string& to) {
    if (!Pass(Call::Rename, to))
        return false;
    Track(from);
    Track(to);
    if (!base_.Rename(from, to))
        return false;
    now_[to] = now_[from];
    now_[from] = kGone;
    return true;
}

bool FaultEnv::Link(const std::string& from, const std::string& to) {
    if (crashed_)
        return false;
    Track(from);
    Track(to);
    if (!base_.Link(from, to))
        return false;
    now_[to] = now_[from];
    return true;
}

bool FaultEnv::Remove(const std::string& path) {
    if (crashed_)
        return false;
    Track(path);
    if (!base_.Remove(path))
        return false;
    now_[path] = kGone;
    return true;
}

bool FaultEnv::SyncDir(const std::string& dir) {
    if (!Pass(Call::SyncDir, dir) || !base_.SyncDir(dir))
        return false;
    for (const auto& [path, node] : now_) {
        if (qx::DirName(path) == dir)
            durable_[path] = node;
    }
    return true;
}

bool FaultEnv::WriteConsole(std::string_view data) {
    return Pass(Call::Console, "") && base_.WriteConsole(data);
}

void FaultEnv::LoseUnsynced() {
    for (const auto& [path, node] : durable_) {
        if (node == kGone) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        } else {
            WriteBack(path, nodes_[node].synced);
        }
    }
    nodes_.clear();
    now_.clear();
    durable_.clear();
    open_.clear();
}

}  // namespace qxtest
