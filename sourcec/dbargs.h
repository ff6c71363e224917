// qxdb's command line, in GNU style: a command word, its arguments, and
// long options before or after them (--name value or --name=value, any
// unambiguous start of a name, -- ending the options). A value is checked
// here, where the message can name the option.
//   qxdb [--db FILE | [--node DIR] [--totals]] COMMAND [OPTIONS] [ARGS]
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "civildate.h"
#include "selection.h"
#include "tables.h"

namespace qx {

enum class Command { Info, List, Show, Check, Top, Remove, Rename, Set, Reset, Repair, Import };

struct DbArgs {
    Command command = Command::Info;
    std::vector<std::string> operands;  // the arguments after the command word

    // Which file: --db, else --node and --totals.
    std::string db;
    std::string node;
    bool totals = false;

    Format format = Format::Text;  // top: utf8 unless given
    bool format_given = false;

    // list and top
    Order order;
    std::optional<std::size_t> top;  // how many; list: all unless given, top: 10
    std::optional<int> min_count;
    std::optional<CivilDate> since;
    std::optional<long> days;
    std::vector<std::string> exclude;  // exclusion files, in the order given
    std::string board;                 // code page 437
    std::string output;
    bool publish = false;

    // the edits
    bool dry_run = false;
    bool merge = false;
    bool add = false;
    bool keep_names = false;
    std::optional<CivilDate> date;  // set --date
    int count = 0;                  // set's COUNT
};

enum class ArgsStatus { Run, Help, Version, Bad };

// Reads the arguments after the program's name into args. Bad: a usage
// error, already told on err together with a pointer to --help.
ArgsStatus ParseDbArgs(const std::vector<std::string>& argv, DbArgs& args, std::ostream& err);

// The command's word, as typed.
const char* CommandName(Command command);

}  // namespace qx
