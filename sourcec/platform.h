// What the kit asks of the operating system, in one place: the abstract Env,
// one implementation per system (platform_posix.cpp, platform_win32.cpp),
// passed to every run so that a test can put one of its own in between and
// make any call fail. Every call says what it returns on failure and what it
// leaves behind. Nothing outside the platform units calls the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "civildate.h"

namespace qx {

// A file the system has open for us; what the number means is the Env's.
using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

// Which file a path or handle names: equal ids are the same file, whatever
// links or names lead to it.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

struct FileInfo {
    FileId id;
    bool regular = false;  // a plain file, not a device, FIFO, directory, ...
    std::uint64_t size = 0;
};

enum class OpenMode {
    Read,       // an existing regular file, for reading
    ReadAny,    // an existing file of any kind, for reading (text lists)
    Update,     // an existing regular file, for reading and writing
    CreateNew,  // a new empty file for reading and writing; never an existing name
    Truncate,   // for writing, created or emptied; a device is written as it is
};

enum class OpenStatus {
    Ok,
    Missing,     // no such file (or, for CreateNew, no such directory)
    Exists,      // CreateNew: the name is taken
    NotRegular,  // Read or Update: not a regular file; nothing was read or waited on
    Failed,      // any other refusal
};

class Env {
public:
    virtual ~Env() = default;

    // Makes the process safe to run in the surroundings it was given: the
    // standard descriptors open (on /dev/null when they were closed), so no
    // file of ours can become the console; a full pipe or a file-size limit
    // makes a write fail instead of ending the process. Called first.
    virtual void PrepareProcess() = 0;

    // The value of an environment variable, or nullptr when it is not set.
    virtual const char* GetEnvVar(const char* name) = 0;
    // Today's date on the local clock.
    virtual CivilDate LocalToday() = 0;

    // Opens path as mode says (see OpenMode); never waits, not even for a
    // FIFO. On anything but Ok nothing is left open.
    virtual OpenStatus Open(const std::string& path, OpenMode mode, Handle& handle) = 0;
    // Reads up to n bytes at the file's current offset. The count, 0 at the
    // end of the file, -1 on a read error.
    virtual std::int64_t Read(Handle handle, char* buf, std::size_t n) = 0;
    // Writes all of data at the file's current offset. False when any of it
    // could not be written.
    virtual bool Write(Handle handle, std::string_view data) = 0;
    // Moves the file's offset to offset from its start. False when the file
    // cannot be positioned (a pipe, a terminal).
    virtual bool Seek(Handle handle, std::uint64_t offset) = 0;
    // Flushes what was written to the disk. False when the system cannot vouch
    // that it is there.
    virtual bool Sync(Handle handle) = 0;
    // Takes the exclusive writers' lock of the file, waiting for any other
    // holder. The lock goes when the file is closed or the process dies, and
    // never keeps a reader from reading.
    virtual bool Lock(Handle handle) = 0;
    // Closes the file. False when the system reports an error for it (a write
    // that failed late); the handle is gone either way.
    virtual bool Close(Handle handle) = 0;
    virtual bool Identify(Handle handle, FileInfo& info) = 0;

    // What path names, links followed. False when it names nothing.
    virtual bool Stat(const std::string& path, FileInfo& info) = 0;
    // The path a chain of symbolic links ends at (relative links read from
    // the link's directory); path itself when it is no link.
    virtual std::string ResolveLinks(const std::string& path) = 0;
    // Gives the file open as handle the permission bits (and, where allowed,
    // the owner) of the file at from, or the default ones for a new file when
    // there is none. Best effort: what cannot be kept is not reported.
    virtual void CopyAttributes(const std::string& from, Handle handle) = 0;
    // Renames from to to, replacing what to names. False when it did not happen.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    // Makes to a second name of the file from (a hard link). False when the
    // file system cannot or the name is taken.
    virtual bool Link(const std::string& from, const std::string& to) = 0;
    // Removes the name path (a link itself, not its target).
    virtual bool Remove(const std::string& path) = 0;
    // Makes the names in dir (created, renamed, removed) last a crash. False
    // when the system cannot vouch for it.
    virtual bool SyncDir(const std::string& dir) = 0;
    // The names in dir, empty when it cannot be read.
    virtual std::vector<std::string> ListDir(const std::string& dir) = 0;

