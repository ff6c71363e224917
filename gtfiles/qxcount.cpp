// qxcount: counts the downloads of the host's transfer list into the node's
// download database. Arguments other than a lone --help or --version are
// ignored.
#include <ostream>
#include <string>
#include <vector>

#include "counting.h"
#include "platform.h"
#include "runs.h"
#include "usage.h"

int main(int argc, char** argv) {
    qx::Env& sys = qx::DefaultEnv();
    sys.PrepareProcess();
    qx::ConsoleBuf console(sys);
    std::ostream out(&console);
    const std::vector<std::string> args = qx::ArgList(argc, argv);
    int status = 0;
    if (!qx::AnswerInfoRequest(qx::Program::Count, args, out)) {
        qx::RunEnv env{sys, sys.GetEnvVar("GTPATH"), sys.LocalToday(), out};
        status = qx::RunCount(env);
    }
    out.flush();
    return status;
}
