/*
 * Supplies the texts that the help and version outcomes of ParseDbArgs call for: the whole help,
 * one command's help, and the version line. The functions compute nothing and share no state; each
 * hands back a pointer to a string literal, which lives as long as the program and must be neither
 * freed nor written to. A command's text is picked by its Command value, and a value that has no
 * text of its own gets the whole help instead. The ranges, defaults and exit statuses quoted are
 * plain words that nothing ties to the code applying them, so a change there has to be repeated
 * here by hand.
 */
#include "dbhelp.h"

#include "qxversion.h"

namespace qx {

// One literal, joined by the compiler from adjacent pieces, one piece to an output line. A piece
// that loses its \n runs into the next line without any compile error, and a semicolon placed
// early cuts the text short. Descriptions start at column 24, counted from 0; an option too long
// for that, such as --template-encoding ENC, has its description on a line of its own. The
// defaults of many options, such as 14, 8 and 24 for the snapshot --keep options, are told here
// and not in the command's own text, so the two have to be kept in step.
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
           "  set NAME COUNT        set a record's count (0 to 32767; +N or -N to move it)\n"
           "  reset                 start the database afresh\n"
           "  repair                mend what check finds, where it can\n"
           "  import FILE           replace the records with those of a CSV or JSON file\n"
           "  header                the header; with a field's option, change it\n"
           "History (snapshots in history/ beside the database, or --dir DIR, where\n"
           "every edit tells the journal what it moved):\n"
           "  snapshot              copy the database into today's snapshot, prune old ones\n"
           "  history               the snapshots, with the downloads between them\n"
           "  diff OLD [NEW]        what changed between two files or snapshot days\n"
           "  report                an HTML page of the all-time, 7-day and 30-day top\n"
           "Counting (under the database's lock, each log from where the last count stopped):\n"
           "  count --from KIND LOG...  count the downloads of board logs (files,\n"
           "                        directories, patterns) or of transfer lists\n"
           "\n"
           "Options:\n"
           "      --format FORMAT   info, list, show, check, header, history, diff: text,\n"
           "                        csv, tsv or json; top: cp437, utf8, ansi, pipe,\n"
           "                        ctrl-a, pcboard, wildcat, html, markdown or json;\n"
           "                        import: the file's form, csv, tsv or json\n"
           "      --bom             list: csv and tsv begin with a byte order mark\n"
           "      --sort KEY        list: count, name, date or stored (default count)\n"
           "      --reverse         list: in the opposite order\n"
           "      --top N           list: the first N; top, report: N files (1 to 1000,\n"
           "                        default 10)\n"
           "      --min-count N     list, top: only counts of N or more\n"
           "      --since DATE      list, top: only last downloads on or after DATE\n"
           "      --days N          list, top: only last downloads of the last N days\n"
           "      --exclude FILE    list, top: leave out names matching FILE's patterns\n"
           "      --name BOARD      top, report: the board's name for the page\n"
           "      --output FILE     top, report: replace FILE with the page\n"
           "      --publish         top: publish as qxranks does, then mark the database\n"
           "      --template FILE   top: the page filled into FILE, the board's own art\n"
           "      --template-encoding ENC\n"
           "                        top: the template's bytes, cp437 (default) or utf-8\n"
           "      --template-codes CODES\n"
           "                        top: its colour codes: ansi (default), pipe, ctrl-a,\n"
           "                        pcboard or wildcat\n"
           "      --describe DIR    top (not cp437), report: each file's description from\n"
           "                        the file area DIR's FILES.BBS or its FILE_ID.DIZ\n"
           "      --dry-run         edits, snapshot, count: tell what would change, write\n"
           "                        nothing\n"
           "      --backup          edits: keep the old file as NAME.bak (reset, repair\n"
           "                        and import do unless told --no-backup)\n"
           "      --no-backup       edits: keep no backup\n"
           "      --merge           rename: add OLD's count to a NEW already there\n"
           "      --date DATE       set: the last download's date (with --create: today)\n"
           "      --create          set: add NAME when it is not in the file (also --add)\n"
           "      --keep-names      reset: keep the records, with count 0\n"
           "      --start-date DATE, --last-date DATE, --downloads N, --cdrom N, --flag y|n\n"
           "                        header: change that field\n"
           "      --dir DIR         history commands, top, check: the snapshots' folder;\n"
           "                        edits: the folder whose journal they tell\n"
           "      --keep-daily N    snapshot: keep the newest of the last N days (14)\n"
           "      --keep-weekly N   snapshot: ... of the last N ISO weeks (8)\n"
           "      --keep-monthly N  snapshot: ... of the last N months (24)\n"
           "      --force           snapshot: take it though one is dated after today\n"
           "      --period P        top: rank the downloads within Nd, week, month or\n"
           "                        since:DATE, counted from the snapshots\n"
           "      --movement        top: each file's move since the last snapshot\n"
           "      --encoding ENC    import: utf-8, utf-16 or cp1252 (default: the byte\n"
           "                        order mark's, else utf-8)\n"
           "      --delimiter C     import: the CSV file's , ; or tab (default: the\n"
           "                        first of them in its header line)\n"
           "      --update          import: change and add only the records the file names\n"
           "      --from KIND       count: synchronet, mystic, enigma, wwiv, renegade or\n"
           "                        xmit, the transfer list\n"
           "      --wait SECONDS    wait at most SECONDS for a lock another run holds\n"
           "                        (default 60; 0 fails at once)\n"
           "  -h, --help            show this help (after COMMAND, the command's) and exit\n"
           "  -V, --version         show the version and exit\n"
           "\n"
           "DATE is YYYY-MM-DD. A PATTERN matches names without regard to case, with\n"
           "* for any run of characters and ? for one.\n"
           "\n"
           "Exit status: 0 success; 1 the answer is no (check found problems, a name\n"
           "is not in the file, nothing matched); 2 a usage or file error, a refused\n"
           "edit or no snapshot to count from: the database is unchanged, and so is\n"
           "every other file but a page that top --publish wrote and could not mark\n"
           "and what a snapshot wrote or removed before it failed.\n"
           "See qxdb(1).\n";
}

