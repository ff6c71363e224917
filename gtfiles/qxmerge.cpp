// qxmerge: adds up the download databases of the nodes named in the host's
// node list into the totals file. Arguments other than a lone --help or
// --version are ignored.
#include "runs.h"
#include "programmain.h"

int main(int argc, char** argv) {
    const auto merge = [](const qx::DbRunEnv& env, const auto&) { return qx::RunMerge(env); };
    return qx::ProgramMain(argc, argv, qx::Program::Merge, merge);
}
