// What the kit asks of the operating system, in one place: the abstract Env,
// one implementation per system (platform_posix.cpp, platform_win32.cpp),
// passed to every run so that a test can put one of its own in between and
// make any call fail. Every call returns a Status with the system's reason
// for a failure, and says what it leaves behind. Nothing outside the platform
// units calls the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "civildate.h"
#include "status.h"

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
    // Who may do what with it, as POSIX writes permission bits (0640: its
    // owner reads and writes it, its group reads it); 0777 where the system
    // keeps no such bits (Windows, whose access lists no copy takes).
    std::uint32_t permissions = 0777;
};

// Whom a run reads for (see Env::ReaderOf): anyone, or a user of the system
// and their groups, in numbers that only the Env looks into.
struct Reader {
    bool anyone = true;
    std::uint64_t user = 0;
    std::vector<std::uint64_t> groups;
};

// How long a call may wait for a lock that another run holds: for ever (the
// default, as the three old programs wait), or at most ms milliseconds (0:
// not at all, like flock -w 0).
struct LockWait {
    static constexpr std::int64_t kForever = -1;
    std::int64_t ms = kForever;
    bool forever() const { return ms < 0; }
};

enum class OpenMode {
    Read,       // an existing regular file, for reading
    ReadAny,    // an existing file of any kind, for reading (text lists)
    Update,     // an existing regular file, for reading and writing
    CreateNew,  // a new empty file for reading and writing; never an existing name
    CreatePrivate,  // as CreateNew, and only its owner may open it until its attributes are set
    // An existing file of any kind, for writing as it stands: nothing is
    // created or emptied, so that a file reached by a name swapped after a
    // check is never cut short. A device or a FIFO with a reader is written
    // through it; a regular file opened so is only proven writable.
    Write,
};

