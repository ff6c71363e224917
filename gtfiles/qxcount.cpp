// qxcount: counts the downloads of the host's transfer list into the node's
// download database. It takes no arguments.
#include <iostream>

#include "counting.h"
#include "platform.h"

int main() {
    std::ios::sync_with_stdio(false);
    qx::RunEnv env{qx::GetEnvVar("GTPATH"), qx::LocalToday(), std::cout};
    int status = qx::RunCount(env);
    std::cout.flush();
    return status;
}
