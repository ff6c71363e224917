#include "dbtable.h"

#include <cstring>

#include "platform.h"

namespace qx {

namespace {

void Prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

bool SameName(const FileName& a, const FileName& b) {
    std::uint64_t a8, b8;
    std::uint32_t a4, b4;
    std::memcpy(&a8, a.data(), 8);
    std::memcpy(&b8, b.data(), 8);
    std::memcpy(&a4, a.data() + 8, 4);
    std::memcpy(&b4, b.data() + 8, 4);
    return a8 == b8 && a4 == b4;
}

}  // namespace

std::uint64_t FileNameHash::operator()(const FileName& name) const {
    std::uint64_t a;
    std::uint32_t b;
    std::memcpy(&a, name.data(), 8);
    std::memcpy(&b, name.data() + 8, 4);
    // The finaliser of MurmurHash3: every input bit reaches every output bit,
    // so both the low bits (the slot) and the high half (the tag) are mixed.
    std::uint64_t h = a ^ (std::uint64_t{b} * 0x9E3779B97F4A7C15ULL);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

void NameIndex::PrefetchSlot(std::uint64_t hash) const {
    if (!slots_.empty())
        Prefetch(&slots_[hash & (slots_.size() - 1)]);
}

void NameIndex::PrefetchRecord(std::uint64_t hash, const std::vector<FILCTR_REC>& recs) const {
    if (slots_.empty())
        return;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    // A hint needs no certainty: the first slot with the name's tag will do.
    std::size_t pos = hash & mask;
    for (int probes = 0; probes < 4 && slots_[pos].rec != 0; probes++, pos = (pos + 1) & mask) {
        if (slots_[pos].tag == tag) {
            Prefetch(&recs[slots_[pos].rec - 1]);
            return;
        }
    }
}

void NameIndex::Clear() {
    slots_.clear();
    used_ = 0;
}

void NameIndex::Reserve(std::size_t count, const std::vector<FILCTR_REC>& recs) {
    std::size_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    if (capacity > slots_.size())
        Rebuild(capacity, recs);
}

void NameIndex::Rebuild(std::size_t capacity, const std::vector<FILCTR_REC>& recs) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.reserve(capacity);
    AdviseLargePages(slots_.data(), capacity * sizeof(Slot));
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.rec == 0)
            continue;
        std::size_t pos = FileNameHash{}(recs[slot.rec - 1].fil_name) & mask;
        while (slots_[pos].rec != 0)
            pos = (pos + 1) & mask;
        slots_[pos] = slot;
    }
}

void NameIndex::IndexAll(const std::vector<FILCTR_REC>& recs) {
    Reserve(recs.size(), recs);
    // The slots of a large table are far apart in memory: asking for the
    // slot of a record some places ahead lets those reads overlap instead of
    // waiting for one after the other.
    constexpr std::size_t kAhead = 16;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < recs.size(); i++) {
        if (i + kAhead < recs.size())
            Prefetch(&slots_[FileNameHash{}(recs[i + kAhead].fil_name) & mask]);
        FindOrInsert(recs[i].fil_name, FileNameHash{}(recs[i].fil_name), i, recs);  // the first one wins
    }
}

std::size_t NameIndex::FindOrInsert(const FileName& name, std::uint64_t hash, std::size_t next,
                                    const std::vector<FILCTR_REC>& recs) {
    if (2 * (used_ + 1) > slots_.size())
        Rebuild(slots_.empty() ? 16 : 2 * slots_.size(), recs);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t pos = hash & mask;; pos = (pos + 1) & mask) {
        Slot& slot = slots_[pos];
        if (slot.rec == 0) {
            // Record numbers past 32 bits would need a database of 96 GiB.
            slot = {tag, static_cast<std::uint32_t>(next + 1)};
            used_++;
            return next;
        }
        if (slot.tag == tag && SameName(recs[slot.rec - 1].fil_name, name))
            return slot.rec - 1;
    }
}

LoadResult DecodeDatabase(std::string_view bytes, FILCTR_HED& hed, std::vector<FILCTR_REC>& recs) {
    if (bytes.empty())
        return LoadResult::Empty;
    if (bytes.size() < kHedSize)
        return LoadResult::Damaged;
    hed = DecodeHed(bytes.data());
    const std::size_t count = (bytes.size() - kHedSize) / kRecSize;
    recs.clear();
    recs.reserve(count);
    AdviseLargePages(recs.data(), count * sizeof(FILCTR_REC));
    for (std::size_t i = 0; i < count; i++)
        recs.push_back(DecodeRec(bytes.data() + kHedSize + i * kRecSize));
    return LoadResult::Ok;
}

LoadResult LoadDatabase(std::string_view bytes, DbTable& table) {
    LoadResult result = DecodeDatabase(bytes, table.hed, table.recs);
    if (result != LoadResult::Ok)
        return result;
    table.index.Clear();
    table.index.IndexAll(table.recs);
    return LoadResult::Ok;
}

FindResult FindOrAdd(DbTable& table, const FILCTR_REC& fresh) {
    return FindOrAdd(table, fresh, FileNameHash{}(fresh.fil_name));
}

FindResult FindOrAdd(DbTable& table, const FILCTR_REC& fresh, std::uint64_t hash) {
    const std::size_t next = table.recs.size();
    const std::size_t at = table.index.FindOrInsert(fresh.fil_name, hash, next, table.recs);
    if (at == next)
        table.recs.push_back(fresh);
    return {&table.recs[at], at != next};
}

std::string EncodeTable(const DbTable& table) {
    return EncodeDatabase(table.hed, table.recs);
}

}  // namespace qx
