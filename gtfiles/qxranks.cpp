// qxranks: writes the bulletin of the ten most downloaded files of a
// download database and marks the database as published.
//   qxranks <bulletin path> [n:BBS name] [a:alternate node directory] [t]
//   qxranks --help | --version
#include "programmain.h"
#include "runs.h"

int main(int argc, char** argv) {
    const auto ranks = [](const qx::DbRunEnv& env, const auto& args) { return qx::RunRanks(env, args); };
    return qx::ProgramMain(argc, argv, qx::Program::Ranks, ranks);
}