// The system's calls. One Env may be called from several threads at once:
// the counter reads the transfer list on a thread of its own and makes the
// new database's file on another while the first loads the database and
// writes the console, so every Env, a test's too, must allow that.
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
    // Today's date on the local clock, whatever year it shows (the
    // programs refuse one they cannot date with); 0000-00-00 when the
    // clock's time makes no day.
    virtual CivilDate LocalToday() = 0;

    // Every call below returns ok or the reason it failed, and leaves what
    // it says it leaves on failure.

    // Opens path as mode says (see OpenMode); never waits, not even for a
    // FIFO. Missing: no such file (CreateNew: no such directory); Exists:
    // CreateNew found the name taken; NotRegular: Read or Update found no
    // regular file, and nothing was read or waited on. Write fails for a
    // FIFO that nobody reads. On failure nothing is left open.
    virtual Status Open(const std::string& path, OpenMode mode, Handle& handle) = 0;
    // Opens path as Open with OpenMode::Read does, when reader could open it
    // too: as root, every directory on the way (those links lead through
    // too) is one that reader may search and the file one that reader may
    // read, by the owners and permission bits of each (access lists are not
    // asked). Each is checked on what was opened, as it is opened, so that
    // nothing swapped in after a check is read. Refused: Failed, and
    // nothing is open; a refused file is not looked at further, so whether
    // it is there or a regular file is not told either. Not as root, or for
    // anyone: Open's Read.
    virtual Status OpenFor(const std::string& path, const Reader& reader, Handle& handle) = 0;
    // Reads up to n bytes at the file's current offset into buf; got is the
    // count, 0 at the end of the file.
    virtual Status Read(Handle handle, char* buf, std::size_t n, std::size_t& got) = 0;
    // Writes all of data at the file's current offset; on failure some of
    // it may be written.
    virtual Status Write(Handle handle, std::string_view data) = 0;
    // Moves the file's offset to offset from its start; fails for a file
    // that cannot be positioned (a pipe, a terminal).
    virtual Status Seek(Handle handle, std::uint64_t offset) = 0;
    // Flushes what was written to the disk; fails when the system cannot
    // vouch that it is there.
    virtual Status Sync(Handle handle) = 0;
    // Takes the room for size bytes in the file now (a file system's
    // blocks, a memory file system's pages) without changing its size, so
    // that writing that much later only fills it. Fails where the system
    // cannot, which a caller may take as no more than a lost head start.
    virtual Status Reserve(Handle handle, std::uint64_t size) = 0;
    // Takes the exclusive writers' lock of the file, waiting for any other
    // holder as wait allows; Busy when it was held all that time. The lock
    // goes when the file is closed or the process dies, and never keeps a
    // reader from reading.
    virtual Status Lock(Handle handle, LockWait wait = {}) = 0;
    // Closes the file; fails when the system reports an error for it (a
    // write that failed late). The handle is gone either way.
    virtual Status Close(Handle handle) = 0;
    virtual Status Identify(Handle handle, FileInfo& info) = 0;
    // Whom a run is to read for when the file open as handle, found at path,
    // names the files it reads (a node list): anyone, unless the run is
    // root's and the file is not root's alone. Root's alone: root owns the
    // file and the directory that holds it, and no other user can write
    // either (its group, when that is not root's, nor everybody). Otherwise
    // the file's owner and their groups; when root owns it, the directory's
    // owner; when root owns that too, nobody in particular, who may read
    // what everybody may. The file is the one open, not one found at path
    // again: the directory counts only while it holds that very file. On
    // Windows no account stands above the files' access lists as root does
    // here: a run reads what its own account may, and reads for anyone.
    virtual Status ReaderOf(const std::string& path, Handle handle, Reader& reader) = 0;
    // Takes from the file open as handle every permission bit (as
    // FileInfo::permissions) that allowed lacks. Nothing to do where the
    // system keeps no such bits (Windows).
    virtual Status LimitPermissions(Handle handle, std::uint32_t allowed) = 0;

    // What path names, links followed. Missing when it names nothing.
    virtual Status Stat(const std::string& path, FileInfo& info) = 0;
    // The path a chain of symbolic links ends at (relative links read from
    // the link's directory): path itself when it is no link, also when it
    // names nothing yet.
    virtual Status ResolveLinks(const std::string& path, std::string& target) = 0;
    // Gives the file open as to the permission bits (and, where allowed, the
    // owner) of the file open as from, or the default ones for a new file
    // when from is kNoHandle. Taken from an open file rather than a path, so
    // that a name swapped after the file was checked lends it nothing. Fails
    // only when the permission bits could not be set: an owner that cannot
    // be kept is no failure.
    virtual Status CopyAttributes(Handle from, Handle to) = 0;
    // Renames from to to, replacing what to names; on failure neither moved.
    virtual Status Rename(const std::string& from, const std::string& to) = 0;
    // Makes to a second name of the file from (a hard link); fails when the
    // file system cannot or the name is taken.
    virtual Status Link(const std::string& from, const std::string& to) = 0;
    // Removes the name path (a link itself, not its target).
    virtual Status Remove(const std::string& path) = 0;
    // Makes the names in dir (created, renamed, removed) last a crash; fails
    // when the system cannot vouch for it.
    virtual Status SyncDir(const std::string& dir) = 0;
    // The names in dir, in no order. On failure names is empty: a directory
    // that cannot be read is never taken for an empty one.
    virtual Status ListDir(const std::string& dir, std::vector<std::string>& names) = 0;
    // Makes the directory path, whose parent must be there; Exists when the
    // name is taken (by a directory or anything else).
    virtual Status MakeDir(const std::string& path) = 0;

    // Writes all of data to standard output. Gone when its reader has gone
    // (a closed pipe, as in `qxdb list | head`), which is nobody's error to
    // report.
    virtual Status WriteConsole(std::string_view data) = 0;
};

// The system's own Env, for the programs.
Env& DefaultEnv();

// The status of an allocation that failed (std::bad_alloc), in the system's
// words: a read of a file too large for memory fails with it.
Status OutOfMemory();
// The status of a lock that another run held for longer than a call could
// wait.
Status LockBusy();

// An Env that forwards every call to another, for an Env that changes a few
// of them (as LevelDB's EnvWrapper).
class EnvWrapper : public Env {
public:
    explicit EnvWrapper(Env& base) : base_(base) {}

