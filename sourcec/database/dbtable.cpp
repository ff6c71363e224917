#include "dbtable.h"

#include <cassert>
#include <algorithm>
#include <cstring>
#include <new>

namespace qx {

namespace {

void PrefetchMemory(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

std::uint64_t HashName(std::string_view name) {
    std::uint64_t a;
    std::uint32_t b;
    std::memcpy(&a, name.data(), 8);
    std::memcpy(&b, name.data() + 8, 4);
    // The finaliser of MurmurHash3: every input bit reaches every output bit,
    // so both the low half (the slot) and the high half (the tag) are mixed.
    std::uint64_t h = a ^ (std::uint64_t{b} * 0x9E3779B97F4A7C15ULL);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

bool SameName(std::string_view a, const char* rec) {
    std::uint64_t a8, b8;
    std::uint32_t a4, b4;
    std::memcpy(&a8, a.data(), 8);
    std::memcpy(&a4, a.data() + 8, 4);
    const std::string_view b = RecNameBytes(rec);
    std::memcpy(&b8, b.data(), 8);
    std::memcpy(&b4, b.data() + 8, 4);
    return a8 == b8 && a4 == b4;
}

}  // namespace

namespace {

// Two thirds full with `names`: a quarter of a record's size per name.
std::size_t SlotsFor(std::size_t names) {
    return names + names / 2 + 64;
}

}  // namespace

void NameIndex::Reset(std::size_t names, std::size_t records) {
    const std::size_t capacity = SlotsFor(names);
    // Memory the index has, from an Expect or an index as large, is used
    // again: only the slots beyond what it touched before are new to it.
    if (capacity > slots_.capacity()) {
        slots_.clear();
        slots_.shrink_to_fit();
        slots_.reserve(capacity);
        AdviseLargePages(slots_.data(), capacity * sizeof(std::uint32_t));
    }
    slots_.assign(capacity, 0);
    used_ = 0;
    limit_ = capacity / 4 * 3;
    const std::uint64_t want = records + records / 2 + 64;
    std::uint64_t numbers = 1;
    while (numbers < want && numbers < 0xFFFFFFFFu)
        numbers = numbers << 1 | 1;
    numbers_ = static_cast<std::uint32_t>(numbers);
}

void NameIndex::Expect(std::size_t names) {
    const std::size_t capacity = SlotsFor(names);
    if (capacity <= slots_.capacity() || capacity > slots_.max_size())
        return;
    try {
        slots_.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return;  // the index grows as names are entered, as far as memory lets it
    }
    AdviseLargePages(slots_.data(), capacity * sizeof(std::uint32_t));
}

const void* NameIndex::SlotOf(std::uint64_t hash) const {
    return &slots_[Home(hash)];
}

void NameIndex::Prefetch(std::uint64_t hash) const {
    if (!slots_.empty())
        PrefetchMemory(SlotOf(hash));
}

NameIndex::Probe NameIndex::Start(std::uint64_t hash) const {
    const std::uint32_t tag = Tag(hash);
    // A guess needs no certainty: the first slot with the name's tag will do.
    std::size_t pos = Home(hash);
    for (int probes = 0; probes < 4 && slots_[pos] != 0; probes++) {
        if ((slots_[pos] & ~numbers_) == tag)
            return {pos, Rec(slots_[pos])};
        if (++pos == slots_.size())
            pos = 0;
    }
    return {pos, kNone};
}

inline std::size_t NameIndex::FindOrInsert(std::string_view name, std::uint64_t hash, std::size_t next,
                                           const char* recs, std::size_t pos) {
    assert(HasRoom(1, next + 1));
    const std::uint32_t tag = Tag(hash);
    for (;;) {
        std::uint32_t& slot = slots_[pos];
        if (slot == 0) {
            slot = tag | static_cast<std::uint32_t>(next + 1);
            used_++;
            return next;
        }
        if ((slot & ~numbers_) == tag && SameName(name, recs + Rec(slot) * kRecSize))
            return Rec(slot);
        if (++pos == slots_.size())
            pos = 0;
    }
}

std::size_t NameIndex::Find(std::string_view name, std::uint64_t hash, const char* recs) const {
    if (slots_.empty())
        return kNone;
    const std::uint32_t tag = Tag(hash);
    for (std::size_t pos = Home(hash);;) {
        const std::uint32_t slot = slots_[pos];
        if (slot == 0)
            return kNone;
        if ((slot & ~numbers_) == tag && SameName(name, recs + Rec(slot) * kRecSize))
            return Rec(slot);
        if (++pos == slots_.size())
            pos = 0;
    }
}

LoadResult DbTable::Load(std::string bytes) {
    if (bytes.empty())
        return LoadResult::Empty;
    if (bytes.size() < kHedSize)
        return LoadResult::Damaged;
    trailing_ = (bytes.size() - kHedSize) % kRecSize;
    bytes.erase(bytes.size() - trailing_);
    bytes_ = std::move(bytes);
    Reindex(0);
    return LoadResult::Ok;
}

void DbTable::Create(const FILCTR_HED& hed) {
    bytes_.assign(kHedSize, '\0');
    trailing_ = 0;
    SetHeader(hed);
    index_.Reset(0, 0);
}

void DbTable::Reserve(std::size_t more) {
    assert(!bytes_.empty());
    bytes_.reserve(bytes_.size() + more * kRecSize);
    Reindex(more);
}

void DbTable::Expect(std::size_t records) {
    assert(!bytes_.empty());
    if (records > (bytes_.max_size() - kHedSize) / kRecSize)
        return;
    const std::size_t room = kHedSize + records * kRecSize;
    if (room > bytes_.capacity()) {
        try {
            bytes_.reserve(room);
            AdviseLargePages(bytes_.data(), room);
        } catch (const std::bad_alloc&) {
            // The table grows as it is filled, as far as memory lets it.
        }
    }
    index_.Expect(records);
}

std::size_t DbTable::Find(const FileName& name) const {
    const std::string_view wanted(name.data(), name.size());
    return index_.Find(wanted, HashName(wanted), records());
}

std::size_t DbTable::First(std::size_t at) const {
    const std::string_view name = RecNameBytes(rec(at));
    return index_.Find(name, HashName(name), records());
}

void DbTable::FindOrAdd(const char* recs, std::size_t n, Hit* hits) {
    assert(!bytes_.empty());
    assert(recs + n * kRecSize <= bytes_.data() || recs >= bytes_.data() + bytes_.capacity());
    Enter(recs, n, hits);
}

void DbTable::FindOrAdd(const char* recs, const std::uint64_t* hashes, std::size_t n, Hit* hits) {
    assert(!bytes_.empty());
    assert(recs + n * kRecSize <= bytes_.data() || recs >= bytes_.data() + bytes_.capacity());
    Enter(recs, n, hits, hashes);
}

std::uint64_t DbTable::HashOf(std::string_view name) {
    return HashName(name);
}

DbTable::Hit DbTable::FindOrAdd(const FILCTR_REC& rec) {
    char bytes[kRecSize];
    EncodeRec(rec, bytes);
    Hit hit;
    Enter(bytes, 1, &hit);
    return hit;
}

void DbTable::Find(const char* recs, std::size_t n, std::size_t* found) const {
    assert(!bytes_.empty());
    std::uint64_t hashes[kBatch];
    NameIndex::Probe probes[kBatch];
    for (std::size_t done = 0; done < n; done += kBatch) {
        const std::size_t count = std::min(kBatch, n - done);
        const char* batch = recs + done * kRecSize;
        // As in Enter: the slots first, then the records they likely name.
        for (std::size_t i = 0; i < count; i++) {
            hashes[i] = HashName(RecNameBytes(batch + i * kRecSize));
            PrefetchMemory(index_.SlotOf(hashes[i]));
        }
        for (std::size_t i = 0; i < count; i++) {
            probes[i] = index_.Start(hashes[i]);
            if (probes[i].rec != kNone) {
                PrefetchMemory(rec(probes[i].rec));
                PrefetchMemory(rec(probes[i].rec) + kRecSize - 1);
            }
        }
        for (std::size_t i = 0; i < count; i++) {
            const std::string_view name = RecNameBytes(batch + i * kRecSize);
            const NameIndex::Probe probe = probes[i];
            found[done + i] = probe.rec != kNone && SameName(name, rec(probe.rec))
                                  ? probe.rec
                                  : index_.Find(name, hashes[i], records());
        }
    }
}

std::string DbTable::Release() {
    std::string bytes = std::move(bytes_);
    bytes_ = std::string();
    trailing_ = 0;
    index_ = NameIndex();
    return bytes;
}

void DbTable::SetName(std::size_t at, const FileName& name) {
    std::memcpy(records() + Offset(at), name.data(), kNameSize);
    Reindex(0);
}

void DbTable::Keep(const std::vector<bool>& keep) {
    assert(keep.size() == size());
    char* out = records();
    for (std::size_t at = 0; at < keep.size(); at++) {
        if (!keep[at])
            continue;
        const char* from = records() + at * kRecSize;
        if (out != from)
            std::memmove(out, from, kRecSize);
        out += kRecSize;
    }
    bytes_.resize(static_cast<std::size_t>(out - bytes_.data()));
    Reindex(0);
}

// Enters every record again, in order, so that the first of equal names is
// the one found.
void DbTable::Reindex(std::size_t more) {
    index_.Reset(size() + more, size() + more);
    EnterOwn();
}

// The table's own records are nearly all new names, with no record to ask
// for ahead: each name's slot is asked for a batch before it is entered.
void DbTable::EnterOwn() {
    const std::size_t n = size();
    std::uint64_t hashes[kBatch];
    for (std::size_t done = 0; done < n; done += kBatch) {
        const std::size_t count = std::min(kBatch, n - done);
        for (std::size_t i = 0; i < count; i++) {
            hashes[i] = HashName(RecNameBytes(rec(done + i)));
            PrefetchMemory(index_.SlotOf(hashes[i]));
        }
        for (std::size_t i = 0; i < count; i++)
            index_.FindOrInsert(RecNameBytes(rec(done + i)), hashes[i], done + i, records());
    }
}

void DbTable::Enter(const char* recs, std::size_t n, Hit* hits, const std::uint64_t* given) {
    std::uint64_t hashes[kBatch];
    NameIndex::Probe probes[kBatch];
    for (std::size_t done = 0; done < n; done += kBatch) {
        const std::size_t count = std::min(kBatch, n - done);
        const char* batch = recs + done * kRecSize;
        if (!index_.HasRoom(count, size() + count))
            Reindex(std::max(count, size()));  // doubling, so that growth costs little per name
        MakeRoom(count);
        // First every name's slot is asked for (again, where the caller did
        // ahead), then the record each slot names; by the time the names are
        // looked up, most have arrived.
        const std::uint64_t* hash = given ? given + done : hashes;
        for (std::size_t i = 0; i < count; i++) {
            if (!given)
                hashes[i] = HashName(RecNameBytes(batch + i * kRecSize));
            PrefetchMemory(index_.SlotOf(hash[i]));
        }
        for (std::size_t i = 0; i < count; i++) {
            probes[i] = index_.Start(hash[i]);
            // A record may straddle two cache lines: both are asked for.
            if (probes[i].rec != kNone) {
                PrefetchMemory(rec(probes[i].rec));
                PrefetchMemory(rec(probes[i].rec) + kRecSize - 1);
            }
        }
        // A name is most often the record its first step guessed: the one
        // slot of the name in the index.
        std::size_t next = size();
        for (std::size_t i = 0; i < count; i++) {
            const char* entered = batch + i * kRecSize;
            const std::string_view name = RecNameBytes(entered);
            const NameIndex::Probe probe = probes[i];
            const std::size_t at = probe.rec != kNone && SameName(name, rec(probe.rec))
                                       ? probe.rec
                                       : index_.FindOrInsert(name, hash[i], next, records(), probe.slot);
            const bool found = at != next;
            if (!found) {
                bytes_.append(entered, kRecSize);
                next++;
            }
            if (hits != nullptr)
                hits[done + i] = {at, found};
        }
    }
}

// The bytes grow as the index does, by doubling, into memory given large
// pages: a table that grows to millions of records is moved a few times, and
// its new memory is faulted in 2 MiB at a time rather than 4 KiB.
void DbTable::MakeRoom(std::size_t more) {
    const std::size_t want = bytes_.size() + more * kRecSize;
    if (want <= bytes_.capacity())
        return;
    const std::size_t room = std::max(want, 2 * bytes_.capacity());
    bytes_.reserve(room);
    AdviseLargePages(bytes_.data(), room);
}

Status ReadDatabase(File& file, std::string& bytes) {
    // The size is only a hint for the room to make. A file larger than
    // memory is a read that fails.
    FileInfo info;
    if (file.Identify(info).ok()) {
        const auto size = static_cast<std::size_t>(info.size);
        const std::size_t room = size + size / 2 + (1 << 16);
        try {
            bytes.reserve(room);
        } catch (const std::bad_alloc&) {
            return OutOfMemory();
        }
        AdviseLargePages(bytes.data(), room);
    }
    // ReadAll keeps what was reserved: a reservation never shrinks a string.
    return ReadAll(file, bytes);
}

}  // namespace qx
