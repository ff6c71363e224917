// qxdb's command line, in GNU style: a command word, its arguments, and
// long options before or after them (--name value or --name=value, any
// unambiguous start of a name, -- ending the options). A value is checked
// here, where the message can name the option; what the command is asked
// comes out as that command's own request.
//   qxdb [--db FILE | [--node DIR] [--totals]] COMMAND [OPTIONS] [ARGS]
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "dbrequest.h"

namespace qx {

enum class ArgsStatus { Run, Help, Version, Bad, CommandHelp };

// Reads the arguments after the program's name into command. Bad: a usage
// error, already told on err together with a pointer to --help. Help (also
// -h) and Version (also -V) wherever they stand, unless an error comes
// first; CommandHelp: --help after a command's word, the command of
// command.request (a request of that command, as yet blank).
ArgsStatus ParseDbArgs(const std::vector<std::string>& argv, DbCommand& command, std::ostream& err);

}  // namespace qx
