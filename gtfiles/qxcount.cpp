// qxcount: counts the downloads of the host's transfer list into the node's
// download database. It takes no arguments.
#include <ostream>

#include "counting.h"
#include "platform.h"

int main() {
    qx::Env& sys = qx::DefaultEnv();
    sys.PrepareProcess();
    qx::ConsoleBuf console(sys);
    std::ostream out(&console);
    qx::RunEnv env{sys, sys.GetEnvVar("GTPATH"), sys.LocalToday(), out};
    int status = qx::RunCount(env);
    out.flush();
    return status;
}
