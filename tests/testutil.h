// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, database fixtures, and runs of the built programs.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"

namespace qxtest {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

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

// A date text from "MM/DD/YYYY".
qx::DateText Date(const char* text);
qx::FILCTR_HED Header(const char* start, const char* last, unsigned fildls, unsigned cdroms,
                      char update);
qx::FILCTR_REC Record(const char* name, int count, const char* date);
std::string DatabaseBytes(const qx::FILCTR_HED& hed, const std::vector<qx::FILCTR_REC>& recs);

// One transfer-list line in the host's column layout.
std::string XmitText(char direction, char cdrom, const std::string& path);

// Page text written with the code page 437 glyphs as UTF-8, one line per
// text line, turned into the bytes on disk: each glyph's single byte and
// CR LF line ends.
std::string Cp437(std::string_view text);

// The example bulletin page: board THE BOARD, two files, 159 downloads, 12
// CD-ROM transfers, started 04/01/1993. Text for Cp437.
extern const char* const kExamplePage;

struct SpawnOptions {
    std::string cwd;           // working directory; this one when empty
    std::string out_path;      // standard output goes here; /dev/null when empty
    int out_fd = -1;           // or to this descriptor, when >= 0 (a pipe: no size limit)
    int err_fd = -1;           // standard error to this descriptor, when >= 0; else this one's
    bool catch_err = false;    // Run: standard error caught too, into Outcome::err
    long fsize_limit = -1;     // RLIMIT_FSIZE with SIGXFSZ ignored, when >= 0
    bool unprivileged = false; // as user and group 65534 when the suite runs as root
};

// Starts bin with the arguments and GTPATH set to gtpath (unset when null).
pid_t Spawn(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            const SpawnOptions& opts = {});

// Waits for pid. Returns its exit status, or 128 + the signal that ended it.
// A child still running after timeout_s seconds is killed and -1 returned.
int Wait(pid_t pid, double timeout_s = 120);

struct Outcome {
    int status;       // as Wait returns it
    std::string out;  // standard output
    std::string err;  // standard error, when SpawnOptions::catch_err asked for it
};

// Runs bin to its end with its output caught through a pipe. A run that
// takes longer than timeout_s is killed (status -1).
Outcome Run(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            SpawnOptions opts = {}, double timeout_s = 120);

// Peak resident memory of one run of bin to its end, in kilobytes, its
// output thrown away; -1 when it did not exit with status 0. A forked child
// starts with this process's resident size, so what the test holds counts.
long PeakMemory(const std::string& bin, const std::vector<std::string>& args, const char* gtpath);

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
// the directory cwd (this one when empty). A file-size limit, when given,
// makes writes past it fail (SIGXFSZ is ignored).
RunResult RunProgram(const std::string& bin, const std::vector<std::string>& args,
                     const char* gtpath, const std::string& cwd = {}, long fsize_limit = -1);

}  // namespace qxtest
