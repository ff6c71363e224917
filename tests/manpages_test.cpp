// Every console message of the programs is documented in the DIAGNOSTICS
// section of its manual page, and the table below is kept honest against the
// sources: a string literal in the programs that is neither part of a listed
// message nor listed as something else fails the test, so a new message
// cannot go undocumented.
//
// qxdb holds many literals that are no messages: option, command and format
// names, json keys, problem codes, the markup of its pages. Rather than list
// them one by one, its units are held to two rules of their own (see
// kQxdbUnits and kOutputUnits below), each of which a new message cannot
// slip through.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

struct Message {
    const char* program;
    const char* text;                // as printed, %s for each path or value
    std::vector<const char*> shown;  // what the page writes for each %s
};

const Message kMessages[] = {
    {"qxcount", "QXCOUNT by Quillandrex\n", {}},
    {"qxcount", "Beta version 1. Released 5/6/93\n", {}},
    {"qxcount", "\nFile names are %s and %s", {"list", "database"}},
    {"qxcount", "Cannot find GTPATH\n", {}},
    {"qxcount", "System date %s is not between %s and %s.\n", {"date", "1980-01-01", "9999-12-31"}},
    {"qxcount", "Cannot open %s for reading.\n", {"list"}},
    {"qxcount", "Cannot create %s.\n", {"database"}},
    {"qxcount", "Cannot read %s.\n", {"file"}},
    {"qxcount", "Cannot write %s.\n", {"database"}},
    {"qxcount", "Cannot flush directory of %s.\n", {"database"}},
    {"qxcount", "Update.\n", {}},
    {"qxcount", "Adding file.\n", {}},
    {"qxcount", "Updating file stats.\n", {}},
    {"qxcount", "qxcount %s\n", {"version"}},
    {"qxcount",
     "Usage: qxcount\n"
     "Counts the downloads of the transfer list $GTPATH/GT_XMIT.LST into the\n"
     "download database $GTPATH/GT_DWNLD.DBS. Any other arguments are ignored.\n"
     "  -h, --help     print this help and exit\n"
     "  -V, --version  print the version and exit\n",
     {}},

    {"qxmerge", "QXMERGE by Quillandrex\n", {}},
    {"qxmerge", "Beta version 1. Released 5/6/93\n", {}},
    {"qxmerge", "\nFile names are %s and %s\n", {"list", "totals"}},
    {"qxmerge", "Cannot find GTPATH\n", {}},
    {"qxmerge", "System date %s is not between %s and %s.\n", {"date", "1980-01-01", "9999-12-31"}},
    {"qxmerge", "Cannot open %s for reading.\n", {"list"}},
    {"qxmerge", "Cannot create %s.\n", {"totals"}},
    {"qxmerge", "Cannot open %s.\n", {"node/GT_DWNLD.DBS"}},
    {"qxmerge", "Cannot read %s.\n", {"file"}},
    {"qxmerge", "Cannot write %s.\n", {"totals"}},
    {"qxmerge", "Cannot flush directory of %s.\n", {"totals"}},
    {"qxmerge", "Update.\n", {}},
    {"qxmerge", "Adding file.\n", {}},
    {"qxmerge", "Updating file stats.\n", {}},
    {"qxmerge", "qxmerge %s\n", {"version"}},
    {"qxmerge",
     "Usage: qxmerge\n"
     "Adds up the download databases of the nodes listed in $GTPATH/GT_DWNLD.LST\n"
     "into the totals $GTPATH/GT_DWNLD.TOT. Any other arguments are ignored.\n"
     "  -h, --help     print this help and exit\n"
     "  -V, --version  print the version and exit\n",
     {}},

    {"qxranks", "QXRANKS by Quillandrex\n", {}},
    {"qxranks", "Beta version 1. Released 5/6/93\n", {}},
    {"qxranks", "Cannot find GTPATH\n", {}},
    {"qxranks", "System date %s is not between %s and %s.\n", {"date", "1980-01-01", "9999-12-31"}},
    {"qxranks", "QXBULLT <bulletin name> </n:BBS name> </a:alt path> </t>\n", {}},
    {"qxranks", "Full path name for bulletin (max 50 chars).\n", {}},
    {"qxranks", "/n:Name of bbs max length 46 bytes (optional).\n", {}},
    {"qxranks", "/a:Path name of alternate node (optional).\n", {}},
    {"qxranks", "/t to indicate to use total database.\n", {}},
    {"qxranks", "Path name too long.\n", {}},
    {"qxranks", "BBS name too long.\n", {}},
    {"qxranks", "Cannot open %s.\n", {"database"}},
    {"qxranks", "Cannot read %s.\n", {"database"}},
    {"qxranks", "No new downloads, bulletin does not need updating.\n", {}},
    {"qxranks", "Cannot create bulletin file.\n\n", {}},
    {"qxranks", "Cannot write %s.\n", {"database"}},
    {"qxranks", "Cannot flush directory of %s.\n", {"bulletin"}},
    {"qxranks", "qxranks %s\n", {"version"}},
    {"qxranks",
     "Usage: qxranks BULLETIN [a:DIR] [n:NAME] [t]\n"
     "Writes the ten most downloaded files of $GTPATH/GT_DWNLD.DBS as a bulletin\n"
     "to the file BULLETIN and marks the database as published.\n"
     "  a:DIR   publish DIR/GT_DWNLD.DBS, another node's database\n"
     "  n:NAME  the board's name for the bulletin's From line\n"
     "  t       publish the totals: the database's extension becomes .TOT\n"
     "  -h, --help     print this help and exit\n"
     "  -V, --version  print the version and exit\n",
     {}},

    // qxdb's messages all start with its name, which one literal prints.
    {"qxdb", "qxdb: ", {}},
    {"qxdb", "Try 'qxdb --help' for more information.\n", {}},
    {"qxdb", "unrecognized option '%s'\n", {"option"}},
    {"qxdb", "option '%s' is ambiguous; possibilities:%s\n", {"option", " 'option' ..."}},
    {"qxdb", "option '%s' requires an argument\n", {"option"}},
    {"qxdb", "option '%s' doesn't allow an argument\n", {"option"}},
    {"qxdb", "option '%s' does not apply to %s\n", {"option", "command"}},
    {"qxdb", "no command given\n", {}},
    {"qxdb", "unknown command '%s'\n", {"word"}},
    {"qxdb", "%s: missing %s\n", {"command", "argument"}},
    {"qxdb", "%s: unexpected argument '%s'\n", {"command", "argument"}},
    {"qxdb", "invalid value '%s' for %s: expected %s\n", {"value", "option", "what"}},
    // ... what each option expects
    {"qxdb", "a whole number from %s to %s", {"lo", "hi"}},
    {"qxdb", "a date YYYY-MM-DD", {}},
    {"qxdb", "count, name, date or stored", {}},
    {"qxdb", "text, csv, tsv or json", {}},
    {"qxdb", "cp437, utf8, ansi, pipe, ctrl-a, pcboard, wildcat, html, markdown or json", {}},
    {"qxdb", "csv, tsv or json", {}},
    {"qxdb", "invalid count '%s': expected %s\n", {"count", "what"}},
    {"qxdb", "board name '%s' is longer than 47 characters\n", {"board"}},
    {"qxdb", "--db cannot be combined with --node or --totals\n", {}},
    {"qxdb", "--publish needs --output FILE\n", {}},
    {"qxdb", "GTPATH is not set\n", {}},
    {"qxdb", "system date %s is not between %s and %s\n", {"date", "1980-01-01", "9999-12-31"}},
    {"qxdb", "%s: %s\n", {"path", "reason"}},
    {"qxdb", "the system gave no reason", {}},
    {"qxdb", "not a regular file", {}},  // a reason, as in "PATH: not a regular file"
    // the kit's own reasons for refusing a file
    {"qxdb", "symbolic link not owned by root or by the owner of its target", {}},
    {"qxdb", "changed while it was opened", {}},
    {"qxdb", "busy: another run holds its lock", {}},
    {"qxdb", "%s: not a database (%s)\n", {"path", "n bytes"}},
    {"qxdb", "%s bytes", {"n"}},  // or "1 byte"
    {"qxdb", "%s: is the database itself\n", {"output"}},
    {"qxdb", "%s: is the kit's file %s\n", {"output", "file"}},
    {"qxdb", "%s: is a download database\n", {"output"}},
    {"qxdb", "%s: not written: the node list %s is longer than %s bytes\n", {"output", "list", "65536"}},
    {"qxdb", "no new downloads, bulletin does not need updating\n", {}},
    {"qxdb", "%s: cannot mark as published (the page is written): %s\n", {"path", "reason"}},
    {"qxdb", "write error: %s\n", {"reason"}},
    {"qxdb", "%s: not in %s\n", {"name", "path"}},
    // check's report on standard output: the details of its problems
    {"qxdb", "%s: no problems found\n", {"path"}},
    {"qxdb", "the file is %s long, shorter than the 29-byte header", {"n bytes"}},
    {"qxdb", "%s after the last whole record", {"n bytes"}},
    {"qxdb", "start date %s is not a valid MM/DD/YYYY date", {"'text'"}},
    {"qxdb", "last date %s is not a valid MM/DD/YYYY date", {"'text'"}},
    {"qxdb", "last download %s is not a valid MM/DD/YYYY date", {"'text'"}},
    {"qxdb", "update flag '%s' is neither y nor n", {"c"}},
    {"qxdb", "start date %s is after last date %s", {"date", "date"}},
    {"qxdb", "the name is all spaces", {}},
    {"qxdb", "the name holds the control byte %s", {"0xNN"}},
    {"qxdb", "count %s is below 0", {"n"}},
    {"qxdb", "same name as record %s, which the counter finds first", {"n"}},
    {"qxdb", "the record counts add up to %s, more than the header's %s downloads", {"n", "total"}},
    // the edits: refusals on standard error ...
    {"qxdb", "%s: damaged, run qxdb repair\n", {"path"}},
    {"qxdb", "%s: matches nothing in %s\n", {"argument", "path"}},
    {"qxdb", "'%s' and '%s' are the same name\n", {"old", "new"}},
    {"qxdb", "%s: already in %s (--merge adds the count of %s to it)\n", {"new", "path", "old"}},
    {"qxdb", "%s: not in %s (--create adds it)\n", {"name", "path"}},
    {"qxdb", "name is not valid UTF-8", {}},
    {"qxdb", "name %s has a character that code page 437 lacks", {"'name'"}},
    {"qxdb", "name %s has a control character", {"'name'"}},
    {"qxdb", "name is empty", {}},
    {"qxdb", "name %s is longer than 12 characters", {"'name'"}},
    {"qxdb", "%s: cannot tell its format; give --format csv, tsv or json\n", {"file"}},
    {"qxdb", "%s:%s: %s\n", {"file", "line", "reason"}},
    // ... the reasons a row of an import file is refused ...
    {"qxdb", "count %s is not %s", {"'text'", "a whole number from 0 to 32767"}},
    {"qxdb", "date %s is not a date YYYY-MM-DD or MM/DD/YYYY", {"'text'"}},
    {"qxdb", "name %s is already on line %s", {"'name'", "n"}},
    {"qxdb", "name %s is what a spreadsheet may make of %s, another record's name; write it '%s to take it as it stands",
     {"'name'", "'other'", "name"}},
    {"qxdb", "more than 1000000 rows", {}},
    {"qxdb", "the header lacks the column '%s'", {"column"}},
    {"qxdb", "the header has the column '%s' twice", {"column"}},
    {"qxdb", "%s fields where the header has %s", {"n", "n"}},
    {"qxdb", "a quoted field does not end", {}},
    {"qxdb", "text after a closing quote", {}},
    {"qxdb", "the JSON text is not an object with a \"files\" array", {}},
    {"qxdb", "the JSON text ends too soon", {}},
    {"qxdb", "unexpected character in the JSON text", {}},
    {"qxdb", "bad escape in a JSON string", {}},
    {"qxdb", "text after the end of the JSON text", {}},
    {"qxdb", "a file is not a JSON object", {}},
    {"qxdb", "the file lacks '%s'", {"key"}},
    {"qxdb", "the file has '%s' twice", {"key"}},
    {"qxdb", "the JSON text has 'files' twice", {}},
    {"qxdb", "'%s' is not a string", {"key"}},
    {"qxdb", "'count' is not a number", {}},
    {"qxdb", "'%s' is longer than 4096 bytes", {"column"}},
    {"qxdb", "the file changed while it was read", {}},
    {"qxdb", "not valid UTF-16", {}},
    {"qxdb", "zero bytes, as in UTF-16 without its byte order mark; give --encoding utf-16", {}},
    {"qxdb", "%s:%s: not valid UTF-8; give --encoding utf-16 or --encoding cp1252\n", {"file", "line"}},
    {"qxdb", "utf-8, utf-16 or cp1252", {}},
    {"qxdb", "',', ';' or tab", {}},
    // ... and a line per change on standard output
    {"qxdb", "count %s, last download %s", {"n", "date"}},
    {"qxdb", "removed %s (count %s)\n", {"name", "n"}},
    {"qxdb", "removed %s (%s)\n", {"name", "description"}},
    {"qxdb", "renamed %s to %s\n", {"old", "new"}},
    {"qxdb", "merged %s into %s (%s)\n", {"old", "new", "description"}},
    {"qxdb", "set %s (%s) to %s\n", {"name", "description", "description"}},
    {"qxdb", "unchanged %s (%s)\n", {"name", "description"}},
    {"qxdb", "added %s (%s)\n", {"name", "description"}},
    {"qxdb", "reset %s: started %s, %s records removed\n", {"path", "date", "n"}},
    {"qxdb", "reset %s: started %s, %s records kept with count 0\n", {"path", "date", "n"}},
    {"qxdb", "dropped %s after the last whole record\n", {"n bytes"}},
    {"qxdb", "set the update flag '%s' to y\n", {"c"}},
    {"qxdb", "set record %s (%s) from count %s to 0\n", {"n", "name", "count"}},
    {"qxdb", "merged record %s into record %s (%s, %s)\n", {"n", "n", "name", "description"}},
    {"qxdb", "imported %s records from %s (%s before)\n", {"n", "file", "n"}},
    {"qxdb", "dry run: nothing written\n", {}},

    // What a database is, the backups and totals of the edits, the header,
    // the exit status that says whether anything changed.
    {"qxdb", "%s: not a download database\n", {"path"}},
    {"qxdb", "%s: is a download database\n", {"output"}},
    {"qxdb", "the header's dates do not have the form NN/NN/NNNN: the file is no download database", {}},
    {"qxdb", "%s: changed, but the report of the change could not be written: %s\n", {"path", "reason"}},
    // a new file in place whose directory could not be flushed, a backup
    // that could not take its place beside it
    {"qxdb", "%s: written, but its directory could not be flushed: %s\n", {"path", "reason"}},
    // an old file put back into a directory that could not be flushed
    {"qxdb", "%s: put back, but its directory could not be flushed: %s (a crash may still bring back the new file)\n",
     {"path", "reason"}},
    {"qxdb", "%s: written, but the backup %s could not be kept: %s\n", {"path", "path.bak", "reason"}},
    {"qxdb", "%s: cannot write the backup: %s (--no-backup edits without one)\n", {"path.bak", "reason"}},
    {"qxdb", "raised the header's downloads from %s to %s, the sum of the counts\n", {"n", "total"}},
    {"qxdb", "%s: downloads %s would be fewer than the counts, which add up to %s\n", {"path", "n", "sum"}},
    {"qxdb", "set the header's %s from %s to %s\n", {"field", "old", "new"}},
    {"qxdb", "CD-ROM transfers", {}},  // a field of the header, as the line names it
    {"qxdb", "--format cannot be combined with a change of the header\n", {}},
    {"qxdb", "--bom needs --format csv or tsv\n", {}},
    {"qxdb", "--dry-run, --backup and --no-backup need a change of the header\n", {}},
    {"qxdb", "y or n", {}},  // what --flag expects
    {"qxdb", "%s, or +N or -N to add or take away N", {"a whole number from 0 to 32767"}},
    // ... check's warnings
    {"qxdb", "%s %s is after today, %s", {"what", "date", "today"}},
    {"qxdb", "count 32767 is the most a record holds: later downloads are not counted", {}},
    // the history of a database
    {"qxdb", "Nd, week, month or since:YYYY-MM-DD", {}},
    {"qxdb", "%s: no snapshot of %s\n", {"dir", "database"}},
    {"qxdb", "%s: no snapshot of %s on or before %s\n", {"dir", "database", "date"}},
    {"qxdb", "snapshot %s: %s records, %s downloads\n", {"path", "n", "n"}},
    {"qxdb", "removed snapshot %s\n", {"path"}},
    {"qxdb", "%s: not a regular file, passed over\n", {"path"}},
    // a snapshot dated after today, refused and left out; the edit journal
    {"qxdb", "%s: dated %s, after today (%s): no snapshot taken (--force takes it all the same)\n",
     {"path", "date", "today"}},
    {"qxdb", "%s: dated %s, after today (%s): left out\n", {"path", "date", "today"}},
    {"qxdb", "%s:%s: not a line of an edit journal\n", {"journal", "line"}},
    {"qxdb", "%s: not known to be in place: %s (the next run that holds the database puts it there)\n",
     {"path", "reason"}},
    // top --template: the options, and a template refused with its reason
    {"qxdb", "cp437 or utf-8", {}},
    {"qxdb", "ansi, pipe, ctrl-a, pcboard or wildcat", {}},
    {"qxdb", "%s needs --template FILE\n", {"--template-encoding"}},
    {"qxdb", "--template cannot be combined with --format\n", {}},
    {"qxdb", "%s:%s:%s: %s\n", {"file", "line", "column", "reason"}},
    {"qxdb", "not valid UTF-8", {}},
    {"qxdb", "'@' without a closing '@' on its line (@@ writes one @)", {}},
    {"qxdb", "unknown placeholder @%s@", {"text"}},
    {"qxdb", "@%s@ needs a row number from 01 to 99", {"text"}},
    {"qxdb", "@%s@ takes no row number", {"text"}},
    {"qxdb", "@%s@ takes no width", {"text"}},
    {"qxdb", "the width of @%s@ is not %s", {"text", "a whole number from 1 to 999"}},
    {"qxdb", "@%s@ stands only between @ROWS@ and @END@", {"text"}},
    {"qxdb", "@ROWS@ before the @END@ of the one before", {}},
    {"qxdb", "@END@ without @ROWS@", {}},
    {"qxdb", "@ROWS@ without @END@", {}},
    // top and report --describe: what was passed over, and the bulletin that takes none
    {"qxdb", "--describe cannot be combined with --format cp437, the bulletin of qxranks\n", {}},
    {"qxdb", "%s: no description: %s\n", {"path", "reason"}},
    // ... the reasons of the kit's own
    {"qxdb", "not a directory", {}},
    {"qxdb", "too large to read", {}},
    {"qxdb", "damaged archive", {}},
    {"qxdb", "archive cut short", {}},
    {"qxdb", "FILE_ID.DIZ is encrypted", {}},
    {"qxdb", "zip64 archive", {}},
    {"qxdb", "FILE_ID.DIZ is compressed by method %s, which is not read", {"n"}},
    // count: the downloads of board logs
    {"qxdb", "count needs --from %s\n", {"synchronet, mystic, enigma, wwiv, renegade or xmit"}},
    {"qxdb", "synchronet, mystic, enigma, wwiv, renegade or xmit", {}},
    {"qxdb", "%s: %s read: %s counted, %s passed over, %s\n",
     {"log", "n lines", "n downloads", "n failed transfers", "n other lines"}},
    {"qxdb", " (truncated: read from its start)", {}},
    {"qxdb", " (replaced: read from its start)", {}},
    // ... the things it counts, each word 's' when there is not one
    {"qxdb", "failed transfer", {}},
    {"qxdb", "other line", {}},
    {"qxdb", "%s: matches no log\n", {"argument"}},
    {"qxdb", "%s: '%s' is counted as %s: code page 437 lacks a character of it\n", {"log", "name", "stored"}},
    {"qxdb", "%s: '%s' is counted as %s: it holds a control character\n", {"log", "name", "stored"}},
    {"qxdb", "'%s' and '%s' are counted as one file, %s: the database keeps 12 bytes of a name\n",
     {"name", "name", "stored"}},
    {"qxdb", "%s: not a positions file of the kit (line %s)\n", {"path", "n"}},
};

