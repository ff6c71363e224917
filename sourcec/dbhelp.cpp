/*
 * Holds the two fixed texts of qxdb, its help and its version line. Both are string literals, so
 * the callers get pointers that stay valid for the whole run and must not be freed. Nothing here
 * is computed from the tables that read the command line, so the help is a second, hand-kept
 * account of the same commands, options and limits.
 */
#include "dbhelp.h"

#include "qxversion.h"

namespace qx {

// One literal, joined by the compiler from the pieces, so each line needs its own "\n" or it runs
// into the next. A change to kCommands, kOptions or the limits in dbargs.cpp has to be repeated
// here by hand: "1 to 1000" for top, for one, is kMaxPageTop. The descriptions are lined up with
// spaces, and a continued one is indented to the same column.
const char* DbHelp() {
    return "Usage: qxdb [SOURCE] COMMAND [OPTION]... [ARG]...\n"
           "See, check, publish and mend a download database of the kit.\n"
           "\n"
           "SOURCE (default $GTPATH/GT_DWNLD.DBS):\n"
           "      --db FILE         the database FILE\n"
           "      --node DIR        DIR/GT_DWNLD.DBS\n"
           "      --totals          GT_DWNLD.TOT in place of GT_DWNLD.DBS\n"
           "\n"
           "Commands that only read:\n"
           "  info                  the header and what the file holds\n"
           "  list                  the records\n"
           "  show NAME...          the records of the names, with rank and position\n"
           "  check                 verify the file; status 1 when it has problems\n"
           "  top                   a bulletin page of the most downloaded files\n"
           "Commands that edit (under the database's lock, replacing it whole):\n"
           "  remove NAME|PATTERN...  remove every matching record\n"
           "  rename OLD NEW        give OLD's record the name NEW\n"
           "  set NAME COUNT        set a record's count (0 to 32767)\n"
           "  reset                 start the database afresh\n"
           "  repair                mend what check finds, where it can\n"
           "  import FILE           replace the records with those of a CSV or JSON file\n"
           "\n"
           "Options:\n"
           "      --format FORMAT   text, csv, tsv or json; top: cp437, utf8, ansi,\n"
           "                        html, markdown or json; import: csv or json\n"
           "      --sort KEY        list: count, name, date or stored (default count)\n"
           "      --reverse         list: in the opposite order\n"
           "      --top N           list: the first N; top: N files (1 to 1000, default 10)\n"
           "      --min-count N     list, top: only counts of N or more\n"
           "      --since DATE      list, top: only last downloads on or after DATE\n"
           "      --days N          list, top: only last downloads of the last N days\n"
           "      --exclude FILE    list, top: leave out names matching FILE's patterns\n"
           "      --name BOARD      top: the board's name for the page's From line\n"
           "      --output FILE     top: replace FILE with the page\n"
           "      --publish         top: publish as qxranks does, then mark the database\n"
           "      --dry-run         edits: tell what would change, write nothing\n"
           "      --merge           rename: add OLD's count to a NEW already there\n"
           "      --date DATE       set: the last download's date (default today with --add)\n"
           "      --add             set: add NAME when it is not in the file\n"
           "      --keep-names      reset: keep the records, with count 0\n"
           "      --encoding ENC    import: utf-8, utf-16 or cp1252 (default: the byte\n"
           "                        order mark's, else utf-8)\n"
           "      --delimiter C     import: the CSV file's , ; or tab (default: the\n"
           "                        first of them in its header line)\n"
           "      --update          import: change and add only the records the file names\n"
           "      --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "\n"
           "DATE is YYYY-MM-DD. A PATTERN matches names without regard to case, with\n"
           "* for any run of characters and ? for one.\n"
           "\n"
           "Exit status: 0 success; 1 the answer is no (check found problems, a name\n"
           "is not in the file, nothing matched); 2 a usage or file error.\n"
           "See qxdb(1).\n";
}

// The version is joined to the text at compile time, which works only while QX_VERSION is a string
// literal; a number or a variable would not compile here. The line ends with its own newline, as
// the help does, so it can be written out as it stands.
const char* DbVersion() {
    return "qxdb (qxkit) " QX_VERSION "\n";
}

}  // namespace qx
