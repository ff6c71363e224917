// A database held in memory: its header and its records in file order, with
// an index on the name so that finding a record costs the same for the
// hundred-thousandth file as for the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dbformat.h"

namespace qx {

struct FileNameHash {
    std::uint64_t operator()(const FileName& name) const;
};

// An open-addressing hash table from name to record number. It holds no
// names of its own: a slot keeps the record's number and the high half of
// the name's hash, so a probe touches a record only when that half matches.
// Every `hash` below is FileNameHash of the name.
class NameIndex {
public:
    // The number of the first record in recs named `name`; when there is
    // none, `next` is entered for the name and returned.
    std::size_t FindOrInsert(const FileName& name, std::uint64_t hash, std::size_t next,
                             const std::vector<FILCTR_REC>& recs);
    // Enters every record of recs, in order, so that the first of equal
    // names is the one found.
    void IndexAll(const std::vector<FILCTR_REC>& recs);
    // Hints that a name will soon be looked up, so that the memory reads of
    // several lookups overlap instead of waiting one after the other: first
    // its slot, then, once the slot has had time to arrive, its record.
    void PrefetchSlot(std::uint64_t hash) const;
    void PrefetchRecord(std::uint64_t hash, const std::vector<FILCTR_REC>& recs) const;
    void Clear();
    void Reserve(std::size_t count, const std::vector<FILCTR_REC>& recs);
    std::size_t size() const { return used_; }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t rec = 0;  // record number + 1; 0 marks a free slot
    };
    void Rebuild(std::size_t capacity, const std::vector<FILCTR_REC>& recs);

    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t used_ = 0;
};

struct DbTable {
    FILCTR_HED hed;
    std::vector<FILCTR_REC> recs;
    NameIndex index;  // name -> first record
};

enum class LoadResult { Ok, Empty, Damaged };

// Decodes a whole database file. A file of 0 bytes is Empty and one shorter
// than its header is Damaged; both leave the table untouched. A trailing piece
// of fewer than 24 bytes is dropped.
LoadResult LoadDatabase(std::string_view bytes, DbTable& table);
// The same without the index, for a file whose records are only read in order.
LoadResult DecodeDatabase(std::string_view bytes, FILCTR_HED& hed, std::vector<FILCTR_REC>& recs);

// The find-or-add of the database: the first record named like `fresh`, or,
// when there is none, `fresh` appended as the last record. `found` tells which.
struct FindResult {
    FILCTR_REC* rec;
    bool found;
};
FindResult FindOrAdd(DbTable& table, const FILCTR_REC& fresh);
// The same, for a caller that has hashed the name already.
FindResult FindOrAdd(DbTable& table, const FILCTR_REC& fresh, std::uint64_t hash);

std::string EncodeTable(const DbTable& table);

}  // namespace qx
