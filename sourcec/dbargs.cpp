/*
 * Turns qxdb's arguments into a DbCommand, or into a message on err and the status Bad. Two tables
 * drive the work: one holds the argument counts of the commands, the other tells which options
 * take a value and which commands they apply to. ParseDbArgs first splits the arguments into words
 * and options without judging the values, since an option may stand before the command that
 * decides its meaning. Then it finds the command, has Apply read the values into Options, and has
 * MakeRequest check the combinations and build the request. The failing step tells the message,
 * and ParseDbArgs adds the pointer to --help.
 */
#include "dbargs.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "complain.h"
#include "cp437.h"
#include "dates.h"
#include "dbrules.h"
#include "numbers.h"

namespace qx {

namespace {

// Compared with the name's length after conversion to code page 437; the message in Apply spells
// the number out and has to change with it.
constexpr std::size_t kMaxBoard = 47;  // as for qxranks

// The bounds of the numbers the options take.
constexpr std::int64_t kMaxPageTop = 1000;        // top --top: the entries of a page
// Still fits a 32-bit std::size_t, so the cast in Apply loses nothing.
constexpr std::int64_t kMaxListTop = 1000000000;  // list --top
constexpr std::int64_t kMaxDays = 3650000;        // --days: ten thousand years

// The counts are of the words after the command. The names need an entry for each required
// argument, since the number of arguments given is the index of the one reported missing: "rename
// A" has one argument, so names[1], NEW, is told.
struct CommandRule {
    Command command;
    const char* name;
    std::size_t min_args;  // each named in `names`, in order
    std::size_t max_args;
    const char* names[2];
};

// No upper limit: a count of operands can never exceed it, so the check for unexpected arguments
// never fires.
constexpr std::size_t kMany = SIZE_MAX;

const CommandRule kCommands[] = {
    {Command::Info, "info", 0, 0, {}},
    {Command::List, "list", 0, 0, {}},
    {Command::Show, "show", 1, kMany, {"NAME"}},
    {Command::Check, "check", 0, 0, {}},
    {Command::Top, "top", 0, 0, {}},
    {Command::Remove, "remove", 1, kMany, {"NAME"}},
    {Command::Rename, "rename", 2, 2, {"OLD", "NEW"}},
    {Command::Set, "set", 2, 2, {"NAME", "COUNT"}},
    {Command::Reset, "reset", 0, 0, {}},
    {Command::Repair, "repair", 0, 0, {}},
    {Command::Import, "import", 1, 1, {"FILE"}},
};

// A command's place in a mask of commands. The enumerator's value is the shift, so Command must
// stay below as many values as unsigned has bits.
unsigned Bit(Command command) {
    return 1u << static_cast<unsigned>(command);
}

// Has the bit of any command, including one added to Command later.
const unsigned kAll = ~0u;
// Bit is not constexpr, so these masks may be computed at program start, in the order they are
// defined. They have to stay above kOptions, which copies their values.
const unsigned kFiltered = Bit(Command::List) | Bit(Command::Top);
const unsigned kEdits = Bit(Command::Remove) | Bit(Command::Rename) | Bit(Command::Set) |
                        Bit(Command::Reset) | Bit(Command::Repair) | Bit(Command::Import);
// Import is in this mask and in kEdits: its --format names the format of the file read, not of a
// report.
const unsigned kFormatted = Bit(Command::Info) | Bit(Command::List) | Bit(Command::Show) |
                            Bit(Command::Check) | Bit(Command::Top) | Bit(Command::Import);

enum class Opt {
    Db, Node, Totals, Format, Sort, Reverse, Top, MinCount, Since, Days, Exclude, Name, Output,
    Publish, DryRun, Merge, Add, Date, KeepNames, Help, Version,
    Encoding, Delimiter, Update,
};

// When value is true the option must have one, after "=" or as the next argument; when false, one
// given with "=" is refused.
struct OptionRule {
    Opt opt;
    const char* name;
    bool value;
    unsigned commands;  // the commands it applies to
};

// The order of the rows does not change which option is found, only the order in which an
// ambiguous start lists its possibilities.
const OptionRule kOptions[] = {
    {Opt::Db, "db", true, kAll},
    {Opt::Node, "node", true, kAll},
    {Opt::Totals, "totals", false, kAll},
    {Opt::Format, "format", true, kFormatted},
    {Opt::Sort, "sort", true, Bit(Command::List)},
    {Opt::Reverse, "reverse", false, Bit(Command::List)},
    {Opt::Top, "top", true, kFiltered},
    {Opt::MinCount, "min-count", true, kFiltered},
    {Opt::Since, "since", true, kFiltered},
    {Opt::Days, "days", true, kFiltered},
    {Opt::Exclude, "exclude", true, kFiltered},
    {Opt::Name, "name", true, Bit(Command::Top)},
    {Opt::Output, "output", true, Bit(Command::Top)},
    {Opt::Publish, "publish", false, Bit(Command::Top)},
    {Opt::DryRun, "dry-run", false, kEdits},
    {Opt::Merge, "merge", false, Bit(Command::Rename)},
    {Opt::Add, "add", false, Bit(Command::Set)},
    {Opt::Date, "date", true, Bit(Command::Set)},
    {Opt::KeepNames, "keep-names", false, Bit(Command::Reset)},
    {Opt::Encoding, "encoding", true, Bit(Command::Import)},
    {Opt::Delimiter, "delimiter", true, Bit(Command::Import)},
    {Opt::Update, "update", false, Bit(Command::Import)},
    {Opt::Help, "help", false, kAll},
    {Opt::Version, "version", false, kAll},
};

// An option as met on the command line, its value not yet checked. The rule points into kOptions,
// which lives as long as the program.
struct Given {
    const OptionRule* rule;
    std::string value;
};

std::ostream& Usage(std::ostream& err) {
    return err << "Try 'qxdb --help' for more information.\n";
}

// An option's name as typed: --name.
std::string Dashed(std::string_view name) {
    return "--" + std::string(name);
}

// The option a long name stands for: itself, or the one option it is the
// start of. Nothing, with the message told, when it is neither.
const OptionRule* FindOption(std::string_view name, std::ostream& err) {
    // An exact name wins at once, even if it also starts a longer one. Otherwise the names that
    // begin with the text are counted, over the options of all commands: "to" starts top and
    // totals and is ambiguous, while "tot" gives totals. So "list --da" fails between days and
    // date, although date applies only to set.
    const OptionRule* found = nullptr;
    int starts = 0;
    for (const OptionRule& rule : kOptions) {
        if (name == rule.name)
            return &rule;
        // An empty name, as in "--=x", is the start of every option and so ends up ambiguous.
        if (std::string_view(rule.name).starts_with(name)) {
            found = &rule;
            starts++;
        }
    }
    if (starts == 1)
        return found;
    if (starts == 0) {
        Complain(err) << "unrecognized option '" << Dashed(name) << "'\n";
    } else {
        Complain(err) << "option '" << Dashed(name) << "' is ambiguous; possibilities:";
        for (const OptionRule& rule : kOptions) {
            if (std::string_view(rule.name).starts_with(name))
                err << " '" << Dashed(rule.name) << "'";
        }
        err << "\n";
    }
    return nullptr;
}

// The result is always false, so that a parser can tell the message and fail in one return
// statement. For --sort with the value size it reads: invalid value 'size' for --sort: expected
// count, name, date or stored.
bool Bad(std::ostream& err, const std::string& value, const char* option, const std::string& expected) {
    Complain(err) << "invalid value '" << value << "' for " << Dashed(option) << ": expected "
                  << expected << "\n";
    return false;
}

// Every option's value once it is read, for the command's request to take
// what applies to it.
struct Options {
    Source source;
    // Left empty when --format is absent, because the default depends on the command: MakeRequest
    // takes utf8 for top and text for the reports, and hands import the empty value as it is.
    std::optional<Format> format;
    Order order;
    std::optional<std::size_t> top;
    FilterSpec filter;
    std::string board;  // code page 437
    std::string output;
    bool publish = false;
    bool dry_run = false;
    bool merge = false;
    bool add = false;
    bool keep_names = false;
    std::optional<CivilDate> date;
    std::optional<Encoding> encoding;
    // 0 when --delimiter was not given; ParseDelimiter never stores 0.
    char delimiter = 0;
    bool update = false;
};

bool ParseFormat(const std::string& value, Command command, Options& opts, std::ostream& err) {
    static const struct {
        const char* name;
        Format format;
    } kFormats[] = {
        {"text", Format::Text},   {"csv", Format::Csv},   {"tsv", Format::Tsv},
        {"json", Format::Json},   {"cp437", Format::Cp437}, {"utf8", Format::Utf8},
        {"ansi", Format::Ansi},   {"html", Format::Html}, {"markdown", Format::Markdown},
    };
    // The comparisons go by the order of the enumerators in Format, so a value added or moved
    // there can change what a command accepts.
    auto allowed = [&](Format format) {
        switch (command) {
        case Command::Top:
            return format == Format::Json || format >= Format::Cp437;
        case Command::Import:
            return format == Format::Csv || format == Format::Json;
        default:
            return format <= Format::Json;
        }
    };
    // A known format that the command does not take fails just like an unknown word: "top --format
    // csv" gets the list of formats top can write.
    for (const auto& entry : kFormats) {
        if (value == entry.name && allowed(entry.format)) {
            opts.format = entry.format;
            return true;
        }
    }
    switch (command) {
    case Command::Top:
        return Bad(err, value, "format", "cp437, utf8, ansi, html, markdown or json");
    case Command::Import:
        return Bad(err, value, "format", "csv or json");
    default:
        return Bad(err, value, "format", "text, csv, tsv or json");
    }
}

bool ParseSort(const std::string& value, Options& opts, std::ostream& err) {
    static const struct {
        const char* name;
        SortKey key;
    } kKeys[] = {
        {"count", SortKey::Count}, {"name", SortKey::Name}, {"date", SortKey::Date}, {"stored", SortKey::Stored},
    };
    for (const auto& entry : kKeys) {
        if (value == entry.name) {
            opts.order.key = entry.key;
            return true;
        }
    }
    return Bad(err, value, "sort", "count, name, date or stored");
}

bool ParseEncoding(const std::string& value, Options& opts, std::ostream& err) {
    static const struct {
        const char* name;
        Encoding encoding;
    } kEncodings[] = {{"utf-8", Encoding::Utf8}, {"utf-16", Encoding::Utf16}, {"cp1252", Encoding::Cp1252}};
    for (const auto& entry : kEncodings) {
        if (value == entry.name) {
            opts.encoding = entry.encoding;
            return true;
        }
    }
    return Bad(err, value, "encoding", "utf-8, utf-16 or cp1252");
}

bool ParseDelimiter(const std::string& value, Options& opts, std::ostream& err) {
    // A real tab character is accepted as well as the word tab, which is easier to type in a
    // shell.
    if (value == "," || value == ";" || (value.size() == 1 && value[0] == '\t'))
        opts.delimiter = value[0];
    else if (value == "tab")
        opts.delimiter = '\t';
    else
        return Bad(err, value, "delimiter", "',', ';' or tab");
    return true;
}

// A number option's value in [lo, hi]; false after the message naming the
// bounds.
bool Whole(const std::string& value, const char* option, std::int64_t lo, std::int64_t hi, std::int64_t& n,
           std::ostream& err) {
    // The bounds are inclusive and also make the message, so the limit that is checked and the
    // limit that is told cannot differ. On failure n keeps its old value.
    const std::optional<std::int64_t> parsed = ParseWhole(value, lo, hi);
    if (!parsed)
        return Bad(err, value, option, WholeRange(lo, hi));
    n = *parsed;
    return true;
}

// Takes the value of one option given for the command.
bool Apply(const Given& given, Command command, Options& opts, std::ostream& err) {
    // An option given twice takes its last value, as each one overwrites its field; only --exclude
    // collects its values, in the order given. Flags can be set but not cleared.
    const std::string& value = given.value;
    std::int64_t n = 0;
    switch (given.rule->opt) {
    case Opt::Db:
        opts.source.db = value;
        break;
    case Opt::Node:
        opts.source.node = value;
        break;
    case Opt::Totals:
        opts.source.totals = true;
        break;
    case Opt::Format:
        return ParseFormat(value, command, opts, err);
    case Opt::Sort:
        return ParseSort(value, opts, err);
    case Opt::Reverse:
        opts.order.reverse = true;
        break;
    case Opt::Top:
        // The same option has two limits: a page of top holds at most 1000 entries, while list may
        // ask for up to 1000000000. That is why the command has to be known before the values are
        // read.
        if (!Whole(value, "top", 1, command == Command::Top ? kMaxPageTop : kMaxListTop, n, err))
            return false;
        opts.top = static_cast<std::size_t>(n);
        break;
    case Opt::MinCount:
        // The lower bound is negative, so "--min-count -5" is valid. ParseDbArgs takes the
        // argument after such an option as its value, even with a leading dash.
        if (!Whole(value, "min-count", -32768, 32767, n, err))
            return false;
        opts.filter.min_count = static_cast<int>(n);
        break;
    case Opt::Since:
        opts.filter.since = ParseIsoDate(value);
        if (!opts.filter.since)
            return Bad(err, value, "since", "a date YYYY-MM-DD");
        break;
    case Opt::Days:
        if (!Whole(value, "days", 1, kMaxDays, n, err))
            return false;
        opts.filter.days = n;
        break;
    case Opt::Exclude:
        opts.filter.exclude.push_back(value);
        break;
    case Opt::Name:
        // Converted before it is measured, so that the limit counts the bytes of the page's own
        // character set: an accented letter can take two bytes in UTF-8 but one in code page 437.
        opts.board = Utf8ToCp437(value);
        if (opts.board.size() > kMaxBoard) {
            Complain(err) << "board name '" << value << "' is longer than 47 characters\n";
            return false;
        }
        break;
    case Opt::Output:
        opts.output = value;
        break;
    case Opt::Publish:
        opts.publish = true;
        break;
    case Opt::DryRun:
        opts.dry_run = true;
        break;
    case Opt::Merge:
        opts.merge = true;
        break;
    case Opt::Add:
        opts.add = true;
        break;
    case Opt::Date:
        opts.date = ParseIsoDate(value);
        if (!opts.date)
            return Bad(err, value, "date", "a date YYYY-MM-DD");
        break;
    case Opt::KeepNames:
        opts.keep_names = true;
        break;
    // ParseDbArgs returns on these two before it stores them, so they do not reach this switch
    // from there.
    case Opt::Help:
    case Opt::Version:
        break;
    case Opt::Encoding:
        return ParseEncoding(value, opts, err);
    case Opt::Delimiter:
        return ParseDelimiter(value, opts, err);
    case Opt::Update:
        opts.update = true;
        break;
    }
    return true;
}

// The command's request from its arguments and the options, once every
// option is taken; false after the message when they do not go together.
bool MakeRequest(Command command, const std::vector<std::string>& operands, const Options& opts,
                 DbCommand& out, std::ostream& err) {
    // A value counts as given only when it is not empty, so "--db=" together with --node passes
    // this test and is treated as no --db at all.
    if (!opts.source.db.empty() && (!opts.source.node.empty() || opts.source.totals)) {
        Complain(err) << "--db cannot be combined with --node or --totals\n";
        return false;
    }
    if (opts.publish && opts.output.empty()) {
        Complain(err) << "--publish needs --output FILE\n";
        return false;
    }
    // The target is filled from here on, and the count of set can still fail below. After false
    // its contents are not a complete request.
    out.command = command;
    out.source = opts.source;
    const Format format = opts.format.value_or(Format::Text);
    switch (command) {
    case Command::Info:
        out.request = InfoRequest{format};
        break;
    case Command::List:
        out.request = ListRequest{format, opts.order, opts.top, opts.filter};
        break;
    case Command::Show:
        out.request = ShowRequest{format, operands};
        break;
    case Command::Check:
        out.request = CheckRequest{format};
        break;
    case Command::Top:
        out.request = TopRequest{opts.format.value_or(Format::Utf8), opts.top.value_or(kTopSize), opts.filter,
                                 opts.board, opts.output, opts.publish};
        break;
    case Command::Remove:
        out.request = RemoveRequest{operands, opts.dry_run};
        break;
    case Command::Rename:
        // Both operands exist: ParseDbArgs has checked the number of arguments against kCommands
        // before the call. The same holds for operands[0] and operands[1] in set and operands[0]
        // in import.
        out.request = RenameRequest{operands[0], operands[1], opts.merge, opts.dry_run};
        break;
    case Command::Set: {
        // The count is an operand and not an option's value, so its range is checked here and not
        // in Apply. A count typed as -5 gets this far only after "--"; without it the dash makes
        // it an unrecognized option.
        const std::optional<std::int64_t> count = ParseWhole(operands[1], kMinCount, kMaxCount);
        if (!count) {
            Complain(err) << "invalid count '" << operands[1] << "': expected "
                          << WholeRange(kMinCount, kMaxCount) << "\n";
            return false;
        }
        out.request = SetRequest{operands[0], static_cast<int>(*count), opts.date, opts.add, opts.dry_run};
        break;
    }
    case Command::Reset:
        out.request = ResetRequest{opts.keep_names, opts.dry_run};
        break;
    case Command::Repair:
        out.request = RepairRequest{opts.dry_run};
        break;
    case Command::Import:
        out.request =
            ImportRequest{operands[0], opts.format, opts.dry_run, opts.encoding, opts.delimiter, opts.update};
        break;
    }
    return true;
}

}  // namespace

// Looks the word up in kCommands, the table ParseDbArgs matches against, so both agree on the
// spelling. A value with no row gives an empty string, not null.
const char* CommandName(Command command) {
    for (const CommandRule& rule : kCommands) {
        if (rule.command == command)
            return rule.name;
    }
    return "";
}

ArgsStatus ParseDbArgs(const std::vector<std::string>& argv, DbCommand& out, std::ostream& err) {
    // First the words and the options, as they stand.
    std::vector<std::string> words;
    // Kept in the order typed, which Apply relies on to let the last of a repeated option win.
    std::vector<Given> given;
    bool options = true;
    for (std::size_t i = 0; i < argv.size(); i++) {
        const std::string& arg = argv[i];
        // A lone "-" is an ordinary word, as is anything after "--", even if it begins with
        // dashes; that is how a file name with a leading dash can be given.
        if (!options || arg == "-" || !arg.starts_with('-')) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        // There are no short options, so a single dash with text after it is refused whole.
        if (!arg.starts_with("--")) {
            Complain(err) << "unrecognized option '" << arg << "'\n";
            Usage(err);
            return ArgsStatus::Bad;
        }
        const std::size_t eq = arg.find('=');
        // The first cut drops "=" and the value, the second the two dashes: "--db=a=b" leaves db
        // here and a=b as the value. Without "=" the first cut keeps the whole argument.
        const std::string_view name = std::string_view(arg).substr(0, eq).substr(2);
        const OptionRule* rule = FindOption(name, err);
        if (rule == nullptr) {
            Usage(err);
            return ArgsStatus::Bad;
        }
        // Answered at once, so a missing command or a mistake further on does not get in the way
        // of the help; a mistake before it is still reported first.
        if (rule->opt == Opt::Help)
            return ArgsStatus::Help;
        if (rule->opt == Opt::Version)
            return ArgsStatus::Version;
        Given one{rule, ""};
        if (eq != std::string::npos) {
            if (!rule->value) {
                Complain(err) << "option '" << Dashed(rule->name) << "' doesn't allow an argument\n";
                Usage(err);
                return ArgsStatus::Bad;
            }
            one.value = arg.substr(eq + 1);
        } else if (rule->value) {
            if (i + 1 == argv.size()) {
                Complain(err) << "option '" << Dashed(rule->name) << "' requires an argument\n";
                Usage(err);
                return ArgsStatus::Bad;
            }
            // The next argument is taken whatever it looks like, and the index moves past it so
            // that it is not read again as a word or an option.
            one.value = argv[++i];
        }
        given.push_back(one);
    }

    // Then the command, its arguments and the options that apply to it.
    if (words.empty()) {
        Complain(err) << "no command given\n";
        Usage(err);
        return ArgsStatus::Bad;
    }
    const CommandRule* command = nullptr;
    for (const CommandRule& rule : kCommands) {
        // A command must be typed in full; unlike options, a start of its name is not enough.
        if (words[0] == rule.name)
            command = &rule;
    }
    if (command == nullptr) {
        Complain(err) << "unknown command '" << words[0] << "'\n";
        Usage(err);
        return ArgsStatus::Bad;
    }
    const std::vector<std::string> operands(words.begin() + 1, words.end());
    if (operands.size() < command->min_args) {
        Complain(err) << command->name << ": missing " << command->names[operands.size()] << "\n";
        Usage(err);
        return ArgsStatus::Bad;
    }
    if (operands.size() > command->max_args) {
        Complain(err) << command->name << ": unexpected argument '" << operands[command->max_args] << "'\n";
        Usage(err);
        return ArgsStatus::Bad;
    }
    Options opts;
    for (const Given& one : given) {
        // Checked before the value is read, so a misplaced option is reported as such and not for
        // a bad value.
        if (!(one.rule->commands & Bit(command->command))) {
            Complain(err) << "option '" << Dashed(one.rule->name) << "' does not apply to "
                          << command->name << "\n";
            Usage(err);
            return ArgsStatus::Bad;
        }
        if (!Apply(one, command->command, opts, err)) {
            Usage(err);
            return ArgsStatus::Bad;
        }
    }
    // Runs last because the combinations, such as --publish with --output, can be judged only when
    // all options are in.
    if (!MakeRequest(command->command, operands, opts, out, err)) {
        Usage(err);
        return ArgsStatus::Bad;
    }
    return ArgsStatus::Run;
}

}  // namespace qx
