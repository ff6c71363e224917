#include "dbtable.h"

#include <cstring>

namespace qx {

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

std::size_t NameIndex::FindOrInsert(const FileName& name, std::size_t next,
                                    const std::vector<FILCTR_REC>& recs) {
    if (2 * (used_ + 1) > slots_.size())
        Rebuild(slots_.empty() ? 16 : 2 * slots_.size(), recs);
    const std::uint64_t hash = FileNameHash{}(name);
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
        if (slot.tag == tag && recs[slot.rec - 1].fil_name == name)
            return slot.rec - 1;
    }
}

LoadResult LoadDatabase(std::string_view bytes, DbTable& table) {
    if (bytes.empty())
        return LoadResult::Empty;
    if (bytes.size() < kHedSize)
        return LoadResult::Damaged;
    table.hed = DecodeHed(bytes.data());
    const std::size_t count = (bytes.size() - kHedSize) / kRecSize;
    table.recs.clear();
    table.index.Clear();
    table.recs.reserve(count);
    table.index.Reserve(count, table.recs);
    for (std::size_t i = 0; i < count; i++) {
        table.recs.push_back(DecodeRec(bytes.data() + kHedSize + i * kRecSize));
        table.index.FindOrInsert(table.recs.back().fil_name, i, table.recs);  // the first one wins
    }
    return LoadResult::Ok;
}

FindResult FindOrAdd(DbTable& table, const FILCTR_REC& fresh) {
    const std::size_t next = table.recs.size();
    const std::size_t at = table.index.FindOrInsert(fresh.fil_name, next, table.recs);
    if (at == next)
        table.recs.push_back(fresh);
    return {&table.recs[at], at != next};
}

std::string EncodeTable(const DbTable& table) {
    return EncodeDatabase(table.hed, table.recs);
}

}  // namespace qx
