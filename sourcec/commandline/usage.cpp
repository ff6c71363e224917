/*
 * Answers a lone help or version option from fixed texts chosen by program. ArgList turns main's
 * arguments into a list without the program name; AnswerInfoRequest compares its single entry with
 * the four spellings and writes the matching text to the given stream. A false result means
 * nothing was written, so the caller can go on with its run.
 */
#include "usage.h"

#include "qxversion.h"

namespace qx {

namespace {

struct ProgramInfo {
    const char* version;
    const char* usage;
};

const char* const kOptions =
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n";

// A program added to Program without a case here makes the compiler warn.
ProgramInfo InfoOf(Program program) {
    switch (program) {
    case Program::Count:
        // QX_VERSION has to be a string literal, since it is joined to its neighbours at compile
        // time. The pointers returned refer to static storage and stay valid after the call.
        return {"qxcount " QX_VERSION "\n",
                "Usage: qxcount\n"
                "Counts the downloads of the transfer list $GTPATH/GT_XMIT.LST into the\n"
                "download database $GTPATH/GT_DWNLD.DBS. Any other arguments are ignored.\n"};
    case Program::Merge:
        return {"qxmerge " QX_VERSION "\n",
                "Usage: qxmerge\n"
                "Adds up the download databases of the nodes listed in $GTPATH/GT_DWNLD.LST\n"
                "into the totals $GTPATH/GT_DWNLD.TOT. Any other arguments are ignored.\n"};
    case Program::Ranks:
        return {"qxranks " QX_VERSION "\n",
                "Usage: qxranks BULLETIN [a:DIR] [n:NAME] [t]\n"
                "Writes the ten most downloaded files of $GTPATH/GT_DWNLD.DBS as a bulletin\n"
                "to the file BULLETIN and marks the database as published.\n"
                "  a:DIR   publish DIR/GT_DWNLD.DBS, another node's database\n"
                "  n:NAME  the board's name for the bulletin's From line\n"
                "  t       publish the totals: the database's extension becomes .TOT\n"};
    }
    return {"", ""};  // not reached
}

}  // namespace

std::vector<std::string> ArgList(int argc, char** argv) {
    // With argc 0, argv + 1 would lie beyond argv + argc and the range below would run backwards.
    if (argc < 1)
        return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool AnswerInfoRequest(Program program, const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 1)
        return false;
    const std::string& arg = args[0];
    const ProgramInfo info = InfoOf(program);
    if (arg == "--help" || arg == "-h") {
        out << info.usage << kOptions;
        return true;
    }
    if (arg == "--version" || arg == "-V") {
        out << info.version;
        return true;
    }
    return false;
}

}  // namespace qx
