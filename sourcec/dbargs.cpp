#include "dbargs.h"

#include <cstdint>
#include <string_view>

#include "dates.h"
#include "complain.h"
#include "cp437.h"

namespace qx {

namespace {

constexpr std::size_t kMaxBoard = 47;  // as for qxranks
constexpr long kMaxTop = 1000;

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
};

unsigned Bit(Command command) {
    return 1u << static_cast<unsigned>(command);
}

const unsigned kAll = ~0u;
const unsigned kFiltered = Bit(Command::List) | Bit(Command::Top);
const unsigned kEdits = Bit(Command::Remove) | Bit(Command::Rename) | Bit(Command::Set) |
                        Bit(Command::Reset) | Bit(Command::Repair) | Bit(Command::Import);
const unsigned kFormatted = Bit(Command::Info) | Bit(Command::List) | Bit(Command::Show) |
                            Bit(Command::Check) | Bit(Command::Top) | Bit(Command::Import);

enum class Opt {
    Db, Node, Totals, Format, Sort, Reverse, Top, MinCount, Since, Days, Exclude, Name, Output,
    Publish, DryRun, Merge, Add, Date, KeepNames, Help, Version,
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
    {Opt::Help, "help", false, kAll},
    {Opt::Version, "version", false, kAll},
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

// A whole number in [lo, hi], in plain decimal digits with an optional '-'.
std::optional<long> Number(std::string_view text, long lo, long hi) {
    const bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (value < lo || value > hi)
        return std::nullopt;
    return value;
}

bool Bad(std::ostream& err, const std::string& value, const char* option, const char* expected) {
    Complain(err) << "invalid value '" << value << "' for " << Dashed(option) << ": expected "
                  << expected << "\n";
    return false;
}

bool ParseFormat(const std::string& value, DbArgs& args, std::ostream& err) {
    static const struct {
        const char* name;
        Format format;
    } kFormats[] = {
        {"text", Format::Text},   {"csv", Format::Csv},   {"tsv", Format::Tsv},
        {"json", Format::Json},   {"cp437", Format::Cp437}, {"utf8", Format::Utf8},
        {"ansi", Format::Ansi},   {"html", Format::Html}, {"markdown", Format::Markdown},
    };
    auto allowed = [&](Format format) {
        switch (args.command) {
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
            args.format = entry.format;
            args.format_given = true;
            return true;
        }
    }
    switch (args.command) {
    case Command::Top:
        return Bad(err, value, "format", "cp437, utf8, ansi, html, markdown or json");
    case Command::Import:
        return Bad(err, value, "format", "csv or json");
    default:
        return Bad(err, value, "format", "text, csv, tsv or json");
    }
}

bool ParseSort(const std::string& value, DbArgs& args, std::ostream& err) {
    static const struct {
        const char* name;
        SortKey key;
    } kKeys[] = {
        {"count", SortKey::Count}, {"name", SortKey::Name}, {"date", SortKey::Date}, {"stored", SortKey::Stored},
    };
    for (const auto& entry : kKeys) {
        if (value == entry.name) {
            args.order.key = entry.key;
            return true;
        }
    }
    return Bad(err, value, "sort", "count, name, date or stored");
}

// Takes the value of one option given for the command.
bool Apply(const Given& given, DbArgs& args, std::ostream& err) {
    const std::string& value = given.value;
    switch (given.rule->opt) {
    case Opt::Db:
        args.db = value;
        break;
    case Opt::Node:
        args.node = value;
        break;
    case Opt::Totals:
        args.totals = true;
        break;
    case Opt::Format:
        return ParseFormat(value, args, err);
    case Opt::Sort:
        return ParseSort(value, args, err);
    case Opt::Reverse:
        args.order.reverse = true;
        break;
    case Opt::Top: {
        const bool page = args.command == Command::Top;
        const std::optional<long> n = Number(value, 1, page ? kMaxTop : 1000000000);
        if (!n)
            return Bad(err, value, "top", page ? "a whole number from 1 to 1000" : "a whole number from 1 up");
        args.top = static_cast<std::size_t>(*n);
        break;
    }
    case Opt::MinCount: {
        const std::optional<long> n = Number(value, -32768, 32767);
        if (!n)
            return Bad(err, value, "min-count", "a whole number from -32768 to 32767");
        args.min_count = static_cast<int>(*n);
        break;
    }
    case Opt::Since:
        args.since = ParseIsoDate(value);
        if (!args.since)
            return Bad(err, value, "since", "a date YYYY-MM-DD");
        break;
    case Opt::Days:
        args.days = Number(value, 1, 3650000);
        if (!args.days)
            return Bad(err, value, "days", "a whole number from 1 up");
        break;
    case Opt::Exclude:
        args.exclude.push_back(value);
        break;
    case Opt::Name:
        args.board = Utf8ToCp437(value);
        if (args.board.size() > kMaxBoard) {
            Complain(err) << "board name '" << value << "' is longer than 47 characters\n";
            return false;
        }
        break;
    case Opt::Output:
        args.output = value;
        break;
    case Opt::Publish:
        args.publish = true;
        break;
    case Opt::DryRun:
        args.dry_run = true;
        break;
    case Opt::Merge:
        args.merge = true;
        break;
    case Opt::Add:
        args.add = true;
        break;
    case Opt::Date:
        args.date = ParseIsoDate(value);
        if (!args.date)
            return Bad(err, value, "date", "a date YYYY-MM-DD");
        break;
    case Opt::KeepNames:
        args.keep_names = true;
        break;
    case Opt::Help:
    case Opt::Version:
        break;
    }
    return true;
}

// What the whole command line asks for once every option is taken.
bool CheckTogether(DbArgs& args, std::ostream& err) {
    if (!args.db.empty() && (!args.node.empty() || args.totals)) {
        Complain(err) << "--db cannot be combined with --node or --totals\n";
        return false;
    }
    if (args.publish && args.output.empty()) {
        Complain(err) << "--publish needs --output FILE\n";
        return false;
    }
    if (args.command == Command::Set) {
        const std::optional<long> count = Number(args.operands[1], 0, 32767);
        if (!count) {
            Complain(err) << "invalid count '" << args.operands[1]
                          << "': expected a whole number from 0 to 32767\n";
            return false;
        }
        args.count = static_cast<int>(*count);
    }
    if (args.command == Command::Top && !args.format_given)
        args.format = Format::Utf8;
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

ArgsStatus ParseDbArgs(const std::vector<std::string>& argv, DbArgs& args, std::ostream& err) {
    // First the words and the options, as they stand.
    std::vector<std::string> words;
    std::vector<Given> given;
    bool options = true;
    for (std::size_t i = 0; i < argv.size(); i++) {
        const std::string& arg = argv[i];
        if (!options || arg == "-" || !arg.starts_with('-')) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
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
    args.command = command->command;
    args.operands.assign(words.begin() + 1, words.end());
    if (args.operands.size() < command->min_args) {
        Complain(err) << command->name << ": missing " << command->names[args.operands.size()] << "\n";
        Usage(err);
        return ArgsStatus::Bad;
    }
    if (args.operands.size() > command->max_args) {
        Complain(err) << command->name << ": unexpected argument '" << args.operands[command->max_args]
                      << "'\n";
        Usage(err);
        return ArgsStatus::Bad;
    }
    for (const Given& one : given) {
        if (!(one.rule->commands & Bit(args.command))) {
            Complain(err) << "option '" << Dashed(one.rule->name) << "' does not apply to "
                          << command->name << "\n";
            Usage(err);
            return ArgsStatus::Bad;
        }
        if (!Apply(one, args, err)) {
            Usage(err);
            return ArgsStatus::Bad;
        }
    }
    if (!CheckTogether(args, err)) {
        Usage(err);
        return ArgsStatus::Bad;
    }
    return ArgsStatus::Run;
}

}  // namespace qx
