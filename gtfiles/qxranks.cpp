// qxranks: writes the bulletin of the ten most downloaded files of a
// download database and marks the database as published.
//   qxranks <bulletin path> [n:BBS name] [a:alternate node directory] [t]
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"
#include "ranking.h"

int main(int argc, char** argv) {
    qx::Env& sys = qx::DefaultEnv();
    sys.PrepareProcess();
    qx::ConsoleBuf console(sys);
    std::ostream out(&console);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    qx::RunEnv env{sys, sys.GetEnvVar("GTPATH"), sys.LocalToday(), out};
    int status = qx::RunRanks(env, args);
    out.flush();
    return status;
}
