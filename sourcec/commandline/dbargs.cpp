#include "dbargs.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "complain.h"
#include "cp437.h"
#include "dates.h"
#include "dbrules.h"
#include "numbers.h"

namespace qx {

namespace {

constexpr std::size_t kMaxBoard = 47;  // as for qxranks

// The bounds of the numbers the options take.
constexpr std::int64_t kMaxPageTop = 1000;        // top --top: the entries of a page
constexpr std::int64_t kMaxListTop = 1000000000;  // list --top
constexpr std::int64_t kMaxDays = 3650000;        // --days: ten thousand years
constexpr std::int64_t kMaxKeep = 100000;         // snapshot --keep-*: snapshots of each kind
constexpr std::int64_t kMaxWait = 31536000;       // --wait: a year of seconds

struct CommandRule {
    Command command;
    const char* name;
    std::size_t min_args;  // each named in `names`, in order
    std::size_t max_args;
    const char* names[2];
};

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
    {Command::Header, "header", 0, 0, {}},
    // the history of a database
    {Command::Snapshot, "snapshot", 0, 0, {}},
    {Command::History, "history", 0, 0, {}},
    {Command::Diff, "diff", 1, 2, {"OLD", "NEW"}},
    {Command::Report, "report", 0, 0, {}},
};

unsigned Bit(Command command) {
    return 1u << static_cast<unsigned>(command);
}

const unsigned kAll = ~0u;
const unsigned kFiltered = Bit(Command::List) | Bit(Command::Top);
const unsigned kEdits = Bit(Command::Remove) | Bit(Command::Rename) | Bit(Command::Set) |
                        Bit(Command::Reset) | Bit(Command::Repair) | Bit(Command::Import) |
                        Bit(Command::Header);
const unsigned kFormatted = Bit(Command::Info) | Bit(Command::List) | Bit(Command::Show) |
                            Bit(Command::Check) | Bit(Command::Top) | Bit(Command::Import) |
                            Bit(Command::Header) | Bit(Command::History) | Bit(Command::Diff);
// The edits that take --backup and --no-backup.
const unsigned kBackedUp = kEdits;
// The commands that make a page, and those that read or write snapshots.
const unsigned kPages = Bit(Command::Top) | Bit(Command::Report);
const unsigned kHistory = Bit(Command::Snapshot) | Bit(Command::History) | Bit(Command::Diff) |
                          Bit(Command::Top) | Bit(Command::Report);

enum class Opt {
    Db, Node, Totals, Format, Sort, Reverse, Top, MinCount, Since, Days, Exclude, Name, Output,
    Publish, DryRun, Merge, Add, Date, KeepNames, Help, Version,
    Create, Backup, NoBackup, StartDate, LastDate, Downloads, Cdrom, Flag,
    Dir, KeepDaily, KeepWeekly, KeepMonthly, Period, Movement,  // the history of a database
    Wait,
    Template, TemplateEncoding, TemplateCodes,
    Encoding, Delimiter, Update,
};

struct OptionRule {
    Opt opt;
    const char* name;
    bool value;
    unsigned commands;  // the commands it applies to
};

const OptionRule kOptions[] = {
    {Opt::Db, "db", true, kAll},
    {Opt::Node, "node", true, kAll},
    {Opt::Totals, "totals", false, kAll},
    {Opt::Format, "format", true, kFormatted},
    {Opt::Sort, "sort", true, Bit(Command::List)},
    {Opt::Reverse, "reverse", false, Bit(Command::List)},
    {Opt::Top, "top", true, kFiltered | Bit(Command::Report)},
    {Opt::MinCount, "min-count", true, kFiltered},
    {Opt::Since, "since", true, kFiltered},
    {Opt::Days, "days", true, kFiltered},
    {Opt::Exclude, "exclude", true, kFiltered},
    {Opt::Name, "name", true, kPages},
    {Opt::Output, "output", true, kPages},
    {Opt::Publish, "publish", false, Bit(Command::Top)},
    {Opt::DryRun, "dry-run", false, kEdits | Bit(Command::Snapshot)},
    {Opt::Merge, "merge", false, Bit(Command::Rename)},
    {Opt::Add, "add", false, Bit(Command::Set)},
    {Opt::Date, "date", true, Bit(Command::Set)},
    {Opt::KeepNames, "keep-names", false, Bit(Command::Reset)},
    {Opt::Encoding, "encoding", true, Bit(Command::Import)},
    {Opt::Delimiter, "delimiter", true, Bit(Command::Import)},
    {Opt::Update, "update", false, Bit(Command::Import)},
    {Opt::Help, "help", false, kAll},
    {Opt::Version, "version", false, kAll},
    {Opt::Create, "create", false, Bit(Command::Set)},
    {Opt::Backup, "backup", false, kBackedUp},
    {Opt::NoBackup, "no-backup", false, kBackedUp},
    {Opt::StartDate, "start-date", true, Bit(Command::Header)},
    {Opt::LastDate, "last-date", true, Bit(Command::Header)},
    {Opt::Downloads, "downloads", true, Bit(Command::Header)},
    {Opt::Cdrom, "cdrom", true, Bit(Command::Header)},
    {Opt::Flag, "flag", true, Bit(Command::Header)},
    // the history of a database
    {Opt::Dir, "dir", true, kHistory},
    {Opt::KeepDaily, "keep-daily", true, Bit(Command::Snapshot)},
    {Opt::KeepWeekly, "keep-weekly", true, Bit(Command::Snapshot)},
    {Opt::KeepMonthly, "keep-monthly", true, Bit(Command::Snapshot)},
    {Opt::Period, "period", true, Bit(Command::Top)},
    {Opt::Movement, "movement", false, Bit(Command::Top)},
    // how long to wait for a lock: every command may take one
    {Opt::Wait, "wait", true, kAll},
    // top --template: the page filled into the board's own art
    {Opt::Template, "template", true, Bit(Command::Top)},
    {Opt::TemplateEncoding, "template-encoding", true, Bit(Command::Top)},
    {Opt::TemplateCodes, "template-codes", true, Bit(Command::Top)},
};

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
    const OptionRule* found = nullptr;
    int starts = 0;
    for (const OptionRule& rule : kOptions) {
        if (name == rule.name)
            return &rule;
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

bool Bad(std::ostream& err, const std::string& value, const char* option, const std::string& expected) {
    Complain(err) << "invalid value '" << value << "' for " << Dashed(option) << ": expected "
                  << expected << "\n";
    return false;
}

// Every option's value once it is read, for the command's request to take
// what applies to it.
struct Options {
    Source source;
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
    std::optional<bool> backup;  // the edit's own choice unless given
    HeaderRequest header;        // the fields to change
    // the history of a database
    std::string dir;
    KeepPolicy keep;
    std::optional<PeriodSpec> period;
    bool movement = false;
    std::optional<std::int64_t> wait;
    TemplateSpec page_template;
    const char* template_option = nullptr;  // --template-encoding or --template-codes, when given
    std::optional<Encoding> encoding;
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
        // top's page in the colour codes of board software
        {"pipe", Format::Pipe},   {"ctrl-a", Format::CtrlA}, {"pcboard", Format::PcBoard},
        {"wildcat", Format::Wildcat},
    };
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
    for (const auto& entry : kFormats) {
        if (value == entry.name && allowed(entry.format)) {
            opts.format = entry.format;
            return true;
        }
    }
    switch (command) {
    case Command::Top:
        return Bad(err, value, "format",
                   "cp437, utf8, ansi, pipe, ctrl-a, pcboard, wildcat, html, markdown or json");
    case Command::Import:
        return Bad(err, value, "format", "csv or json");
    default:
        return Bad(err, value, "format", "text, csv, tsv or json");
    }
}

bool ParseTemplateEncoding(const std::string& value, Options& opts, std::ostream& err) {
    if (value == "utf-8" || value == "utf8")
        opts.page_template.utf8 = true;
    else if (value == "cp437")
        opts.page_template.utf8 = false;
    else
        return Bad(err, value, "template-encoding", "cp437 or utf-8");
    opts.template_option = "template-encoding";
    return true;
}

bool ParseTemplateCodes(const std::string& value, Options& opts, std::ostream& err) {
    static const struct {
        const char* name;
        Format codes;
    } kCodes[] = {
        {"ansi", Format::Ansi},       {"pipe", Format::Pipe},       {"ctrl-a", Format::CtrlA},
        {"pcboard", Format::PcBoard}, {"wildcat", Format::Wildcat},
    };
    for (const auto& entry : kCodes) {
        if (value == entry.name) {
            opts.page_template.codes = entry.codes;
            opts.template_option = "template-codes";
            return true;
        }
    }
    return Bad(err, value, "template-codes", "ansi, pipe, ctrl-a, pcboard or wildcat");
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
    const std::optional<std::int64_t> parsed = ParseWhole(value, lo, hi);
    if (!parsed)
        return Bad(err, value, option, WholeRange(lo, hi));
    n = *parsed;
    return true;
}

// --period: Nd (1 to 3650000 days), week, month or since:YYYY-MM-DD.
bool ParsePeriod(const std::string& value, Options& opts, std::ostream& err) {
    PeriodSpec period;
    if (value == "week") {
        period.kind = PeriodSpec::Kind::Week;
    } else if (value == "month") {
        period.kind = PeriodSpec::Kind::Month;
    } else if (value.starts_with("since:")) {
        const std::optional<CivilDate> since = ParseIsoDate(std::string_view(value).substr(6));
        if (!since)
            return Bad(err, value, "period", "Nd, week, month or since:YYYY-MM-DD");
        period.kind = PeriodSpec::Kind::Since;
        period.since = *since;
    } else {
        const std::optional<std::int64_t> days =
            value.size() > 1 && value.back() == 'd' ? ParseWhole(value.substr(0, value.size() - 1), 1, kMaxDays)
                                                   : std::nullopt;
        if (!days)
            return Bad(err, value, "period", "Nd, week, month or since:YYYY-MM-DD");
        period.days = *days;
    }
    opts.period = period;
    return true;
}

// Takes the value of one option given for the command.
bool Apply(const Given& given, Command command, Options& opts, std::ostream& err) {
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
        if (!Whole(value, "top", 1, command == Command::List ? kMaxListTop : kMaxPageTop, n, err))
            return false;
        opts.top = static_cast<std::size_t>(n);
        break;
    case Opt::MinCount:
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
    case Opt::Create:
        opts.add = true;
        break;
    case Opt::Backup:
    case Opt::NoBackup:
        opts.backup = given.rule->opt == Opt::Backup;
        break;
    case Opt::StartDate:
    case Opt::LastDate: {
        std::optional<CivilDate>& date =
            given.rule->opt == Opt::StartDate ? opts.header.start_date : opts.header.last_date;
        date = ParseIsoDate(value);
        if (!date)
            return Bad(err, value, given.rule->name, "a date YYYY-MM-DD");
        break;
    }
    case Opt::Downloads:
    case Opt::Cdrom:
        if (!Whole(value, given.rule->name, 0, std::numeric_limits<std::uint32_t>::max(), n, err))
            return false;
        (given.rule->opt == Opt::Downloads ? opts.header.downloads : opts.header.cdroms) =
            static_cast<std::uint32_t>(n);
        break;
    case Opt::Flag:
        if (value != "y" && value != "n")
            return Bad(err, value, "flag", "y or n");
        opts.header.flag = value[0];
        break;
    case Opt::Help:
    case Opt::Version:
        break;
    // the history of a database
    case Opt::Dir:
        opts.dir = value;
        break;
    case Opt::KeepDaily:
    case Opt::KeepWeekly:
    case Opt::KeepMonthly: {
        if (!Whole(value, given.rule->name, 0, kMaxKeep, n, err))
            return false;
        std::int64_t& keep = given.rule->opt == Opt::KeepDaily    ? opts.keep.daily
                             : given.rule->opt == Opt::KeepWeekly ? opts.keep.weekly
                                                                  : opts.keep.monthly;
        keep = n;
        break;
    }
    case Opt::Period:
        return ParsePeriod(value, opts, err);
    case Opt::Movement:
        opts.movement = true;
        break;
    case Opt::Wait:
        if (!Whole(value, "wait", 0, kMaxWait, n, err))
            return false;
        opts.wait = n;
        break;
    case Opt::Template:
        opts.page_template.file = value;
        break;
    case Opt::TemplateEncoding:
        return ParseTemplateEncoding(value, opts, err);
    case Opt::TemplateCodes:
        return ParseTemplateCodes(value, opts, err);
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
    if (!opts.source.db.empty() && (!opts.source.node.empty() || opts.source.totals)) {
        Complain(err) << "--db cannot be combined with --node or --totals\n";
        return false;
    }
    if (opts.publish && opts.output.empty()) {
        Complain(err) << "--publish needs --output FILE\n";
        return false;
    }
    if (opts.page_template.file.empty() && opts.template_option) {
        Complain(err) << Dashed(opts.template_option) << " needs --template FILE\n";
        return false;
    }
    if (!opts.page_template.file.empty() && opts.format) {
        Complain(err) << "--template cannot be combined with --format\n";
        return false;
    }
    out.command = command;
    out.source = opts.source;
    if (opts.wait)
        out.wait_seconds = *opts.wait;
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
                                 opts.board, opts.output, opts.publish, opts.period, opts.movement, opts.dir,
                                 opts.page_template};
        break;
    case Command::Remove:
        out.request = RemoveRequest{operands, opts.dry_run, opts.backup.value_or(false)};
        break;
    case Command::Rename:
        out.request = RenameRequest{operands[0], operands[1], opts.merge, opts.dry_run, opts.backup.value_or(false)};
        break;
    case Command::Set: {
        // COUNT, or +N / -N to move the count by N.
        const std::string& text = operands[1];
        const bool relative = text.starts_with('+') || text.starts_with('-');
        const std::optional<std::int64_t> count = relative ? ParseWhole(text.substr(1), 0, kMaxCount)
                                                           : ParseWhole(text, kMinCount, kMaxCount);
        if (!count) {
            Complain(err) << "invalid count '" << text << "': expected " << WholeRange(kMinCount, kMaxCount)
                          << ", or +N or -N to add or take away N\n";
            return false;
        }
        SetRequest set{operands[0], static_cast<int>(*count), opts.date, opts.add, opts.dry_run};
        set.relative = relative;
        if (text.starts_with('-'))
            set.count = -set.count;
        set.backup = opts.backup.value_or(false);
        out.request = set;
        break;
    }
    case Command::Reset:
        out.request = ResetRequest{opts.keep_names, opts.dry_run, opts.backup.value_or(true)};
        break;
    case Command::Repair:
        out.request = RepairRequest{opts.dry_run, opts.backup.value_or(true)};
        break;
    case Command::Header: {
        HeaderRequest header = opts.header;
        header.format = format;
        header.dry_run = opts.dry_run;
        header.backup = opts.backup.value_or(false);
        if (header.changes() && opts.format) {
            Complain(err) << "--format cannot be combined with a change of the header\n";
            return false;
        }
        if (!header.changes() && (opts.dry_run || opts.backup)) {
            Complain(err) << "--dry-run, --backup and --no-backup need a change of the header\n";
            return false;
        }
        out.request = header;
        break;
    }
    case Command::Import:
        out.request =
            ImportRequest{operands[0],  opts.format, opts.dry_run, opts.encoding, opts.delimiter, opts.update,
                          opts.backup.value_or(true)};
        break;
    // the history of a database
    case Command::Snapshot:
        out.request = SnapshotRequest{opts.dir, opts.keep, opts.dry_run};
        break;
    case Command::History:
        out.request = HistoryRequest{format, opts.dir};
        break;
    case Command::Diff:
        out.request = DiffRequest{format, opts.dir, operands[0], operands.size() > 1 ? operands[1] : ""};
        break;
    case Command::Report:
        out.request = ReportRequest{opts.top.value_or(kTopSize), opts.board, opts.output, opts.dir};
        break;
    }
    return true;
}

}  // namespace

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
    std::vector<Given> given;
    bool options = true;
    // --help after a command's word asks for the command's usage.
    auto help = [&] {
        for (const CommandRule& rule : kCommands) {
            if (!words.empty() && words[0] == rule.name) {
                out.command = rule.command;
                return ArgsStatus::CommandHelp;
            }
        }
        return ArgsStatus::Help;
    };
    for (std::size_t i = 0; i < argv.size(); i++) {
        const std::string& arg = argv[i];
        // A number below 0 (set's -N) is an argument: no option starts
        // with a digit.
        const bool negative = arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9';
        if (!options || arg == "-" || !arg.starts_with('-') || negative) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        if (arg == "-h")
            return help();
        if (arg == "-V")
            return ArgsStatus::Version;
        if (!arg.starts_with("--")) {
            Complain(err) << "unrecognized option '" << arg << "'\n";
            Usage(err);
            return ArgsStatus::Bad;
        }
        const std::size_t eq = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, eq).substr(2);
        const OptionRule* rule = FindOption(name, err);
        if (rule == nullptr) {
            Usage(err);
            return ArgsStatus::Bad;
        }
        if (rule->opt == Opt::Help)
            return help();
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
    if (!MakeRequest(command->command, operands, opts, out, err)) {
        Usage(err);
        return ArgsStatus::Bad;
    }
    return ArgsStatus::Run;
}

}  // namespace qx
