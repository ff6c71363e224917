// The one shape of the kit's mains: the process and its console set up, a
// lone --help or --version answered, the run, the console sent out, the
// run's exit status. Each program's main is a call of ProgramMain with
// what it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runenv.h"
#include "runs.h"

namespace qx {

// What a program runs: args are its arguments after its name. Returns the
// exit status.
using ProgramRun = int (*)(const DbRunEnv& env, const std::vector<std::string>& args);

// The whole of a program's main. answers: the old program whose lone --help
// or --version is answered before anything is read (see usage.h); none for
// qxdb, whose run answers them wherever they stand. The run reads GTPATH and
// today only when it is run; its messages on standard error come after the
// results written before them.
int ProgramMain(int argc, char** argv, std::optional<Program> answers, ProgramRun run);

}  // namespace qx
