// What each qxdb command is asked to do: one small type per command, filled
// by the command line and taken by the command alone, so that no command
// sees the options of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "civildate.h"
#include "selection.h"
#include "toptable.h"

namespace qx {

enum class Command { Info, List, Show, Check, Top, Remove, Rename, Set, Reset, Repair, Import };

// The forms a result can be written in.
enum class Format {
    Text, Csv, Tsv, Json,                // every command
    Cp437, Utf8, Ansi, Html, Markdown,   // top's pages
};

// Which database: --db FILE, else DIR/GT_DWNLD.DBS for --node DIR or
// $GTPATH, GT_DWNLD.TOT in its place with --totals.
struct Source {
    std::string db;
    std::string node;
    bool totals = false;
};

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
};

struct TopRequest {
    Format format = Format::Utf8;
    std::size_t top = kTopSize;
    FilterSpec filter;
    std::string board;   // code page 437
    std::string output;  // the page's file; standard output when empty
    bool publish = false;
};

struct RemoveRequest {
    std::vector<std::string> names;  // names or patterns, as typed
    bool dry_run = false;
};

struct RenameRequest {
    std::string from, to;  // as typed
    bool merge = false;
    bool dry_run = false;
};

struct SetRequest {
    std::string name;  // as typed
    int count = 0;
    std::optional<CivilDate> date;
    bool add = false;
    bool dry_run = false;
};

struct ResetRequest {
    bool keep_names = false;
    bool dry_run = false;
};

struct RepairRequest {
    bool dry_run = false;
};

// The text encodings of an import file.
enum class Encoding { Utf8, Utf16, Cp1252 };

struct ImportRequest {
    std::string file;
    std::optional<Format> format;  // csv or json; from the file's name unless given
    bool dry_run = false;
    std::optional<Encoding> encoding;  // unless given: a byte order mark's, else UTF-8
    char delimiter = 0;                // csv: ',', ';' or a tab; unless given, the header line's first
    bool update = false;               // change and add only the records the file names
};

using Request = std::variant<InfoRequest, ListRequest, ShowRequest, CheckRequest, TopRequest, RemoveRequest,
                             RenameRequest, SetRequest, ResetRequest, RepairRequest, ImportRequest>;

// A whole command line: the command, its database and what it is asked.
struct DbCommand {
    Command command = Command::Info;
    Source source;
    Request request;
};

}  // namespace qx