    // Writes to standard output. False when not all of it went out.
    virtual bool WriteConsole(std::string_view data) = 0;

    // The system's own words for why the latest failed Open, Read, Write,
    // Sync, Lock, Close, Rename, Link, SyncDir or WriteConsole failed (as in
    // "No such file or directory"), for a message that names a path. Empty
    // when none has failed. Open's NotRegular is no failure of the system and
    // leaves it as it was.
    virtual std::string LastError() = 0;
    // Whether the latest failed call was a console write whose reader has
    // gone (a closed pipe, as in `qxdb list | head`), which is nobody's
    // error to report.
    virtual bool ConsoleGone() = 0;
};

// The system's own Env, for the programs.
Env& DefaultEnv();

// An open file, closed when the object goes. The writers' lock goes with it.
class File {
public:
    File() = default;
    File(Env& env, Handle handle) : env_(&env), handle_(handle) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool IsOpen() const { return handle_ != kNoHandle; }
    Handle handle() const { return handle_; }

    // The Env's calls on this file.
    std::int64_t Read(char* buf, std::size_t n) { return env_->Read(handle_, buf, n); }
    bool Write(std::string_view data) { return env_->Write(handle_, data); }
    bool Seek(std::uint64_t offset) { return env_->Seek(handle_, offset); }
    bool Sync() { return env_->Sync(handle_); }
    bool Lock() { return env_->Lock(handle_); }
    bool Identify(FileInfo& info) { return env_->Identify(handle_, info); }
    // False when the system reported an error; closed either way.
    bool Close();

private:
    Env* env_ = nullptr;
    Handle handle_ = kNoHandle;
};

// Opens path into file; the status as Env::Open gives it.
OpenStatus OpenFile(Env& env, const std::string& path, OpenMode mode, File& file);

// Reads the whole file from its current offset to its end. False on a read error.
bool ReadAll(File& file, std::string& bytes);

// dir, the system's path separator, name. dir is used as it stands.
std::string JoinPath(std::string_view dir, std::string_view name);
// The directory part of path: what comes before its last separator, without
// the separators that end it, save that a root keeps its own ("/"; on
// Windows "\", "C:\", "\\server\share\"); "." when path has no separator
// ("C:." after a bare drive). And the name after it, "" when path ends in a
// separator.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

// The last byte c in [p, p + n), or nullptr; the C library's fast search
// where it has one.
const char* FindLastByte(const char* p, std::size_t n, char c);

// Asks for [p, p + n) to be backed by large memory pages, which a big table
// read in random order needs for speed; only a hint, ignored where the system
// has no such pages. Best given before the memory is first touched.
void AdviseLargePages(void* p, std::size_t n);

// Standard output through a buffer of its own, so that a run printing a
// line per download makes one write per `size` bytes. The buffer goes out
// when full, on flush and when the object goes. The three old programs do
// not report a failed write; failed() tells a program that does.
class ConsoleBuf : public std::streambuf {
public:
    explicit ConsoleBuf(Env& env, std::size_t size = 1 << 18);
    ~ConsoleBuf() override;
    ConsoleBuf(const ConsoleBuf&) = delete;
    ConsoleBuf& operator=(const ConsoleBuf&) = delete;

    // Whether a write of the buffer did not go out whole, for a program that
    // reports it (see Env::LastError for why).
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void Drain();
    Env& env_;
    std::vector<char> buf_;
    bool failed_ = false;
};

}  // namespace qx
