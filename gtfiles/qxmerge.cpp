// qxmerge: adds up the download databases of the nodes named in the host's
// node list into the totals file. Arguments are ignored.
#include <iostream>

#include "merging.h"
#include "platform.h"

int main() {
    std::ios::sync_with_stdio(false);
    qx::RunEnv env{qx::GetEnvVar("GTPATH"), qx::LocalToday(), std::cout};
    int status = qx::RunMerge(env);
    std::cout.flush();
    return status;
}