// The units of qxdb. A literal of theirs that is a single word (a command,
// option, format or sort name, a json key, a problem code, an argument's
// name) is a name the user types or reads, and must be a word of qxdb's
// manual page, which documents every one; any other literal must be part of
// a listed message.
const std::set<std::string> kQxdbUnits = {
    "qxdb.cpp", "complain.cpp", "dbargs.cpp", "dbsource.cpp", "dbcheck.cpp", "reporting.cpp",
    "dbrun.cpp", "selection.cpp", "dates.cpp", "cp437.cpp", "editing.cpp", "dbimport.cpp", "dbrules.cpp",
    "numbers.cpp", "history.cpp", "dbdiff.cpp", "periods.cpp", "journal.cpp",
    "editsteps.cpp", "dbheader.cpp",
    // import's readers and the values of its rows
    "importrows.cpp", "csvrows.cpp", "jsonrows.cpp", "importvalues.cpp",
    // the files' descriptions
    "describing.cpp", "filesbbs.cpp", "ziparchive.cpp",
};

// Units that write results and never a message: the output formats, the
// pages of top and the help text. Their literals are the forms' markup and
// words, documented as the forms in qxdb's page; they are held to never
// naming the message stream, so no message can be written from them.
const std::set<std::string> kOutputUnits = {
    "tables.cpp", "pages.cpp", "dbhelp.cpp", "pagetext.cpp", "historyforms.cpp", "reportpage.cpp",
    // top's colour forms and its templates
    "colours.cpp", "template.cpp",
    // what a spreadsheet takes a text for: the words and signs it reads
    "sheetvalues.cpp",
};

