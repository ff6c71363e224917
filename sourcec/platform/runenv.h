// What a run takes from its surroundings, passed in so that a test can fix
// the directory and the date, catch the console and put an Env of its own
// between the run and the system.
#pragma once

#include <ostream>

#include "civildate.h"
#include "platform.h"

namespace qx {

struct RunEnv {
    Env& sys;            // every call to the operating system
    const char* gtpath;  // GTPATH, or nullptr when it is not set
    CivilDate today;
    std::ostream& out;   // the console
};

// What a qxdb run takes: what every run takes, and standard error. Unlike
// the three old programs, qxdb writes its results on the console (standard
// output) and its messages on err.
struct DbRunEnv : RunEnv {
    std::ostream& err;  // messages, each "qxdb: ..."
    // How the writes of out to standard output went, once out is flushed
    // (a ConsoleBuf's status); nullptr when they cannot fail.
    const Status* written = nullptr;
};

}  // namespace qx
