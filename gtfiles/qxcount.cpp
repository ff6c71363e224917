// qxcount: counts the downloads of the host's transfer list into the node's
// download database. It takes no arguments.
#include <ostream>

#include "counting.h"
#include "platform.h"

int main() {
    qx::ConsoleBuf console;
    std::ostream out(&console);
    qx::RunEnv env{qx::GetEnvVar("GTPATH"), qx::LocalToday(), out};
    int status = qx::RunCount(env);
    out.flush();
    return status;
}
