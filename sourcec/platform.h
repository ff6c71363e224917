// What the kit asks of the operating system, in one place. Every call says
// what it returns on failure and what it leaves behind; a DOS or Windows
// build replaces platform_posix.cpp alone.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "dates.h"

namespace qx {

// The value of an environment variable, or nullptr when it is not set.
const char* GetEnvVar(const char* name);

// Today's date on the local clock.
CivilDate LocalToday();

// dir, the platform's path separator, name. dir is used as it stands.
std::string JoinPath(std::string_view dir, std::string_view name);

// An open file, closed when the object goes. An exclusive lock taken with
// OpenLocked goes with it: the system also drops it when the process dies.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Close();

private:
    int fd_ = -1;
};

enum class OpenStatus { Ok, Missing, Failed };

// Opens an existing file for reading. Missing when there is no such file,
// Failed for any other refusal.
OpenStatus OpenForReading(const std::string& path, File& file);

// Opens path for reading and writing and holds an exclusive lock on it,
// waiting for any other holder. With create, a missing file is created empty
// and `created` is set. The lock is taken on the file the path names once
// the lock is held: when another process replaced it meanwhile, the new file
// is opened and locked instead. Missing: no such file (and create not asked);
// Failed: the file or its directory refuses the open or the creation.
OpenStatus OpenLocked(const std::string& path, bool create, File& file, bool* created = nullptr);

// Reads up to n bytes at the current offset. Returns the count, 0 at the end
// of the file, -1 on a read error.
long ReadSome(File& file, char* buf, std::size_t n);

// Reads the whole file from its current offset to its end. False on a read error.
bool ReadRest(File& file, std::string& bytes);

// Writes all of data at offset and flushes it to the disk. False when any
// part of it could not be written or flushed.
bool WriteAtAndSync(File& file, long offset, std::string_view data);

// Replaces the file at path with data as one step: the contents go to a new
// file in the same directory, which is flushed to the disk and then renamed
// over the old one. A symlink is followed, so its target is replaced. The
// old file's permission bits (and, where allowed, owner) are kept. On
// failure the new file is removed and path is as it was; false is returned.
bool ReplaceFile(const std::string& path, std::string_view data);

// Creates or empties path and writes all of data to it, flushed to the disk
// when it is a regular file. False when it cannot be opened or written.
bool WriteWholeFile(const std::string& path, std::string_view data);

// Removes the file path names; a symlink is followed, so its target goes
// and the link stays. False when it could not be removed.
bool RemoveFile(const std::string& path);

// The last byte c in [p, p + n), or nullptr; the C library's fast search
// where it has one.
const char* FindLastByte(const char* p, std::size_t n, char c);

// Asks for [p, p + n) to be backed by large memory pages, which a big table
// read in random order needs for speed; only a hint, ignored where the system
// has no such pages. Best given before the memory is first touched.
void AdviseLargePages(void* p, std::size_t n);

// Standard output through a buffer of its own, so that a run printing a
// line per download makes one system call per `size` bytes. The buffer goes
// out when full, on flush and when the object goes; as with every console
// write of the kit, a failed write is not reported.
class ConsoleBuf : public std::streambuf {
public:
    explicit ConsoleBuf(std::size_t size = 1 << 18);
    ~ConsoleBuf() override;
    ConsoleBuf(const ConsoleBuf&) = delete;
    ConsoleBuf& operator=(const ConsoleBuf&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void Drain();
    std::vector<char> buf_;
};

}  // namespace qx
