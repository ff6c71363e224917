// qxmerge: adds up the download databases of the nodes named in the host's
// node list into the totals file. Arguments are ignored.
#include <ostream>

#include "merging.h"
#include "platform.h"

int main() {
    qx::ConsoleBuf console;
    std::ostream out(&console);
    qx::RunEnv env{qx::GetEnvVar("GTPATH"), qx::LocalToday(), out};
    int status = qx::RunMerge(env);
    out.flush();
    return status;
}