// Units that read the boards' logs, and the positions file of what was read
// of them. Their literals are the words of the logs' lines and of that
// file, which qxdb's page shows under "The boards' logs" and "The positions
// file": each must stand in the page, blanks around it aside, and they are
// held to never naming the message stream, so no message can be written
// from them.
const std::set<std::string> kLogUnits = {"logformats.cpp", "logpositions.cpp", "logscan.cpp", "logcount.cpp"};

// The names through which a message is written.
const std::set<std::string> kMessageStreams = {"err", "cerr", "clog", "stderr", "Complain"};

// String literals of the sources that are not console messages.
const std::set<std::string> kNotMessages = {
    // host file names and the totals' extension
    "GTPATH", "GT_XMIT.LST", "GT_DWNLD.DBS", "GT_DWNLD.LST", "GT_DWNLD.TOT", ".TOT",
    // a file area's list of its files
    "FILES.BBS",
    // the date format, and any day a clock gives as YYYY-MM-DD
    "%02d/%02d/%04d", "%04d-%02d-%02d",
    // the temporary file beside a replaced file: its tag and the letters of
    // its name, and those of a page's lock file
    ".qx-", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "locked",
    // ... the letters of a commit's record beside it, and its first line
    "commit", "qxkit commit 1",
    // the edit journal beside the snapshots: its name's end, its first line,
    // and how it writes a byte of a name
    ".journal", "qxdb edit journal 1", "0123456789ABCDEF", "%20",
    // what a closed standard descriptor is opened on, and a directory's parent
    "/dev/null", "..",
    // Windows: every name of a directory, the device and long-path prefixes,
    // a network path's start, and the name of a writers' lock
    "*", "\\\\.\\", "\\\\?\\", "\\\\?\\UNC\\", "\\\\", "Global\\qxkit-lock-%08llx-%016llx",
    // texts of the bulletin page
    " Most Wanted Downloads", "From", "File Name", "Count", "Last Download Date",
    "Total Dl=", "CDrom Dl=", "Database start", "QXBULLT by Quillandrex", "% 6d",
    // ... and of a page over a period, with the files' moves
    "Period Dl=", "Counted from", "Move",
    // the carriage return of the page's CR LF line ends
    "\r",
    // the spellings of the help and version options
    "--help", "-h", "--version", "-V",
    // qxdb: a byte in hexadecimal, an ISO date to fill in, the characters
    // that make a pattern and the blanks cut from one
    "0x%02X", "0000-00-00", "*?", " \t",
    // qxdb: a control byte of a message, escaped
    "\\x%02x",
    // the reason a read for a node list's owner is refused, which qxmerge
    // tells as a node that cannot be opened
    "not readable by the user it is read for",
    // import: the time of day it passes over after a date, and the
    // characters that separate a fraction
    " 00:00:00", ".,",
    // count: the positions file beside a database, the hash it keeps in
    // hex; the months as Mystic's log writes them; JSON's words, the
    // characters of its numbers and the start of its escape of a code point
    ".pos", "%016llx", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    "true", "false", "null", "+-.0123456789eE", "\\u",
    // ... and the small letters, rarest first, by which its search picks
    // the byte of a line's mark it looks for
    "zqxjkvbpygfwmucldrhsnioate",
};

