// qxcount: counts the downloads of the host's transfer list into the node's
// download database. Arguments other than a lone --help or --version are
// ignored.
#include "runs.h"
#include "programmain.h"

int main(int argc, char** argv) {
    const auto count = [](const qx::DbRunEnv& env, const auto&) { return qx::RunCount(env); };
    return qx::ProgramMain(argc, argv, qx::Program::Count, count);
}
