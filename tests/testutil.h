// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, database fixtures, and runs of the built programs. What differs
// between systems is in testsys_posix.cpp and testsys_win32.cpp, one of which
// CMake builds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"
#include "toptable.h"

namespace qxtest {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // name in the directory, joined as the programs join paths.
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
// Names of the files in dir, sorted.
std::vector<std::string> ListDir(const std::string& dir);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Removes the name path; false when there was nothing to remove.
bool RemoveFile(const std::string& path);
// Makes the directory path; false when it cannot.
bool MakeDir(const std::string& path);
// The system's words for why path, which names nothing, cannot be opened
// ("No such file or directory" on POSIX), as the programs print them.
std::string MissingReason(const std::string& path);
// A FIFO at path; false where the system has none.
bool MakeFifo(const std::string& path);
// A character device at path that a program wrongly replacing it would
// replace harmlessly: the null device made with mknod as root, else a
// symlink to /dev/null, which an ordinary user cannot replace anyway.
// False where neither can be made.
bool MakeNullDevice(const std::string& path);
// Gives path the permission bits mode (on Windows only the owner's write
// bit means anything: it is the read-only attribute).
void SetMode(const std::string& path, unsigned mode);

// A date text from "MM/DD/YYYY".
qx::DateText Date(const char* text);
qx::FILCTR_HED Header(const char* start, const char* last, unsigned fildls, unsigned cdroms,
                      char update);
qx::FILCTR_REC Record(const char* name, int count, const char* date);
std::string DatabaseBytes(const qx::FILCTR_HED& hed, const std::vector<qx::FILCTR_REC>& recs);
// The top-ten table of size entries filled from recs in file order, as the
// bulletin fills it from a database.
qx::TopTen Filled(const std::vector<qx::FILCTR_REC>& recs, std::size_t size = qx::kTopSize);

// One transfer-list line in the host's column layout.
std::string XmitText(char direction, char cdrom, const std::string& path);

// Page text written with the code page 437 glyphs as UTF-8, one line per
// text line, turned into the bytes on disk: each glyph's single byte and
// CR LF line ends.
std::string Cp437(std::string_view text);

// The example bulletin page: board THE BOARD, two files, 159 downloads, 12
// CD-ROM transfers, started 04/01/1993. Text for Cp437.
extern const char* const kExamplePage;

// Whether the tests run on a POSIX system; tests of what only POSIX has
// (file-size limits, user ids, permission bits, mounts) skip elsewhere.
bool IsPosix();

// A fresh directory in the system's place for temporary files.
std::string MakeTempDir();

// The path of the device that swallows what is written to it.
std::string NullDevice();

// A started program: the system's process id or handle.
using Pid = std::intptr_t;

// The status Wait returns for a run that Kill ended.
extern const int kKilledStatus;

struct SpawnOptions {
    std::string cwd;           // working directory; this one when empty
    std::string out_path;      // standard output goes here; the null device when empty
    std::string err_path;      // standard error goes here; this process's when empty
    bool catch_err = false;    // Run: standard error caught too, into Outcome::err
    std::vector<std::string> env;  // NAME=value entries added to its environment
    // POSIX only:
    long fsize_limit = -1;     // RLIMIT_FSIZE, when >= 0; SIGXFSZ left as the caller has it
    bool unprivileged = false; // as user and group 65534 when the suite runs as root
    bool close_stdin = false;  // start with descriptor 0 closed
    bool close_stdout = false; // start with descriptor 1 closed
    bool broken_stdout = false; // standard output a pipe whose reader has gone
    long address_limit = -1;   // RLIMIT_AS in bytes, when >= 0: memory that runs out
    // RLIMIT_STACK in bytes, when >= 0. The C library gives every further
    // thread a stack of that size, so a limit of a TiB leaves the program
    // its first thread only.
    std::int64_t stack_limit = -1;
};

// Starts bin with the arguments and GTPATH set to gtpath (unset when null).
Pid Spawn(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
          const SpawnOptions& opts = {});

// Waits for pid. Returns its exit status, or 128 + the signal that ended it.
// A child still running after timeout_s seconds is killed and -1 returned.
int Wait(Pid pid, double timeout_s = 120);

// Ends the run at once, as a power cut would; Wait then returns kKilledStatus.
void Kill(Pid pid);
// Whether the run has not ended yet.
bool Running(Pid pid);

struct Outcome {
    int status;       // as Wait returns it
    std::string out;  // standard output, the console's CR LF line ends (Windows) as "\n"
    std::string err;  // standard error, when SpawnOptions::catch_err asked for it
};

// Runs bin to its end with its output caught through a pipe. A run that
// takes longer than timeout_s is killed (status -1).
Outcome Run(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            SpawnOptions opts = {}, double timeout_s = 120);

// Opens path as a reader that shares its reading and writing but not its
// deletion or renaming, as some Windows programs open a file, and holds it
// until ReleaseReader; kNoReader where the system has no such sharing.
constexpr std::intptr_t kNoReader = -1;
std::intptr_t HoldAsStrictReader(const std::string& path);
// Opens the FIFO at path for reading without waiting for a writer, so that
// a writer opening it finds a reader, and holds it until ReleaseReader;
// what is written to it is never read. kNoReader where there are no FIFOs.
std::intptr_t ListenOnFifo(const std::string& path);
void ReleaseReader(std::intptr_t reader);

// Whether the tests run with an effective user id of 0, as CI does.
bool IsRoot();
// Gives path itself (a symbolic link too, never what it points to) to user
// and group uid, as root can; false where it cannot be done.
bool GiveTo(const std::string& path, unsigned uid);
// The same, to user uid and group gid.
bool GiveTo(const std::string& path, unsigned uid, unsigned gid);
// The user id of the owner of path itself, or -1.
long OwnerOf(const std::string& path);

// Whether children can be run as user 65534 when the suite is root (always
// true on POSIX when it is not root: the children then run as this user).
// why says what stood in the way.
bool CanRunUnprivileged(std::string& why);
// Runs work in a child process, as user and group 65534 when the suite is
// root (as this user otherwise), under the umask 022, and gives back what
// it returned: for what this process should see as a user who is no root.
// False, with why, where that cannot be done.
bool RunUnprivileged(const std::function<std::string()>& work, std::string& result, std::string& why);

// Mounts a file system of `bytes` bytes on the directory dir, for the tests
// of a full disk. False, with error saying why, where that cannot be done.
bool MountSmallFs(const std::string& dir, long bytes, std::string& error);
void UnmountSmallFs(const std::string& dir);

// Peak memory of one run of bin in kilobytes, its output thrown away;
// -1 where the system does not tell. Throws when the run fails.
long PeakMemory(const std::string& bin, const std::vector<std::string>& args, const std::string& gtpath);

// Runs a command of the POSIX shell and catches its standard output. False
// where there is no such shell.
bool ShellOutput(const std::string& command, std::string& out);

// Writes a database of `records` records named F0, F1, ... with counts i %
// 30000, piece by piece, so that this process never holds it whole.
void WriteLargeDatabase(const std::string& path, int records);

// Seconds on a steady clock.
double Now();
void SleepFor(double seconds);

struct RunResult {
    int status;       // exit status, or 128 + signal
    std::string out;  // everything written to standard output
};

// Runs a built program with GTPATH set to gtpath (unset when null), from
// the directory cwd (this one when empty), under a file-size limit when one
// is given.
RunResult RunProgram(const std::string& bin, const std::vector<std::string>& args,
                     const char* gtpath, const std::string& cwd = {}, long fsize_limit = -1);

}  // namespace qxtest
