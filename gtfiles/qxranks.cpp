// qxranks: writes the bulletin of the ten most downloaded files of a
// download database and marks the database as published.
//   qxranks <bulletin path> [n:BBS name] [a:alternate node directory] [t]
//   qxranks --help | --version
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"
#include "ranking.h"
#include "runs.h"
#include "usage.h"

int main(int argc, char** argv) {
    qx::Env& sys = qx::DefaultEnv();
    sys.PrepareProcess();
    qx::ConsoleBuf console(sys);
    std::ostream out(&console);
    const std::vector<std::string> args = qx::ArgList(argc, argv);
    int status = 0;
    if (!qx::AnswerInfoRequest(qx::Program::Ranks, args, out)) {
        qx::RunEnv env{sys, sys.GetEnvVar("GTPATH"), sys.LocalToday(), out};
        status = qx::RunRanks(env, args);
    }
    out.flush();
    return status;
}
