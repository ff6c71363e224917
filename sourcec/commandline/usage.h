// The two questions every program answers before it looks at anything else:
// --help (or -h) and --version (or -V), each only as the one argument. The
// answer goes to the console; no environment variable and no file is read,
// so asking never counts, merges or publishes anything.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "runs.h"

namespace qx {

// The arguments after the program name.
std::vector<std::string> ArgList(int argc, char** argv);

// Prints the program's usage or its name and version when args is exactly
// one of the four options, and says whether it did. Any other arguments are
// left to the run.
bool AnswerInfoRequest(Program program, const std::vector<std::string>& args, std::ostream& out);

}  // namespace qx
