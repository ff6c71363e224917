// Helpers of the fault tests: programs started in the background, killed,
// timed out or run as an unprivileged user, and large seeded inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testutil.h"

namespace qxfault {

// How much work the tests give the programs: smaller under the sanitizers,
// which slow every run down several times.
double Scale();

// The runs of the built programs, shared with the other tests.
using qxtest::Now;
using qxtest::CanRunUnprivileged;
using qxtest::Kill;
using qxtest::Outcome;
using qxtest::Pid;
using qxtest::Run;
using qxtest::Running;
using qxtest::SleepFor;
using qxtest::Spawn;
using qxtest::SpawnOptions;
using qxtest::Wait;

// A transfer list of `lines` download lines over `names` file names, some of
// them CD-ROM transfers, with CR LF line ends.
std::string BigXmitList(int lines, int names, std::uint32_t seed);

// A database of `recs` records under the given flag, names F000000.ZIP on.
std::string BigDatabase(int recs, char update, std::uint32_t seed);

// Names of the files in dir, sorted.
using qxtest::ListDir;

// Copies every regular file of from into to (which exists).
void CopyFiles(const std::string& from, const std::string& to);

}  // namespace qxfault