    void PrepareProcess() override { base_.PrepareProcess(); }
    const char* GetEnvVar(const char* name) override { return base_.GetEnvVar(name); }
    CivilDate LocalToday() override { return base_.LocalToday(); }
    Status Open(const std::string& path, OpenMode mode, Handle& handle) override {
        return base_.Open(path, mode, handle);
    }
    Status OpenFor(const std::string& path, const Reader& reader, Handle& handle) override {
        return base_.OpenFor(path, reader, handle);
    }
    Status Read(Handle handle, char* buf, std::size_t n, std::size_t& got) override {
        return base_.Read(handle, buf, n, got);
    }
    Status Write(Handle handle, std::string_view data) override { return base_.Write(handle, data); }
    Status Seek(Handle handle, std::uint64_t offset) override { return base_.Seek(handle, offset); }
    Status Sync(Handle handle) override { return base_.Sync(handle); }
    Status Reserve(Handle handle, std::uint64_t size) override { return base_.Reserve(handle, size); }
    Status Lock(Handle handle, LockWait wait = {}) override { return base_.Lock(handle, wait); }
    Status Close(Handle handle) override { return base_.Close(handle); }
    Status Identify(Handle handle, FileInfo& info) override { return base_.Identify(handle, info); }
    Status ReaderOf(const std::string& path, Handle handle, Reader& reader) override {
        return base_.ReaderOf(path, handle, reader);
    }
    Status LimitPermissions(Handle handle, std::uint32_t allowed) override {
        return base_.LimitPermissions(handle, allowed);
    }
    Status Stat(const std::string& path, FileInfo& info) override { return base_.Stat(path, info); }
    Status ResolveLinks(const std::string& path, std::string& target) override {
        return base_.ResolveLinks(path, target);
    }
    Status CopyAttributes(Handle from, Handle to) override { return base_.CopyAttributes(from, to); }
    Status Rename(const std::string& from, const std::string& to) override { return base_.Rename(from, to); }
    Status Link(const std::string& from, const std::string& to) override { return base_.Link(from, to); }
    Status Remove(const std::string& path) override { return base_.Remove(path); }
    Status SyncDir(const std::string& dir) override { return base_.SyncDir(dir); }
    Status ListDir(const std::string& dir, std::vector<std::string>& names) override {
        return base_.ListDir(dir, names);
    }
    Status WriteConsole(std::string_view data) override { return base_.WriteConsole(data); }
    Status MakeDir(const std::string& path) override { return base_.MakeDir(path); }

private:
    Env& base_;
};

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
    Status Read(char* buf, std::size_t n, std::size_t& got) { return env_->Read(handle_, buf, n, got); }
    Status Write(std::string_view data) { return env_->Write(handle_, data); }
    Status Seek(std::uint64_t offset) { return env_->Seek(handle_, offset); }
    Status Sync() { return env_->Sync(handle_); }
    Status Reserve(std::uint64_t size) { return env_->Reserve(handle_, size); }
    Status Lock(LockWait wait = {}) { return env_->Lock(handle_, wait); }
    Status Identify(FileInfo& info) { return env_->Identify(handle_, info); }
    // Fails when the system reported an error; closed either way.
    Status Close();

private:
    Env* env_ = nullptr;
    Handle handle_ = kNoHandle;
};

// Opens path into file; the status as Env::Open gives it.
Status OpenFile(Env& env, const std::string& path, OpenMode mode, File& file);
// The same for Env::OpenFor.
Status OpenFileFor(Env& env, const std::string& path, const Reader& reader, File& file);

// Reads the whole file from its current offset to its end. A file larger
// than memory fails with OutOfMemory, bytes then empty.
Status ReadAll(File& file, std::string& bytes);

// dir, the system's path separator, name. dir is used as it stands.
std::string JoinPath(std::string_view dir, std::string_view name);
// The directory part of path: what comes before its last separator, without
// the separators that end it, save that a root keeps its own ("/"; on
// Windows "\", "C:\", "\\server\share\"); "." when path has no separator
// ("C:." after a bare drive). And the name after it, "" when path ends in a
// separator.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

// Whether a file's name matches pattern, in which '*' stands for any run of
// characters and '?' for one, as the system compares names: byte for byte
// on POSIX, ASCII letters without regard to case on Windows.
bool MatchFileName(std::string_view pattern, std::string_view name);
// Whether two bytes of file names are one character as the system compares
// names (see MatchFileName).
bool SameFileNameByte(char a, char b);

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
// not report a failed write; status() tells a program that does.
class ConsoleBuf : public std::streambuf {
public:
    explicit ConsoleBuf(Env& env, std::size_t size = 1 << 18);
    ~ConsoleBuf() override;
    ConsoleBuf(const ConsoleBuf&) = delete;
    ConsoleBuf& operator=(const ConsoleBuf&) = delete;

    // Ok, or why the first write of the buffer that did not go out whole
    // failed.
    const Status& status() const { return status_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;
    // A piece of half the buffer or more goes out as it stands, after what
    // the buffer holds, rather than copied through it.
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    void Drain();
    void Send(std::string_view bytes);
    Env& env_;
    // Left as the system gives it: only as much of it as a run writes is
    // ever touched.
    std::unique_ptr<char[]> buf_;
    std::size_t size_;
    Status status_;
};

}  // namespace qx
