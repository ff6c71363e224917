// A database held in memory as its own bytes: the file as it was read, one
// buffer holding the header and the records where they lie. A run reads and
// changes a record's fields in place (through dbformat's accessors), appends
// new records behind the last one and writes the buffer back as it stands,
// so the records it never touches are never decoded. An index on the name,
// which refers to record numbers, makes finding a record cost the same for
// the millionth file as for the first: it is the kit's one index of names.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"
#include "platform.h"

namespace qx {

// An open-addressing hash table from name to record number, with linear
// probing. It holds no names of its own: a slot is 32 bits, the record's
// number + 1 in the low bits (as many as the records need) and the top of
// the name's hash in the rest, so a probe reads a record only when those
// bits match. The records are passed in as `recs`, the first record's bytes,
// and every `hash` is the name's.
class NameIndex {
public:
    // Empties the index and gives it room for `names` names among `records`
    // records, and for about half as many again of both.
    void Reset(std::size_t names, std::size_t records);
    // Takes memory for the slots of `names` names, untouched until a Reset
    // uses it, where memory allows; the index stays as it is.
    void Expect(std::size_t names);
    // Whether `more` names can still be entered while there are `records`
    // records.
    bool HasRoom(std::size_t more, std::size_t records) const {
        return used_ + more <= limit_ && records <= numbers_;
    }
    // For a lookup in two steps, which asks for its memory in between: the
    // slot where it may go on, past the slots that cannot hold the name, and
    // the number of the record it most likely names (kNone when none is
    // likely), to be read once asked for. The slot stays good while names
    // are only entered, not while the index is Reset.
    struct Probe {
        std::size_t slot;
        std::size_t rec;
    };
    Probe Start(std::uint64_t hash) const;
    // The number of the first record named `name`; when there is none,
    // `next` is entered for the name and returned. The lookup begins at the
    // name's first slot or at the slot of its Start.
    // REQUIRES: HasRoom(1, next + 1).
    std::size_t FindOrInsert(std::string_view name, std::uint64_t hash, std::size_t next,
                             const char* recs) {
        return FindOrInsert(name, hash, next, recs, Home(hash));
    }
    std::size_t FindOrInsert(std::string_view name, std::uint64_t hash, std::size_t next,
                             const char* recs, std::size_t slot);
    // The same without entering anything: the number, or kNone.
    std::size_t Find(std::string_view name, std::uint64_t hash, const char* recs) const;
    // Asks for the memory of a name's first slot.
    const void* SlotOf(std::uint64_t hash) const;
    void Prefetch(std::uint64_t hash) const;
    std::size_t size() const { return used_; }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

private:
    // The slot a hash starts at: the low half of the hash scaled to the
    // table, which needs no power-of-two size. Slot counts stay below 2^32,
    // which only a database of some 70 GB would pass.
    std::size_t Home(std::uint64_t hash) const {
        return static_cast<std::size_t>(((hash & 0xFFFFFFFFu) * slots_.size()) >> 32);
    }
    std::uint32_t Tag(std::uint64_t hash) const { return static_cast<std::uint32_t>(hash >> 32) & ~numbers_; }
    // The record a used slot names.
    std::size_t Rec(std::uint32_t slot) const { return (slot & numbers_) - 1; }

    std::vector<std::uint32_t> slots_;  // 0 marks a free slot; at most three quarters used
    std::uint32_t numbers_ = 0;         // the low bits, all set: the most records numbered
    std::size_t used_ = 0;
    std::size_t limit_ = 0;
};

enum class LoadResult { Ok, Empty, Damaged };

// The one model of a database in memory: the file's own bytes, the header
// and the records where they lie, read and changed through dbformat's
// accessors, with one index on the name under the one rule of the format:
// the first record of a name wins. Every program and command that holds a
// database works on this table: the counter, the merger, check and every
// edit. The commands that promise to read a database of any size in fixed
// memory read it front to back instead (DbReader), through the same
// accessors.
class DbTable {
public:
    // What a lookup found: the record's number, and whether the name was
    // there already (false: the record was appended by this lookup).
    struct Hit {
        std::size_t rec;
        bool found;
    };
    // How many names a lookup takes at once: their memory reads are asked
    // for together, so that in a large table they overlap instead of waiting
    // one after the other. Callers batch this many.
    static constexpr std::size_t kBatch = 32;
    static constexpr std::size_t kNone = NameIndex::kNone;

    // Takes a whole database file as the table's bytes. A file of 0 bytes is
    // Empty and one shorter than its header is Damaged; both leave the table
    // as it was. A trailing piece of fewer than 24 bytes is dropped (see
    // trailing()), so new records follow the last whole one.
    LoadResult Load(std::string bytes);
    // Makes the table a database of no records under hed.
    void Create(const FILCTR_HED& hed);
    // Makes room for `more` records beyond those there, in the bytes and in
    // the index, for a caller that knows about how many it will add: adding
    // them then moves nothing, and the index is not made larger than they
    // need.
    // REQUIRES: the table was loaded or created.
    void Reserve(std::size_t more);
    // Takes room for `records` records in all, in the bytes and for the
    // index, where memory allows (otherwise nothing changes), for a caller
    // that knows at most how many the table may come to hold: growing to
    // them then moves nothing, and room never used costs no memory. The
    // index still grows by doubling, into that room.
    // REQUIRES: the table was loaded or created.
    void Expect(std::size_t records);

