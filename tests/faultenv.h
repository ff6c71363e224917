// An Env for the tests that forwards every call to the system's and can make
// one of them fail, or stop the machine at a chosen call and then put the
// disk in the state a power cut would leave: every write not yet flushed is
// lost, and every name created, renamed or removed since its directory was
// last flushed is as it was.
//
// The model is pessimistic where the system may go either way: a write the
// system did not vouch for is always lost. A failing write puts half of its
// data down first; a failing close stands for a write the system lost late,
// so every write made through that handle is undone.
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform.h"

namespace qxtest {

// Every call of the Env that can fail, each a kind of its own.
enum class Call {
    Open, Read, Write, Seek, Sync, Reserve, Lock, Close, Identify, Stat, ResolveLinks, CopyAttributes,
    Rename, Link, Remove, SyncDir, ListDir, Console, MakeDir,
};
constexpr int kCallKinds = 19;
const char* CallName(Call kind);

class FaultEnv : public qx::Env {
public:
    explicit FaultEnv(qx::Env& base = qx::DefaultEnv()) : base_(base) {}

    // Fails the n-th call (from 1) of kind; calls of other kinds go through.
    // Given more than once, each of the calls fails.
    void FailAt(Call kind, int n);
    // Fails every call of kind: a system that never grants it (a file
    // system that makes no hard link, one that cannot flush a directory).
    void FailEvery(Call kind);
    // Stops the machine at the n-th call (from 1) of any kind: that call and
    // every later one fail, and nothing more reaches the disk.
    void CrashAt(int n);
    // Puts the disk in the state a crash now would leave, then forgets what
    // it knew, so that the next run starts from a quiet disk.
    void LoseUnsynced();

    int calls(Call kind) const { return calls_[static_cast<int>(kind)]; }
    int total_calls() const { return total_; }
    // Every call so far, in order: its kind and the file it was on (empty
    // for a console write).
    struct Made {
        Call kind;
        std::string path;
    };
    const std::vector<Made>& log() const { return log_; }
    // Whether the fault asked for happened, and the file it happened to
    // (empty for a console write).
    bool faulted() const { return faulted_; }
    // The fault's place among all calls (from 1), 0 before it happened.
    int fault_call() const { return fault_call_; }
    const std::string& fault_path() const { return fault_path_; }

    void PrepareProcess() override {}
    const char* GetEnvVar(const char* name) override { return base_.GetEnvVar(name); }
    qx::CivilDate LocalToday() override { return base_.LocalToday(); }
    qx::Status Open(const std::string& path, qx::OpenMode mode, qx::Handle& handle) override;
    // Counted and failed as an Open.
    qx::Status OpenFor(const std::string& path, const qx::Reader& reader, qx::Handle& handle) override;
    qx::Status Read(qx::Handle handle, char* buf, std::size_t n, std::size_t& got) override;
    qx::Status Write(qx::Handle handle, std::string_view data) override;
    qx::Status Seek(qx::Handle handle, std::uint64_t offset) override;
    qx::Status Sync(qx::Handle handle) override;
    qx::Status Reserve(qx::Handle handle, std::uint64_t size) override;
    qx::Status Lock(qx::Handle handle, qx::LockWait wait = {}) override;
    qx::Status Close(qx::Handle handle) override;
    qx::Status Identify(qx::Handle handle, qx::FileInfo& info) override;
    // Counted and failed as an Identify.
    qx::Status ReaderOf(const std::string& path, qx::Handle handle, qx::Reader& reader) override;
    // Counted and failed as a CopyAttributes.
    qx::Status LimitPermissions(qx::Handle handle, std::uint32_t allowed) override;
    qx::Status Stat(const std::string& path, qx::FileInfo& info) override;
    qx::Status ResolveLinks(const std::string& path, std::string& target) override;
    qx::Status CopyAttributes(qx::Handle from, qx::Handle to) override;
    qx::Status Rename(const std::string& from, const std::string& to) override;
    qx::Status Link(const std::string& from, const std::string& to) override;
    qx::Status Remove(const std::string& path) override;
    qx::Status SyncDir(const std::string& dir) override;
    qx::Status ListDir(const std::string& dir, std::vector<std::string>& names) override;
    qx::Status WriteConsole(std::string_view data) override;
    // A directory made stays, crash or not: the model keeps files only.
    qx::Status MakeDir(const std::string& path) override;

    // The reason a call this Env made fail gives.
    static constexpr const char* kInjected = "injected failure";

private:
    static constexpr int kGone = -1;  // a name that names nothing

    struct Node {            // one file's contents
        std::string now;     // as the system shows them
        std::string synced;  // as they would come back after a crash
    };
    struct Opened {
        std::string path;
        int node = kGone;     // kGone for a file only read
        std::uint64_t offset = 0;
        std::string at_open;  // the contents before this handle wrote
    };

    // Counts a call of kind on path; false when it is to fail.
    bool Pass(Call kind, const std::string& path);
    // Learns what path names on disk before the first change to it.
    void Track(const std::string& path);
    int NewNode(std::string contents);
    void WriteBack(const std::string& path, const std::string& contents);

    qx::Env& base_;
    // Calls may come from two threads at once (the counter reads on a thread
    // of its own): each takes this for its bookkeeping.
    std::mutex mutex_;
    std::vector<Made> log_;
    int calls_[kCallKinds] = {};
    int total_ = 0;
    std::vector<std::pair<Call, int>> fail_at_;
    bool fail_every_[kCallKinds] = {};
    int crash_at_ = 0;
    bool crashed_ = false;
    bool faulted_ = false;
    int fault_call_ = 0;
    std::string fault_path_;

    std::vector<Node> nodes_;
    std::map<std::string, int> now_;      // name -> node, as the system shows it
    std::map<std::string, int> durable_;  // name -> node, after a crash
    std::map<qx::Handle, Opened> open_;
};

}  // namespace qxtest
