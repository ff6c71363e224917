// qxdb: sees, checks, publishes and mends a download database of the kit.
//   qxdb [--db FILE | [--node DIR] [--totals]] COMMAND [OPTIONS] [ARGS]
// Results go to standard output, messages to standard error; the run
// answers --help and --version itself.
#include "dbrun.h"
#include "programmain.h"

int main(int argc, char** argv) {
    return qx::ProgramMain(argc, argv, std::nullopt, qx::RunDb);
}