std::vector<std::string> Split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos)
            return parts;
        from = at + sep.size();
    }
}

// The pieces of a text between its line ends, empty ones left out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : Split(text, "\n"))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// A message as its page shows it: each %s replaced, one entry per line.
std::vector<std::string> AsShown(const Message& msg) {
    std::vector<std::string> parts = Split(msg.text, "%s");
    EXPECT_EQ(parts.size(), msg.shown.size() + 1) << msg.text;
    std::string text = parts[0];
    for (std::size_t i = 1; i < parts.size() && i <= msg.shown.size(); i++)
        text += msg.shown[i - 1] + parts[i];
    return Lines(text);
}

// The fixed pieces of every message: split at each %s and each line end.
std::vector<std::string> Fragments() {
    std::vector<std::string> frags;
    for (const Message& msg : kMessages)
        for (const std::string& part : Split(msg.text, "%s"))
            for (const std::string& line : Lines(part))
                frags.push_back(line);
    return frags;
}

std::string Collapse(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    return out;
}

// Typographic characters that groff puts for plain ones in UTF-8 output.
std::string Plain(std::string text) {
    const std::array<std::pair<const char*, const char*>, 5> swaps = {{
        {"\u2010", "-"}, {"\u2212", "-"}, {"\u2018", "`"}, {"\u2019", "'"}, {"\u00b4", "'"},
    }};
    for (const auto& [from, to] : swaps)
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, std::string(from).size(), to);
    return text;
}

