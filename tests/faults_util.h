// Helpers of the fault tests: programs started in the background, killed,
// timed out or run as an unprivileged user, and large seeded inputs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qxfault {

// How much work the tests give the programs: smaller under the sanitizers,
// which slow every run down several times.
double Scale();

struct SpawnOptions {
    std::string cwd;           // working directory; this one when empty
    std::string out_path;      // standard output goes here; /dev/null when empty
    int out_fd = -1;           // or to this descriptor, when >= 0 (a pipe: no size limit)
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
};

// Runs bin to its end with its output caught through a pipe. A run that
// takes longer than timeout_s is killed (status -1).
Outcome Run(const std::string& bin, const std::vector<std::string>& args, const char* gtpath,
            SpawnOptions opts = {}, double timeout_s = 120);

// Seconds on a steady clock.
double Now();
void SleepFor(double seconds);

// Whether children can be run as user 65534 when the suite is root (always
// true when it is not root: the children then run as this user). why says
// what stood in the way.
bool CanRunUnprivileged(std::string& why);

// A transfer list of `lines` download lines over `names` file names, some of
// them CD-ROM transfers, with CR LF line ends.
std::string BigXmitList(int lines, int names, std::uint32_t seed);

// A database of `recs` records under the given flag, names F000000.ZIP on.
std::string BigDatabase(int recs, char update, std::uint32_t seed);

// Names of the files in dir, sorted.
std::vector<std::string> ListDir(const std::string& dir);

// Copies every regular file of from into to (which exists).
void CopyFiles(const std::string& from, const std::string& to);

}  // namespace qxfault
