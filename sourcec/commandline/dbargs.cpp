#include "dbargs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "complain.h"
#include "cp437.h"
#include "dates.h"
#include "dbrules.h"
#include "numbers.h"

namespace qx {

namespace {

// The bounds of what the options take; a record's count is the rules'.
constexpr std::int64_t kMaxPageTop = 1000;        // top --top: the entries of a page
constexpr std::int64_t kMaxListTop = 1000000000;  // list --top
constexpr std::int64_t kMaxDays = 3650000;        // --days: ten thousand years
constexpr std::int64_t kMaxKeep = 100000;         // snapshot --keep-*: snapshots of each kind
constexpr std::int64_t kMaxWait = 31536000;       // --wait: a year of seconds
constexpr std::int64_t kMaxTotal = std::numeric_limits<std::uint32_t>::max();  // header --downloads, --cdrom

// Every option's name and whether it takes a value: what reading the line
// needs before the command is known. An ambiguous start lists its
// possibilities in this order.
struct OptionRule {
    const char* name;
    bool value;  // takes one
};

constexpr OptionRule kOptions[] = {
    {"db", true},
    {"node", true},
    {"totals", false},
    {"format", true},
    {"sort", true},
    {"reverse", false},
    {"top", true},
    {"min-count", true},
    {"since", true},
    {"days", true},
    {"exclude", true},
    {"name", true},
    {"output", true},
    {"publish", false},
    {"dry-run", false},
    {"merge", false},
    {"add", false},
    {"date", true},
    {"keep-names", false},
    {"encoding", true},
    {"delimiter", true},
    {"update", false},
    {"help", false},
    {"version", false},
    {"create", false},
    {"backup", false},
    {"no-backup", false},
    {"start-date", true},
    {"last-date", true},
    {"downloads", true},
    {"cdrom", true},
    {"flag", true},
    // the history of a database
    {"dir", true},
    {"keep-daily", true},
    {"keep-weekly", true},
    {"keep-monthly", true},
    {"period", true},
    {"movement", false},
    {"force", false},
    // how long to wait for a lock: every command may take one
    {"wait", true},
    // top --template: the page filled into the board's own art
    {"template", true},
    {"template-encoding", true},
    {"template-codes", true},
    // list --bom: the mark that some spreadsheets need to read UTF-8
    {"bom", false},
    // top and report: the files' descriptions from the board's file areas
    {"describe", true},
    // count: the kind of the logs
    {"from", true},
};

// What OptionName calls, while compiling, for a name that is no option: no
// constant, so the build fails there.
const OptionRule* NoSuchOption() {
    return nullptr;
}

// An option of kOptions named in the code: a name that is none of them
// fails the build.
struct OptionName {
    consteval OptionName(const char* name) : rule(Find(name)) {}
    const OptionRule* rule;

private:
    static consteval const OptionRule* Find(std::string_view name) {
        for (const OptionRule& rule : kOptions) {
            if (name == rule.name)
                return &rule;
        }
        return NoSuchOption();
    }
};

std::ostream& Usage(std::ostream& err) {
    return err << "Try 'qxdb --help' for more information.\n";
}

// Tells a usage error; false.
bool Refuse(std::ostream& err, std::string_view message) {
    Complain(err) << message << "\n";
    return false;
}

// An option's name as typed: --name.
std::string Dashed(std::string_view name) {
    return "--" + std::string(name);
}

// Whether a list as a message writes it, "a, b or c", names word.
bool Names(std::string_view list, std::string_view word) {
    for (;;) {
        const std::size_t end = std::min(list.find(", "), list.find(" or "));
        if (list.substr(0, end) == word)
            return true;
        if (end == std::string_view::npos)
            return false;
        list.remove_prefix(end + (list.substr(end).starts_with(", ") ? 2 : 4));
    }
}

// A value an option takes by name. An option takes the words its message
// names (the message and what it takes cannot part), and its aliases.
template <class T>
struct Word {
    const char* name;
    T value;
    bool alias = false;  // taken though no message names it
};

// Every form's name, for --format and --template-codes.
constexpr Word<Format> kFormNames[] = {
    {"text", Format::Text},     {"csv", Format::Csv},     {"tsv", Format::Tsv},
    {"json", Format::Json},     {"cp437", Format::Cp437}, {"utf8", Format::Utf8},
    {"ansi", Format::Ansi},     {"html", Format::Html},   {"markdown", Format::Markdown},
    {"pipe", Format::Pipe},     {"ctrl-a", Format::CtrlA}, {"pcboard", Format::PcBoard},
    {"wildcat", Format::Wildcat},
};

// The forms each command writes, as its message names them.
constexpr const char* kTableForms = "text, csv, tsv or json";
constexpr const char* kPageForms = "cp437, utf8, ansi, pipe, ctrl-a, pcboard, wildcat, html, markdown or json";
constexpr const char* kImportForms = "csv, tsv or json";
// top --template-codes: the colour codes a template's art may hold.
constexpr const char* kColourCodes = "ansi, pipe, ctrl-a, pcboard or wildcat";

constexpr Word<SortKey> kSortKeys[] = {
    {"count", SortKey::Count}, {"name", SortKey::Name}, {"date", SortKey::Date}, {"stored", SortKey::Stored}};
constexpr Word<Encoding> kEncodings[] = {
    {"utf-8", Encoding::Utf8}, {"utf-16", Encoding::Utf16}, {"cp1252", Encoding::Cp1252}};
constexpr Word<bool> kTemplateEncodings[] = {{"cp437", false}, {"utf-8", true}, {"utf8", true, true}};
constexpr Word<char> kFlags[] = {{"y", 'y'}, {"n", 'n'}};
// count --from: the logs each kind of board software writes, and the
// host's transfer list.
constexpr const char* kLogKinds = "synchronet, mystic, enigma, wwiv, renegade or xmit";
constexpr Word<LogKind> kKinds[] = {
    {"synchronet", LogKind::Synchronet}, {"mystic", LogKind::Mystic}, {"enigma", LogKind::Enigma},
    {"wwiv", LogKind::Wwiv},             {"renegade", LogKind::Renegade}, {"xmit", LogKind::Xmit},
};

// The number a field holds, for a field that may be left unset.
template <class T>
struct NumberOf {
    using type = T;
};
template <class T>
struct NumberOf<std::optional<T>> {
    using type = T;
};

// One option's value as its fill reads it into a request, with the
// option's name for the message of a value that will not do. Each read
// returns false after that message.
struct Value {
    const std::string& text;
    const char* option;
    std::ostream& err;