bool HaveGroff() {
    std::string found;
    return qxtest::ShellOutput("command -v groff", found) && !found.empty();
}

// The page rendered as plain text, without hyphenation, on lines too long
// to break; section is the page's manual section.
std::string RenderPage(const std::string& program, const std::string& section = "1") {
    const std::string page = std::string(QX_SOURCE_DIR) + "/man/" + program + "." + section;
    const std::string cmd = "groff -man -Tutf8 -P-cbou -rHY=0 -rLL=5000n '" + page + "' 2>/dev/null";
    std::string text;
    qxtest::ShellOutput(cmd, text);
    return Plain(text);
}

// The rendered text of one section: from its heading to the next heading,
// which starts in the first column.
std::string Section(const std::string& page, const std::string& name) {
    std::size_t at = page.find("\n" + name + "\n");
    if (at == std::string::npos)
        return {};
    at += name.size() + 2;
    std::size_t end = at;
    while ((end = page.find('\n', end)) != std::string::npos && end + 1 < page.size() &&
           (page[end + 1] == ' ' || page[end + 1] == '\n'))
        end++;
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A C++ source taken apart: its string literals, decoded, and its code with
// comments and literals left out. An #include names a file, not a text.
struct Scanned {
    std::vector<std::string> literals;
    std::string code;
};

Scanned Scan(const std::string& src) {
    Scanned out;
    std::size_t i = 0;
    auto escape = [&](std::string& lit) {
        char c = src[++i];
        switch (c) {
        case 'n': lit += '\n'; break;
        case 't': lit += '\t'; break;
        case 'r': lit += '\r'; break;
        case '0': lit += '\0'; break;
        default: lit += c; break;  // \\ \" \' and the rest stand for themselves here
        }
    };
    while (i < src.size()) {
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            i += 2;
            out.code += ' ';
            continue;
        } else if (src[i] == '\'') {
            for (i++; i < src.size() && src[i] != '\''; i++)
                if (src[i] == '\\')
                    i++;
            out.code += ' ';
        } else if (src[i] == '"') {
            std::string lit;
            for (i++; i < src.size() && src[i] != '"'; i++) {
                if (src[i] == '\\')
                    escape(lit);
                else
                    lit += src[i];
            }
            out.literals.push_back(lit);
            out.code += ' ';
        } else if (src[i] == '#' && (i == 0 || src[i - 1] == '\n')) {
            i = src.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        } else {
            out.code += src[i];
        }
        i++;
    }
    return out;
}

