// An Env whose file system lives in memory: a tree of directories, regular
// files, special files (devices and FIFOs) and symbolic links, each with an
// id of its own for as long as the Env lives; handles with their offsets;
// writers' locks that never wait; a fixed date, environment and console.
// Nothing reaches a disk and nothing is ever flushed, so a run on it costs
// no more than its own work: the fuzz targets run the programs on it.
//
// It answers as a POSIX file system does for a user who owns every file in
// it and is not root: the permission bits of the owner bind (reading a
// file, writing it, searching a directory, listing it, making or removing a
// name in it) and are kept and copied; a run reads for anyone (ReaderOf),
// so OpenFor opens as Open's Read does. A rename replaces what the new name
// names, even an open file, which stays readable through its handles; a
// second name is the same file; a new file is never made over a taken name;
// Read and Update open only a regular file, ReadAny anything, Write anything
// but a directory, never creating or emptying a file, and a FIFO only while
// somebody reads it; a removed name whose file is open leaves the file to
// its handles. The reasons of failures are the system's words for them.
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

    // Fixtures. MakeDirs makes path and every missing directory above it
    // through the Env's own calls, so that it follows their rules. WriteFile
    // puts bytes into the file path names (links followed), made when it is
    // missing and emptied first when it is there, as a shell's redirection
    // does.
    qx::Status MakeDirs(const std::string& path);
    qx::Status WriteFile(const std::string& path, std::string_view bytes);
    // A symbolic link at path to target, read from the link's directory when
    // it is relative. A special file at path whose readers get input once,
    // at most piece bytes a read (as from a pipe whose writer writes that
    // much at a time; 0: as much as is asked for), then its end: a device,
    // which Write always opens; or a FIFO, which Write opens only while it
    // has a reader: one outside the run when heard says so, else a handle
    // of this Env that reads it. Each fails when path is taken.
    qx::Status MakeLink(const std::string& path, const std::string& target);
    qx::Status MakeSpecial(const std::string& path, std::string_view input = {}, std::size_t piece = 0);
    qx::Status MakeFifo(const std::string& path, bool heard, std::string_view input = {}, std::size_t piece = 0);

    // The bytes of the regular file that path names, links followed; what
    // was written to the special file there; the permission bits of what it
    // names. Nothing when path names no such file.
    std::optional<std::string> ReadFile(const std::string& path);
    std::optional<std::string> Written(const std::string& path);
    std::optional<unsigned> Mode(const std::string& path);
    // Whether path names a regular file, links followed, that holds bytes:
    // ReadFile's answer without a copy.
    bool Holds(const std::string& path, std::string_view bytes);

    // Everything written to the console.
    std::string console();
    // How many handles are open.
    std::size_t open_handles();
    // How many names the tree holds, in all its directories (a second name
    // counts as one more).
    std::size_t names();

    void PrepareProcess() override {}
    const char* GetEnvVar(const char* name) override;
    qx::CivilDate LocalToday() override;
    qx::Status Open(const std::string& path, qx::OpenMode mode, qx::Handle& handle) override;
    // As Open's Read: a run that is not root's reads what it may itself.
    qx::Status OpenFor(const std::string& path, const qx::Reader& reader, qx::Handle& handle) override;
    qx::Status Read(qx::Handle handle, char* buf, std::size_t n, std::size_t& got) override;
    qx::Status Write(qx::Handle handle, std::string_view data) override;
    qx::Status Seek(qx::Handle handle, std::uint64_t offset) override;
    qx::Status Sync(qx::Handle handle) override;
    qx::Status Reserve(qx::Handle handle, std::uint64_t size) override;
    // Never waits: a lock held through another handle is Busy at once.
    qx::Status Lock(qx::Handle handle, qx::LockWait wait = {}) override;
    qx::Status Close(qx::Handle handle) override;
    qx::Status Identify(qx::Handle handle, qx::FileInfo& info) override;
    // Anyone, whatever the file: a run that is not root's.
    qx::Status ReaderOf(const std::string& path, qx::Handle handle, qx::Reader& reader) override;
    qx::Status LimitPermissions(qx::Handle handle, std::uint32_t allowed) override;
    qx::Status Stat(const std::string& path, qx::FileInfo& info) override;
    qx::Status ResolveLinks(const std::string& path, std::string& target) override;
    // The permission bits only: the owner is the one user's either way.
    qx::Status CopyAttributes(qx::Handle from, qx::Handle to) override;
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
        bool fifo = false;      // a special file that Write opens only while it has a reader
        bool heard = false;     // a FIFO with a reader outside the run
        int readers = 0;        // the handles that read a FIFO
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
    static bool May(const Node& node, unsigned what);
    static qx::Status MayChange(const Node& dir);
    static void Describe(const Node& node, qx::FileInfo& info);
    static std::size_t NamesUnder(const Node& dir);
    qx::Status Find(const std::string& path, bool follow_last, Spot& spot);
    // The same, where the name must be there: else the system's ENOENT.
    qx::Status FindExisting(const std::string& path, bool follow_last, Spot& spot);
    qx::Status FindFrom(const std::shared_ptr<Node>& start, const std::string& path, bool follow_last, Spot& spot,
                        int& links);
    Opened* OpenedOf(qx::Handle handle);
    qx::Status OpenLocked(const std::string& path, qx::OpenMode mode, qx::Handle& handle);
    qx::Status LinkLocked(const std::string& path, const std::shared_ptr<Node>& node);
    qx::Status MakeSpecialLocked(const std::string& path, std::string_view input, std::size_t piece, bool fifo,
                                 bool heard);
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
