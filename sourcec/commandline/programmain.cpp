#include "programmain.h"

#include <iostream>
#include <ostream>

#include "platform.h"
#include "usage.h"

namespace qx {

namespace {

// The run, with what it takes from its surroundings.
int RunWith(Env& sys, const ConsoleBuf& console, std::ostream& out, const std::vector<std::string>& args,
            ProgramRun run) {
    // A message comes after the results written before it.
    std::cerr.tie(&out);
    const DbRunEnv env{{sys, sys.GetEnvVar("GTPATH"), sys.LocalToday(), out}, std::cerr, &console.status()};
    const int status = run(env, args);
    std::cerr.tie(nullptr);
    return status;
}

}  // namespace

int ProgramMain(int argc, char** argv, std::optional<Program> answers, ProgramRun run) {
    Env& sys = DefaultEnv();
    sys.PrepareProcess();
    ConsoleBuf console(sys);
    std::ostream out(&console);
    const std::vector<std::string> args = ArgList(argc, argv);
    const bool answered = answers && AnswerInfoRequest(*answers, args, out);
    const int status = answered ? 0 : RunWith(sys, console, out, args, run);
    out.flush();
    return status;
}

}  // namespace qx