std::vector<std::string> Literals(const std::string& src) {
    return Scan(src).literals;
}

// Whether a literal is one word: letters, digits, '_', '-' and '.'.
bool IsWord(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

// Whether text holds word as a whole word, without regard to case: neither
// a letter, a digit nor '_' right before or after it.
bool HasWord(const std::string& text, const std::string& word) {
    auto lower = [](std::string t) {
        for (char& c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string hay = lower(text), needle = lower(word);
    auto inside = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
        const bool before = at > 0 && inside(hay[at - 1]);
        const bool after = at + needle.size() < hay.size() && inside(hay[at + needle.size()]);
        if (!before && !after)
            return true;
    }
    return false;
}

// A manual page's source with roff's escapes for plain characters and its
// font changes taken out, to look words up in without groff.
std::string PageWords(const std::string& program) {
    std::string text;
    std::ifstream in(fs::path(QX_SOURCE_DIR) / "man" / (program + ".1"), std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string src = buf.str();
    for (std::size_t i = 0; i < src.size(); i++) {
        if (src[i] == '\\' && i + 1 < src.size()) {
            const char next = src[i + 1];
            if (next == '-' || next == '.' || next == '\\') {
                text += next;
                i++;
                continue;
            }
            if (next == 'f' && i + 2 < src.size()) {
                i += 2;
                continue;
            }
            if (next == '&') {
                i++;
                continue;
            }
            // the named characters for quotes
            if (src.compare(i, 4, "\\(dq") == 0 || src.compare(i, 4, "\\(aq") == 0) {
                text += src[i + 2] == 'd' ? '"' : '\'';
                i += 3;
                continue;
            }
        }
        text += src[i];
    }
    return text;
}

std::vector<fs::path> ProgramSources() {
    std::vector<fs::path> files;
    for (const char* dir : {"sourcec", "gtfiles"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(QX_SOURCE_DIR) / dir))
            if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
                files.push_back(entry.path());
    return files;
}

// Where a unit of the programs is: the program's own file in gtfiles/, or
// the shared unit in its layer's folder of sourcec/; empty when none is.
fs::path UnitPath(const std::string& unit) {
    for (const char* dir : {"gtfiles", "sourcec"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(QX_SOURCE_DIR) / dir))
            if (entry.path().filename() == unit)
                return entry.path();
    return {};
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsProgram(const std::string& program) {
    return fs::exists(fs::path(QX_SOURCE_DIR) / "gtfiles" / (program + ".cpp"));
}

}  // namespace

TEST(ManualPages, ListEveryMessageUnderDiagnostics) {
    if (!HaveGroff())
        GTEST_SKIP() << "groff is not installed";
    for (const char* program : {"qxcount", "qxmerge", "qxranks", "qxdb"}) {
        if (!IsProgram(program))
            continue;
        const std::string page = RenderPage(program);
        ASSERT_FALSE(page.empty()) << program << ".1 did not render";
        const std::string diagnostics = Collapse(Section(page, "DIAGNOSTICS"));
        ASSERT_FALSE(diagnostics.empty()) << program << ".1 has no DIAGNOSTICS section";
        for (const Message& msg : kMessages) {
            if (std::string(msg.program) != program)
                continue;
            for (const std::string& line : AsShown(msg))
                EXPECT_NE(diagnostics.find(Collapse(line)), std::string::npos)
                    << program << ".1 does not list \"" << line << "\"";
        }
    }
}

TEST(ManualPages, SectionFindsOnlyItsOwnText) {
    const std::string page = "NAME\n       x\n\nDIAGNOSTICS\n       Update.\n\n       more\nEXAMPLES\n       y\n";
    EXPECT_EQ(Section(page, "DIAGNOSTICS"), "       Update.\n\n       more");
    EXPECT_EQ(Section(page, "FILES"), "");
}

TEST(MessageTable, LiteralsAreFoundAsWritten) {
    const std::string src =
        "// \"not this\"\n#include \"nor.h\"\n"
        "out << \"Cannot open \" << p << \" for reading.\\n\"; char q = '\"'; /* \"no\" */ f(\"a\\\\b\");\n";
    EXPECT_EQ(Literals(src), (std::vector<std::string>{"Cannot open ", " for reading.\n", "a\\b"}));
}

TEST(MessageTable, CoversEveryLiteralOfThePrograms) {
    const std::vector<std::string> frags = Fragments();
    const std::string qxdb_page = PageWords("qxdb");
    auto documented = [&](const std::string& piece, const std::string& unit) {
        if (kNotMessages.count(piece) || kOutputUnits.count(unit))
            return true;
        if (kLogUnits.count(unit)) {
            const std::size_t from = piece.find_first_not_of(' '), to = piece.find_last_not_of(' ');
            return from == std::string::npos || qxdb_page.find(piece.substr(from, to - from + 1)) != std::string::npos;
        }
        if (kQxdbUnits.count(unit) && IsWord(piece) && HasWord(qxdb_page, piece))
            return true;
        for (const std::string& frag : frags)
            if (frag.find(piece) != std::string::npos)
                return true;
        return false;
    };
    std::vector<std::string> pieces;
    for (const fs::path& file : ProgramSources()) {
        const std::string unit = file.filename().string();
        for (const std::string& lit : Literals(ReadText(file))) {
            for (const std::string& piece : Lines(lit)) {
                pieces.push_back(piece);
                EXPECT_TRUE(documented(piece, unit))
                    << unit << " prints \"" << piece << "\", which no manual page lists";
            }
        }
    }

    // Nothing is listed as "not a message" that the sources no longer hold.
    for (const std::string& other : kNotMessages) {
        bool held = false;
        for (const std::string& piece : pieces)
            held = held || piece == other;
        EXPECT_TRUE(held) << "\"" << other << "\" is listed but in no source";
    }

    // The other way round: every fixed piece of a listed message of a
    // program that is built is printed by the sources.
    for (const Message& msg : kMessages) {
        if (!IsProgram(msg.program))
            continue;
        for (const std::string& part : Split(msg.text, "%s")) {
            for (const std::string& frag : Lines(part)) {
                bool printed = false;
                for (const std::string& piece : pieces)
                    printed = printed || piece.find(frag) != std::string::npos;
                EXPECT_TRUE(printed) << msg.program << ": \"" << frag << "\" is printed nowhere";
            }
        }
    }
}

TEST(MessageTable, OutputUnitsNeverWriteAMessage) {
    std::set<std::string> units = kOutputUnits;
    units.insert(kLogUnits.begin(), kLogUnits.end());
    for (const std::string& unit : units) {
        const fs::path file = UnitPath(unit);
        ASSERT_FALSE(file.empty()) << unit;
        const std::string code = Scan(ReadText(file)).code;
        for (const std::string& stream : kMessageStreams)
            EXPECT_FALSE(HasWord(code, stream)) << unit << " names " << stream;
    }
    for (const std::string& unit : kQxdbUnits)
        EXPECT_FALSE(UnitPath(unit).empty()) << unit;
}

TEST(MessageTable, WordsAndStreamsAreFoundAsMeant) {
    EXPECT_TRUE(HasWord("use \\-\\-min-count or --top", "min-count"));
    EXPECT_TRUE(HasWord("the --TOP option", "top"));
    EXPECT_FALSE(HasWord("the --topmost option", "top"));
    EXPECT_FALSE(HasWord("a_top", "top"));
    EXPECT_TRUE(IsWord("last_download"));
    EXPECT_TRUE(IsWord("GT_DWNLD.TOT"));
    EXPECT_FALSE(IsWord("no problems"));
    EXPECT_FALSE(IsWord(""));
    const Scanned scanned = Scan("out << \"err\"; // err\nComplain(e) << 'x';\n");
    EXPECT_FALSE(HasWord(scanned.code, "err"));
    EXPECT_TRUE(HasWord(scanned.code, "Complain"));
}

namespace {

// The nightly script's messages: the text of each `die "..."`, cut into its
// fixed pieces at every expansion ($name, ${...}, $(...)). A text that
// starts or ends with an expansion has an empty first or last piece.
using Pieces = std::vector<std::string>;

// Skips the expansion at text[i] == '$'; i is left on its last character.
void SkipExpansion(const std::string& text, std::size_t& i);

// Skips a double-quoted string whose opening quote is at text[i]; i is left
// on its closing quote. Its pieces are added to pieces when given.
void SkipQuoted(const std::string& text, std::size_t& i, Pieces* pieces) {
    std::string piece;
    for (i++; i < text.size() && text[i] != '"'; i++) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            piece += text[++i];
        } else if (text[i] == '$' && i + 1 < text.size() &&
                   (text[i + 1] == '(' || text[i + 1] == '{' || text[i + 1] == '_' ||
                    std::isalnum(static_cast<unsigned char>(text[i + 1])) != 0)) {
            SkipExpansion(text, i);
            if (pieces)
                pieces->push_back(piece);
            piece.clear();
        } else {
            piece += text[i];
        }
    }
    if (pieces)
        pieces->push_back(piece);
}

void SkipExpansion(const std::string& text, std::size_t& i) {
    const char open = text[i + 1];
    if (open == '(' || open == '{') {
        const char close = open == '(' ? ')' : '}';
        int depth = 0;
        for (i++; i < text.size(); i++) {
            if (text[i] == '"') {
                SkipQuoted(text, i, nullptr);
            } else if (text[i] == '\'') {
                i = text.find('\'', i + 1);
            } else if (text[i] == open) {
                depth++;
            } else if (text[i] == close && --depth == 0) {
                return;
            }
            if (i == std::string::npos)
                return;
        }
        return;
    }
    if (std::isdigit(static_cast<unsigned char>(open)) != 0) {
        i++;  // a positional parameter is one digit
        return;
    }
    while (i + 1 < text.size() && (text[i + 1] == '_' || std::isalnum(static_cast<unsigned char>(text[i + 1])) != 0))
        i++;
}

// The messages of every call of die and of warn with a double-quoted text,
// of problem and fault (a problem a check gathers), of misused (a wrong
// command line), and the double-quoted parts of a message that the script
// puts together in why before it dies with "$why; ...".
std::vector<Pieces> DieMessages(const std::string& script) {
    std::vector<Pieces> messages;
    for (const std::string call : {"die \"", "warn \"", "why=\"", "problem \"", "fault \"", "misused \""}) {
        for (std::size_t at = script.find(call); at != std::string::npos; at = script.find(call, at + 1)) {
            if (at > 0 && script[at - 1] != ' ' && script[at - 1] != '\t')
                continue;
            std::size_t i = at + call.size() - 1;
            Pieces pieces;
            SkipQuoted(script, i, &pieces);
            messages.push_back(pieces);
        }
    }
    return messages;
}

// Whether text holds the message, its fixed pieces in order with a
// placeholder for each expansion between them: a word, as the page writes
// it in italics, maybe a blank before it (the script's own when the value
// starts with one) and " ..." after it for a list. An expansion at either
// end is left out: it may stand for nothing.
bool HoldsMessage(const std::string& text, const Pieces& pieces) {
    std::string pattern;
    const std::size_t first = !pieces.empty() && pieces.front().empty() ? 1 : 0;
    const std::size_t end = pieces.size() > first && pieces.back().empty() ? pieces.size() - 1 : pieces.size();
    for (std::size_t i = first; i < end; i++) {
        if (i > first)
            pattern += "\\s?\\S+?(?: \\.\\.\\.)?";
        for (char c : pieces[i]) {
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
                pattern += '\\';
            pattern += c;
        }
    }
    return std::regex_search(text, std::regex(pattern));
}

std::string Joined(const Pieces& pieces) {
    std::string text = pieces[0];
    for (std::size_t i = 1; i < pieces.size(); i++)
        text += "$..." + pieces[i];
    return text;
}

}  // namespace

TEST(NightlyPage, DieTextsAreFoundAsWritten) {
    const std::string script =
        "die() {\n    echo \"$me: $*\" >&2\n}\n"
        "[ -d \"$1\" ] || die \"the node directory $1 does not exist\"\n"
        "    die \"counting $list failed ($(reason \"File names are $list\")); it stays\"\n"
        "x || die \"${why}: \\\"$conf\\\" ends\"\n"
        "undie \"not this\"\n"
        "        warn \"$db was taken, but ($(reason \"qxdb: \")); on\"\n"
        "    why=\"${why:+$why; }the list $list names$extra\"\n"
        "    [ -n \"$TOP\" ] || problem \"$conf: TOP is $TOP\"\n";
    const std::vector<Pieces> messages = DieMessages(script);
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0], (Pieces{"the node directory ", " does not exist"}));
    EXPECT_EQ(messages[1], (Pieces{"counting ", " failed (", "); it stays"}));
    EXPECT_EQ(messages[2], (Pieces{"", ": \"", "\" ends"}));
    EXPECT_EQ(messages[3], (Pieces{"", " was taken, but (", "); on"}));
    EXPECT_EQ(messages[4], (Pieces{"", "the list ", " names", ""}));
    EXPECT_EQ(messages[5], (Pieces{"", ": TOP is ", ""}));

    const std::string section = "cannot read the node list list the node directory dir does not exist seen";
    EXPECT_TRUE(HoldsMessage(section, messages[0]));
    EXPECT_FALSE(HoldsMessage(section, messages[1]));
    EXPECT_FALSE(HoldsMessage(section, Pieces{"the node list ", " does not exist"}));
}

TEST(NightlyPage, ListsEveryMessageUnderDiagnostics) {
    if (!HaveGroff())
        GTEST_SKIP() << "groff is not installed";
    const std::string page = RenderPage("qxkit-nightly", "8");
    ASSERT_FALSE(page.empty()) << "qxkit-nightly.8 did not render";
    const std::string diagnostics = Collapse(Section(page, "DIAGNOSTICS"));
    ASSERT_FALSE(diagnostics.empty()) << "qxkit-nightly.8 has no DIAGNOSTICS section";
    const std::vector<Pieces> messages = DieMessages(ReadText(fs::path(QX_SOURCE_DIR) / "nightly/qxkit-nightly.in"));
    EXPECT_GE(messages.size(), 40u) << "the script's messages were not found";
    for (const Pieces& message : messages)
        EXPECT_TRUE(HoldsMessage(diagnostics, message)) << "qxkit-nightly.8 does not list \"" << Joined(message) << "\"";
}
