// What each qxdb command is asked to do: one small type per command, filled
// by the command line and taken by the operation alone, so that no command
// sees the options of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "civildate.h"
#include "forms.h"
#include "logformats.h"
#include "selection.h"
#include "textcodes.h"
#include "toptable.h"

namespace qx {

// The filter of list and top as given: every condition must hold.
struct FilterSpec {
    std::optional<int> min_count;
    std::optional<CivilDate> since;
    std::optional<std::int64_t> days;  // the last N days, today the last
    std::vector<std::string> exclude;  // exclusion files, in the order given
};

struct InfoRequest {
    Format format = Format::Text;
};

struct ListRequest {
    Format format = Format::Text;
    bool bom = false;  // csv and tsv: a UTF-8 byte order mark first
    Order order;
    std::optional<std::size_t> top;  // all unless given
    FilterSpec filter;
};

struct ShowRequest {
    Format format = Format::Text;
    std::vector<std::string> names;  // as typed
};

struct CheckRequest {
    Format format = Format::Text;
    std::string dir;  // the snapshots' folder, whose snapshots dated after today are warned of
};

// top --template: the page filled into a template of the board's own art.
struct TemplateSpec {
    std::string file;             // none when empty
    bool utf8 = false;            // --template-encoding utf-8; code page 437 else
    Format codes = Format::Ansi;  // --template-codes: the colour codes the art holds
};

struct TopRequest {
    Format format = Format::Utf8;
    std::size_t top = kTopSize;
    FilterSpec filter;
    std::string board;   // code page 437
    std::string output;  // the page's file; standard output when empty
    bool publish = false;
    // The history of the database (see history.h):
    std::optional<PeriodSpec> period;  // rank by the downloads within it
    bool movement = false;             // each row's change of rank since the newest snapshot before today
    std::string dir;                   // the snapshots' folder; history/ beside the database when empty
    TemplateSpec page_template{};  // in place of format when its file is given
    std::vector<std::string> describe{};  // the file areas' directories that describe the files, in order
};

// Every edit takes backup: keep the file it replaces as NAME.bak. Only
// reset, repair and import keep one unless told.
struct RemoveRequest {
    std::vector<std::string> names;  // names or patterns, as typed
    bool dry_run = false;
    bool backup = false;
    std::string dir;  // the snapshots' folder, whose journal the edit tells; history/ beside the database when empty
};

struct RenameRequest {
    std::string from, to;  // as typed
    bool merge = false;
    bool dry_run = false;
    bool backup = false;
    std::string dir;  // the snapshots' folder, whose journal the edit tells; history/ beside the database when empty
};

struct SetRequest {
    std::string name;  // as typed
    int count = 0;     // with relative, what is added (below 0: taken away)
    std::optional<CivilDate> date;
    bool add = false;  // --create: a missing name is added
    bool dry_run = false;
    bool relative = false;  // +N or -N: the count moves by count, stopping at 0 and 32767
    bool backup = false;
    std::string dir;  // the snapshots' folder, whose journal the edit tells; history/ beside the database when empty
};

struct ResetRequest {
    bool keep_names = false;
    bool dry_run = false;
    bool backup = true;
    std::string dir;  // the snapshots' folder, whose journal the edit tells; history/ beside the database when empty
};

struct RepairRequest {
    bool dry_run = false;
    bool backup = true;
    std::string dir;  // the snapshots' folder, whose journal the edit tells; history/ beside the database when empty
};

struct ImportRequest {
    std::string file;
    std::optional<Format> format;  // csv, tsv or json; from the file's name unless given
    bool dry_run = false;
    std::optional<Encoding> encoding;  // unless given: a byte order mark's, else UTF-8
    char delimiter = 0;                // csv: ',', ';' or a tab; unless given, the header line's first
    bool update = false;               // change and add only the records the file names
    bool backup = true;                // keep the file it replaces as NAME.bak
    std::string dir;  // the snapshots' folder, whose journal the edit tells; history/ beside the database when empty
};

// header: the header as it is, or, given a field to change, an edit of it.
struct HeaderRequest {
    Format format = Format::Text;  // when it only shows the header
    std::optional<CivilDate> start_date, last_date;
    std::optional<std::uint32_t> downloads, cdroms;
    std::optional<char> flag;  // 'y' or 'n'
    bool dry_run = false;
    bool backup = false;
    bool changes() const { return start_date || last_date || downloads || cdroms || flag; }
    std::string dir;  // the snapshots' folder, whose journal the edit tells; history/ beside the database when empty
};

// The history of a database: snapshots of it and what changed between them.
struct KeepPolicy {
    std::int64_t daily = 14;    // days that have a snapshot
    std::int64_t weekly = 8;    // ISO weeks that have one
    std::int64_t monthly = 24;  // months that have one
};

struct SnapshotRequest {
    std::string dir;  // the snapshots' folder; history/ beside the database when empty
    KeepPolicy keep;
    bool dry_run = false;
    bool force = false;  // a snapshot dated after today does not stop it
};

struct HistoryRequest {
    Format format = Format::Text;
    std::string dir;
};

struct DiffRequest {
    Format format = Format::Text;
    std::string dir;
    std::string older;  // a file, or the day of a snapshot (YYYY-MM-DD)
    std::string newer;  // the same; the database when empty
};

struct ReportRequest {
    std::size_t top = kTopSize;
    std::string board;   // code page 437
    std::string output;  // the page's file; standard output when empty
    std::string dir;
    std::vector<std::string> describe{};  // as top's
};

// count: the downloads of logs counted into the database, each log from
// where the last count of it stopped.
struct CountRequest {
    std::optional<LogKind> from;    // --from: the logs' kind
    std::vector<std::string> logs;  // files, directories and patterns, as given
    bool dry_run = false;
};

}  // namespace qx
