// qxdb: sees, checks, publishes and mends a download database of the kit.
//   qxdb [--db FILE | [--node DIR] [--totals]] COMMAND [OPTIONS] [ARGS]
// Results go to standard output, messages to standard error.
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "dbrun.h"
#include "platform.h"

int main(int argc, char** argv) {
    qx::Env& sys = qx::DefaultEnv();
    sys.PrepareProcess();
    qx::ConsoleBuf console(sys);
    std::ostream out(&console);
    // A message comes after the results written before it.
    std::cerr.tie(&out);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The run sends its results out and tells how that went.
    qx::DbRunEnv env{{sys, sys.GetEnvVar("GTPATH"), sys.LocalToday(), out}, std::cerr, &console.status()};
    const int status = qx::RunDb(env, args);
    std::cerr.tie(nullptr);
    return status;
}