// Never returns null, so the result can be printed without a test. Each text has the same shape:
// usage with [SOURCE] before the command word, what the command does, then the pointer to the
// manual page. In the usage lines, brackets mark what may be left out, | separates choices, and
// ... marks what may be repeated.
const char* DbCommandHelp(Command command) {
    // There is no default label on purpose of use: a compiler that warns about unhandled
    // enumerators can then name a Command added without a text here. Each case returns, so none
    // falls into the next.
    switch (command) {
    case Command::Info:
        return "Usage: qxdb [SOURCE] info [--format text|csv|tsv|json]\n"
               "The header and what the file holds: records, sum of counts, trailing bytes.\n"
               "See qxdb(1).\n";
    // The upper bound matters for records with a wrong date: one dated tomorrow passes a plain "on
    // or after DATE" test, yet by this text --since and --days leave it out.
    case Command::List:
        return "Usage: qxdb [SOURCE] list [--sort count|name|date|stored] [--reverse] [--top N]\n"
               "                 [--min-count N] [--since DATE] [--days N] [--exclude FILE]...\n"
               "                 [--format text|csv|tsv|json]\n"
               "The records, highest count first unless --sort says otherwise. --since and\n"
               "--days take last downloads up to today, never later.\n"
               "See qxdb(1).\n";
    // Status 1 is the "answer is no" of the whole help, kept apart from 2 for a usage or file
    // error, so a script can tell a missing name from a failed run.
    case Command::Show:
        return "Usage: qxdb [SOURCE] show NAME... [--format text|csv|tsv|json]\n"
               "The record of each NAME with its rank by count and its place in the file;\n"
               "status 1 when a NAME is not in the file.\n"
               "See qxdb(1).\n";
    // Problems and warnings part ways in the status: a file whose only oddity is a count at 32767
    // still gives 0, since that is a count set itself can reach.
    case Command::Check:
        return "Usage: qxdb [SOURCE] check [--dir DIR] [--format text|csv|tsv|json]\n"
               "Every problem of the file; status 1 when it has any. Warnings (a date after\n"
               "today, a count at 32767) leave the status as it is, and so does a snapshot\n"
               "in DIR (history/ beside the file) dated after today, which is told.\n"
               "See qxdb(1).\n";
    // Two usage forms, because --template takes the place of --format. --publish sits inside the
    // brackets of --output, as it needs a page file to publish. The --days and --period examples
    // differ in what is ranked: a file with an all-time count of 500, 3 of them in the last 30
    // days, stands at 500 under --days 30 but at 3 under --period 30d.
    case Command::Top:
        return "Usage: qxdb [SOURCE] top [--top N] [--name BOARD] [--min-count N]\n"
               "                [--since DATE] [--days N] [--exclude FILE]...\n"
               "                [--period Nd|week|month|since:DATE] [--movement] [--dir DIR]\n"
               "                [--format FORMAT] [--output FILE [--publish]]\n"
               "                [--describe DIR]...\n"
               "       qxdb [SOURCE] top --template FILE [--template-encoding cp437|utf-8]\n"
               "                [--template-codes ansi|pipe|ctrl-a|pcboard|wildcat] [OPTION]...\n"
               "FORMAT is cp437, utf8 (the default), ansi, pipe, ctrl-a, pcboard, wildcat,\n"
               "html, markdown or json; --template fills the board's art in FILE instead.\n"
               "--describe DIR (any number, not with cp437) shows each file's description\n"
               "from the first file area DIR that holds it.\n"
               "A bulletin page of the N (default 10) files with the highest counts among\n"
               "those that pass the filters: --days 30 ranks the all-time counts of the\n"
               "files last downloaded in the last 30 days; --period 30d ranks the\n"
               "downloads of the last 30 days, counted from the snapshots.\n"
               "See qxdb(1).\n";
    case Command::Remove:
        return "Usage: qxdb [SOURCE] remove [--dry-run] [--backup|--no-backup] [--dir DIR]\n"
               "                NAME|PATTERN...\n"
               "Removes every record that matches an argument.\n"
               "See qxdb(1).\n";
    // With --merge, an OLD of 5 and a NEW of 7 leave one record, NEW, with 12.
    case Command::Rename:
        return "Usage: qxdb [SOURCE] rename [--merge] [--dry-run] [--backup|--no-backup]\n"
               "                [--dir DIR] OLD NEW\n"
               "Gives OLD's record the name NEW; --merge adds it to a NEW already there.\n"
               "See qxdb(1).\n";
    // The sign decides the meaning: 5 sets the count to 5, +5 raises it by 5. Moves stop at the
    // ends of the range: 32760 moved by +20 gives 32767, and 4 moved by -10 gives 0. The -N form
    // is an argument although it begins like an option.
    case Command::Set:
        return "Usage: qxdb [SOURCE] set [--create] [--date DATE] [--dry-run]\n"
               "                [--backup|--no-backup] [--dir DIR] NAME COUNT|+N|-N\n"
               "Sets the count of NAME's record (0 to 32767), or moves it by N, stopping\n"
               "at 0 and 32767. --create adds NAME when it is not in the file.\n"
               "See qxdb(1).\n";
    case Command::Reset:
        return "Usage: qxdb [SOURCE] reset [--keep-names] [--dry-run] [--backup|--no-backup]\n"
               "                [--dir DIR]\n"
               "Starts the database afresh, keeping the old file as NAME.bak.\n"
               "See qxdb(1).\n";
    case Command::Repair:
        return "Usage: qxdb [SOURCE] repair [--dry-run] [--backup|--no-backup] [--dir DIR]\n"
               "Mends what check finds, where it can, keeping the old file as NAME.bak.\n"
               "See qxdb(1).\n";
    // Example of the two modes: the database holds A and B, FILE holds B and C. Plain import
    // leaves B and C, so A is lost but for the backup; --update leaves A, B and C, with B as FILE
    // has it.
    case Command::Import:
        return "Usage: qxdb [SOURCE] import [--format csv|json] [--encoding utf-8|utf-16|cp1252]\n"
               "                [--delimiter C] [--update] [--dry-run] [--backup|--no-backup]\n"
               "                [--dir DIR] FILE\n"
               "Replaces the records with those of FILE (with --update: changes and adds\n"
               "only the records FILE names), keeping the old file as NAME.bak.\n"
               "See qxdb(1).\n";
    // One command word both reads and edits, hence two usage lines: the field options turn it into
    // an edit, and only then do --dry-run and the backup options apply. For the refusal, take
    // counts of 10 and 20: --downloads 25 is below their sum of 30 and is refused.
    case Command::Header:
        return "Usage: qxdb [SOURCE] header [--format text|csv|tsv|json]\n"
               "       qxdb [SOURCE] header [--start-date DATE] [--last-date DATE]\n"
               "                [--downloads N] [--cdrom N] [--flag y|n]\n"
               "                [--dry-run] [--backup|--no-backup] [--dir DIR]\n"
               "The header; given a field, changes it under the database's lock. A\n"
               "download total below the sum of the counts is refused.\n"
               "See qxdb(1).\n";
    // The copy comes before the pruning, so today's snapshot takes part in it. Of two snapshots in
    // one ISO week the weekly rule keeps the later; the earlier one stays only if the daily or
    // monthly rule keeps it.
    case Command::Snapshot:
        return "Usage: qxdb [SOURCE] snapshot [--dir DIR] [--keep-daily N] [--keep-weekly N]\n"
               "                [--keep-monthly N] [--dry-run] [--force]\n"
               "Copies the database into today's snapshot in DIR (history/ beside it), then\n"
               "keeps the newest of each of the last N days, ISO weeks and months. A\n"
               "snapshot dated after today stops it, unless --force.\n"
               "See qxdb(1).\n";
    case Command::History:
        return "Usage: qxdb [SOURCE] history [--dir DIR] [--format text|csv|tsv|json]\n"
               "The snapshots of the database, with the downloads between them.\n"
               "See qxdb(1).\n";
    // With NEW left out, the comparison runs from OLD to the database as it stands now.
    case Command::Diff:
        return "Usage: qxdb [SOURCE] diff OLD [NEW] [--dir DIR] [--format text|csv|tsv|json]\n"
               "What changed between two files or snapshot days (YYYY-MM-DD); NEW is the\n"
               "database unless given.\n"
               "See qxdb(1).\n";
    // No --format here, unlike top: the page is HTML only.
    case Command::Report:
        return "Usage: qxdb [SOURCE] report [--top N] [--name BOARD] [--dir DIR]\n"
               "                [--output FILE] [--describe DIR]...\n"
               "An HTML page of the all-time, 7-day and 30-day top with the downloads per\n"
               "day, from the snapshots.\n"
               "See qxdb(1).\n";
    // --from stands outside the brackets because it is required. NAME.pos is what prevents double
    // counting: if 100 lines of a log were read last time and 20 have been added since, only those
    // 20 are counted.
    case Command::Count:
        return "Usage: qxdb [SOURCE] count --from KIND [--dry-run] LOG...\n"
               "KIND is synchronet, mystic, enigma, wwiv, renegade or xmit (the transfer\n"
               "list). Counts the downloads of each LOG into the database, from where the\n"
               "last count of it stopped, and keeps what was read in NAME.pos beside it. A\n"
               "LOG is a file, a directory of the kind's logs, or a pattern such as\n"
               "logs/*.LOG; the logs of a directory or pattern go in the order of their days.\n"
               "See qxdb(1).\n";
    }
    // Reached only when no case matched. It keeps the promise of a printable text, and without it
    // such a value would run off the end of a function that must return one.
    return DbHelp();
}

// The text ends in its own newline, like the help texts, so a caller need not add one.
const char* DbVersion() {
    // QX_VERSION has to be a macro that expands to a string literal: the pieces are joined at
    // compile time, so a number or a variable would not compile. With "1.2" the result is "qxdb
    // (qxkit) 1.2" and a newline. Keep the space before the macro's name, or C++11 and later read
    // the name as a suffix of the literal.
    return "qxdb (qxkit) " QX_VERSION "\n";
}

}  // namespace qx
