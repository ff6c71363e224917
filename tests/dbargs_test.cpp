/*
 * Feeds argument lists to ParseDbArgs and checks the status, the filled-in command and the exact
 * text written to the error stream. Each test goes through one helper that starts from a fresh
 * command, so no option carries over from one parse to the next. A second helper takes the request
 * out of the command's variant as the type the test expects, which is why tests check the status
 * first wherever a failed parse should be reported by its message. Accepted command lines are
 * compared field by field, refused ones by their whole error output. Limits are tried on both
 * sides: the last value accepted and the first one refused.
 */
#include "dbargs.h"

#include <sstream>
#include <variant>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// What one parse left behind, kept together so that a test can look at the status, the request and
// the error text after the streams are gone.
struct Parsed {
    ArgsStatus status;
    // The type its request variant holds is what tells the command, through CommandOf. That stays
    // so when the status is CommandHelp, where the caller needs to know whose usage to print.
    DbCommand command;
    std::string err;
};

// Takes the arguments without the program's name, so an empty vector means that nothing was typed.
// Errors go to a string stream instead of standard error, which lets the tests compare them word
// for word.
Parsed Parse(const std::vector<std::string>& argv) {
    Parsed p;
    std::ostringstream err;
    p.status = ParseDbArgs(argv, p.command, err);
    p.err = err.str();
    return p;
}

// The request of a parsed command line, of the type its command takes.
template <typename R>
const R& Asked(const Parsed& p) {
    // std::get throws std::bad_variant_access when the request is another command's, which fails
    // the test instead of reading the wrong type. The reference points into p, so a request asked
    // of a temporary Parse result must be used, or copied, within the same statement.
    return std::get<R>(p.command.request);
}

// Second line of each usage error. Being compared in full, it has to change together with the
// parser's own text.
const std::string kTry = "Try 'qxdb --help' for more information.\n";
// The end of the message for a bad COUNT of set, shared by the error cases below. The limit of
// 32767 holds for the plain count and for N in both directions.
const std::string kCount = "expected a whole number from 0 to 32767, or +N or -N to add or take away N";

}  // namespace

