// qxmerge: adds up the download databases of the nodes named in the host's
// node list into the totals file. Arguments other than a lone --help or
// --version are ignored.
#include <ostream>
#include <string>
#include <vector>

#include "merging.h"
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
    if (!qx::AnswerInfoRequest(qx::Program::Merge, args, out)) {
        qx::RunEnv env{sys, sys.GetEnvVar("GTPATH"), sys.LocalToday(), out};
        status = qx::RunMerge(env);
    }
    out.flush();
    return status;
}
