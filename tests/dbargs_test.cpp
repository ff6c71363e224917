#include "dbargs.h"

#include <sstream>
#include <variant>

#include <gtest/gtest.h>

using namespace qx;

namespace {

struct Parsed {
    ArgsStatus status;
    DbCommand command;
    std::string err;
};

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
    return std::get<R>(p.command.request);
}

const std::string kTry = "Try 'qxdb --help' for more information.\n";

}  // namespace

TEST(DbArgs, OptionsInGnuStyle) {
    // Before or after the command, with '=' or as the next argument, and any
    // unambiguous start of a name.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"--db", "x.dbs", "list", "--top", "5", "--sort=name", "--reverse"},
             {"list", "--db=x.dbs", "--sort", "name", "--rev", "--top=5"},
             {"--so=name", "list", "--re", "--db", "x.dbs", "--top", "5"},
         }) {
        const Parsed p = Parse(argv);
        ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.command.command, Command::List);
        EXPECT_EQ(p.command.source.db, "x.dbs");
        const ListRequest& list = Asked<ListRequest>(p);
        EXPECT_EQ(list.top, 5u);
        EXPECT_EQ(list.order.key, SortKey::Name);
        EXPECT_TRUE(list.order.reverse);
        EXPECT_EQ(list.format, Format::Text);
    }

    Parsed p = Parse({"show", "--", "--odd--", "A.ZIP", "-"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(Asked<ShowRequest>(p).names, (std::vector<std::string>{"--odd--", "A.ZIP", "-"}));

    p = Parse({"top", "--name", "Café Board", "--top", "1000", "--min-count=-3", "--since", "1993-05-01",
               "--days", "7", "--exclude", "a", "--exclude=b", "--output", "x.html", "--publish"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    const TopRequest& top = Asked<TopRequest>(p);
    EXPECT_EQ(top.format, Format::Utf8);  // top's own default
    EXPECT_EQ(top.board, "Caf\x82 Board");
    EXPECT_EQ(top.top, 1000u);
    EXPECT_EQ(top.filter.min_count, -3);
    ASSERT_TRUE(top.filter.since);
    EXPECT_EQ(top.filter.since->day, 1);
    EXPECT_EQ(top.filter.days, 7);
    EXPECT_EQ(top.filter.exclude, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(top.output, "x.html");
    EXPECT_TRUE(top.publish);

    p = Parse({"--node", "n2", "--totals", "info", "--format", "json"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(p.command.source.node, "n2");
    EXPECT_TRUE(p.command.source.totals);
    EXPECT_EQ(Asked<InfoRequest>(p).format, Format::Json);

    p = Parse({"set", "--dry", "A.ZIP", "32767", "--ad", "--date=1993-05-01"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    EXPECT_EQ(p.command.command, Command::Set);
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
    EXPECT_FALSE(Asked<ImportRequest>(Parse({"import", "x.csv"})).format);

    // What import takes of a spreadsheet's file; without them, what the file
    // tells.
    p = Parse({"import", "--enc", "cp1252", "--delimiter=;", "--up", "x.csv"});
    ASSERT_EQ(p.status, ArgsStatus::Run) << p.err;
    const ImportRequest& import = Asked<ImportRequest>(p);
    EXPECT_EQ(import.encoding, Encoding::Cp1252);
    EXPECT_EQ(import.delimiter, ';');
    EXPECT_TRUE(import.update);
    const ImportRequest plain = Asked<ImportRequest>(Parse({"import", "x.csv"}));
    EXPECT_FALSE(plain.encoding);
    EXPECT_EQ(plain.delimiter, 0);
    EXPECT_FALSE(plain.update);
    for (const auto& [value, encoding] : {std::pair{"utf-8", Encoding::Utf8}, {"utf-16", Encoding::Utf16}})
        EXPECT_EQ(Asked<ImportRequest>(Parse({"import", "x.csv", "--encoding", value})).encoding, encoding);
    for (const auto& [value, delimiter] : {std::pair{",", ','}, {"tab", '\t'}, {"\t", '\t'}})
        EXPECT_EQ(Asked<ImportRequest>(Parse({"import", "x.csv", "--delimiter", value})).delimiter, delimiter);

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
        EXPECT_EQ(Parse(argv).status, ArgsStatus::Bad) << ::testing::PrintToString(argv);
    }
    EXPECT_EQ(Asked<ListRequest>(Parse({"list", "--top", "1000000000"})).top, 1000000000u);
    EXPECT_EQ(Asked<ListRequest>(Parse({"list", "--min-count", "-32768"})).filter.min_count, -32768);
    EXPECT_EQ(Asked<ListRequest>(Parse({"list", "--days", "3650000"})).filter.days, 3650000);
    EXPECT_EQ(Asked<SetRequest>(Parse({"set", "A.ZIP", "0"})).count, 0);
}

TEST(DbArgs, HelpAndVersionWinWhereverTheyStand) {
    EXPECT_EQ(Parse({"--help"}).status, ArgsStatus::Help);
    EXPECT_EQ(Parse({"list", "--top", "5", "--he"}).status, ArgsStatus::Help);
    EXPECT_EQ(Parse({"nonsense", "--help"}).status, ArgsStatus::Help);
    EXPECT_EQ(Parse({"--version", "info"}).status, ArgsStatus::Version);
    // An error before them is told first, as getopt does.
    EXPECT_EQ(Parse({"--bogus", "--help"}).status, ArgsStatus::Bad);
}

TEST(DbArgs, UsageErrors) {
    const struct {
        std::vector<std::string> argv;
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
         "invalid value 'csv' for --format: expected cp437, utf8, ansi, html, markdown or json"},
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
        {{"set", "A.ZIP", "32768"}, "invalid count '32768': expected a whole number from 0 to 32767"},
        {{"set", "A.ZIP", "many"}, "invalid count 'many': expected a whole number from 0 to 32767"},
        {{"set", "A.ZIP", "4294967301"}, "invalid count '4294967301': expected a whole number from 0 to 32767"},
        {{"set", "A.ZIP", "1", "--date", "1993-13-01"},
         "invalid value '1993-13-01' for --date: expected a date YYYY-MM-DD"},
        {{"import", "a", "--format", "tsv"}, "invalid value 'tsv' for --format: expected csv or json"},
        {{"import", "a", "--encoding", "latin1"},
         "invalid value 'latin1' for --encoding: expected utf-8, utf-16 or cp1252"},
        {{"import", "a", "--delimiter", "|"}, "invalid value '|' for --delimiter: expected ',', ';' or tab"},
        {{"list", "--update"}, "option '--update' does not apply to list"},
        {{"list", "--encoding", "utf-8"}, "option '--encoding' does not apply to list"},
        {{"remove", "A.ZIP", "--merge"}, "option '--merge' does not apply to remove"},
        {{"list", "--dry-run"}, "option '--dry-run' does not apply to list"},
        {{"reset", "--add"}, "option '--add' does not apply to reset"},
        {{"set", "A.ZIP", "1", "--keep-names"}, "option '--keep-names' does not apply to set"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.argv);
        const std::string label = ::testing::PrintToString(c.argv);
        EXPECT_EQ(p.status, ArgsStatus::Bad) << label;
        EXPECT_EQ(p.err, "qxdb: " + c.message + "\n" + kTry) << label;
    }
    EXPECT_EQ(Parse({"top", "--name", std::string(23, 'N') + "éééééééééééééééééééééééé"}).status,
              ArgsStatus::Run);
}