TEST(DbArgs, OptionsInGnuStyle) {
    // Before or after the command, with '=' or as the next argument, and any
    // unambiguous start of a name.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"--db", "x.dbs", "list", "--top", "5", "--sort=name", "--reverse"},
             {"list", "--db=x.dbs", "--sort", "name", "--rev", "--top=5"},
             {"--so=name", "list", "--re", "--db", "x.dbs", "--top", "5"},
         }) {
        // The three spellings have to give the same request. "--so" can only be --sort and "--re"
        // only --reverse: command words such as remove or reset are not options and do not make
        // the start ambiguous.
        const Parsed p = Parse(argv);
        ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(CommandOf(p.command.request), Command::List);
        EXPECT_EQ(p.command.source.db, "x.dbs");
        const ListRequest& list = Asked<ListRequest>(p);
        EXPECT_EQ(list.top, 5u);
        EXPECT_EQ(list.order.key, SortKey::Name);
        EXPECT_TRUE(list.order.reverse);
        // No --format was given, so this is list's default. For top the default is another one,
        // checked below.
        EXPECT_EQ(list.format, Format::Text);
    }

    // The first "--" ends the options, so "--odd--" is taken as a name although it starts with
    // dashes. A lone "-" is an argument as well, and the names keep their order.
    Parsed p = Parse({"show", "--", "--odd--", "A.ZIP", "-"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(Asked<ShowRequest>(p).names, (std::vector<std::string>{"--odd--", "A.ZIP", "-"}));

    // One command line with many of top's options at once, mixing the '=' form with the separate
    // one. The value of --min-count is negative and still belongs to its option.
    p = Parse({"top", "--name", "Café Board", "--top", "1000", "--min-count=-3", "--since", "1993-05-01",
               "--days", "7", "--exclude", "a", "--exclude=b", "--output", "x.html", "--publish"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    const TopRequest& top = Asked<TopRequest>(p);
    EXPECT_EQ(top.format, Format::Utf8);  // top's own default
    // The name arrives as UTF-8 and is stored in code page 437, where é is the single byte 0x82.
    // Its length is therefore counted in characters of the code page.
    EXPECT_EQ(top.board, "Caf\x82 Board");
    // 1000 is the largest --top for the top command; 1001 is refused in UsageErrors, while list
    // takes up to 1000000000. The bound depends on the command.
    EXPECT_EQ(top.top, 1000u);
    EXPECT_EQ(top.filter.min_count, -3);
    ASSERT_TRUE(top.filter.since);
    EXPECT_EQ(top.filter.since->day, 1);
    EXPECT_EQ(top.filter.days, 7);
    // --exclude adds to a list each time it is given, unlike --backup and --no-backup, where the
    // last one wins.
    EXPECT_EQ(top.filter.exclude, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(top.output, "x.html");
    // Accepted because --output stands beside it; --publish alone is a usage error.
    EXPECT_TRUE(top.publish);

    // Options of the source may stand before the command's word. --node and --totals go together,
    // but neither may be combined with --db.
    p = Parse({"--node", "n2", "--totals", "info", "--format", "json"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(p.command.source.node, "n2");
    EXPECT_TRUE(p.command.source.totals);
    EXPECT_EQ(Asked<InfoRequest>(p).format, Format::Json);

    // "--dry" and "--ad" are shortened --dry-run and --add. Options stand here before, between and
    // after the arguments, and NAME and COUNT are still found in their order.
    p = Parse({"set", "--dry", "A.ZIP", "32767", "--ad", "--date=1993-05-01"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(CommandOf(p.command.request), Command::Set);
    const SetRequest& set = Asked<SetRequest>(p);
    EXPECT_EQ(set.name, "A.ZIP");
    EXPECT_EQ(set.count, 32767);
    EXPECT_TRUE(set.dry_run);
    EXPECT_TRUE(set.add);
    ASSERT_TRUE(set.date);
    EXPECT_EQ(set.date->month, 5);

    p = Parse({"import", "x.txt", "--format", "json"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(Asked<ImportRequest>(p).format, Format::Json);
    // The format is optional in an import request: without the option it stays empty instead of
    // falling back to a default as list's does.
    EXPECT_FALSE(Asked<ImportRequest>(Parse({"import", "x.csv"})).format);

    // What import takes of a spreadsheet's file; without them, what the file
    // tells.
    p = Parse({"import", "--enc", "cp1252", "--delimiter=;", "--up", "x.csv"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    // A reference into p, so these checks have to come before p is assigned again.
    const ImportRequest& import = Asked<ImportRequest>(p);
    EXPECT_EQ(import.encoding, Encoding::Cp1252);
    EXPECT_EQ(import.delimiter, ';');
    EXPECT_TRUE(import.update);
    // Copied, not bound by reference: the Parse result it comes from is destroyed at the end of
    // this statement.
    const ImportRequest plain = Asked<ImportRequest>(Parse({"import", "x.csv"}));
    EXPECT_FALSE(plain.encoding);
    // Zero stands for no delimiter given, so it can't be mistaken for one of the accepted
    // characters.
    EXPECT_EQ(plain.delimiter, 0);
    EXPECT_FALSE(plain.update);
    for (const auto& [value, encoding] : {std::pair{"utf-8", Encoding::Utf8}, {"utf-16", Encoding::Utf16}})
        EXPECT_EQ(Asked<ImportRequest>(Parse({"import", "x.csv", "--encoding", value})).encoding, encoding);
    // A tab can be given as the word "tab" or as the character itself, which is awkward to type in
    // a shell. Both become the same character.
    for (const auto& [value, delimiter] : {std::pair{",", ','}, {"tab", '\t'}, {"\t", '\t'}})
        EXPECT_EQ(Asked<ImportRequest>(Parse({"import", "x.csv", "--delimiter", value})).delimiter, delimiter);

    // 47 characters is the longest board name accepted; UsageErrors tries 48.
    p = Parse({"top", "--name", std::string(47, 'N'), "--format", "cp437"});
    EXPECT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(Asked<TopRequest>(p).format, Format::Cp437);
}

TEST(DbArgs, NumbersHaveTheSameBoundsOnEverySystem) {
    // Read into 64 bits: a number past 32 bits is out of bounds, never
    // taken modulo 2^32.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"set", "A.ZIP", "4294967301"},
             {"list", "--top", "4294967297"},
             {"top", "--top", "4294967297"},
             {"list", "--min-count", "4294967297"},
             {"list", "--days", "18446744073709551617"},
             {"list", "--top", "99999999999999999999999"},
         }) {
        // Cut to 32 bits, these would look valid: 4294967301 is 2^32 + 5 and would become 5,
        // 4294967297 would become 1. 18446744073709551617 is 2^64 + 1, so it does not fit 64 bits
        // either and must be refused as an overflow, not wrapped to 1.
        EXPECT_EQ(Parse(argv).status, ArgsStatus::Bad) << ::testing::PrintToString(argv);
    }
    // From here on the outermost values that are still accepted, so that the refusals above can't
    // come from bounds drawn too tight.
    EXPECT_EQ(Asked<ListRequest>(Parse({"list", "--top", "1000000000"})).top, 1000000000u);
    EXPECT_EQ(Asked<ListRequest>(Parse({"list", "--min-count", "-32768"})).filter.min_count, -32768);
    EXPECT_EQ(Asked<ListRequest>(Parse({"list", "--days", "3650000"})).filter.days, 3650000);
    // Zero is a valid count for set, whereas --top and --days start at 1.
    EXPECT_EQ(Asked<SetRequest>(Parse({"set", "A.ZIP", "0"})).count, 0);
}

TEST(DbArgs, HelpAndVersionWinWhereverTheyStand) {
    EXPECT_EQ(Parse({"--help"}).status, ArgsStatus::Help);
    EXPECT_EQ(Parse({"-h"}).status, ArgsStatus::Help);
    // The unknown word is not reported when --help follows, and since it names no command the
    // general help is asked for.
    EXPECT_EQ(Parse({"nonsense", "--help"}).status, ArgsStatus::Help);
    // Help for one command needs its word before the option. Here --help comes first, so the
    // result is the general Help and not CommandHelp.
    EXPECT_EQ(Parse({"--help", "list"}).status, ArgsStatus::Help);
    EXPECT_EQ(Parse({"--version", "info"}).status, ArgsStatus::Version);
    EXPECT_EQ(Parse({"-V"}).status, ArgsStatus::Version);
    // set lacks its NAME and COUNT here, yet the version is still given: missing arguments don't
    // count once -V is met.
    EXPECT_EQ(Parse({"set", "-V"}).status, ArgsStatus::Version);
    // After a command's word: that command's usage.
    for (const auto& [argv, command] : std::vector<std::pair<std::vector<std::string>, Command>>{
             {{"list", "--top", "5", "--he"}, Command::List},
             {{"--db", "x", "top", "-h"}, Command::Top},
             {{"header", "--downloads", "5", "--help"}, Command::Header},
             {{"set", "A.ZIP", "-h"}, Command::Set},
         }) {
        // The lines are incomplete or mixed on purpose: "--he" is a shortened --help, and "set
        // A.ZIP -h" has no COUNT.
        const Parsed p = Parse(argv);
        EXPECT_EQ(p.status, ArgsStatus::CommandHelp) << ::testing::PrintToString(argv);
        EXPECT_EQ(CommandOf(p.command.request), command) << ::testing::PrintToString(argv);
        // Nothing may be written about the missing arguments, as a request for help is no error.
        EXPECT_EQ(p.err, "");
    }
    // An error before them is told first, as getopt does.
    EXPECT_EQ(Parse({"--bogus", "--help"}).status, ArgsStatus::Bad);
    // The same order holds for short options: the unknown -x is met before -h and decides the
    // result.
    EXPECT_EQ(Parse({"-x", "-h"}).status, ArgsStatus::Bad);
}

// Each command's word stands for its own request, and after it --help asks
// for that command's usage.
TEST(DbArgs, EachWordNamesItsCommand) {
    // One row for each command word, with the fewest arguments that parse. A new command needs a
    // row here, or its word and its help go untested.
    const struct {
        std::vector<std::string> argv;
        Command command;
    } cases[] = {
        {{"info"}, Command::Info},
        {{"list"}, Command::List},
        {{"show", "A"}, Command::Show},
        {{"check"}, Command::Check},
        {{"top"}, Command::Top},
        {{"remove", "A"}, Command::Remove},
        {{"rename", "A", "B"}, Command::Rename},
        {{"set", "A", "1"}, Command::Set},
        {{"reset"}, Command::Reset},
        {{"repair"}, Command::Repair},
        {{"import", "a.csv"}, Command::Import},
        {{"header"}, Command::Header},
        {{"snapshot"}, Command::Snapshot},
        {{"history"}, Command::History},
        {{"diff", "A"}, Command::Diff},
        {{"report"}, Command::Report},
        {{"count", "--from", "wwiv", "L"}, Command::Count},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.argv);
        const Parsed run = Parse(c.argv);
        // ASSERT rather than EXPECT: after a failed parse the command's request would say nothing
        // about the word.
        ASSERT_EQ(run.status, ArgsStatus::Run) << label << ": " << run.err;
        EXPECT_EQ(CommandOf(run.command.request), c.command) << label;
        std::vector<std::string> help = c.argv;
        // Put last so that the command's word comes before it; in front of the word it would ask
        // for the general help.
        help.push_back("--help");
        const Parsed asked = Parse(help);
        EXPECT_EQ(asked.status, ArgsStatus::CommandHelp) << label;
        EXPECT_EQ(CommandOf(asked.command.request), c.command) << label;
    }
}

TEST(DbArgs, SetMovesACountByPlusOrMinusN) {
    // The sign decides between setting and moving: "5" sets the count to 5, "+5" adds 5 and "-5"
    // takes 5 away.
    const struct {
        const char* count;
        int want;
        bool relative;
    } cases[] = {
        {"5", 5, false}, {"+5", 5, true}, {"-5", -5, true}, {"+0", 0, true},
        {"-32767", -32767, true}, {"+32767", 32767, true}, {"0", 0, false},
    };
    for (const auto& c : cases) {
        // "-5" starts with a dash but is read as COUNT, not as an unknown option, even without
        // "--" before it.
        const Parsed p = Parse({"set", "A.ZIP", c.count});
        ASSERT_EQ(p.status, ArgsStatus::Run) << c.count << ": " << p.err;
        const SetRequest& set = Asked<SetRequest>(p);
        EXPECT_EQ(set.count, c.want) << c.count;
        // The flag is needed because the number alone is not enough: "0" and "+0" both give 0, but
        // the first sets the count to zero and the second leaves it as it is.
        EXPECT_EQ(set.relative, c.relative) << c.count;
    }
    // A negative count after the options' end, or before the name, is an
    // argument all the same.
    EXPECT_EQ(Asked<SetRequest>(Parse({"set", "--", "A.ZIP", "-3"})).count, -3);
    // The negative count stands between two options here, and --dry-run after it must still be
    // read as an option.
    EXPECT_EQ(Asked<SetRequest>(Parse({"set", "--create", "A.ZIP", "-3", "--dry-run"})).count, -3);
    // --create and --add set the same field, so either name may be used.
    EXPECT_TRUE(Asked<SetRequest>(Parse({"set", "--create", "A.ZIP", "1"})).add);
    EXPECT_TRUE(Asked<SetRequest>(Parse({"set", "--add", "A.ZIP", "1"})).add);
}

TEST(DbArgs, BackupsAndTheHeader) {
    // Each edit's own choice, unless told; the last of the two options wins.
    EXPECT_FALSE(Asked<RemoveRequest>(Parse({"remove", "A.ZIP"})).backup);
    EXPECT_TRUE(Asked<RemoveRequest>(Parse({"remove", "A.ZIP", "--backup"})).backup);
    EXPECT_FALSE(Asked<RenameRequest>(Parse({"rename", "A", "B"})).backup);
    EXPECT_FALSE(Asked<SetRequest>(Parse({"set", "A", "1"})).backup);
    // reset and repair keep a backup unless told not to; remove, rename and set make one only on
    // request.
    EXPECT_TRUE(Asked<ResetRequest>(Parse({"reset"})).backup);
    EXPECT_FALSE(Asked<ResetRequest>(Parse({"reset", "--no-backup"})).backup);
    // The reverse order of the two options is what shows that the last one wins: --no-backup alone
    // gives false in the line above.
    EXPECT_TRUE(Asked<ResetRequest>(Parse({"reset", "--no-backup", "--backup"})).backup);
    EXPECT_TRUE(Asked<RepairRequest>(Parse({"repair"})).backup);
    // "--no-b" is the shortest start that works: "--no" would also fit --node and is refused as
    // ambiguous.
    EXPECT_FALSE(Asked<RepairRequest>(Parse({"repair", "--no-b"})).backup);

    Parsed p = Parse({"header"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(CommandOf(p.command.request), Command::Header);
    // Without an option that sets a field the header is only shown. The parser depends on this
    // distinction: --format is allowed only without a change, --dry-run and the backup options
    // only with one.
    EXPECT_FALSE(Asked<HeaderRequest>(p).changes());
    EXPECT_EQ(Asked<HeaderRequest>(Parse({"header", "--format", "json"})).format, Format::Json);

    // Sets all the header's fields at once. --dry-run and --backup are accepted because there is a
    // change for them to apply to.
    p = Parse({"header", "--start-date", "1993-01-02", "--last-date=1993-05-06", "--downloads", "4294967295",
               "--cdrom", "0", "--flag", "n", "--dry-run", "--backup"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    const HeaderRequest& header = Asked<HeaderRequest>(p);
    EXPECT_TRUE(header.changes());
    ASSERT_TRUE(header.start_date && header.last_date);
    EXPECT_EQ(header.start_date->day, 2);
    EXPECT_EQ(header.last_date->month, 5);
    // 4294967295 is 2^32 - 1, the largest value accepted; a signed 32-bit field could not hold it.
    // One more is refused in UsageErrors.
    EXPECT_EQ(header.downloads, 4294967295u);
    EXPECT_EQ(header.cdroms, 0u);
    EXPECT_EQ(header.flag, 'n');
    EXPECT_TRUE(header.dry_run);
    EXPECT_TRUE(header.backup);
    // The two flags are lower-case y and n; an upper-case Y is refused.
    EXPECT_EQ(Asked<HeaderRequest>(Parse({"header", "--flag", "y"})).flag, 'y');
}

TEST(DbArgs, UsageErrors) {
    // Each row is a command line with a single mistake and the message for it. The lists of
    // possibilities are compared as well, so a new option that shares a start with an old one, as
    // --from does with --flag, changes the expected text here.
    const struct {
        std::vector<std::string> argv;
        // Without the "qxdb: " in front and the hint after it, which the loop adds.
        std::string message;  // the first line on standard error
    } cases[] = {
        {{}, "no command given"},
        {{"lst"}, "unknown command 'lst'"},
        {{"--top", "3"}, "no command given"},
        {{"list", "--bogus"}, "unrecognized option '--bogus'"},
        {{"list", "-t"}, "unrecognized option '-t'"},
        {{"list", "--to", "3"}, "option '--to' is ambiguous; possibilities: '--totals' '--top'"},
        {{"list", "--top"}, "option '--top' requires an argument"},
        {{"list", "--reverse=yes"}, "option '--reverse' doesn't allow an argument"},
        {{"info", "--top", "3"}, "option '--top' does not apply to info"},
        {{"check", "--name", "B"}, "option '--name' does not apply to check"},
        {{"list", "--publish"}, "option '--publish' does not apply to list"},
        {{"show"}, "show: missing NAME"},
        {{"info", "extra"}, "info: unexpected argument 'extra'"},
        {{"list", "--top", "0"}, "invalid value '0' for --top: expected a whole number from 1 to 1000000000"},
        {{"list", "--top", "1000000001"},
         "invalid value '1000000001' for --top: expected a whole number from 1 to 1000000000"},
        {{"top", "--top", "1001"}, "invalid value '1001' for --top: expected a whole number from 1 to 1000"},
        {{"top", "--top", "5x"}, "invalid value '5x' for --top: expected a whole number from 1 to 1000"},
        {{"list", "--min-count", "40000"},
         "invalid value '40000' for --min-count: expected a whole number from -32768 to 32767"},
        {{"list", "--since", "05/01/1993"}, "invalid value '05/01/1993' for --since: expected a date YYYY-MM-DD"},
        {{"list", "--since", "1993-02-30"}, "invalid value '1993-02-30' for --since: expected a date YYYY-MM-DD"},
        {{"list", "--days", "0"}, "invalid value '0' for --days: expected a whole number from 1 to 3650000"},
        {{"list", "--sort", "size"}, "invalid value 'size' for --sort: expected count, name, date or stored"},
        {{"list", "--format", "html"}, "invalid value 'html' for --format: expected text, csv, tsv or json"},
        {{"top", "--format", "csv"},
         "invalid value 'csv' for --format: expected cp437, utf8, ansi, pipe, ctrl-a, pcboard, wildcat, html, "
         "markdown or json"},
        {{"top", "--name", std::string(48, 'N')},
         "board name '" + std::string(48, 'N') + "' is longer than 47 characters"},
        // é is one character of the code page: 46 of them and one more fit.
        {{"top", "--name", std::string(24, 'N') + "éééééééééééééééééééééééé"},
         "board name '" + std::string(24, 'N') + "éééééééééééééééééééééééé' is longer than 47 characters"},
        {{"--db", "x", "--node", "n", "info"}, "--db cannot be combined with --node or --totals"},
        {{"--db", "x", "--totals", "info"}, "--db cannot be combined with --node or --totals"},
        {{"top", "--publish"}, "--publish needs --output FILE"},
        {{"set", "A.ZIP"}, "set: missing COUNT"},
        {{"rename", "A.ZIP"}, "rename: missing NEW"},
        {{"import"}, "import: missing FILE"},
        {{"import", "a.csv", "b.csv"}, "import: unexpected argument 'b.csv'"},
        {{"set", "A.ZIP", "32768"}, "invalid count '32768': " + kCount},
        {{"set", "A.ZIP", "many"}, "invalid count 'many': " + kCount},
        {{"set", "A.ZIP", "4294967301"}, "invalid count '4294967301': " + kCount},
        {{"set", "A.ZIP", "+32768"}, "invalid count '+32768': " + kCount},
        {{"set", "A.ZIP", "-32768"}, "invalid count '-32768': " + kCount},
        {{"set", "A.ZIP", "+-1"}, "invalid count '+-1': " + kCount},
        {{"set", "A.ZIP", "+"}, "invalid count '+': " + kCount},
        {{"set", "A.ZIP", "--", "-"}, "invalid count '-': " + kCount},
        {{"set", "A.ZIP", "-1x"}, "invalid count '-1x': " + kCount},
        {{"info", "--backup"}, "option '--backup' does not apply to info"},
        {{"set", "A", "1", "--flag", "y"}, "option '--flag' does not apply to set"},
        {{"header", "--flag", "Y"}, "invalid value 'Y' for --flag: expected y or n"},
        {{"header", "--downloads", "4294967296"},
         "invalid value '4294967296' for --downloads: expected a whole number from 0 to 4294967295"},
        {{"header", "--cdrom", "-1"}, "invalid value '-1' for --cdrom: expected a whole number from 0 to 4294967295"},
        {{"header", "--start-date", "04/01/1993"},
         "invalid value '04/01/1993' for --start-date: expected a date YYYY-MM-DD"},
        {{"header", "--last-date", "1993-02-29"},
         "invalid value '1993-02-29' for --last-date: expected a date YYYY-MM-DD"},
        {{"header", "--flag", "y", "--format", "json"}, "--format cannot be combined with a change of the header"},
        {{"header", "--dry-run"}, "--dry-run, --backup and --no-backup need a change of the header"},
        {{"header", "--no-backup"}, "--dry-run, --backup and --no-backup need a change of the header"},
        {{"header", "--format", "html"}, "invalid value 'html' for --format: expected text, csv, tsv or json"},
        {{"remove", "A", "--format", "csv"}, "option '--format' does not apply to remove"},
        {{"list", "--no", "x"}, "option '--no' is ambiguous; possibilities: '--node' '--no-backup'"},
        {{"set", "A.ZIP", "1", "--date", "1993-13-01"},
         "invalid value '1993-13-01' for --date: expected a date YYYY-MM-DD"},
        {{"import", "a", "--format", "html"}, "invalid value 'html' for --format: expected csv, tsv or json"},
        {{"import", "a", "--encoding", "latin1"},
         "invalid value 'latin1' for --encoding: expected utf-8, utf-16 or cp1252"},
        {{"import", "a", "--delimiter", "|"}, "invalid value '|' for --delimiter: expected ',', ';' or tab"},
        {{"list", "--update"}, "option '--update' does not apply to list"},
        {{"list", "--encoding", "utf-8"}, "option '--encoding' does not apply to list"},
        {{"remove", "A.ZIP", "--merge"}, "option '--merge' does not apply to remove"},
        {{"list", "--dry-run"}, "option '--dry-run' does not apply to list"},
        {{"reset", "--add"}, "option '--add' does not apply to reset"},
        {{"set", "A.ZIP", "1", "--keep-names"}, "option '--keep-names' does not apply to set"},
        // count: the kind of its logs, and at least one of them
        {{"count", "--from", "synchronet"}, "count: missing LOG"},
        {{"count", "a.log"}, "count needs --from synchronet, mystic, enigma, wwiv, renegade or xmit"},
        {{"count", "--from", "pcboard", "a.log"},
         "invalid value 'pcboard' for --from: expected synchronet, mystic, enigma, wwiv, renegade or xmit"},
        {{"count", "--from", "Mystic", "a.log"},
         "invalid value 'Mystic' for --from: expected synchronet, mystic, enigma, wwiv, renegade or xmit"},
        {{"count", "--from", "xmit", "a", "--backup"}, "option '--backup' does not apply to count"},
        {{"list", "--from", "xmit"}, "option '--from' does not apply to list"},
        {{"count", "--f", "xmit", "a"}, "option '--f' is ambiguous; possibilities: '--format' '--flag' '--force' '--from'"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.argv);
        const std::string label = ::testing::PrintToString(c.argv);
        EXPECT_EQ(p.status, ArgsStatus::Bad) << label;
        // Compares the whole output, not a part of it, so a second message after the first would
        // fail the test too.
        EXPECT_EQ(p.err, "qxdb: " + c.message + "\n" + kTry) << label;
    }
    // The counterpart to the refused names of 48 characters: each é is two bytes in UTF-8 but one
    // in code page 437. Counted in UTF-8 bytes, this name would be too long.
    EXPECT_EQ(Parse({"top", "--name", std::string(23, 'N') + "éééééééééééééééééééééééé"}).status,
              ArgsStatus::Run);
}

TEST(DbArgs, WaitIsSecondsForEveryCommand) {
    // The default when --wait is not given.
    EXPECT_EQ(Parse({"list"}).command.wait_seconds, 60);
    for (const char* command : {"list", "set", "top", "import"}) {
        std::vector<std::string> argv{command, "--wait", "0"};
        // set and import need their arguments, or the parse would fail for a reason that has
        // nothing to do with --wait.
        if (std::string(command) == "set")
            argv.insert(argv.end(), {"A.ZIP", "1"});
        if (std::string(command) == "import")
            argv.push_back("x.csv");
        const Parsed p = Parse(argv);
        ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
        EXPECT_EQ(p.command.wait_seconds, 0) << command;
    }
    // The largest wait accepted, 365 days of 86400 seconds. It is given before the command's word,
    // which works as for the other options.
    EXPECT_EQ(Parse({"--wait=31536000", "remove", "A.ZIP"}).command.wait_seconds, 31536000);
    for (const char* bad : {"-1", "31536001", "1.5", "x", ""}) {
        // "-1" is taken as the value of --wait and then refused as out of range; it is not read as
        // an option of its own.
        const Parsed p = Parse({"info", "--wait", bad});
        EXPECT_EQ(p.status, ArgsStatus::Bad) << bad;
        EXPECT_EQ(p.err, "qxdb: invalid value '" + std::string(bad) +
                             "' for --wait: expected a whole number from 0 to 31536000\n" + kTry);
    }
}

// top's forms in the colour codes of board software.
TEST(DbArgs, TopsColourForms) {
    // The names as typed and the format each selects. The same five are the values
    // --template-codes takes.
    const struct {
        const char* name;
        Format format;
    } cases[] = {
        {"ansi", Format::Ansi}, {"pipe", Format::Pipe},       {"ctrl-a", Format::CtrlA},
        {"pcboard", Format::PcBoard}, {"wildcat", Format::Wildcat},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse({"top", "--format", c.name});
        ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
        // The name has to select its own format, since two names swapped in the parser would still
        // both be accepted.
        EXPECT_EQ(Asked<TopRequest>(p).format, c.format) << c.name;
        // A page form, not one of list's.
        EXPECT_EQ(Parse({"list", "--format", c.name}).status, ArgsStatus::Bad) << c.name;
    }
}

// top --template and what the template is read as.
TEST(DbArgs, TopsTemplate) {
    // "--template" is also the start of --template-encoding and --template-codes, but a name given
    // in full is taken as itself. The shorter "--templ" is ambiguous.
    Parsed p = Parse({"top", "--template", "t.tpl", "--name", "B"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    // Refers into p and is no longer to be used once p is assigned the next result below.
    const TemplateSpec& plain = Asked<TopRequest>(p).page_template;
    EXPECT_EQ(plain.file, "t.tpl");
    // The defaults of a template: code page 437 text, with its colours in ANSI codes.
    EXPECT_FALSE(plain.utf8);
    EXPECT_EQ(plain.codes, Format::Ansi);
    // An empty file name means that no template was asked for.
    EXPECT_TRUE(Asked<TopRequest>(Parse({"top"})).page_template.file.empty());

    // The two options that describe the template come before --template itself. Whether they have
    // one to describe can therefore be judged only after the whole line is read.
    p = Parse({"top", "--template-codes=pcboard", "--template-enc", "utf-8", "--template", "t.tpl"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_TRUE(Asked<TopRequest>(p).page_template.utf8);
    EXPECT_EQ(Asked<TopRequest>(p).page_template.codes, Format::PcBoard);
    // "utf8" is accepted beside "utf-8". Given twice, the encoding is the last one, so the
    // template ends up as code page 437.
    p = Parse({"top", "--template", "t", "--template-encoding", "utf8", "--template-encoding", "cp437"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_FALSE(Asked<TopRequest>(p).page_template.utf8);
    for (const char* codes : {"ansi", "pipe", "ctrl-a", "pcboard", "wildcat"})
        EXPECT_EQ(Parse({"top", "--template", "t", "--template-codes", codes}).status, ArgsStatus::Run) << codes;

    // Bad values, options that need --template, and --template beside --format, which is refused
    // even when the format is one of the colour forms.
    const struct {
        std::vector<std::string> argv;
        std::string message;
    } cases[] = {
        {{"top", "--template", "t", "--template-encoding", "latin1"},
         "invalid value 'latin1' for --template-encoding: expected cp437 or utf-8"},
        {{"top", "--template", "t", "--template-codes", "avatar"},
         "invalid value 'avatar' for --template-codes: expected ansi, pipe, ctrl-a, pcboard or wildcat"},
        {{"top", "--template-codes", "pipe"}, "--template-codes needs --template FILE"},
        {{"top", "--template-encoding", "utf-8"}, "--template-encoding needs --template FILE"},
        {{"top", "--template", "t", "--format", "ansi"}, "--template cannot be combined with --format"},
        {{"list", "--template", "t"}, "option '--template' does not apply to list"},
        {{"top", "--templ", "t"},
         "option '--templ' is ambiguous; possibilities: '--template' '--template-encoding' '--template-codes'"},
    };
    for (const auto& c : cases) {
        const Parsed bad = Parse(c.argv);
        const std::string label = ::testing::PrintToString(c.argv);
        EXPECT_EQ(bad.status, ArgsStatus::Bad) << label;
        // The same full comparison as in UsageErrors, with the program's name in front and the
        // hint as the second line.
        EXPECT_EQ(bad.err, "qxdb: " + c.message + "\n" + kTry) << label;
    }
}

// count takes the kind of its logs by name, any number of logs (files,
// directories, patterns, as given) and --dry-run.
TEST(DbArgs, CountTakesTheKindAndTheLogs) {
    const struct {
        const char* name;
        LogKind kind;
    } kinds[] = {
        {"synchronet", LogKind::Synchronet}, {"mystic", LogKind::Mystic}, {"enigma", LogKind::Enigma},
        {"wwiv", LogKind::Wwiv},             {"renegade", LogKind::Renegade}, {"xmit", LogKind::Xmit},
    };
    for (const auto& k : kinds) {
        // "-" is kept as a log and not taken for an option, and --db before the word still
        // applies.
        const Parsed p = Parse({"--db", "x.dbs", "count", std::string("--from=") + k.name, "logs", "logs/*.LOG", "-"});
        ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
        const CountRequest& count = Asked<CountRequest>(p);
        EXPECT_EQ(count.from, k.kind) << k.name;
        EXPECT_EQ(count.logs, (std::vector<std::string>{"logs", "logs/*.LOG", "-"}));
        EXPECT_FALSE(count.dry_run);
    }
    // "--fr" is enough for --from, whereas "--f" would also fit --format, --flag and --force.
    const Parsed p = Parse({"count", "--dry", "--fr", "mystic", "--wait", "0", "node1.log"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_TRUE(Asked<CountRequest>(p).dry_run);
    EXPECT_EQ(p.command.wait_seconds, 0);
}