    bool Bad(std::string_view expected) const {
        Complain(err) << "invalid value '" << text << "' for " << Dashed(option) << ": expected " << expected
                      << "\n";
        return false;
    }
    bool Text(std::string& to) const {
        to = text;
        return true;
    }
    bool Append(std::vector<std::string>& to) const {
        to.push_back(text);
        return true;
    }
    bool Date(std::optional<CivilDate>& to) const {
        to = ParseIsoDate(text);
        return to ? true : Bad("a date YYYY-MM-DD");
    }
    // A whole number in [lo, hi].
    template <class To>
    bool Whole(std::int64_t lo, std::int64_t hi, To& to) const {
        const std::optional<std::int64_t> n = ParseWhole(text, lo, hi);
        if (!n)
            return Bad(WholeRange(lo, hi));
        to = static_cast<typename NumberOf<To>::type>(*n);
        return true;
    }
    // One of words, those that expected names ("a, b or c") and the
    // aliases.
    template <class Words, class To>
    bool Pick(const Words& words, std::string_view expected, To& to) const {
        for (const auto& word : words) {
            if (text == word.name && (word.alias || Names(expected, word.name))) {
                to = word.value;
                return true;
            }
        }
        return Bad(expected);
    }
    // One of the forms that forms names.
    template <class To>
    bool Form(std::string_view forms, To& to) const {
        return Pick(kFormNames, forms, to);
    }
};

// An option that takes no value: it says yes.
bool Mark(bool& flag) {
    flag = true;
    return true;
}

// How one option fills what a command is asked.
template <class R>
struct Option {
    OptionName option;
    bool (*fill)(R& request, const Value& value);
};

// The fills that several commands share, for any request with the field.
template <class R>
bool TableForm(R& r, const Value& v) {
    return v.Form(kTableForms, r.format);
}
template <class R>
bool PageTop(R& r, const Value& v) {
    return v.Whole(1, kMaxPageTop, r.top);
}
template <class R>
bool MinCount(R& r, const Value& v) {
    return v.Whole(kLowestStoredCount, kMaxCount, r.filter.min_count);
}
template <class R>
bool Since(R& r, const Value& v) {
    return v.Date(r.filter.since);
}
template <class R>
bool Days(R& r, const Value& v) {
    return v.Whole(1, kMaxDays, r.filter.days);
}
template <class R>
bool Exclude(R& r, const Value& v) {
    return v.Append(r.filter.exclude);
}
// --name: the board's name, in code page 437.
template <class R>
bool Board(R& r, const Value& v) {
    r.board = Utf8ToCp437(v.text);
    if (r.board.size() <= kMaxBoardName)
        return true;
    Complain(v.err) << "board name '" << v.text << "' is longer than 47 characters\n";
    return false;
}
template <class R>
bool Describe(R& r, const Value& v) {
    return v.Append(r.describe);
}
template <class R>
bool Output(R& r, const Value& v) {
    return v.Text(r.output);
}
template <class R>
bool Dir(R& r, const Value& v) {
    return v.Text(r.dir);
}
template <class R>
bool DryRun(R& r, const Value&) {
    return Mark(r.dry_run);
}
template <class R>
bool Backup(R& r, const Value&) {
    return Mark(r.backup);
}
template <class R>
bool NoBackup(R& r, const Value&) {
    r.backup = false;
    return true;
}

// top --period: Nd (1 to kMaxDays days), week, month or since:YYYY-MM-DD.
std::optional<PeriodSpec> ReadPeriod(const std::string& text) {
    PeriodSpec period;
    if (text == "week") {
        period.kind = PeriodSpec::Kind::Week;
    } else if (text == "month") {
        period.kind = PeriodSpec::Kind::Month;
    } else if (text.starts_with("since:")) {
        const std::optional<CivilDate> since = ParseIsoDate(std::string_view(text).substr(6));
        if (!since)
            return std::nullopt;
        period.kind = PeriodSpec::Kind::Since;
        period.since = *since;
    } else {
        const std::optional<std::int64_t> days =
            text.size() > 1 && text.back() == 'd' ? ParseWhole(text.substr(0, text.size() - 1), 1, kMaxDays)
                                                 : std::nullopt;
        if (!days)
            return std::nullopt;
        period.days = *days;
    }
    return period;
}

// import --delimiter: ',', ';', a tab or the word tab.
bool Delimiter(ImportRequest& r, const Value& v) {
    if (v.text == "," || v.text == ";" || (v.text.size() == 1 && v.text[0] == '\t'))
        r.delimiter = v.text[0];
    else if (v.text == "tab")
        r.delimiter = '\t';
    else
        return v.Bad("',', ';' or tab");
    return true;
}

bool Period(TopRequest& r, const Value& v) {
    const std::optional<PeriodSpec> period = ReadPeriod(v.text);
    if (!period)
        return v.Bad("Nd, week, month or since:YYYY-MM-DD");
    r.period = period;
    return true;
}

// What each command takes: its options, each with how it fills the
// command's request. Every command takes these four, which fill what
// every command is asked; --help and --version are answered as the line
// is read.
constexpr Option<DbCommand> kEveryCommand[] = {
    {"db", [](auto& c, const Value& v) { return v.Text(c.source.db); }},
    {"node", [](auto& c, const Value& v) { return v.Text(c.source.node); }},
    {"totals", [](auto& c, const Value&) { return Mark(c.source.totals); }},
    {"wait", [](auto& c, const Value& v) { return v.Whole(0, kMaxWait, c.wait_seconds); }},
};

constexpr Option<InfoRequest> kInfo[] = {{"format", TableForm}};

constexpr Option<ListRequest> kList[] = {
    {"format", TableForm},
    {"sort", [](auto& r, const Value& v) { return v.Pick(kSortKeys, "count, name, date or stored", r.order.key); }},
    {"reverse", [](auto& r, const Value&) { return Mark(r.order.reverse); }},
    {"top", [](auto& r, const Value& v) { return v.Whole(1, kMaxListTop, r.top); }},
    {"min-count", MinCount},
    {"since", Since},
    {"days", Days},
    {"exclude", Exclude},
    {"bom", [](auto& r, const Value&) { return Mark(r.bom); }},
};

constexpr Option<ShowRequest> kShow[] = {{"format", TableForm}};

constexpr Option<CheckRequest> kCheck[] = {{"format", TableForm}, {"dir", Dir}};

constexpr Option<TopRequest> kTop[] = {
    {"format", [](auto& r, const Value& v) { return v.Form(kPageForms, r.format); }},
    {"top", PageTop},
    {"min-count", MinCount},
    {"since", Since},
    {"days", Days},
    {"exclude", Exclude},
    {"name", Board},
    {"output", Output},
    {"publish", [](auto& r, const Value&) { return Mark(r.publish); }},
    {"dir", Dir},
    {"period", Period},
    {"movement", [](auto& r, const Value&) { return Mark(r.movement); }},
    {"template", [](auto& r, const Value& v) { return v.Text(r.page_template.file); }},
    {"template-encoding",
     [](auto& r, const Value& v) { return v.Pick(kTemplateEncodings, "cp437 or utf-8", r.page_template.utf8); }},
    {"template-codes", [](auto& r, const Value& v) { return v.Form(kColourCodes, r.page_template.codes); }},
    {"describe", Describe},
};

constexpr Option<RemoveRequest> kRemove[] = {
    {"dry-run", DryRun}, {"backup", Backup}, {"no-backup", NoBackup}, {"dir", Dir}};

constexpr Option<RenameRequest> kRename[] = {
    {"merge", [](auto& r, const Value&) { return Mark(r.merge); }},
    {"dry-run", DryRun},
    {"backup", Backup},
    {"no-backup", NoBackup},
    {"dir", Dir},
};

constexpr Option<SetRequest> kSet[] = {
    {"create", [](auto& r, const Value&) { return Mark(r.add); }},
    {"add", [](auto& r, const Value&) { return Mark(r.add); }},
    {"date", [](auto& r, const Value& v) { return v.Date(r.date); }},
    {"dry-run", DryRun},
    {"backup", Backup},
    {"no-backup", NoBackup},
    {"dir", Dir},
};

constexpr Option<ResetRequest> kReset[] = {
    {"keep-names", [](auto& r, const Value&) { return Mark(r.keep_names); }},
    {"dry-run", DryRun},
    {"backup", Backup},
    {"no-backup", NoBackup},
    {"dir", Dir},
};

constexpr Option<RepairRequest> kRepair[] = {
    {"dry-run", DryRun}, {"backup", Backup}, {"no-backup", NoBackup}, {"dir", Dir}};

constexpr Option<ImportRequest> kImport[] = {
    {"format", [](auto& r, const Value& v) { return v.Form(kImportForms, r.format); }},
    {"encoding", [](auto& r, const Value& v) { return v.Pick(kEncodings, "utf-8, utf-16 or cp1252", r.encoding); }},
    {"delimiter", Delimiter},
    {"update", [](auto& r, const Value&) { return Mark(r.update); }},
    {"dry-run", DryRun},
    {"backup", Backup},
    {"no-backup", NoBackup},
    {"dir", Dir},
};

constexpr Option<HeaderRequest> kHeader[] = {
    {"format", TableForm},
    {"start-date", [](auto& r, const Value& v) { return v.Date(r.start_date); }},
    {"last-date", [](auto& r, const Value& v) { return v.Date(r.last_date); }},
    {"downloads", [](auto& r, const Value& v) { return v.Whole(0, kMaxTotal, r.downloads); }},
    {"cdrom", [](auto& r, const Value& v) { return v.Whole(0, kMaxTotal, r.cdroms); }},
    {"flag", [](auto& r, const Value& v) { return v.Pick(kFlags, "y or n", r.flag); }},
    {"dry-run", DryRun},
    {"backup", Backup},
    {"no-backup", NoBackup},
    {"dir", Dir},
};

// the history of a database
constexpr Option<SnapshotRequest> kSnapshot[] = {
    {"dir", Dir},
    {"keep-daily", [](auto& r, const Value& v) { return v.Whole(0, kMaxKeep, r.keep.daily); }},
    {"keep-weekly", [](auto& r, const Value& v) { return v.Whole(0, kMaxKeep, r.keep.weekly); }},
    {"keep-monthly", [](auto& r, const Value& v) { return v.Whole(0, kMaxKeep, r.keep.monthly); }},
    {"dry-run", DryRun},
    {"force", [](auto& r, const Value&) { return Mark(r.force); }},
};

constexpr Option<HistoryRequest> kHistory[] = {{"format", TableForm}, {"dir", Dir}};

constexpr Option<DiffRequest> kDiff[] = {{"format", TableForm}, {"dir", Dir}};

constexpr Option<ReportRequest> kReport[] = {
    {"top", PageTop}, {"name", Board}, {"output", Output}, {"dir", Dir}, {"describe", Describe}};

constexpr Option<CountRequest> kCount[] = {
    {"from", [](auto& r, const Value& v) { return v.Pick(kKinds, kLogKinds, r.from); }},
    {"dry-run", DryRun},
};

// An option as the line gives it.
struct Given {
    const OptionRule* rule;
    std::string value;
};
using Givens = std::vector<Given>;
using Args = std::vector<std::string>;

bool Gave(const Givens& given, OptionName option) {
    for (const Given& one : given) {
        if (one.rule == option.rule)
            return true;
    }
    return false;
}

// The last given of the options; nullptr when none is.
const OptionRule* LastGiven(const Givens& given, std::initializer_list<OptionName> options) {
    const OptionRule* last = nullptr;
    for (const Given& one : given) {
        for (OptionName option : options) {
            if (one.rule == option.rule)
                last = one.rule;
        }
    }
    return last;
}

// The arguments of a command into its request; set's alone can be wrong.
template <class R>
bool TakeNames(R& r, const Args& args, std::ostream&) {
    r.names = args;
    return true;
}

bool TakeRename(RenameRequest& r, const Args& args, std::ostream&) {
    r.from = args[0];
    r.to = args[1];
    return true;
}

// set NAME COUNT: the count, or +N or -N to move it by N.
bool TakeSet(SetRequest& r, const Args& args, std::ostream& err) {
    r.name = args[0];
    const std::string& text = args[1];
    r.relative = text.starts_with('+') || text.starts_with('-');
    const std::optional<std::int64_t> count =
        r.relative ? ParseWhole(text.substr(1), 0, kMaxCount) : ParseWhole(text, kMinCount, kMaxCount);
    if (!count) {
        Complain(err) << "invalid count '" << text << "': expected " << WholeRange(kMinCount, kMaxCount)
                      << ", or +N or -N to add or take away N\n";
        return false;
    }
    r.count = static_cast<int>(text.starts_with('-') ? -*count : *count);
    return true;
}

bool TakeImport(ImportRequest& r, const Args& args, std::ostream&) {
    r.file = args[0];
    return true;
}

bool TakeLogs(CountRequest& r, const Args& args, std::ostream&) {
    r.logs = args;
    return true;
}

bool TakeDiff(DiffRequest& r, const Args& args, std::ostream&) {
    r.older = args[0];
    r.newer = args.size() > 1 ? args[1] : "";
    return true;
}

// top: --publish writes --output's file; the template's own options need
// the template, which stands instead of --format; the cp437 page takes no
// descriptions.
bool CheckTop(const TopRequest& r, const Givens& given, std::ostream& err) {
    if (r.publish && r.output.empty())
        return Refuse(err, "--publish needs --output FILE");
    const OptionRule* art = LastGiven(given, {"template-encoding", "template-codes"});
    if (r.page_template.file.empty() && art)
        return Refuse(err, Dashed(art->name) + " needs --template FILE");
    if (!r.page_template.file.empty() && Gave(given, "format"))
        return Refuse(err, "--template cannot be combined with --format");
    // The cp437 page is the bulletin qxranks writes, byte for byte, and stays so.
    if (!r.describe.empty() && r.format == Format::Cp437)
        return Refuse(err, "--describe cannot be combined with --format cp437, the bulletin of qxranks");
    return true;
}

// list: the byte order mark is for the forms of spreadsheets.
bool CheckList(const ListRequest& r, const Givens&, std::ostream& err) {
    if (r.bom && r.format != Format::Csv && r.format != Format::Tsv)
        return Refuse(err, "--bom needs --format csv or tsv");
    return true;
}

// header: --format shows the header as it is; the edit's options need a
// change of it.
bool CheckHeaderChange(const HeaderRequest& r, const Givens& given, std::ostream& err) {
    if (r.changes() && Gave(given, "format"))
        return Refuse(err, "--format cannot be combined with a change of the header");
    if (!r.changes() && (r.dry_run || Gave(given, "backup") || Gave(given, "no-backup")))
        return Refuse(err, "--dry-run, --backup and --no-backup need a change of the header");
    return true;
}

// count: which logs, --from says.
bool CheckCount(const CountRequest& r, const Givens&, std::ostream& err) {
    if (!r.from)
        return Refuse(err, std::string("count needs --from ") + kLogKinds);
    return true;
}

// The arguments a command takes, each it needs named for the message of
// one missing.
struct Arity {
    std::size_t min = 0;
    std::size_t max = 0;
    const char* names[2] = {};
};

constexpr std::size_t kMany = SIZE_MAX;

// A command: its word, its arguments, its options, how its arguments fill
// its request, and what it checks once everything is taken (each false
// after the message).
template <class R>
struct Grammar {
    const char* word;
    Arity args{};  // none unless given
    std::span<const Option<R>> options;
    bool (*take)(R& request, const Args& args, std::ostream& err) = nullptr;
    bool (*check)(const R& request, const Givens& given, std::ostream& err) = nullptr;
};

// Every command, found by its word or by the type of its request.
constexpr std::tuple kCommands{
    Grammar<InfoRequest>{.word = "info", .options = kInfo},
    Grammar<ListRequest>{.word = "list", .options = kList, .check = CheckList},
    Grammar<ShowRequest>{.word = "show", .args = {1, kMany, {"NAME"}}, .options = kShow, .take = TakeNames},
    Grammar<CheckRequest>{.word = "check", .options = kCheck},
    Grammar<TopRequest>{.word = "top", .options = kTop, .check = CheckTop},
    Grammar<RemoveRequest>{.word = "remove", .args = {1, kMany, {"NAME"}}, .options = kRemove, .take = TakeNames},
    Grammar<RenameRequest>{.word = "rename", .args = {2, 2, {"OLD", "NEW"}}, .options = kRename, .take = TakeRename},
    Grammar<SetRequest>{.word = "set", .args = {2, 2, {"NAME", "COUNT"}}, .options = kSet, .take = TakeSet},
    Grammar<ResetRequest>{.word = "reset", .options = kReset},
    Grammar<RepairRequest>{.word = "repair", .options = kRepair},
    Grammar<ImportRequest>{.word = "import", .args = {1, 1, {"FILE"}}, .options = kImport, .take = TakeImport},
    Grammar<HeaderRequest>{.word = "header", .options = kHeader, .check = CheckHeaderChange},
    // the history of a database
    Grammar<SnapshotRequest>{.word = "snapshot", .options = kSnapshot},
    Grammar<HistoryRequest>{.word = "history", .options = kHistory},
    Grammar<DiffRequest>{.word = "diff", .args = {1, 2, {"OLD", "NEW"}}, .options = kDiff, .take = TakeDiff},
    Grammar<ReportRequest>{.word = "report", .options = kReport},
    // the downloads of logs
    Grammar<CountRequest>{
        .word = "count", .args = {1, kMany, {"LOG"}}, .options = kCount, .take = TakeLogs, .check = CheckCount},
};

template <class R>
const Grammar<R>& GrammarOf(const R&) {
    return std::get<Grammar<R>>(kCommands);
}

template <class R>
bool Start(const Grammar<R>& grammar, std::string_view word, Request& request) {
    if (word != grammar.word)
        return false;
    request.emplace<R>();
    return true;
}

// Makes request the blank request of the command whose word is word; false
// when no command has that word.
bool FindCommand(std::string_view word, Request& request) {
    return std::apply([&](const auto&... grammar) { return (Start(grammar, word, request) || ...); }, kCommands);
}

// The row of the table that fills the option; nullptr when it has none.
template <class R>
const Option<R>* RowOf(std::span<const Option<R>> table, const OptionRule* rule) {
    for (const Option<R>& row : table) {
        if (row.option.rule == rule)
            return &row;
    }
    return nullptr;
}

// Fills in one option given: what every command is asked, or the request.
template <class R>
bool Take(const Grammar<R>& grammar, const Given& given, R& request, DbCommand& command, std::ostream& err) {
    const Value value{given.value, given.rule->name, err};
    if (const Option<DbCommand>* row = RowOf<DbCommand>(kEveryCommand, given.rule))
        return row->fill(command, value);
    if (const Option<R>* row = RowOf(grammar.options, given.rule))
        return row->fill(request, value);
    Complain(err) << "option '" << Dashed(given.rule->name) << "' does not apply to " << grammar.word << "\n";
    return false;
}

bool CheckArity(const char* command, const Arity& arity, const Args& args, std::ostream& err) {
    if (args.size() < arity.min) {
        Complain(err) << command << ": missing " << arity.names[args.size()] << "\n";
        return false;
    }
    if (args.size() > arity.max) {
        Complain(err) << command << ": unexpected argument '" << args[arity.max] << "'\n";
        return false;
    }
    return true;
}

bool CheckSource(const Source& source, std::ostream& err) {
    if (!source.db.empty() && (!source.node.empty() || source.totals))
        return Refuse(err, "--db cannot be combined with --node or --totals");
    return true;
}

// The command's request from its arguments and the options given, checked
// in this order.
template <class R>
bool Fill(const Grammar<R>& grammar, const Args& args, const Givens& given, R& request, DbCommand& command,
          std::ostream& err) {
    if (!CheckArity(grammar.word, grammar.args, args, err))
        return false;
    for (const Given& one : given) {
        if (!Take(grammar, one, request, command, err))
            return false;
    }
    if (!CheckSource(command.source, err))
        return false;
    if (grammar.take && !grammar.take(request, args, err))
        return false;
    return !grammar.check || grammar.check(request, given, err);
}

// The line as it stands: its words (the command's and its arguments) and
// the options given, in order.
struct Line {
    std::vector<std::string> words;
    Givens given;
};

// What --help asks for: after a command's word, that command's usage.
ArgsStatus Help(const Line& line, DbCommand& out) {
    if (!line.words.empty() && FindCommand(line.words[0], out.request))
        return ArgsStatus::CommandHelp;
    return ArgsStatus::Help;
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

// The value of the option argv[i] gives: after its '=' (eq), or the next
// argument. False after the message when the option and a value do not go
// together.
bool ReadValue(const std::vector<std::string>& argv, std::size_t& i, std::size_t eq, const OptionRule& rule,
               std::string& value, std::ostream& err) {
    const std::string& arg = argv[i];
    if (eq != std::string::npos) {
        if (!rule.value)
            return Refuse(err, "option '" + Dashed(rule.name) + "' doesn't allow an argument");
        value = arg.substr(eq + 1);
    } else if (rule.value) {
        if (i + 1 == argv.size())
            return Refuse(err, "option '" + Dashed(rule.name) + "' requires an argument");
        value = argv[++i];
    }
    return true;
}

// Reads the option argv[i] into line: Run, or what --help or --version asks
// for, or Bad after the message.
ArgsStatus ReadOption(const std::vector<std::string>& argv, std::size_t& i, Line& line, DbCommand& out,
                      std::ostream& err) {
    const std::string& arg = argv[i];
    if (arg == "-h")
        return Help(line, out);
    if (arg == "-V")
        return ArgsStatus::Version;
    if (!arg.starts_with("--")) {
        Refuse(err, "unrecognized option '" + arg + "'");
        return ArgsStatus::Bad;
    }
    const std::size_t eq = arg.find('=');
    const OptionRule* rule = FindOption(std::string_view(arg).substr(0, eq).substr(2), err);
    if (rule == nullptr)
        return ArgsStatus::Bad;
    if (rule == OptionName("help").rule)
        return Help(line, out);
    if (rule == OptionName("version").rule)
        return ArgsStatus::Version;
    Given given{rule, ""};
    if (!ReadValue(argv, i, eq, *rule, given.value, err))
        return ArgsStatus::Bad;
    line.given.push_back(std::move(given));
    return ArgsStatus::Run;
}

// Whether an argument is a word rather than an option: "-" is, and so is a
// number below 0 (set's -N), as no option starts with a digit.
bool IsWord(const std::string& arg) {
    const bool negative = arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9';
    return arg == "-" || !arg.starts_with('-') || negative;
}

// Reads the arguments into line, as they stand; -- ends the options.
ArgsStatus SplitLine(const std::vector<std::string>& argv, Line& line, DbCommand& out, std::ostream& err) {
    bool options = true;
    for (std::size_t i = 0; i < argv.size(); i++) {
        const std::string& arg = argv[i];
        if (!options || IsWord(arg)) {
            line.words.push_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (const ArgsStatus status = ReadOption(argv, i, line, out, err); status != ArgsStatus::Run) {
            return status;
        }
    }
    return ArgsStatus::Run;
}

// The command the line names, with what it is asked; false after the
// message.
bool MakeCommand(const Line& line, DbCommand& out, std::ostream& err) {
    if (line.words.empty())
        return Refuse(err, "no command given");
    DbCommand command;
    if (!FindCommand(line.words[0], command.request))
        return Refuse(err, "unknown command '" + line.words[0] + "'");
    const Args args(line.words.begin() + 1, line.words.end());
    const bool made = std::visit(
        [&](auto& request) { return Fill(GrammarOf(request), args, line.given, request, command, err); },
        command.request);
    if (made)
        out = std::move(command);
    return made;
}

}  // namespace

ArgsStatus ParseDbArgs(const std::vector<std::string>& argv, DbCommand& out, std::ostream& err) {
    // First the words and the options as they stand, then the command they
    // name.
    Line line;
    ArgsStatus status = SplitLine(argv, line, out, err);
    if (status == ArgsStatus::Run && !MakeCommand(line, out, err))
        status = ArgsStatus::Bad;
    if (status == ArgsStatus::Bad)
        Usage(err);
    return status;
}

}  // namespace qx