    // REQUIRES (for all but bytes()): the table was loaded or created.
    FILCTR_HED header() const {
        assert(!bytes_.empty());
        return DecodeHed(bytes_.data());
    }
    void SetHeader(const FILCTR_HED& hed) {
        assert(!bytes_.empty());
        EncodeHed(hed, bytes_.data());
    }
    std::size_t size() const {
        assert(!bytes_.empty());
        return (bytes_.size() - kHedSize) / kRecSize;
    }
    // Record number `at`, read through dbformat's accessors.
    // REQUIRES: at < size(). The pointer lasts until records are added or removed.
    const char* rec(std::size_t at) const {
        assert(at < size());
        return records() + at * kRecSize;
    }
    FILCTR_REC Record(std::size_t at) const { return DecodeRec(rec(at)); }
    void SetCount(std::size_t at, std::int16_t cnt) { EncodeRecCount(records() + Offset(at), cnt); }
    void SetDate(std::size_t at, const DateText& date) { EncodeRecDate(records() + Offset(at), date); }
    // How many different names the records hold.
    std::size_t names() const { return index_.size(); }
    // The bytes past the last whole record that Load dropped.
    std::size_t trailing() const { return trailing_; }

    // The first record named `name`, or kNone.
    std::size_t Find(const FileName& name) const;
    // The first record of the name of record `at`: `at` itself unless it is
    // a later record of a name.
    // REQUIRES: at < size().
    std::size_t First(std::size_t at) const;
    // The find-or-add of the database for n encoded records, one after the
    // other: hits[i] is the first record named like recs[i], which, when
    // there was none, is recs[i] itself appended as the last record. A name
    // that occurs twice among recs is added once and then found.
    // REQUIRES: recs holds n * kRecSize bytes outside this table.
    void FindOrAdd(const char* recs, std::size_t n, Hit* hits);
    // The same for one record.
    Hit FindOrAdd(const FILCTR_REC& rec);
    // The lookups of FindOrAdd without the adding: found[i] is the first
    // record named like recs[i], or kNone.
    // REQUIRES: recs holds n * kRecSize bytes.
    void Find(const char* recs, std::size_t n, std::size_t* found) const;
    // The same with each name's hash given, hashes[i] = HashOf(recs[i]'s
    // name), for a caller that takes the hash where it makes the name and
    // asks for the lookup's memory then (Prefetch), a batch ahead.
    // REQUIRES: as above.
    void FindOrAdd(const char* recs, const std::uint64_t* hashes, std::size_t n, Hit* hits);
    // The hash of a 12-byte name as the index takes it.
    static std::uint64_t HashOf(std::string_view name);
    // Asks for the memory where the lookup of the name of this hash starts.
    void Prefetch(std::uint64_t hash) const { index_.Prefetch(hash); }

    // Gives record `at` a new name. A name that another record holds
    // already makes `at` a later record of it.
    // REQUIRES: at < size().
    void SetName(std::size_t at, const FileName& name);
    // Keeps the records whose keep[] is true, in their order, and drops the
    // others.
    // REQUIRES: keep.size() == size().
    void Keep(const std::vector<bool>& keep);

    // The file as it stands: header and records. Empty until the table is
    // loaded or created.
    std::string_view bytes() const { return bytes_; }
    // Hands the file as it stands to a caller that has only to write it, and
    // leaves the table empty, its index gone with its memory.
    std::string Release();

private:
    const char* records() const { return bytes_.data() + kHedSize; }
    char* records() { return bytes_.data() + kHedSize; }
    std::size_t Offset(std::size_t at) const {
        assert(at < size());
        return at * kRecSize;
    }
    // Enters every record again into an index with room for `more` records
    // beyond them, and about half as many again.
    void Reindex(std::size_t more);
    // Enters every record of the table into the index, in order.
    void EnterOwn();
    // Makes room in the bytes for `more` records beyond those there.
    void MakeRoom(std::size_t more);
    // Looks up n records at recs, kRecSize apart, in batches of kBatch,
    // each new name's record appended; with hashes, each name's hash is
    // taken from there.
    void Enter(const char* recs, std::size_t n, Hit* hits, const std::uint64_t* hashes = nullptr);

    std::string bytes_;
    std::size_t trailing_ = 0;
    NameIndex index_;  // name -> first record
};

// Reads a database file whole, from its current offset, into bytes, with
// room behind it for half as many records again: room that costs no memory
// until it is used, and spares a run that adds records a move of them all.
// A file larger than memory fails with OutOfMemory.
Status ReadDatabase(File& file, std::string& bytes);

}  // namespace qx
