// qxmerge: adds up the download databases of the nodes named in the host's
// node list into the totals file. Arguments are ignored.
#include <ostream>

#include "merging.h"
#include "platform.h"

int main() {
    qx::Env& sys = qx::DefaultEnv();
    sys.PrepareProcess();
    qx::ConsoleBuf console(sys);
    std::ostream out(&console);
    qx::RunEnv env{sys, sys.GetEnvVar("GTPATH"), sys.LocalToday(), out};
    int status = qx::RunMerge(env);
    out.flush();
    return status;
}
