// qxdb's commands that read a database without changing it: info, list,
// show, check and top (which, with --publish, marks it as published). Each
// is a function from its request and the database's path to what it found;
// the command line writes that in the form asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"
#include "dbreader.h"
#include "dbrules.h"
#include "failure.h"
#include "history.h"
#include "pagerows.h"
#include "platform.h"
#include "requests.h"
#include "runenv.h"
#include "selection.h"

namespace qx {

// What info tells of a database.
struct InfoValues {
    std::string path;
    FILCTR_HED hed;
    std::uint64_t records = 0;
    std::int64_t sum_of_counts = 0;
    std::uint64_t trailing_bytes = 0;
};
struct InfoOutcome {
    std::optional<Failure> failure;
    InfoValues info;
};
// Reads the database front to back, in fixed memory.
InfoOutcome Info(Env& sys, const std::string& path);

struct ListOutcome {
    std::optional<Failure> failure;
    std::vector<Entry> rows;  // in the order asked for
    // Or, for a whole list by count (the usual long one): the records as the
    // file holds them, and the numbers of those listed, in the order asked
    // for; rows is empty then. No entry is made for such a list.
    std::string records;
    std::vector<std::size_t> order;
};
// With a limit only that many records are ever held; without one the
// database is read whole.
ListOutcome List(const RunEnv& env, const ListRequest& request, const std::string& path);
// How many rows a list has, and row i of it.
std::size_t ListedRows(const ListOutcome& outcome);
FILCTR_REC ListedRecord(const ListOutcome& outcome, std::size_t i);

struct ShowRow {
    Entry entry;        // the first record of the name, as the counter finds it
    std::uint64_t rank;  // by count, as list ranks it
};
struct ShowOutcome {
    std::optional<Failure> failure;
    std::vector<ShowRow> rows;          // in the order asked for
    std::vector<std::string> missing;   // the names, as typed, that are not in the file
};
// Reads the database front to back, in fixed memory.
ShowOutcome Show(Env& sys, const ShowRequest& request, const std::string& path);

struct CheckOutcome {
    std::optional<Failure> failure;
    std::vector<Problem> problems;  // none: the file is clean
    std::vector<Problem> warnings;  // worth a look, as of env's today; none without it
    // With env: what the history folder holds beside its snapshots (among
    // it the snapshots dated after today, to be warned of), and why it
    // could not be looked into, which leaves the check of the database as
    // it is.
    FolderNotes notes;
    std::optional<Failure> history;
};
CheckOutcome Check(Env& sys, const std::string& path);
// The same with the warnings as of env's today, and what the snapshots'
// folder dir (history/ beside the database when empty) holds.
CheckOutcome Check(const RunEnv& env, const std::string& path, const std::string& dir);

// The filter of list and top: the exclusion files are read here.
std::optional<Failure> MakeFilter(const RunEnv& env, const FilterSpec& spec, Filter& filter);

struct TopOutcome {
    std::optional<Failure> failure;
    Page page;
    FileId db;  // the database's file, which the page may not replace
    FolderNotes notes;  // over time: what the history folder holds beside its snapshots
};
// The page of the most downloaded files through the filter, read front to
// back in memory that holds the page's entries alone.
TopOutcome Top(const RunEnv& env, const TopRequest& request, const std::string& path);
// What writing a page to a file came to: a failure, or none and the page in
// place; a page in place whose directory could not be flushed has why in
// unflushed (it may not last a crash), and a publishing whose mark failed
// (MarkFailed) has a page in place too.
struct PageWritten {
    std::optional<Failure> failure{};
    Status unflushed{};
};
// Replaces output with the page (see PageFile), unless output names the
// database db itself or another of the kit's files (see GuardPage: those of
// GTPATH, when set, and of the database's directory, dbpath's).
PageWritten WritePage(Env& sys, const std::string& output, const FileId& db, std::string_view page,
                      const char* gtpath, const std::string& dbpath);
// top --publish: through the bulletin maker's gate, the page of the
// database made by render under its lock (see Publish).
PageWritten PublishTop(const RunEnv& env, const TopRequest& request, const std::string& path,
                       const std::function<std::string(const Page&)>& render);
// The same for a page of its own making: make fills page from the held
// database's records, or says why it could not, and then nothing is written.
using TopPageMaker = std::function<std::optional<Failure>(DbReader& reader, const FILCTR_HED& hed, std::string& page)>;
PageWritten PublishPage(const RunEnv& env, const std::string& path, const std::string& output,
                        const TopPageMaker& make);

}  // namespace qx
