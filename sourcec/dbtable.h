// A database held in memory: its header and its records in file order, with
// an index on the name so that finding a record costs the same for the
// hundred-thousandth file as for the first.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbformat.h"

namespace qx {

struct FileNameHash {
    std::size_t operator()(const FileName& name) const;
};

struct DbTable {
    FILCTR_HED hed;
    std::vector<FILCTR_REC> recs;
    std::unordered_map<FileName, std::size_t, FileNameHash> index;  // name -> first record
};

enum class LoadResult { Ok, Empty, Damaged };

// Decodes a whole database file. A file of 0 bytes is Empty and one shorter
// than its header is Damaged; both leave the table untouched. A trailing piece
// of fewer than 24 bytes is dropped.
LoadResult LoadDatabase(std::string_view bytes, DbTable& table);

// The find-or-add of the database: the first record named like `fresh`, or,
// when there is none, `fresh` appended as the last record. `found` tells which.
struct FindResult {
    FILCTR_REC* rec;
    bool found;
};
FindResult FindOrAdd(DbTable& table, const FILCTR_REC& fresh);

std::string EncodeTable(const DbTable& table);

}  // namespace qx
