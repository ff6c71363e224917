#include "dbtable.h"

#include <algorithm>
#include <cstring>

namespace qx {

namespace {

void Prefetch(const void* p) {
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

// The slot a hash starts at: the low half of the hash scaled to the table,
// which needs no power-of-two size. Slot counts stay below 2^32, which only
// a database of some 70 GB would reach.
std::size_t NameIndex::Home(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash & 0xFFFFFFFFu) * slots_.size()) >> 32);
}

void NameIndex::Reset(std::size_t names) {
    // Two thirds full with `names`: half a record's size per name, and room
    // for an eighth more before the index must grow.
    const std::size_t capacity = names + names / 2 + 64;
    slots_.clear();
    slots_.shrink_to_fit();
    slots_.reserve(capacity);
    AdviseLargePages(slots_.data(), capacity * sizeof(Slot));
    slots_.assign(capacity, Slot{});
    used_ = 0;
    limit_ = capacity / 4 * 3;
}

const void* NameIndex::SlotOf(std::uint64_t hash) const {
    return &slots_[Home(hash)];
}

std::size_t NameIndex::Guess(std::uint64_t hash) const {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    // A guess needs no certainty: the first slot with the name's tag will do.
    std::size_t pos = Home(hash);
    for (int probes = 0; probes < 4 && slots_[pos].rec != 0; probes++) {
        if (slots_[pos].tag == tag)
            return slots_[pos].rec - 1;
        if (++pos == slots_.size())
            pos = 0;
    }
    return kNone;
}

std::size_t NameIndex::FindOrInsert(std::string_view name, std::uint64_t hash, std::size_t next,
                                    const char* recs) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t pos = Home(hash);;) {
        Slot& slot = slots_[pos];
        if (slot.rec == 0) {
            slot = {tag, static_cast<std::uint32_t>(next + 1)};
            used_++;
            return next;
        }
        if (slot.tag == tag && SameName(name, recs + (slot.rec - 1) * std::size_t{kRecSize}))
            return slot.rec - 1;
        if (++pos == slots_.size())
            pos = 0;
    }
}

std::size_t NameIndex::Find(std::string_view name, std::uint64_t hash, const char* recs) const {
    if (slots_.empty())
        return kNone;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t pos = Home(hash);;) {
        const Slot& slot = slots_[pos];
        if (slot.rec == 0)
            return kNone;
        if (slot.tag == tag && SameName(name, recs + (slot.rec - 1) * std::size_t{kRecSize}))
            return slot.rec - 1;
        if (++pos == slots_.size())
            pos = 0;
    }
}

LoadResult DbTable::Load(std::string bytes) {
    if (bytes.empty())
        return LoadResult::Empty;
    if (bytes.size() < kHedSize)
        return LoadResult::Damaged;
    bytes.resize(kHedSize + (bytes.size() - kHedSize) / kRecSize * kRecSize);
    bytes_ = std::move(bytes);
    Reindex(size());
    return LoadResult::Ok;
}

void DbTable::Create(const FILCTR_HED& hed) {
    bytes_.assign(kHedSize, '\0');
    SetHeader(hed);
    index_.Reset(0);
}

std::size_t DbTable::Find(const FileName& name) const {
    const std::string_view wanted(name.data(), name.size());
    return index_.Find(wanted, HashName(wanted), records());
}

void DbTable::FindOrAdd(const char* recs, std::size_t n, Hit* hits) {
    Enter(recs, n, false, 0, hits);
}

// Enters every record again, in order, so that the first of equal names is
// the one found.
void DbTable::Reindex(std::size_t names) {
    index_.Reset(names);
    Enter(records(), size(), true, 0, nullptr);
}

void DbTable::Enter(const char* recs, std::size_t n, bool own, std::size_t first, Hit* hits) {
    std::uint64_t hashes[kBatch];
    for (std::size_t done = 0; done < n; done += kBatch) {
        const std::size_t count = std::min(kBatch, n - done);
        const char* batch = recs + done * kRecSize;
        if (!own && !index_.HasRoom(count))
            Reindex(std::max(index_.size() + count, index_.size() / 2 * 3));
        // First every name's slot is asked for, then the record each slot
        // names; by the time the names are looked up, most have arrived. The
        // table's own records are nearly all new names, with no record to
        // ask for.
        for (std::size_t i = 0; i < count; i++) {
            hashes[i] = HashName(RecNameBytes(batch + i * kRecSize));
            Prefetch(index_.SlotOf(hashes[i]));
        }
        for (std::size_t i = 0; i < count && !own; i++) {
            const std::size_t guess = index_.Guess(hashes[i]);
            if (guess != kNone)
                Prefetch(rec(guess));
        }
        for (std::size_t i = 0; i < count; i++) {
            const char* rec = batch + i * kRecSize;
            const std::size_t next = own ? first + done + i : size();
            const std::size_t at = index_.FindOrInsert(RecNameBytes(rec), hashes[i], next, records());
            if (!own && at == next)
                bytes_.append(rec, kRecSize);
            if (hits != nullptr)
                hits[done + i] = {at, at != next};
        }
    }
}

bool ReadDatabase(File& file, std::string& bytes) {
    FileInfo info;
    if (file.Identify(info)) {
        const auto size = static_cast<std::size_t>(info.size);
        const std::size_t room = size + size / 2 + (1 << 16);
        bytes.reserve(room);
        AdviseLargePages(bytes.data(), room);
    }
    // ReadAll keeps what was reserved: a reservation never shrinks a string.
    return ReadAll(file, bytes);
}

}  // namespace qx
