// An Env whose file system lives in memory: a tree of directories, regular
// files, special files (a device or FIFO) and symbolic links, each with an
// id of its own for as long as the Env lives; handles with their offsets;
// writers' locks that never wait; a fixed date, environment and console.
// Nothing reaches a disk and nothing is ever flushed, so a run on it costs
// no more than its own work: the fuzz targets run the programs on it.
//
// It answers as a POSIX file system does for a user who may do everything
// (no permission bits are enforced, though they are kept and copied): a
// rename replaces what the new name names, even an open file, which stays
// readable through its handles; a second name is the same file; a new file
// is never made over a taken name; Read and Update open only a regular file,
// ReadAny anything; a removed name whose file is open leaves the file to its
// handles. The reasons of failures are the system's words for them.
// Paths are split at '/' (and at the system's own separator where that is
// another); a relative path starts at the working directory, "/" at first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace qxtest {

class MemEnv : public qx::Env {
public:
    MemEnv();
    ~MemEnv() override;
    MemEnv(const MemEnv&) = delete;
    MemEnv& operator=(const MemEnv&) = delete;

    // Makes this Env a copy of from: its files, directories and links, with
    // their ids, its working directory and surroundings; no handle open. For
    // a fixture made once and copied afresh for each run.
    void CopyFrom(MemEnv& from);

    // What a run takes from its surroundings.
    void SetToday(qx::CivilDate today);
    void SetEnvVar(const std::string& name, const std::string& value);
    // The working directory, which must be a directory.
    qx::Status ChangeDir(const std::string& path);

    // Fixtures, made through the Env's own calls so that they follow its
    // rules: MakeDirs makes path and every missing directory above it;
    // WriteFile puts bytes into path as OpenMode::Truncate would.
    qx::Status MakeDirs(const std::string& path);
    qx::Status WriteFile(const std::string& path, std::string_view bytes);
    // A symbolic link at path to target, read from the link's directory when
    // it is relative; a special file at path (a device or a FIFO) whose
    // readers get input once, at most piece bytes a read (as from a pipe
    // whose writer writes that much at a time; 0: as much as is asked for),
    // then its end. Both fail when path is taken.
    qx::Status MakeLink(const std::string& path, const std::string& target);
    qx::Status MakeSpecial(const std::string& path, std::string_view input = {}, std::size_t piece = 0);

    // The bytes of the regular file that path names, links followed; what
    // was written to the special file there; the permission bits of what it
    // names. Nothing when path names no such file.
    std::optional<std::string> ReadFile(const std::string& path);
    std::optional<std::string> Written(const std::string& path);
    std::optional<unsigned> Mode(const std::string& path);

    // Everything written to the console.
    std::string console();
    // How many handles are open.
    std::size_t open_handles();

    void PrepareProcess() override {}
    const char* GetEnvVar(const char* name) override;
    qx::CivilDate LocalToday() override;
    qx::Status Open(const std::string& path, qx::OpenMode mode, qx::Handle& handle) override;
    qx::Status Read(qx::Handle handle, char* buf, std::size_t n, std::size_t& got) override;
    qx::Status Write(qx::Handle handle, std::string_view data) override;
    qx::Status Seek(qx::Handle handle, std::uint64_t offset) override;
    qx::Status Sync(qx::Handle handle) override;
    qx::Status Reserve(qx::Handle handle, std::uint64_t size) override;
    // Never waits: a lock held through another handle is Busy at once.
    qx::Status Lock(qx::Handle handle, qx::LockWait wait = {}) override;
    qx::Status Close(qx::Handle handle) override;
    qx::Status Identify(qx::Handle handle, qx::FileInfo& info) override;
    qx::Status Stat(const std::string& path, qx::FileInfo& info) override;
    qx::Status ResolveLinks(const std::string& path, std::string& target) override;
    qx::Status CopyAttributes(const std::string& from, qx::Handle handle) override;
    qx::Status Rename(const std::string& from, const std::string& to) override;
    qx::Status Link(const std::string& from, const std::string& to) override;
    qx::Status Remove(const std::string& path) override;
    qx::Status SyncDir(const std::string& dir) override;
    qx::Status ListDir(const std::string& dir, std::vector<std::string>& names) override;
    qx::Status MakeDir(const std::string& path) override;
    qx::Status WriteConsole(std::string_view data) override;

private:
    struct Node {
        enum class Kind { File, Dir, Special, Link };
        Kind kind = Kind::File;
        std::uint64_t id = 0;
        unsigned mode = 0;
        std::string bytes;    // a file's contents, a link's target, a special file's input
        std::string written;  // what was written to a special file
        std::size_t taken = 0;  // how much of a special file's input its readers took
        std::size_t piece = 0;  // the most a read of a special file gives, 0 for no limit
        std::map<std::string, std::shared_ptr<Node>, std::less<>> names;  // a directory's
        std::weak_ptr<Node> parent;                          // a directory's; the root's is itself
        qx::Handle locker = qx::kNoHandle;                   // the handle that holds the writers' lock
    };
    using Kind = Node::Kind;
    // Where a path leads: the directory that holds its last name, that name
    // ("." for a directory named as itself; a view into the path, or into a
    // link's target on the way), and what it names (nothing yet).
    struct Spot {
        std::shared_ptr<Node> dir;
        std::string_view name;
        std::shared_ptr<Node> node;
    };
    struct Opened {
        std::shared_ptr<Node> node;
        std::uint64_t offset = 0;
        bool reads = false;
        bool writes = false;
    };

    std::shared_ptr<Node> NewNode(Kind kind, unsigned mode);
    static void Describe(const Node& node, qx::FileInfo& info);
    qx::Status Find(const std::string& path, bool follow_last, Spot& spot);
    qx::Status FindFrom(const std::shared_ptr<Node>& start, const std::string& path, bool follow_last, Spot& spot,
                        int& links);
    Opened* OpenedOf(qx::Handle handle);
    qx::Status OpenLocked(const std::string& path, qx::OpenMode mode, qx::Handle& handle);
    qx::Status LinkLocked(const std::string& path, const std::shared_ptr<Node>& node);
    static void Enter(const Spot& spot, std::shared_ptr<Node> node);
    // A copy of the tree under node; copies holds each node copied so far,
    // so that two names of one file stay one file.
    static std::shared_ptr<Node> CopyNode(const std::shared_ptr<Node>& node,
                                          std::vector<std::pair<const Node*, std::shared_ptr<Node>>>& copies);

    std::mutex mutex_;  // every call takes it: a run may call from two threads
    std::shared_ptr<Node> root_;
    std::shared_ptr<Node> cwd_;
    std::uint64_t next_id_ = 1;
    // By handle, from kFirstHandle; a free one holds no node and is taken
    // again first, as the system gives the lowest free descriptor.
    std::vector<Opened> open_;
    qx::CivilDate today_{1993, 5, 6};
    std::map<std::string, std::string> vars_;
    std::string console_;
};

}  // namespace qxtest
